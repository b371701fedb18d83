#pragma once

#include <QtGlobal>
#include <string>
#include <string_view>

// Where a conversation page finds the recordings and attached files its
// messages name, as ImageLinker does for images: the address the page's
// audio player loads or an attachment's chip links to, or empty text when the
// export holds no such file (an attachment's chip then shows without a link,
// and a recording is left out).
class MediaLinker
{
public:
    // The addresses of files the window serves or opens on the application's
    // own scheme, followed by the file ID.
    static constexpr std::string_view AUDIO_SCHEME_PREFIX = "vellumine://audio/";
    static constexpr std::string_view ATTACHMENT_SCHEME_PREFIX = "vellumine://attachment/";

    MediaLinker() = default;
    virtual ~MediaLinker() = default;
    Q_DISABLE_COPY_MOVE(MediaLinker)

    // `file_id` is the ID of an audio pointer (MessageAudio).
    virtual std::string audio_address(std::string_view file_id) = 0;
    // `file_id` and `name` are an attachment's (MessageAttachments); the
    // name is the user's, for a copy named after it.
    virtual std::string attachment_address(std::string_view file_id, std::string_view name) = 0;
    // The name (UTF-8) the export itself gives the attached file, for an
    // attachment whose metadata names no file or no kind: newer exports
    // store files as "file-ID.dat" and list their names apart. Empty when
    // it gives none.
    virtual std::string attachment_name(std::string_view /*file_id*/) { return {}; }

    static std::string audio_scheme_address(std::string_view file_id)
    {
        return std::string(AUDIO_SCHEME_PREFIX).append(file_id);
    }
    static std::string attachment_scheme_address(std::string_view file_id)
    {
        return std::string(ATTACHMENT_SCHEME_PREFIX).append(file_id);
    }
};
