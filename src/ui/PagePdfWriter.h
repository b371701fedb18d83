#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPageLayout>
#include <QString>
#include <QTimer>
#include <QUrl>

class QWebEnginePage;

// Writes the page a web page shows as a PDF file, as the reader sees it
// (its folds as they are), once it is finished: loaded, every formula
// typeset (the page's MathJax set-up says when), its fonts and its images
// loaded. Images that wait to come into view are fetched first, since the
// PDF is never scrolled. One file at a time; a file always ends in
// `finished`, also when the page stops answering, its process ends or it
// goes to another address.
class PagePdfWriter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PagePdfWriter)

public:
    // How often the page is asked whether it is finished.
    static constexpr int POLL_INTERVAL_MS = 50;
    // A page that has not finished by then is written as it stands (its
    // formulas may still show as TeX) rather than never. A page that has not
    // answered by then, or a PDF not written so long after it was asked
    // for, fails the file.
    static constexpr int FINISH_WAIT_LIMIT_MS = 180000;

    // `page` must outlive the writer. `wait_limit_ms` replaces
    // FINISH_WAIT_LIMIT_MS, for a test that cannot wait minutes.
    explicit PagePdfWriter(QWebEnginePage* page, QObject* parent = nullptr,
                           int wait_limit_ms = FINISH_WAIT_LIMIT_MS);

    // Writes the document at `address`, which the page shows or is loading,
    // to `file_path` once it is finished; `finished` follows, once. Nothing
    // is written when the page shows another address first. False, and
    // nothing happens, while another file is being written.
    bool write(const QUrl& address, const QString& file_path, const QPageLayout& layout);

    bool is_writing() const { return !m_file_path.isEmpty(); }

Q_SIGNALS:
    // `error` is empty when the file has been written.
    void finished(const QString& file_path, const QString& error);

private:
    void _poll();
    void _on_load_started(const QUrl& address);
    void _on_answer(quint64 writing, const QString& answer);
    void _print();
    void _finish(const QString& error);

    QWebEnginePage* m_page;
    const int m_wait_limit_ms;
    QTimer m_poll;
    // Since the file was asked for, then since its printing began.
    QElapsedTimer m_waiting;
    // Since the open question was asked.
    QElapsedTimer m_asked;
    // Counts the files asked for, so that an answer tells whose it is.
    quint64 m_writing = 0;
    bool m_asking = false;
    bool m_printing = false;
    QUrl m_address;
    QString m_file_path;
    QPageLayout m_layout;
};
