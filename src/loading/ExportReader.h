#pragma once

#include "ChunkSource.h"
#include "ConversationRecord.h"
#include "ConversationSelector.h"
#include "ExportParsing.h"
#include "RecordDocument.h"

#include <QString>
#include <QStringList>
#include <string_view>
#include <vector>

class QFile;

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
    // Several exports read as one list (ConversationMerger): each source read
    // as read_file() reads it, each conversation once. One source that fails
    // fails the whole read with its own error, the file named in front of
    // it; where several fail, the first in `paths` is reported. Several
    // sources make a list, also of single objects (`single_object` stays
    // false). One path reads exactly as read_file() does; no path gives an
    // empty list.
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
    static RecordDocumentPtr parse_json_file(QFile& file, const StopRequest& should_stop,
                                             Parsing parsing = Parsing::PARALLEL);
    static SelectedConversations select(const RecordDocumentPtr& document,
                                        const StopRequest& should_stop);
    // The parts of one source (an account archive's nested exports, in
    // their order) selected and merged as one list (ConversationMerger: the
    // newest copy of a conversation decides, then its text); one part is
    // select(). Each part's records are checked as the part alone would be,
    // and a failing part is named ("part 2: ...").
    static SelectedConversations select_parts(const std::vector<RecordDocumentPtr>& parts,
                                              const StopRequest& should_stop);
    static RecordDocumentPtr parse_json_bytes(std::string_view bytes,
                                              Parsing parsing = Parsing::PARALLEL);

    // The line to report for the exception being handled; call inside a catch block.
    static QString describe_current_exception();

    // The line a failure of one source among several is reported with:
    // `error`, as that source alone gives it, with `source` named in front
    // of its description. The missing member's line takes the same form
    // ("Error loading conversations: <source>: no conversations.json found
    // in the zip file"), so that every such line names its file in one way.
    static QString error_naming(const QString& source, const QString& error);

private:
    // The result of select_parts(), as a read gives it.
    static ExportReadResult finish(const std::vector<RecordDocumentPtr>& parts,
                                   const StopRequest& should_stop);
};
