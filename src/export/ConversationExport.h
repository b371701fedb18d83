#pragma once

#include "ExportFolder.h"

#include <ConversationRecord.h>
#include <functional>
#include <QString>
#include <QStringList>

// One export of a conversation list into a folder, as the command-line tool
// and the window make it: the site (SiteExport) with its pages rendered as
// the window renders them, or the notes (MarkdownExport), either with the
// images, recordings and attachments the conversations show (MediaCopier).
//
// It touches no widget and only reads the records, so it can run on a thread
// of its own while the window goes on showing the same list.
class ConversationExport final
{
public:
    enum class Form
    {
        SITE,
        NOTES,
    };

    enum class Outcome
    {
        WRITTEN,
        FAILED,
        // Told to stop: what the export had written is removed again.
        STOPPED,
    };

    struct Settings
    {
        Form form = Form::SITE;
        QString output_dir;
        // The exports the conversations were read from, where the files
        // they show are found.
        QStringList export_paths;
        // The program's copy of MathJax (es5/...), which the site carries;
        // empty when there is none, and then pages load it from the CDN.
        QString mathjax_directory;
        // Overwrite files of an earlier export instead of refusing to.
        bool force = false;
    };

    // Told how many of step_count() steps are done.
    using ProgressSink = std::function<void(qsizetype done)>;
    using StopCheck = ExportFolder::StopCheck;

    explicit ConversationExport(Settings settings);
    Q_DISABLE_COPY_MOVE(ConversationExport)

    const Settings& settings() const { return m_settings; }

    // The steps the progress of `form` counts for `conversation_count`
    // conversations, and what they are, for a progress line.
    static qsizetype step_count(Form form, qsizetype conversation_count);
    static QString step_label(Form form);

    // Writes `conversations`; `stopped` is asked before every file, and true
    // ends the export, removing what it wrote. A message in `error` unless
    // the outcome is WRITTEN.
    Outcome write(const ConversationList& conversations, const ProgressSink& progress,
                  const StopCheck& stopped, QString* error) const;

private:
    bool _write_site(const ConversationList& conversations, const ExportFolder& folder,
                     const ProgressSink& progress, QString* error) const;
    bool _write_notes(const ConversationList& conversations, const ExportFolder& folder,
                      const ProgressSink& progress, QString* error) const;

    const Settings m_settings;
};
