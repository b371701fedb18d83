// The parsing cases of JSONTestSuite through the loader's plain reader. Texts
// that must be refused (n_) fail with the loader's error line; texts that must
// be accepted (y_) load when they stand as a member that nothing reads inside a
// good conversation; texts that parsers may take either way (i_) never crash,
// alone or embedded.

#include <ExportReader.h>
#include <QDir>
#include <QFile>
#include <QTest>
#include <ReferenceData.h>

using namespace Qt::StringLiterals;

namespace {

constexpr QLatin1StringView ERROR_PREFIX{"Error loading conversations: "};

// A conversation that holds text, with the case as a member nobody reads.
QByteArray embedded(const QByteArray& json_case)
{
    return R"({"title":"t","create_time":1,"mapping":{"a":{"message":{"content":{"parts":["hi"]}}}},"extra":)"_ba +
           json_case + "}"_ba;
}

QString cases_dir()
{
    return reference_data::json_test_suite_cases();
}

} // namespace

class TestJsonTestSuite final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cases_data();
    void cases();
};

void TestJsonTestSuite::initTestCase()
{
    VELLUMINE_REQUIRE_REFERENCE(cases_dir());
}

void TestJsonTestSuite::cases_data()
{
    QTest::addColumn<QString>("path");
    const QFileInfoList files =
        QDir(cases_dir()).entryInfoList({u"*.json"_s}, QDir::Files, QDir::Name);
    QVERIFY(files.size() > 300);
    for (const QFileInfo& file : files)
        QTest::newRow(qPrintable(file.fileName())) << file.absoluteFilePath();
}

void TestJsonTestSuite::cases()
{
    QFETCH(QString, path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray json_case = file.readAll();
    const QString name = QFileInfo(path).fileName();

    const auto read = [](const QByteArray& bytes) {
        return ExportReader::read_json_bytes(std::string_view(bytes.constData(), bytes.size()));
    };

    if (name.startsWith(u"n_")) {
        const ExportReadResult result = read(json_case);
        QVERIFY2(result.error.startsWith(ERROR_PREFIX), qPrintable(result.error));
        QVERIFY(!result.error.contains(u'\n'));
        QVERIFY(result.conversations.empty());
    } else if (name.startsWith(u"y_")) {
        const ExportReadResult result = read(embedded(json_case));
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        QCOMPARE(result.conversations.size(), std::size_t{1});
    } else {
        for (const QByteArray& bytes : {json_case, embedded(json_case)}) {
            const ExportReadResult result = read(bytes);
            QVERIFY2(result.error.isEmpty() || result.error.startsWith(ERROR_PREFIX),
                     qPrintable(result.error));
            QVERIFY(result.error.isEmpty() || result.conversations.empty());
        }
    }
}

QTEST_GUILESS_MAIN(TestJsonTestSuite)
#include "test_json_test_suite.moc"
