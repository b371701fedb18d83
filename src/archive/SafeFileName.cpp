/*
 * Turns a user's file name into a restricted ASCII one, character by character, and reads the
 * extension of the result.
 */
#include "SafeFileName.h"

using namespace Qt::StringLiterals;

QString SafeFileName::of(std::string_view utf8_name)
{
    QString safe;
    const QString name =
        QString::fromUtf8(utf8_name.data(), static_cast<qsizetype>(utf8_name.size()));
    for (const QChar c : name) {
        const bool kept = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                          (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_';
        const QChar next = kept ? c : u'_';
        // "../a  b.PDF" loses its two leading dots, then "/" and the double space give one "_"
        // each: "_a_b.PDF", whose extension is "pdf".
        if ((next == u'_' && safe.endsWith(u'_')) || (next == u'.' && safe.isEmpty()))
            continue;
        safe += next;
        if (safe.size() == MAX_LENGTH)
            break;
    }
    return safe.isEmpty() ? u"file"_s : safe;
}

QString SafeFileName::extension_of(const QString& safe_name)
{
    const qsizetype dot = safe_name.lastIndexOf(u'.');
    return dot < 0 ? QString() : safe_name.mid(dot + 1).toLower();
}
