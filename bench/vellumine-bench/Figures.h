#pragma once

#include "Statistics.h"

#include <ConversationRecord.h>
#include <QString>
#include <string_view>

// One export under measurement, written by make_export.py or given by path.
struct BenchInput
{
    std::string label; // the row's "export" column
    QString json_path; // the bare JSON file; empty when only an archive was given
    QString zip_path;  // the same export as a ZIP archive; may be empty
    // The same export as an account archive of two parts; may be empty.
    QString account_archive_path;
    // The same export a year older with three quarters of its conversations,
    // as a ZIP archive, to open with zip_path; may be empty.
    QString older_zip_path;
    int runs = 7;
    // The kept records of the export, newest first, as the window holds them.
    ConversationList conversations;
};

// The groups of figures, each adding its rows to the table.
void add_loading_figures(const BenchInput& input, Table& table);
void add_model_figures(const BenchInput& input, Table& table);
void add_search_figures(const BenchInput& input, Table& table);
// The figures of the statistics page over the whole list, and the page
// itself; with the window, a click on its Statistics button until the page
// has loaded.
void add_statistics_figures(const BenchInput& input, Table& table);
void add_statistics_click_figures(const BenchInput& input, Table& table);
// Render time and size of the page of the input's largest conversation (named
// `page` in the rows) and, with `with_web_view`, the time the web view takes to load it.
void add_render_figures(const BenchInput& input, Table& table, const char* page,
                        bool with_web_view);
void add_window_figures(const BenchInput& input, Table& table);
// The window's resident memory once the input's JSON file has filled its list,
// over that of the empty window, each in a fresh process of this program.
void add_window_memory_figures(const BenchInput& input, Table& table);
// The folders that vellumine-cli export writes, Markdown and HTML, and the
// HTML index's search in the web engine, opened from disk.
void add_export_figures(const BenchInput& input, Table& table);
// The window's export of the input as an HTML site through its export button,
// beside the tool's in the same run, and the GUI thread's longest stretch
// during it.
void add_window_export_figures(const BenchInput& input, Table& table);
// Clicks on the entry of the input's largest conversation in the real window:
// the time to the page's first contentful paint, to the view's loadFinished
// and until MathJax has typeset every formula inside the viewport.
void add_click_figures(const BenchInput& input, Table& table, const char* page);
// "Save as PDF" of the input's largest conversation through the window's
// action: the time from the save dialog's return to the written file.
void add_pdf_figures(const BenchInput& input, Table& table, const char* page);

// The conversation with the most content text: the longest page a user of
// this export can open.
ConversationRecord largest_conversation(const ConversationList& conversations);
// A record of JSON text written by the bench, in a document of its own.
ConversationRecord record_of_text(std::string_view json);

// Child mode of the program: times one `kind` of load of `paths` ("bare": the
// bare parse of the first one's JSON text; "pipeline": ExportReader::read_files
// of them all, which reads one path as read_file does) and prints the peak
// resident memory before and after and the resident memory once it is done,
// with the result still held; runs without a QApplication.
int run_probe(const char* kind, const QStringList& paths);

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM"), 0 when it cannot be read.
long process_status_kib(const char* field);

// Child mode of the program: shows the real window, reads its resident memory
// once it stands empty and again once the load of `path` through its load
// button has filled the list and shown the first page, and prints both.
int run_window_memory_probe(const QString& path);

inline double megabytes(double bytes)
{
    return bytes / 1e6;
}
