/*
 * Parses a text read in pieces into one value: StrictJsonFeed takes the source and hands its bytes
 * to Boost.JSON's stream parser through a small adapter.
 */
#include "JsonDocumentParser.h"

#include "StrictJsonFeed.h"

#include <boost/json/stream_parser.hpp>

namespace json = boost::json;

namespace {

class StreamParserFeed final : public StrictJsonFeed::Parser
{
public:
    explicit StreamParserFeed(json::stream_parser& parser) : m_parser(parser) {}

    std::size_t write(const char* data, std::size_t size, json::error_code& error) override
    {
        return m_parser.write(data, size, error);
    }
    void finish(json::error_code& error) override { m_parser.finish(error); }

private:
    json::stream_parser& m_parser;
};

} // namespace

JsonDocumentParser::JsonDocumentParser(json::storage_ptr storage, QString source_name)
    : m_storage(std::move(storage)), m_source_name(std::move(source_name))
{}

json::parse_options JsonDocumentParser::parse_options()
{
    json::parse_options options;
    // Boost.JSON stops at 32 levels unless told otherwise.
    options.max_depth = MAX_DEPTH;
    options.allow_comments = false;
    options.allow_trailing_commas = false;
    options.allow_invalid_utf8 = false;
    return options;
}

json::value JsonDocumentParser::parse(ChunkSource& source, const StopRequest& should_stop)
{
    json::stream_parser parser(json::storage_ptr(), parse_options());
    // The parser's working memory comes from the default resource; the value itself is allocated
    // from m_storage, which reset() has to set before the first byte is written.
    parser.reset(m_storage);
    StreamParserFeed feed(parser);
    StrictJsonFeed::feed(source, feed, m_source_name, should_stop);
    return parser.release();
}
