#pragma once

#include <boost/json.hpp>
#include <ConversationRecord.h>
#include <RecordFixtures.h>
#include <string>
#include <vector>

// Small conversation records for the search tests. Each record's messages
// form one chain below a hidden root, alternating user and assistant.
namespace search_fixtures {

struct Conversation
{
    boost::json::value title; // text, or null for an untitled record
    boost::json::value create_time;
    std::vector<std::string> messages;
};

inline boost::json::value conversation_record(const Conversation& conversation)
{
    boost::json::object mapping;
    std::string parent = "root";
    mapping[parent] = {{"id", parent},
                       {"message", nullptr},
                       {"parent", nullptr},
                       {"children", boost::json::array{}}};
    for (std::size_t i = 0; i < conversation.messages.size(); ++i) {
        const std::string id = "node-" + std::to_string(i);
        mapping[parent].as_object()["children"].as_array().emplace_back(id);
        boost::json::object message{
            {"id", id},
            {"author", {{"role", i % 2 == 0 ? "user" : "assistant"}}},
            {"content",
             {{"content_type", "text"}, {"parts", boost::json::array{conversation.messages[i]}}}}};
        mapping[id] = {{"id", id},
                       {"message", std::move(message)},
                       {"parent", parent},
                       {"children", boost::json::array{}}};
        parent = id;
    }
    return {{"title", conversation.title},
            {"create_time", conversation.create_time},
            {"mapping", std::move(mapping)}};
}

// Records aliasing into one parsed document, as the loader hands them over.
inline ConversationList conversation_list(const std::vector<Conversation>& conversations)
{
    boost::json::array records;
    for (const Conversation& conversation : conversations)
        records.push_back(conversation_record(conversation));
    return record_fixtures::list(records);
}

} // namespace search_fixtures
