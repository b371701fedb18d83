#pragma once

#include "ConversationRecord.h"
#include "ConversationSelector.h"
#include "ExportParsing.h"
#include "RecordDocument.h"

#include <QString>
#include <QStringList>
#include <QThread>

// Loads one export file (or several as one list, ExportReader::read_files) on
// its own thread and hands the kept conversations, newest first, to the
// receivers one at a time: conversation_loaded and then progress_updated for
// each, with a pause of 10 ms after every record; or one error_occurred. loading_finished comes
// last and once, whatever happens.
//
// requestInterruption() ends a running load early, at the next record or
// pause (or between pieces of reading and parsing); such a load sends
// nothing more except loading_finished.
class ConversationLoader final : public QThread
{
    Q_OBJECT

public:
    explicit ConversationLoader(const QString& file_path);
    // Several exports loaded as one list (ExportReader::read_files).
    explicit ConversationLoader(const QStringList& file_paths);
    Q_DISABLE_COPY_MOVE(ConversationLoader)

    // The first of file_paths.
    const QString file_path;
    const QStringList file_paths;

signals:
    void progress_updated(int percent);
    void conversation_loaded(const ConversationRecord& conversation);
    void loading_finished();
    void error_occurred(const QString& message);

protected:
    void run() override;

private:
    void _load_from_zip();
    void _load_from_json();
    void _load_several();
    void _process_conversations(const RecordDocumentPtr& document);
    void _send_conversations(const SelectedConversations& selected);
    void _stop_if_requested() const;
};
