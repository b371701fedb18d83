/*
 * Collects the file IDs of a message's images by walking its content parts and reading the pointer
 * of each image part. A pointer has to begin with a known scheme and the rest has to pass the ID
 * check. What fails is skipped silently, so a malformed record gives a shorter or empty list, not
 * an error. Repeated IDs are kept.
 */
#include "MessageImages.h"

#include "TextRules.h"

#include <algorithm>
#include <array>
#include <boost/json/value.hpp>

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
    // Both prefixes are five bytes long, so a bare "file-" fails while "file-a" passes.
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

std::vector<std::string_view> MessageImages::file_ids(const boost::json::value& message)
{
    // The inner look-up may give nullptr, which the outer one accepts, so one check covers both
    // levels.
    const boost::json::value* parts =
        TextRules::member(TextRules::member(&message, "content"), "parts");
    if (parts == nullptr)
        return {};
    return file_ids_of_parts(*parts);
}

std::vector<std::string_view> MessageImages::file_ids_of_parts(const boost::json::value& parts)
{
    std::vector<std::string_view> ids;
    if (!parts.is_array())
        return ids;
    for (const boost::json::value& part : parts.get_array()) {
        const boost::json::value* type = TextRules::member(&part, "content_type");
        if (type == nullptr || !type->is_string() || type->get_string() != "image_asset_pointer")
            continue;
        const boost::json::value* pointer = TextRules::member(&part, "asset_pointer");
        if (pointer == nullptr || !pointer->is_string())
            continue;
        const boost::json::string& text = pointer->get_string();
        const std::string_view id = file_id_of(std::string_view(text.data(), text.size()));
        if (!id.empty())
            ids.push_back(id);
    }
    return ids;
}
