// How the time of hostile exports grows with their size: for each shape, the
// size doubles three times and each stage reports milliseconds and nanoseconds
// per input byte. Linear work keeps ns/byte level as the size doubles; the
// last column is the growth of the whole against the size before it
// (2.0 for linear, 4.0 for quadratic).
//
// Shapes (built in memory by tests/fuzz/HostileExports.h, no seed involved):
//   chain     one conversation that is a chain of N nodes
//   convs     N conversations of one message each
//   message   one message of N lines of prose (about 64 bytes a line)
//   <piece>   one message that is a hostile piece repeated N times: \[ or \(
//             without their closers, <, &, backslashes, lone surrogate escapes
//   nesting   one message nested N objects deep (N up to the parser's limit)
// Stages: read (parse, filter, sort), model (get_messages, get_content_text,
// generate_title of every record), page (render_conversation of the first
// record with the query "needle").

#include "../tests/fuzz/HostileExports.h"

#include <boost/json/value.hpp>
#include <chrono>
#include <ConversationProcessor.h>
#include <ConversationRenderer.h>
#include <cstdio>
#include <ExportReader.h>
#include <functional>
#include <JsonDocumentParser.h>
#include <MarkdownConverter.h>
#include <QCoreApplication>
#include <string>

using namespace HostileExports;

namespace {

// Keeps the results alive, so that no stage is optimised away.
volatile std::size_t g_sink = 0;

double milliseconds_of(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

struct Shape
{
    const char* name;
    std::function<std::string(std::size_t)> make;
    std::size_t first_size;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const MarkdownConverter md;
    const ConversationRenderer renderer(md);
    const QString query = QStringLiteral("needle");

    std::vector<Shape> shapes{
        {"chain", chain_export, 125'000},
        {"convs", many_conversations_export, 25'000},
        {"message", [](std::size_t n) { return single_message_export(PROSE_LINE_JSON, n); },
         100'000},
        {"nesting", nested_message_export, (JsonDocumentParser::MAX_DEPTH - 4) / 8},
    };
    for (const std::string_view piece : HOSTILE_PIECES_JSON)
        shapes.push_back({piece.data(),
                          [piece](std::size_t n) { return single_message_export(piece, n); },
                          500'000 / piece.size()});

    std::printf("%-22s %10s %11s %10s %10s %10s %8s %7s\n", "shape", "N", "bytes", "read ms",
                "model ms", "page ms", "ns/byte", "growth");
    for (const Shape& shape : shapes) {
        double previous = 0;
        for (std::size_t n = shape.first_size, step = 0; step < 4; n *= 2, ++step) {
            const std::string bytes = shape.make(n);
            ExportReadResult result;
            const double read =
                milliseconds_of([&] { result = ExportReader::read_json_bytes(bytes); });
            if (!result.ok()) {
                std::printf("%-22s %10zu failed: %s\n", shape.name, n, qPrintable(result.error));
                break;
            }
            std::size_t sink = 0;
            const double model = milliseconds_of([&] {
                for (const ConversationRecord& conversation : result.conversations) {
                    sink += ConversationProcessor::get_messages(conversation.value()).size();
                    sink += ConversationProcessor::get_content_text(conversation.value()).size();
                    sink += ConversationProcessor::generate_title(conversation.value()).size();
                }
            });
            const double page = milliseconds_of([&] {
                sink += renderer.render_conversation(result.conversations.front().value(), query)
                            .size();
            });
            const double total = read + model + page;
            const double ns_per_byte = total * 1e6 / static_cast<double>(bytes.size());
            std::printf("%-22s %10zu %11zu %10.1f %10.1f %10.1f %8.1f", shape.name, n, bytes.size(),
                        read, model, page, ns_per_byte);
            if (previous > 0)
                std::printf(" %7.2f", total / previous);
            std::printf("\n");
            g_sink = g_sink + sink;
            previous = total;
        }
    }
    return 0;
}
