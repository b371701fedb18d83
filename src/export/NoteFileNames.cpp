/*
 * Makes file names out of conversation titles in two steps. stem_of reduces one title to the
 * characters a name may hold, and assign then walks the titles from the last to the first,
 * numbering a stem until it is neither reserved nor used. Comparisons go through folded, while the
 * names themselves keep the case of their titles.
 */
#include "NoteFileNames.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace {

constexpr QLatin1StringView SUFFIX{".md"};
constexpr QLatin1StringView FALLBACK_STEM{"conversation"};

// ASCII is decided by plain ranges, other characters by their Unicode category. Marks count too,
// since many scripts write vowels as combining marks and would lose them.
bool is_kept(char32_t c)
{
    if (c == U'-' || c == U'_')
        return true;
    if (c < 0x80)
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    const QChar::Category category = QChar::category(c);
    return QChar::isLetterOrNumber(c) || category == QChar::Mark_NonSpacing ||
           category == QChar::Mark_SpacingCombining || category == QChar::Mark_Enclosing;
}

// Names that a file of the export, or Windows, has already.
bool is_reserved(const QString& folded_stem)
{
    // These are compared without the suffix, so a title "Con" becomes "Con-2.md".
    static const QSet<QString> reserved = [] {
        QSet<QString> names{u"index"_s, u"con"_s, u"prn"_s, u"aux"_s, u"nul"_s};
        for (int i = 1; i <= 9; ++i) {
            names.insert(u"com%1"_s.arg(i));
            names.insert(u"lpt%1"_s.arg(i));
        }
        return names;
    }();
    return reserved.contains(folded_stem);
}

// The key under which two names count as the same.
QString folded(const QString& name)
{
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

} // namespace

QString NoteFileNames::stem_of(const QString& title)
{
    QString stem;
    qsizetype bytes = 0;
    bool pending_dash = false;
    // Going by code points rather than QChar keeps a surrogate pair whole.
    for (const char32_t c : title.normalized(QString::NormalizationForm_C).toUcs4()) {
        if (!is_kept(c) || c == U'-') {
            // A dash is only noted here and written before the next kept character, so runs shrink
            // to one and none stands at either end: " A -- b!" gives "A-b".
            pending_dash = !stem.isEmpty();
            continue;
        }
        const QString character = QString::fromUcs4(&c, 1);
        // The waiting dash is counted with its character. At 99 bytes, a dash and a letter would
        // make 101, so both are left out and the stem doesn't end in a dash.
        const qsizetype size = character.toUtf8().size() + (pending_dash ? 1 : 0);
        if (bytes + size > MAX_STEM_BYTES)
            break;
        if (pending_dash)
            stem += u'-';
        stem += character;
        bytes += size;
        pending_dash = false;
    }
    return stem.isEmpty() ? QString(FALLBACK_STEM) : stem;
}

QStringList NoteFileNames::assign(const QStringList& titles, const QStringList& taken)
{
    QSet<QString> used;
    for (const QString& name : taken)
        used.insert(folded(name));
    QStringList names(titles.size());
    // Oldest first, the list being newest first.
    for (qsizetype i = titles.size() - 1; i >= 0; --i) {
        const QString stem = stem_of(titles.at(i));
        QString name = stem;
        // For "Trip", "trip", "Trip", newest first, the last keeps "Trip.md", the middle one gets
        // "trip-2.md" and the first "Trip-3.md". The number comes on top of the stem's byte limit.
        for (int n = 2; is_reserved(folded(name)) || used.contains(folded(name + SUFFIX)); ++n)
            name = stem + u'-' + QString::number(n);
        used.insert(folded(name + SUFFIX));
        names[i] = name + SUFFIX;
    }
    return names;
}
