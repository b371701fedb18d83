#pragma once

#include "ChunkSource.h"

#include <boost/json/error.hpp>
#include <cstddef>
#include <QString>

// Hands one JSON text, read piece by piece from a ChunkSource, to a Boost.JSON
// parser, lone surrogate escapes repaired on the way (SurrogateEscapeRepair),
// and turns the parser's failure into the loader's message: the byte-order
// mark, invalid UTF-8 at the first byte of its sequence, extra data, an early
// end, too deep a nesting, a number out of range, any other syntax error, each
// with its byte offset. Every whole-text parse goes through here, whatever it
// builds, so that they all accept and refuse the same texts with the same words.
class StrictJsonFeed final
{
public:
    StrictJsonFeed() = delete;

    // The parser the bytes go to, as boost::json::stream_parser behaves.
    class Parser
    {
    public:
        Parser() = default;
        virtual ~Parser() = default;
        Q_DISABLE_COPY_MOVE(Parser)

        // Takes bytes of the text; fewer than given only with an error.
        virtual std::size_t write(const char* data, std::size_t size,
                                  boost::json::error_code& error) = 0;
        // The text has ended.
        virtual void finish(boost::json::error_code& error) = 0;
    };

    // `source_name` names the file or member in error messages. Throws
    // ExportLoadError, or ExportLoadInterrupted when `should_stop` says so
    // between pieces.
    static void feed(ChunkSource& source, Parser& parser, const QString& source_name,
                     const StopRequest& should_stop);
};
