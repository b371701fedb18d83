#include "DroppedExports.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

bool is_export_name(const QString& path)
{
    return path.endsWith(u".zip"_s, Qt::CaseInsensitive) ||
           path.endsWith(u".json"_s, Qt::CaseInsensitive);
}

} // namespace

QStringList DroppedExports::paths(const QMimeData* mime_data)
{
    if (mime_data == nullptr || !mime_data->hasUrls())
        return {};
    QStringList found;
    for (const QUrl& url : mime_data->urls()) {
        // A remote address would have to be fetched first; a folder named
        // like an export holds none.
        if (!url.isLocalFile())
            return {};
        const QString path = url.toLocalFile();
        if (!is_export_name(path) || !QFileInfo(path).isFile())
            return {};
        found << path;
    }
    return found;
}
