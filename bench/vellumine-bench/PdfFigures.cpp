// "Save as PDF" of the input's largest conversation through the real window's
// action (ConversationActions::save_as_pdf, the context menu's entry), its
// save dialog answered at once with a path in a temporary folder. The clock
// runs from the dialog's return until the action reports the written file:
// the wait for the page to be finished (every formula typeset, fonts and
// images in) and the engine's printing.
//
// Two starts: right after the click on the entry has loaded its page, when
// MathJax has typeset the first screen at most, as a reader who saves the
// page at once; and once the page says it is typeset whole, which leaves
// the printing alone. Between runs the view shows a conversation without
// messages, so every run loads its page anew.

#include "Figures.h"

#include <ConversationActions.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <Vellumine.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int PAGE_TIMEOUT_MS = 120000;
constexpr int PDF_TIMEOUT_MS = 600000;

bool show_and_wait(Vellumine& window, QListWidgetItem* item)
{
    bool loaded = false;
    QEventLoop loop;
    const QMetaObject::Connection connection =
        QObject::connect(window.chat_text, &QWebEngineView::loadFinished, &loop, [&](bool ok) {
            loaded = ok;
            loop.quit();
        });
    QTimer::singleShot(PAGE_TIMEOUT_MS, &loop, &QEventLoop::quit);
    window.conversation_list->setCurrentItem(item);
    window.on_conversation_selected(item);
    loop.exec();
    QObject::disconnect(connection);
    return loaded;
}

bool wait_until_typeset_whole(QWebEnginePage* page)
{
    QElapsedTimer waited;
    waited.start();
    while (!waited.hasExpired(PAGE_TIMEOUT_MS)) {
        bool answered = false;
        bool whole = false;
        page->runJavaScript(u"window.vellumine_typeset_whole === true || "
                            u"!(window.MathJax && MathJax.version)"_s,
                            [&](const QVariant& value) {
                                answered = true;
                                whole = value.toBool();
                            });
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        if (answered && whole)
            return true;
    }
    return false;
}

// Milliseconds from the dialog's return to the written file; -1 on failure.
double save_once(Vellumine& window, const ConversationRecord& record, const QString& path,
                 qint64* bytes)
{
    QFile::remove(path);
    QElapsedTimer timer;
    double taken = -1;
    QEventLoop loop;
    const QMetaObject::Connection connection =
        QObject::connect(window.conversation_actions, &ConversationActions::pdf_finished, &loop,
                         [&](const QString&, const QString& error) {
                             if (error.isEmpty())
                                 taken = static_cast<double>(timer.nsecsElapsed()) / 1e6;
                             loop.quit();
                         });
    window.conversation_actions->choose_save_path = [&](const QString&, const QString&,
                                                        const QString&, QLatin1StringView) {
        timer.start();
        return path;
    };
    QTimer::singleShot(PDF_TIMEOUT_MS, &loop, &QEventLoop::quit);
    window.conversation_actions->save_as_pdf(record);
    if (window.conversation_actions->is_writing_pdf())
        loop.exec();
    QObject::disconnect(connection);
    *bytes = QFileInfo(path).size();
    return taken;
}

} // namespace

void add_pdf_figures(const BenchInput& input, Table& table, const char* page)
{
    if (input.conversations.empty())
        return;
    const ConversationRecord target = largest_conversation(input.conversations);
    const ConversationRecord other = record_of_text("{}");
    QTemporaryDir folder;
    const QString path = folder.filePath(u"conversation.pdf"_s);

    Vellumine window;
    window.show();
    QCoreApplication::processEvents();
    window.add_conversation(target);
    window.add_conversation(other);
    QListWidgetItem* target_item = window.conversation_list->item(0);
    QListWidgetItem* other_item = window.conversation_list->item(1);

    // The typesetting of a long page takes seconds: a few runs suffice.
    const int runs = std::min(input.runs, 3);
    std::vector<double> at_once, typeset;
    qint64 bytes = 0;
    for (int run = 0; run < runs; ++run) {
        show_and_wait(window, other_item);
        if (!show_and_wait(window, target_item)) {
            std::fprintf(stderr, "the page of %s did not load in time\n", page);
            return;
        }
        const double right_after = save_once(window, target, path, &bytes);
        show_and_wait(window, other_item);
        if (!show_and_wait(window, target_item) ||
            !wait_until_typeset_whole(window.chat_text->page())) {
            std::fprintf(stderr, "the page of %s was not typeset in time\n", page);
            return;
        }
        const double settled = save_once(window, target, path, &bytes);
        if (right_after < 0 || settled < 0) {
            std::fprintf(stderr, "the PDF of %s was not written\n", page);
            return;
        }
        at_once.push_back(right_after);
        typeset.push_back(settled);
    }
    table.add({input.label, format("save %s as PDF, right after its page loaded", page),
               Stats::of(at_once), "ms",
               format("dialog's return to the written file (%.1f MB), typesetting included",
                      megabytes(static_cast<double>(bytes)))});
    table.add({input.label, format("save %s as PDF, page typeset whole", page), Stats::of(typeset),
               "ms", "dialog's return to the written file: the printing alone"});
}
