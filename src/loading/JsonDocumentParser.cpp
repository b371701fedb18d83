/*
 * Parses JSON from a chunk source piece by piece, so the whole text need not be in memory at once.
 * Each chunk passes through the surrogate repair, which may hold back its tail, before the stream
 * parser sees it. The stop request is checked before each read, and a parse error is thrown with
 * its byte offset in the text.
 */
#include "JsonDocumentParser.h"

#include "ExportLoadError.h"
#include "SurrogateEscapeRepair.h"

#include <boost/json/error.hpp>
#include <boost/json/stream_parser.hpp>
#include <cstring>
#include <memory>

namespace json = boost::json;

namespace {

QString describe_failure(const json::error_code& ec, std::uint64_t offset,
                         unsigned char byte_at_offset, bool byte_known, bool begins_with_bom,
                         const QString& source)
{
    const QString where = QStringLiteral(" at byte offset %1 of %2").arg(offset).arg(source);
    // Tested first because a byte-order mark starts with 0xEF, which the next test would report as
    // invalid UTF-8.
    if (begins_with_bom && offset == 0)
        return QStringLiteral("%1 begins with a byte-order mark, which is not allowed").arg(source);
    if (ec == json::error::syntax && byte_known && byte_at_offset >= 0x80)
        return QStringLiteral("invalid UTF-8") + where;
    if (ec == json::error::extra_data)
        return QStringLiteral("more than one JSON value (extra data") + where + QLatin1Char(')');
    if (ec == json::error::incomplete)
        return QStringLiteral("the JSON text ends too early") + where;
    if (ec == json::error::too_deep)
        return QStringLiteral("JSON nesting deeper than %1 levels")
                   .arg(JsonDocumentParser::MAX_DEPTH) +
               where;
    if (ec == json::error::exponent_overflow)
        return QStringLiteral("number out of range") + where;
    return QStringLiteral("JSON syntax error") + where + QStringLiteral(" (") +
           QString::fromStdString(ec.message()) + QLatin1Char(')');
}

} // namespace

JsonDocumentParser::JsonDocumentParser(json::storage_ptr storage, QString source_name)
    : m_storage(std::move(storage)), m_source_name(std::move(source_name))
{}

json::value JsonDocumentParser::parse(ChunkSource& source, const StopRequest& should_stop)
{
    json::parse_options options;
    options.max_depth = MAX_DEPTH;
    options.allow_comments = false;
    options.allow_trailing_commas = false;
    options.allow_invalid_utf8 = false;
    json::stream_parser parser(json::storage_ptr(), options);
    // The storage given to the constructor serves the parser's working memory; reset() sets where
    // the resulting values are allocated.
    parser.reset(m_storage);

    // Room for one chunk plus the tail of an escape held back from the one before.
    constexpr std::size_t SLACK = 16;
    auto buffer = std::make_unique_for_overwrite<char[]>(CHUNK_SIZE + SLACK);
    std::size_t kept = 0;
    std::uint64_t parsed_before = 0; // bytes handed to the parser so far
    unsigned char first_bytes[3] = {};
    std::size_t first_count = 0;

    for (;;) {
        if (should_stop && should_stop())
            throw ExportLoadInterrupted();
        // Reads behind the kept bytes, so at most SLACK bytes may be held back or a full chunk
        // would overrun the buffer.
        const std::size_t count = source.read(buffer.get() + kept, CHUNK_SIZE);
        const bool at_end = count == 0;
        const std::size_t total = kept + count;
        for (std::size_t i = kept; i < total && first_count < 3 && parsed_before == 0; ++i)
            first_bytes[first_count++] = static_cast<unsigned char>(buffer[i]);
        const std::size_t ready = SurrogateEscapeRepair::repair(buffer.get(), total, at_end);

        json::error_code ec;
        std::size_t taken = 0;
        if (ready > 0)
            taken = parser.write(buffer.get(), ready, ec);
        // Tells the parser that no more text follows, which exposes a value cut short. It is
        // skipped after a failed write so that the first error is the one reported.
        if (!ec && at_end)
            parser.finish(ec);
        if (ec) {
            const bool byte_known = taken < ready;
            const unsigned char byte = byte_known ? static_cast<unsigned char>(buffer[taken]) : 0;
            const bool bom = first_count == 3 && first_bytes[0] == 0xEF && first_bytes[1] == 0xBB &&
                             first_bytes[2] == 0xBF;
            throw ExportLoadError::described(
                describe_failure(ec, parsed_before + taken, byte, byte_known, bom, m_source_name));
        }
        parsed_before += ready;
        if (at_end)
            break;
        // Moves the held-back tail to the front for the next round: with 100 bytes present and 94
        // ready, 6 are kept.
        kept = total - ready;
        if (kept > 0)
            std::memmove(buffer.get(), buffer.get() + ready, kept);
    }
    return parser.release();
}
