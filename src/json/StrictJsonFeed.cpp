/*
 * Pumps a ChunkSource through a push parser, and turns the parser's error code into a message with
 * a byte offset. Each turn reads behind the bytes held back from the last one, repairs surrogate
 * escapes in place, hands over the part that is ready and moves the rest to the front. The running
 * byte count and the last three bytes handed over survive from turn to turn, so that an error can
 * be placed even when its UTF-8 sequence spans two chunks.
 */
#include "StrictJsonFeed.h"

#include "ExportLoadError.h"
#include "JsonDocumentParser.h"
#include "SurrogateEscapeRepair.h"

#include <cstring>
#include <memory>

namespace json = boost::json;

namespace {

// Where a syntax error lies in a UTF-8 sequence, the offset of the sequence's
// first byte, else -1. `before` holds up to three bytes that precede the
// error's offset (the parser stops there when a sequence cut between two
// pieces proves invalid), `count` how many; `byte_at_offset` is -1 past the end.
std::int64_t invalid_utf8_start(std::uint64_t offset, int byte_at_offset,
                                const unsigned char* before, int count)
{
    const auto at = static_cast<std::int64_t>(offset);
    // Bytes from 0xC0 up can only open a sequence, so the fault starts right here.
    if (byte_at_offset >= 0xC0)
        return at;
    const bool continuation = byte_at_offset >= 0x80;
    // Back to the first byte of the sequence the error stopped in.
    for (int back = 1; back <= count; ++back) {
        const unsigned char byte = before[count - back];
        // ASCII just before means that no sequence was open: a continuation byte here is a stray
        // one, and anything else is an ordinary syntax error.
        if (byte < 0x80)
            return continuation ? at : -1;
        if (byte >= 0xC0) {
            const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            // With E2 82 before a quote at offset 10, the lead byte is found at back = 2; its
            // length 3 exceeds 2, so the sequence was cut short and 8 is returned. With C3 A9
            // before it, length 2 is complete and the result is -1.
            return continuation || length > back ? at - back : -1;
        }
    }
    return continuation ? at : -1;
}

QString describe_failure(const json::error_code& ec, std::uint64_t offset, std::int64_t utf8_start,
                         bool begins_with_bom, const QString& source)
{
    const QString where = QStringLiteral(" at byte offset %1 of %2").arg(offset).arg(source);
    // Must come before the UTF-8 test, which would otherwise report the mark's first byte, 0xEF,
    // as invalid UTF-8 at offset 0.
    if (begins_with_bom && offset == 0)
        return QStringLiteral("%1 begins with a byte-order mark, which is not allowed").arg(source);
    if (ec == json::error::syntax && utf8_start >= 0)
        return QStringLiteral("invalid UTF-8 at byte offset %1 of %2").arg(utf8_start).arg(source);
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

void StrictJsonFeed::feed(ChunkSource& source, Parser& parser, const QString& source_name,
                          const StopRequest& should_stop)
{
    // Room for one chunk plus the tail of an escape held back from the one before.
    constexpr std::size_t SLACK = 16;
    auto buffer = std::make_unique_for_overwrite<char[]>(JsonDocumentParser::CHUNK_SIZE + SLACK);
    std::size_t kept = 0;
    std::uint64_t parsed_before = 0; // bytes handed to the parser so far
    unsigned char first_bytes[3] = {};
    std::size_t first_count = 0;
    unsigned char previous_tail[3] = {}; // the last bytes handed to the parser
    int previous_count = 0;

    for (;;) {
        if (should_stop && should_stop())
            throw ExportLoadInterrupted();
        // Always asks for a full chunk behind the kept bytes, so the tail held back must never
        // exceed SLACK. Only a count of 0 ends the text; a short read does not.
        const std::size_t count = source.read(buffer.get() + kept, JsonDocumentParser::CHUNK_SIZE);
        const bool at_end = count == 0;
        const std::size_t total = kept + count;
        // Starts at `kept` so that bytes held back from an earlier read are not recorded twice.
        for (std::size_t i = kept; i < total && first_count < 3 && parsed_before == 0; ++i)
            first_bytes[first_count++] = static_cast<unsigned char>(buffer[i]);
        const std::size_t ready = SurrogateEscapeRepair::repair(buffer.get(), total, at_end);

        json::error_code ec;
        std::size_t taken = 0;
        if (ready > 0)
            taken = parser.write(buffer.get(), ready, ec);
        // The empty read still makes a full turn, so a held-back tail reaches the parser before it
        // is told that the text is over.
        if (!ec && at_end)
            parser.finish(ec);
        if (ec) {
            // An error at the end of the ready bytes has no byte to show, which -1 stands for.
            const int byte = taken < ready ? static_cast<unsigned char>(buffer[taken]) : -1;
            unsigned char before[3];
            int before_count = 0;
            for (int back = 3; back >= 1; --back) {
                // A negative position reaches into the previous tail. With taken = 1 and three
                // bytes remembered, the positions -2, -1 and 0 give previous_tail[1],
                // previous_tail[2] and buffer[0].
                const auto at = static_cast<std::int64_t>(taken) - back;
                if (at >= 0)
                    before[before_count++] = static_cast<unsigned char>(buffer[at]);
                else if (previous_count + at >= 0)
                    before[before_count++] = previous_tail[previous_count + at];
            }
            const bool bom = first_count == 3 && first_bytes[0] == 0xEF && first_bytes[1] == 0xBB &&
                             first_bytes[2] == 0xBF;
            const std::uint64_t offset = parsed_before + taken;
            throw ExportLoadError::described(
                describe_failure(ec, offset, invalid_utf8_start(offset, byte, before, before_count),
                                 bom, source_name));
        }
        // Shifts in at most three new bytes, so after a very short chunk older ones remain: A B C
        // followed by D becomes B C D.
        for (std::size_t i = ready > 3 ? ready - 3 : 0; i < ready; ++i) {
            if (previous_count == 3) {
                previous_tail[0] = previous_tail[1];
                previous_tail[1] = previous_tail[2];
                previous_count = 2;
            }
            previous_tail[previous_count++] = static_cast<unsigned char>(buffer[i]);
        }
        // Kept bytes are not counted until they are handed over, which keeps error offsets in step
        // with the parser.
        parsed_before += ready;
        if (at_end)
            break;
        kept = total - ready;
        // The two ranges may overlap, which memcpy does not allow.
        if (kept > 0)
            std::memmove(buffer.get(), buffer.get() + ready, kept);
    }
}
