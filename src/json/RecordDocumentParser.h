#pragma once

#include <ChunkSource.h>
#include <ExportParsing.h>
#include <ParallelArrayParser.h>
#include <QString>
#include <RecordDocument.h>
#include <string_view>

class ExportText;

// Parses an export's JSON text into a RecordDocument, with the same outcome
// as the parse into Boost.JSON values (JsonDocumentParser and
// ParallelArrayParser): the same texts accepted, the same message for each
// one refused, the same values.
class RecordDocumentParser final
{
public:
    RecordDocumentParser() = delete;

    // The whole text on the calling thread; `source_name` names the file or
    // member in error messages, `text_size` is the text's size when known
    // (0 otherwise). Throws ExportLoadError or ExportLoadInterrupted.
    static RecordDocumentPtr parse(ChunkSource& source, const QString& source_name,
                                   const StopRequest& should_stop, std::size_t text_size = 0);
    // The same parse into a store of its own, its keys numbered in `keys`,
    // those of the document that is to hold it beside others
    // (RecordDocument::set_joined()).
    static std::unique_ptr<RecordStore> parse_store(ChunkSource& source, const QString& source_name,
                                                    RecordKeys& keys,
                                                    const StopRequest& should_stop,
                                                    std::size_t text_size = 0,
                                                    RecordBlocks* blocks = nullptr);

    // The elements of a top-level array on all cores, each run of them into a
    // store of its own, the text given back as it goes; false (and `document`
    // to be thrown away) where ParallelArrayParser::parse() gives false.
    static bool parse_in_parallel(ExportText& text,
                                  const ParallelArrayParser::ReadRange& read_range,
                                  RecordDocument& document, const StopRequest& should_stop,
                                  const ParallelArrayParser::Options& options);

    // Bytes in memory, parsed as `parsing` says, the whole-text parse after a
    // parallel one that gives up.
    static RecordDocumentPtr parse_bytes(std::string_view bytes, const QString& source_name,
                                         ExportParsing parsing);
};
