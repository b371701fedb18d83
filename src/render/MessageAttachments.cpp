#include "MessageAttachments.h"

#include "MessageImages.h"
#include "TextRules.h"

namespace {

// `text` cut to at most `bytes`, never inside a UTF-8 character.
std::string_view cut(std::string_view text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    // text[end] is the first byte dropped. While it is a continuation byte (10xxxxxx), the cut
    // would split a character, so it moves back to that character's lead byte: a two-byte
    // character at 254 and 255 with a limit of 255 gives 254 bytes.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

std::vector<PageAttachment> MessageAttachments::of(RecordView message)
{
    std::vector<PageAttachment> attachments;
    for (const RecordView entry : message.find("metadata").find("attachments").elements()) {
        const std::string_view id = entry.find("id").as_string();
        const std::string_view name = TextRules::trimmed(entry.find("name").as_string());
        // A file that came from elsewhere (a connected drive) has an ID of
        // another shape, and no file in the export. One without a name may
        // still be named by the export (MediaLinker::attachment_name).
        const bool in_export = MessageImages::is_file_id(id);
        if (name.empty() && !in_export)
            continue;
        PageAttachment attachment{in_export ? id : std::string_view(), cut(name, MAX_NAME_BYTES),
                                  std::nullopt, entry.find("mime_type").as_string()};
        const RecordView size = entry.find("size");
        if (const auto bytes = size.if_uint64())
            attachment.size = *bytes;
        else if (const auto count = size.if_int64(); count && *count >= 0)
            attachment.size = static_cast<std::uint64_t>(*count);
        attachments.push_back(attachment);
    }
    return attachments;
}
