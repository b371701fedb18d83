#include "MessageAttachments.h"

#include "MessageImages.h"
#include "TextRules.h"

#include <boost/json/value.hpp>

namespace {

std::string_view text_of(const boost::json::value* value)
{
    if (value == nullptr || !value->is_string())
        return {};
    return {value->get_string().data(), value->get_string().size()};
}

// `text` cut to at most `bytes`, never inside a UTF-8 character.
std::string_view cut(std::string_view text, std::size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

std::vector<PageAttachment> MessageAttachments::of(const boost::json::value& message)
{
    std::vector<PageAttachment> attachments;
    const boost::json::value* list =
        TextRules::member(TextRules::member(&message, "metadata"), "attachments");
    if (list == nullptr || !list->is_array())
        return attachments;
    for (const boost::json::value& entry : list->get_array()) {
        const std::string_view id = text_of(TextRules::member(&entry, "id"));
        const std::string_view name =
            TextRules::trimmed(text_of(TextRules::member(&entry, "name")));
        // A file that came from elsewhere (a connected drive) has an ID of
        // another shape, and no file in the export. One without a name may
        // still be named by the export (MediaLinker::attachment_name).
        const bool in_export = MessageImages::is_file_id(id);
        if (name.empty() && !in_export)
            continue;
        PageAttachment attachment{in_export ? id : std::string_view(), cut(name, MAX_NAME_BYTES),
                                  std::nullopt, text_of(TextRules::member(&entry, "mime_type"))};
        const boost::json::value* size = TextRules::member(&entry, "size");
        if (size != nullptr && size->is_uint64())
            attachment.size = size->get_uint64();
        else if (size != nullptr && size->is_int64() && size->get_int64() >= 0)
            attachment.size = static_cast<std::uint64_t>(size->get_int64());
        attachments.push_back(attachment);
    }
    return attachments;
}
