#include "MathJaxFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWebEngineUrlRequestJob>

using namespace Qt::StringLiterals;

MathJaxFiles::MathJaxFiles(QString directory) : m_directory(std::move(directory)) {}

QString MathJaxFiles::file_for(const QString& request_path) const
{
    if (m_directory.isEmpty() || !request_path.startsWith(u'/'))
        return {};
    // The path comes decoded from the URL; after cleaning it must still lie
    // below the copy's folder, so no "..", however it was written, leads out.
    const QString path = QDir::cleanPath(m_directory + request_path);
    if (!path.startsWith(m_directory + u'/'))
        return {};
    const QFileInfo file(path);
    return file.isFile() ? path : QString();
}

QByteArray MathJaxFiles::content_type(const QString& file_path)
{
    if (file_path.endsWith(u".js"_s))
        return "text/javascript";
    if (file_path.endsWith(u".woff"_s))
        return "font/woff";
    if (file_path.endsWith(u".json"_s))
        return "application/json";
    return "application/octet-stream";
}

void MathJaxFiles::serve(QWebEngineUrlRequestJob* job) const
{
    if (job->requestMethod() != "GET") {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const QString path = file_for(job->requestUrl().path());
    if (path.isEmpty()) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The job owns the file and closes it when the engine has read it.
    auto* file = new QFile(path, job);
    if (!file->open(QIODevice::ReadOnly)) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(content_type(path), file);
}
