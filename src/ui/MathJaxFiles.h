#pragma once

#include <QByteArray>
#include <QString>

class QWebEngineUrlRequestJob;

// Answers the web engine's requests for the files of a MathJax copy: the
// component the page loads, the extensions MathJax's loader adds (ui/safe and
// ui/lazy, the TeX extensions it autoloads) and its fonts. Only files inside the copy's
// folder are served.
class MathJaxFiles final
{
public:
    // `directory` holds the copy (es5/...); empty when there is none, and then
    // every request fails.
    explicit MathJaxFiles(QString directory);

    // Replies to a GET of vellumine://mathjax/<path> with <directory>/<path>.
    void serve(QWebEngineUrlRequestJob* job) const;

    // The copy's file for a request path, or empty when the path leaves the
    // copy's folder or names no file.
    QString file_for(const QString& request_path) const;
    static QByteArray content_type(const QString& file_path);

private:
    QString m_directory;
};
