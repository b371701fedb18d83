#pragma once

#include <boost/json/array.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <ConversationRecord.h>
#include <memory>
#include <QByteArray>
#include <RecordDocument.h>
#include <RecordStoreBuilder.h>
#include <stdexcept>
#include <string>
#include <string_view>

// Records made from JSON text or from Boost.JSON values written in a test,
// kept in a document of their own as a load keeps them.
namespace record_fixtures {

// The whole text as one document; nesting allowed up to the load's depth.
inline RecordDocumentPtr document(std::string_view json)
{
    auto document = std::make_shared<RecordDocument>();
    boost::json::parse_options options;
    options.max_depth = 10000;
    RecordStoreBuilder builder(document->keys(), options);
    if (!builder.parse(json.data(), json.size()))
        throw std::invalid_argument("not one JSON value: " + std::string(json.substr(0, 80)));
    document->set_whole(builder.take_store());
    return document;
}

// The text's value, its document held by the handle.
inline ConversationRecord record(std::string_view json)
{
    RecordDocumentPtr parsed = document(json);
    const RecordView root = parsed->root();
    return ConversationRecord(std::move(parsed), root);
}
inline ConversationRecord record(const QByteArray& json)
{
    return record(std::string_view(json.constData(), static_cast<std::size_t>(json.size())));
}
inline ConversationRecord record(const boost::json::value& value)
{
    return record(std::string_view(boost::json::serialize(value)));
}

// One handle per element, all in one document, as the loader hands them over.
inline ConversationList list(const boost::json::array& values)
{
    const std::string text = boost::json::serialize(values);
    RecordDocumentPtr parsed = document(text);
    ConversationList records;
    for (const RecordView element : parsed->root().elements())
        records.emplace_back(parsed, element);
    return records;
}

} // namespace record_fixtures
