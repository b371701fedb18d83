// The file names of the notes: safe on every common file system, unique
// ignoring case, and the same from run to run and as exports grow.

#include <NoteFileNames.h>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

// Covers the two steps of naming: stem_of() turns one title into a stem, and assign() turns a
// whole list into distinct file names ending in ".md".
class TestNoteFileNames final : public QObject
{
    Q_OBJECT

private slots:
    void stem_of_data();
    void stem_of();
    void names_are_unique_data();
    void names_are_unique();
    void older_notes_keep_their_names();
};

void TestNoteFileNames::stem_of_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("stem");

    QTest::newRow("words") << u"Trip planning"_s << u"Trip-planning"_s;
    // A run of characters that cannot stay, dashes included, becomes a single dash: "?! (" and ")
    // -- " each leave one.
    QTest::newRow("punctuation and runs of it")
        << u"What's new?! (2024) -- a/b"_s << u"What-s-new-2024-a-b"_s;
    // The leading "../../" leaves nothing at all, since a dash is not kept at the start; the inner
    // slash becomes a dash.
    QTest::newRow("a way out of the folder") << u"../../etc/passwd"_s << u"etc-passwd"_s;
    QTest::newRow("an absolute path") << u"/tmp/x"_s << u"tmp-x"_s;
    QTest::newRow("Windows' reserved characters")
        << u"a<b>c:d\"e|f?g*h\\i"_s << u"a-b-c-d-e-f-g-h-i"_s;
    QTest::newRow("leading dots") << u"...hidden"_s << u"hidden"_s;
    QTest::newRow("underscores stay") << u"snake_case_name"_s << u"snake_case_name"_s;
    QTest::newRow("other scripts stay")
        << u"Ελλάδα ταξίδι 東京 데이터"_s << u"Ελλάδα-ταξίδι-東京-데이터"_s;
    // "e" followed by U+0301 comes out as the one letter "é", so both ways of typing a title give
    // the same name.
    QTest::newRow("composed as one") << u"cafe\u0301"_s << u"café"_s;
    // The vowel signs and the virama are marks, not letters; a rule that kept letters and digits
    // alone would break these words up with dashes.
    QTest::newRow("Devanagari with its marks") << u"नमस्ते दुनिया"_s << u"नमस्ते-दुनिया"_s;
    QTest::newRow("emoji go") << u"🚀 Launch 🙂"_s << u"Launch"_s;
    // A title without one usable character falls back to a fixed word, as an empty stem would
    // leave a name of just ".md".
    QTest::newRow("nothing left") << u"🚀 ?!"_s << u"conversation"_s;
    QTest::newRow("control characters") << u"a\tb\nc\u0000d\u202Ee"_s << u"a-b-c-d-e"_s;
    QTest::newRow("cut at 100 bytes") << QString(120, u'x') << QString(100, u'x');
    // 49 characters of two bytes and one of three would end at 101 bytes.
    QTest::newRow("cut before a character that does not fit")
        << QString(49, u'λ') + u"東"_s << QString(49, u'λ');
    // 99 letters and the dash fill the 100 bytes exactly, and the cut would leave the dash at the
    // end; it is dropped, so 99 bytes remain.
    QTest::newRow("no dash before the cut") << QString(99, u'x') + u" yz"_s << QString(99, u'x');
}

void TestNoteFileNames::stem_of()
{
    QFETCH(QString, title);
    QFETCH(QString, stem);
    const QString made = NoteFileNames::stem_of(title);
    QCOMPARE(made, stem);
    // The limit counts UTF-8 bytes, not characters, so titles in other scripts reach it with fewer
    // characters.
    QVERIFY(made.toUtf8().size() <= NoteFileNames::MAX_STEM_BYTES);
    // Checks the shape apart from the expected text: no dot, slash or space anywhere and no dash
    // in front. It would accept a dash at the end, which only the exact stems in the rows rule
    // out.
    static const QRegularExpression safe(u"^[\\p{L}\\p{N}\\p{M}_][\\p{L}\\p{N}\\p{M}_-]*$"_s);
    QVERIFY2(safe.match(made).hasMatch(), qPrintable(made));
}

void TestNoteFileNames::names_are_unique_data()
{
    QTest::addColumn<QStringList>("titles"); // newest first
    QTest::addColumn<QStringList>("names");

    QTest::newRow("distinct") << QStringList{u"B"_s, u"A"_s} << QStringList{u"B.md"_s, u"A.md"_s};
    // Numbers are given from the end of the list, where the oldest note is: it gets the bare name,
    // the next one "-2", the newest "-3".
    QTest::newRow("the oldest keeps the name")
        << QStringList{u"Plan"_s, u"Plan"_s, u"Plan"_s}
        << QStringList{u"Plan-3.md"_s, u"Plan-2.md"_s, u"Plan.md"_s};
    QTest::newRow("case does not tell names apart")
        << QStringList{u"PLAN"_s, u"plan"_s} << QStringList{u"PLAN-2.md"_s, u"plan.md"_s};
    QTest::newRow("titles that differ in punctuation only")
        << QStringList{u"a b"_s, u"a/b"_s, u"a-b"_s}
        << QStringList{u"a-b-3.md"_s, u"a-b-2.md"_s, u"a-b.md"_s};
    // From the end: "x" gets "x", the second "x" gets "x-2", and the title "x-2" then finds its
    // own stem taken and becomes "x-2-2".
    QTest::newRow("a made name taken by a title")
        << QStringList{u"x-2"_s, u"x"_s, u"x"_s}
        << QStringList{u"x-2-2.md"_s, u"x-2.md"_s, u"x.md"_s};
    QTest::newRow("the index's name") << QStringList{u"Index"_s} << QStringList{u"Index-2.md"_s};
    // The device names are reserved whatever their case, but only as the whole stem: "console"
    // merely begins with one and stays as it is.
    QTest::newRow("Windows' device names")
        << QStringList{u"con"_s, u"NUL"_s, u"com1"_s, u"LPT9"_s, u"console"_s}
        << QStringList{u"con-2.md"_s, u"NUL-2.md"_s, u"com1-2.md"_s, u"LPT9-2.md"_s,
                       u"console.md"_s};
}

void TestNoteFileNames::names_are_unique()
{
    QFETCH(QStringList, titles);
    QFETCH(QStringList, names);
    // The second argument holds names that are taken from the start. It applies to all rows,
    // though just the "Index" title meets it.
    QCOMPARE(NoteFileNames::assign(titles, {u"index.md"_s}), names);
}

void TestNoteFileNames::older_notes_keep_their_names()
{
    const QStringList first{u"Plan"_s, u"Notes"_s, u"Plan"_s};
    const QStringList earlier = NoteFileNames::assign(first);
    QCOMPARE(NoteFileNames::assign(first), earlier); // every run the same
    // A later export with newer conversations, some of the same titles.
    const QStringList later = NoteFileNames::assign(QStringList{u"Plan"_s, u"Notes"_s} + first);
    // The two newer titles come first in the list, so mid(2) leaves the names of the older three.
    // Had numbering begun at the newest, the added "Plan" would have shifted them.
    QCOMPARE(later.mid(2), earlier);
}

QTEST_GUILESS_MAIN(TestNoteFileNames)
#include "test_note_file_names.moc"
