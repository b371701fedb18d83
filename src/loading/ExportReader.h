#pragma once

#include "ChunkSource.h"
#include "ConversationRecord.h"
#include "ConversationSelector.h"
#include "ExportDocument.h"

#include <QString>
#include <QStringList>
#include <string_view>

class QFile;
class ZipArchive;

struct ExportReadResult
{
    // Kept records, newest first, as the loader sends them.
    ConversationList conversations;
    // The exact line the loader sends through error_occurred; empty on success.
    QString error;
    // The top-level value was one conversation object (the loader then sends
    // progress 100 even when it is not kept).
    bool single_object = false;
    // The load was asked to stop; no error and no records.
    bool interrupted = false;

    bool ok() const { return error.isEmpty() && !interrupted; }
};

// The whole load without a thread or pauses: read, parse, filter, sort. A path
// ending in ".zip" (exact case) is an archive; every other path a JSON file.
class ExportReader final
{
public:
    ExportReader() = delete;

    using Parsing = ExportParsing;

    static ExportReadResult read_file(const QString& path, const StopRequest& should_stop = {},
                                      Parsing parsing = Parsing::PARALLEL);
    // Several exports read as one list: each conversation once, keyed by its
    // "id" (else "conversation_id"); one path reads as read_file() does.
    static ExportReadResult read_files(const QStringList& paths,
                                       const StopRequest& should_stop = {},
                                       Parsing parsing = Parsing::PARALLEL);
    static ExportReadResult read_json_bytes(std::string_view bytes,
                                            Parsing parsing = Parsing::PARALLEL);
    static ExportReadResult read_zip_bytes(std::string_view bytes,
                                           Parsing parsing = Parsing::PARALLEL);

    // The pieces, for callers that keep the file open while they go on
    // (ConversationLoader). They throw ExportLoadError or ExportLoadInterrupted.
    static void open_json_file(QFile& file);
    static ExportDocumentPtr parse_json_file(QFile& file, const StopRequest& should_stop,
                                             Parsing parsing = Parsing::PARALLEL);
    static ExportDocumentPtr parse_archive(ZipArchive& archive, const StopRequest& should_stop,
                                           Parsing parsing = Parsing::PARALLEL);
    static SelectedConversations select(const ExportDocumentPtr& document,
                                        const StopRequest& should_stop);

    // The line to report for the exception being handled; call inside a catch block.
    static QString describe_current_exception();

private:
    static ExportReadResult finish(const ExportDocumentPtr& document,
                                   const StopRequest& should_stop);
};
