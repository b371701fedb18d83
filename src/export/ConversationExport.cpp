/*
 * Writes a list of conversations into a folder, either as a site of pages or as notes. write()
 * ties the caller's stop check to an ExportFolder, which the writer and the media copier share,
 * and passes control to _write_site() or _write_notes(). Each of these sets up its own export
 * files and copier, runs its writer, and lets export_status() decide whether the result counts as
 * written. A stop seen during the run outranks that result.
 */
#include "ConversationExport.h"

#include "MarkdownExport.h"
#include "MediaCopier.h"
#include "SiteExport.h"
#include "SiteMathJax.h"

#include <ConversationProcessor.h>
#include <ConversationRenderer.h>
#include <ExportFiles.h>
#include <MarkdownConverter.h>

using namespace Qt::StringLiterals;

namespace {

// A folder written whole can still lack a file the export names: the copier's
// error then stands for the export's.
bool export_status(bool written, const MediaCopier& copier, QString* error)
{
    // The copier's message is used only when the writer succeeded; after a failed write, `error`
    // keeps what the writer put there.
    if (written && !copier.error().isEmpty()) {
        *error = copier.error();
        return false;
    }
    return written;
}

} // namespace

ConversationExport::ConversationExport(Settings settings) : m_settings(std::move(settings)) {}

qsizetype ConversationExport::step_count(Form form, qsizetype conversation_count)
{
    return form == Form::SITE ? SiteExport::step_count(conversation_count) : conversation_count;
}

QString ConversationExport::step_label(Form form)
{
    return form == Form::SITE ? u"Writing pages"_s : u"Writing notes"_s;
}

ConversationExport::Outcome ConversationExport::write(const ConversationList& conversations,
                                                      const ProgressSink& progress,
                                                      const StopCheck& stopped,
                                                      QString* error) const
{
    bool stop_seen = false;
    // The lambda holds references to `stopped` and to a local, so the folder must not be kept
    // beyond this call.
    const ExportFolder folder(m_settings.output_dir, [&stopped, &stop_seen] {
        // Once a stop is seen it stays seen, and the caller's check is not asked again: a check
        // that answers true a single time still ends the run. An empty check never stops it.
        stop_seen = stop_seen || (stopped && stopped());
        return stop_seen;
    });
    const bool written = m_settings.form == Form::SITE
                             ? _write_site(conversations, folder, progress, error)
                             : _write_notes(conversations, folder, progress, error);
    // Tested before `written`, so a stop is reported as STOPPED even if the writer finished or
    // failed, and its message replaces the writer's.
    if (stop_seen) {
        folder.remove_created();
        *error = u"The export was stopped."_s;
        return Outcome::STOPPED;
    }
    return written ? Outcome::WRITTEN : Outcome::FAILED;
}

bool ConversationExport::_write_site(const ConversationList& conversations,
                                     const ExportFolder& folder, const ProgressSink& progress,
                                     QString* error) const
{
    const SiteMathJax mathjax(m_settings.mathjax_directory);
    const MarkdownConverter md;
    const ConversationRenderer renderer(md, mathjax.script_location(), mathjax.integrity());
    ExportFiles files(m_settings.export_paths);
    MediaCopier copier(files, folder);
    const bool written =
        SiteExport(folder, mathjax)
            .write(
                conversations, ConversationProcessor::generate_titles(conversations),
                [&](qsizetype position) {
                    // Called by the writer for a position in the list. The query is empty, as an
                    // export has no current search, and the one copier serves as linker for both
                    // images and other media.
                    return renderer.render_conversation(
                        conversations[static_cast<std::size_t>(position)].value(), QString(),
                        &copier, &copier);
                },
                m_settings.force, progress, error);
    // The copier's error is read only after write() has returned, since rendering uses the copier
    // up to the last page.
    return export_status(written, copier, error);
}

bool ConversationExport::_write_notes(const ConversationList& conversations,
                                      const ExportFolder& folder, const ProgressSink& progress,
                                      QString* error) const
{
    ExportFiles files(m_settings.export_paths);
    MediaCopier copier(files, folder);
    // The copier is passed twice because it fills two roles, as in _write_site(); one object means
    // one error() to check afterwards.
    const bool written = MarkdownExport(folder).write(
        conversations, ConversationProcessor::generate_titles(conversations), copier, copier,
        m_settings.force, progress, error);
    return export_status(written, copier, error);
}
