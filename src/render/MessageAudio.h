#pragma once

#include <RecordView.h>
#include <string_view>
#include <vector>

// The voice recordings a message points to, in the order of its parts: an
// "audio_asset_pointer" part (the assistant's spoken answer), or the audio of
// a "real_time_user_audio_video_asset_pointer" part (what the user said). A
// pointer names its file by an ID as image pointers do ("sediment://file_...");
// the transcription is a part of its own and is the message's text.
class MessageAudio final
{
public:
    MessageAudio() = delete;

    // The file IDs, views into the record; pointers that name no usable ID
    // are left out.
    static std::vector<std::string_view> file_ids(RecordView message);
};
