/*
 * Collects the file IDs of a message's recordings by walking content.parts once, in order, and
 * yields an empty list when there is no such array.
 */
#include "MessageAudio.h"

#include "MessageImages.h"
#include "TextRules.h"

#include <boost/json/value.hpp>

namespace {

std::string_view text_of(const boost::json::value* value)
{
    if (value == nullptr || !value->is_string())
        return {};
    // The view points into the JSON string, so the IDs last only as long as the message stays
    // unchanged.
    return {value->get_string().data(), value->get_string().size()};
}

} // namespace

std::vector<std::string_view> MessageAudio::file_ids(const boost::json::value& message)
{
    std::vector<std::string_view> ids;
    const boost::json::value* parts =
        TextRules::member(TextRules::member(&message, "content"), "parts");
    if (parts == nullptr || !parts->is_array())
        return ids;
    for (const boost::json::value& part : parts->get_array()) {
        const std::string_view type = text_of(TextRules::member(&part, "content_type"));
        // Stays null for a part of another type, such as text; that must lead to an empty ID
        // below, which adds nothing.
        const boost::json::value* pointer = nullptr;
        // The first type holds asset_pointer itself, the second one level deeper, in its own
        // audio_asset_pointer object.
        if (type == "audio_asset_pointer")
            pointer = &part;
        else if (type == "real_time_user_audio_video_asset_pointer")
            pointer = TextRules::member(&part, "audio_asset_pointer");
        const std::string_view id =
            MessageImages::file_id_of(text_of(TextRules::member(pointer, "asset_pointer")));
        if (!id.empty())
            ids.push_back(id);
    }
    return ids;
}
