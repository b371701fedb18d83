// The bodies of the fuzz targets over their seed corpus and over every input
// that a fuzzer found to crash, hang or break a property (regressions/<target>/,
// each file named after what it found). Runs in the ordinary suite, and under
// the sanitizers in the hardening run.
//
// Each input is given twice: alone, and as the front of a longer text whose
// next bytes would close a link, a tag or an escape, so that code which reads
// past the end of what it was given shows it even without a sanitizer.

#include "FuzzChecks.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Check = FuzzChecks::Problems (*)(std::string_view);

struct Target
{
    QLatin1StringView name;
    Check check;
};

const Target TARGETS[] = {
    {QLatin1StringView("export_reader_json"), &FuzzChecks::export_reader_json},
    {QLatin1StringView("export_reader_zip"), &FuzzChecks::export_reader_zip},
    {QLatin1StringView("record_store"), &FuzzChecks::record_store},
    {QLatin1StringView("conversation_model"), &FuzzChecks::conversation_model},
    {QLatin1StringView("markdown"), &FuzzChecks::markdown},
    {QLatin1StringView("canvas_edit"), &FuzzChecks::canvas_edit},
};

} // namespace

Q_DECLARE_METATYPE(Check)

class TestFuzzRegressions final : public QObject
{
    Q_OBJECT

private slots:
    void inputs_data();
    void inputs();
};

void TestFuzzRegressions::inputs_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Check>("check");
    for (const Target& target : TARGETS) {
        for (const QString& kind : {u"corpus"_s, u"regressions"_s}) {
            const QDir dir(QStringLiteral(VELLUMINE_FUZZ_DIR) + u'/' + kind + u'/' + target.name);
            const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Name);
            if (kind == u"corpus")
                QVERIFY2(!files.isEmpty(), qPrintable(dir.path()));
            for (const QFileInfo& file : files)
                QTest::newRow(qPrintable(kind + u'/' + target.name + u'/' + file.fileName()))
                    << file.absoluteFilePath() << target.check;
        }
    }
}

void TestFuzzRegressions::inputs()
{
    QFETCH(QString, path);
    QFETCH(Check, check);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray input = file.readAll();
    const QByteArray followed = input + ")]>\\\"`*";
    for (const QByteArray* bytes : {&input, &followed}) {
        const FuzzChecks::Problems problems =
            check(std::string_view(bytes->constData(), input.size()));
        QStringList lines;
        for (const std::string& problem : problems)
            lines << QString::fromStdString(problem);
        QVERIFY2(problems.empty(), qPrintable(lines.join(u'\n')));
    }
}

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "test_fuzz_regressions.moc"
