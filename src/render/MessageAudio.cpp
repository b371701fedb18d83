/*
 * Collects a message's recordings by walking its content parts once, taking each audio pointer
 * directly or from its wrapping part.
 */
#include "MessageAudio.h"

#include "MessageImages.h"

std::vector<std::string_view> MessageAudio::file_ids(RecordView message)
{
    std::vector<std::string_view> ids;
    for (const RecordView part : message.find("content").find("parts").elements()) {
        const std::string_view type = part.find("content_type").as_string();
        RecordView pointer;
        if (type == "audio_asset_pointer")
            pointer = part;
        else if (type == "real_time_user_audio_video_asset_pointer")
            pointer = part.find("audio_asset_pointer");
        // Parts of other types reach this with a default `pointer`; the empty-ID check below drops
        // them.
        const std::string_view id =
            MessageImages::file_id_of(pointer.find("asset_pointer").as_string());
        // A file named by two parts is listed twice.
        if (!id.empty())
            ids.push_back(id);
    }
    return ids;
}
