/*
 * Finds the folder of the MathJax copy and derives from it the address pages load the script from.
 * A folder counts only when SCRIPT_FILE exists in it; otherwise an empty string comes back and
 * script_location uses the renderer's default.
 */
#include "LocalMathJax.h"

#include "ConversationPageSchemeHandler.h"
#include "ConversationRenderer.h"
#include "ResourcePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

QString copy_in(const QString& directory)
{
    // Cleaned because MathJaxFiles requires served paths to start with this folder plus "/"; a
    // trailing slash left here would make every file fail that test.
    return QFileInfo(QDir(directory).filePath(LocalMathJax::SCRIPT_FILE)).isFile()
               ? QDir::cleanPath(directory)
               : QString();
}

} // namespace

QString LocalMathJax::directory_for(const QString& application_dir)
{
    // An installed program never reaches into the tree it was built in.
    const QString installed = installed_resource_dir(application_dir);
    if (!installed.isEmpty())
        return copy_in(QDir(installed).filePath(u"mathjax"_s));
    return copy_in(QStringLiteral(VELLUMINE_BUILD_MATHJAX_DIR));
}

QString LocalMathJax::directory()
{
    return directory_for(QCoreApplication::applicationDirPath());
}

QString LocalMathJax::script_location()
{
    if (directory().isEmpty())
        return ConversationRenderer::DEFAULT_SCRIPT_LOCATION;
    QUrl url;
    url.setScheme(QLatin1StringView(ConversationPageSchemeHandler::SCHEME));
    url.setHost(QLatin1StringView(HOST));
    url.setPath(u"/"_s + SCRIPT_FILE);
    return url.toString();
}
