/*
 * Finds the files behind a message's images: each image part's pointer loses its scheme, and what
 * is left counts only if it passes the ID check.
 */
#include "MessageImages.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::string_view, 2> POINTER_SCHEMES{"file-service://", "sediment://"};

bool is_id_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

} // namespace

bool MessageImages::is_file_id(std::string_view text)
{
    // Both prefixes have five characters, so "file-" alone fails and "file-a" passes.
    return text.size() > 5 && text.size() <= MAX_FILE_ID_LENGTH &&
           (text.starts_with("file-") || text.starts_with("file_")) &&
           std::all_of(text.begin(), text.end(), is_id_character);
}

std::string_view MessageImages::file_id_of(std::string_view asset_pointer)
{
    for (const std::string_view scheme : POINTER_SCHEMES) {
        if (asset_pointer.starts_with(scheme)) {
            const std::string_view id = asset_pointer.substr(scheme.size());
            return is_file_id(id) ? id : std::string_view();
        }
    }
    return {};
}

std::vector<std::string_view> MessageImages::file_ids(RecordView message)
{
    return file_ids_of_parts(message.find("content").find("parts"));
}

std::vector<std::string_view> MessageImages::file_ids_of_parts(RecordView parts)
{
    std::vector<std::string_view> ids;
    for (const RecordView part : parts.elements()) {
        // A missing or non-text "content_type" gives an empty optional, which never equals the
        // text, so such a part is skipped too.
        if (part.find("content_type").if_string() != std::string_view("image_asset_pointer"))
            continue;
        const std::optional<std::string_view> pointer = part.find("asset_pointer").if_string();
        if (!pointer)
            continue;
        const std::string_view id = file_id_of(*pointer);
        // An ID that two parts name is listed twice.
        if (!id.empty())
            ids.push_back(id);
    }
    return ids;
}
