// An export that ends in an exception on its worker thread: the run fails
// with a one-line message, as any other failed export does, and the program
// goes on. The writer stands in for ConversationExport::write(), which throws
// only when memory or a library gives way.

#include "ExportRun.h"

#include <boost/system/system_error.hpp>
#include <functional>
#include <new>
#include <QException>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using Thrower = std::function<void()>;
Q_DECLARE_METATYPE(Thrower)

class TestExportRun final : public QObject
{
    Q_OBJECT

private slots:
    void exception_fails_the_run_data();
    void exception_fails_the_run();
};

void TestExportRun::exception_fails_the_run_data()
{
    QTest::addColumn<Thrower>("thrower");
    // How the message begins.
    QTest::addColumn<QString>("expected");
    QTest::newRow("memory ran out") << Thrower([] { throw std::bad_alloc(); })
                                    << u"The export failed: there was not enough memory"_s;
    QTest::newRow("library error over two lines") << Thrower([] {
        throw boost::system::system_error(make_error_code(boost::system::errc::invalid_argument),
                                          "first\nsecond");
    }) << u"The export failed: first second: Invalid argument"_s;
    QTest::newRow("memory ran out on the thread pool")
        << Thrower([] { throw QUnhandledException(std::make_exception_ptr(std::bad_alloc())); })
        << u"The export failed: there was not enough memory"_s;
    QTest::newRow("anything else")
        << Thrower([] { throw 42; }) << u"The export failed: an unexpected failure"_s;
}

void TestExportRun::exception_fails_the_run()
{
    QFETCH(Thrower, thrower);
    QFETCH(QString, expected);
    const QTemporaryDir target;
    QVERIFY(target.isValid());
    const QString written = target.filePath(u"index.html"_s);
    ExportRun run({.form = ConversationExport::Form::SITE, .output_dir = target.path()}, {},
                  nullptr,
                  [&](const ConversationExport&, const ConversationList&,
                      const ConversationExport::ProgressSink&, const ConversationExport::StopCheck&,
                      QString*) {
                      QFile file(written);
                      if (file.open(QIODevice::WriteOnly))
                          file.write("half");
                      thrower();
                      return ConversationExport::Outcome::WRITTEN;
                  });
    QSignalSpy finished(&run, &ExportRun::finished);
    run.start();
    QVERIFY(finished.wait());
    QCOMPARE(finished.first().at(0).value<ConversationExport::Outcome>(),
             ConversationExport::Outcome::FAILED);
    // Boost adds the error's category and value after its text.
    const QString error = finished.first().at(1).toString();
    QVERIFY2(error.startsWith(expected) && error.endsWith(u'.') && !error.contains(u'\n'),
             qPrintable(error));
    // As after any failure: what was written stays.
    QVERIFY(QFile::exists(written));
}

QTEST_GUILESS_MAIN(TestExportRun)
#include "test_export_run.moc"
