/*
 * Loads small export files through ConversationLoader, which works in a thread of its own, and
 * compares the signals it sends with the expected ones. SignalLog turns the signals into one list
 * of lines such as "record A" and "progress 50", so that their order can be checked too. The log
 * and the spies must be connected before start(), or early signals would be missed. A test then
 * waits for loading_finished, which lets queued signals arrive, and for the thread itself to end
 * before the loader is destroyed.
 */
#include "ConversationLoader.h"
#include "LoadCases.h"
#include "SourceFiles.h"

#include <memory>
#include <QSignalSpy>
#include <QTest>

namespace {

// Everything a loader sent, in the order the GUI thread received it.
class SignalLog final : public QObject
{
public:
    // With this object as the receiver, signals sent from the loading thread are queued and the
    // lambdas run in the thread that made the log. The lists therefore need no lock, but they grow
    // only while that thread handles events.
    explicit SignalLog(ConversationLoader& loader)
    {
        connect(&loader, &ConversationLoader::conversation_loaded, this,
                [this](const ConversationRecord& record) {
                    // The title is a view into the record and need not end in a zero byte, so it
                    // is copied with its length.
                    const std::string_view title = record->find("title").as_string();
                    entries.append("record " +
                                   QByteArray(title.data(), static_cast<qsizetype>(title.size())));
                    records.push_back(record);
                });
        connect(&loader, &ConversationLoader::progress_updated, this,
                [this](int percent) { entries.append("progress " + QByteArray::number(percent)); });
        connect(&loader, &ConversationLoader::error_occurred, this,
                [this](const QString& message) { entries.append("error " + message.toUtf8()); });
        connect(&loader, &ConversationLoader::loading_finished, this,
                [this] { entries.append("finished"); });
    }

    QList<QByteArray> entries;
    // Holding the records here keeps them alive after the loader is gone, which the interruption
    // test relies on.
    ConversationList records;
};

} // namespace

class TestConversationLoader final : public QObject
{
    Q_OBJECT

private slots:
    void sends_what_the_outcome_gives_data();
    void sends_what_the_outcome_gives();
    void progress_for_many_records();
    void interruption_ends_a_long_load_early();
    void interruption_before_start_sends_only_finished();
    void several_paths_send_one_list_data();
    void several_paths_send_one_list();
    void interruption_ends_a_load_of_several_paths();
};

void TestConversationLoader::sends_what_the_outcome_gives_data()
{
    fixtures::add_load_case_rows();
}

void TestConversationLoader::sends_what_the_outcome_gives()
{
    QFETCH(int, row);
    const fixtures::PlacedLoadCase placed(row);
    const fixtures::LoadCase& c = placed.c;
    // This comes before the check of the written file, so a case marked to be skipped cannot fail
    // over its file.
    if (c.skip != nullptr)
        QSKIP(c.skip);
    QVERIFY(placed.written);
    const QString& path = placed.path;

    ConversationLoader loader(path);
    QCOMPARE(loader.file_path, path);
    QVERIFY(loader.parent() == nullptr);
    SignalLog log(loader);
    QSignalSpy finished(&loader, &ConversationLoader::loading_finished);
    loader.start();
    QVERIFY(finished.wait(20000));
    // The spy's wait runs the event loop, whereas this one only blocks until the thread has ended.
    // That is why events are handled once more afterwards.
    QVERIFY(loader.wait(20000));
    QCoreApplication::processEvents(); // anything sent after loading_finished would show now

    QCOMPARE(log.entries.count("finished"), 1);
    QCOMPARE(log.entries.last(), QByteArray("finished"));
    QList<QByteArray> expected;
    // A failed load sends exactly two signals, the error and then the finish, so the checks on
    // records further down do not apply and the test returns early.
    if (!c.error.isEmpty()) {
        QCOMPARE(log.entries.size(), 2); // no record, no progress
        const QByteArray error = log.entries.first();
        QVERIFY2(error.startsWith("error "), error.constData());
        if (c.error == fixtures::MISSING_MEMBER)
            QCOMPARE(error, "error " + fixtures::MISSING_MEMBER);
        else
            QVERIFY2(error.startsWith("error " + fixtures::ERROR_PREFIX) && error.contains(c.error),
                     error.constData());
        return;
    }
    // A file holding a single object reports 100 once, after its records. This branch expects that
    // even when no title is listed.
    if (c.single_object) {
        for (const QByteArray& title : c.titles)
            expected.append("record " + title);
        expected.append("progress 100");
    } else {
        // The percentage is rounded down: three titles give 33, 66 and 100. With no titles the
        // loop does not run, so nothing is divided by zero and only the finish is expected.
        for (qsizetype i = 0; i < c.titles.size(); ++i) {
            expected.append("record " + c.titles[i]);
            expected.append("progress " + QByteArray::number((i + 1) * 100 / c.titles.size()));
        }
    }
    expected.append("finished");
    QCOMPARE(log.entries, expected);
    // The records stay usable once the loader is gone.
}

void TestConversationLoader::progress_for_many_records()
{
    QList<QByteArray> records;
    for (int i = 0; i < 200; ++i)
        records.append(
            fixtures::conversation("R" + QByteArray::number(i), QByteArray::number(i + 1)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.json"));
    QVERIFY(fixtures::write_file(path, fixtures::array(records)));

    ConversationLoader loader(path);
    QSignalSpy progress(&loader, &ConversationLoader::progress_updated);
    QSignalSpy finished(&loader, &ConversationLoader::loading_finished);
    loader.start();
    QVERIFY(finished.wait(30000));
    // There is one signal per record, even when the percentage has not changed since the last one.
    QCOMPARE(progress.size(), 200);
    const QList<int> first = {progress.at(0).at(0).toInt(), progress.at(1).at(0).toInt(),
                              progress.at(2).at(0).toInt(), progress.at(3).at(0).toInt()};
    // Of 200 records, the first four give 100/200, 200/200, 300/200 and 400/200, which are 0, 1, 1
    // and 2 when rounded down.
    QCOMPARE(first, QList<int>({0, 1, 1, 2}));
    QCOMPARE(progress.last().at(0).toInt(), 100);
    QVERIFY(loader.wait(5000));
}

void TestConversationLoader::interruption_ends_a_long_load_early()
{
    // 1,000 records take at least 10 s to send; the stop must cut that short.
    QList<QByteArray> records;
    // The creation times run from 1 to 1000 and the newest conversation is sent first, which is
    // why the first record received has to be R999.
    for (int i = 0; i < 1000; ++i)
        records.append(
            fixtures::conversation("R" + QByteArray::number(i), QByteArray::number(i + 1)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.json"));
    QVERIFY(fixtures::write_file(path, fixtures::array(records)));

    // The loader is on the heap so that it can be destroyed before the test ends, while the log
    // still holds its records.
    auto loader = std::make_unique<ConversationLoader>(path);
    SignalLog log(*loader);
    QSignalSpy finished(loader.get(), &ConversationLoader::loading_finished);
    loader->start();
    // This handles events until three records have arrived, so the stop falls in the middle of the
    // sending and not before it.
    QTRY_VERIFY(log.records.size() >= 3);
    loader->requestInterruption();
    // The limit of 5 s is half of what sending all the records would take, so a loader that
    // ignored the request would fail here.
    QVERIFY(finished.wait(5000));
    QVERIFY(loader->wait(5000));
    QCoreApplication::processEvents();
    QCOMPARE(log.entries.last(), QByteArray("finished"));
    QCOMPARE(log.entries.count("finished"), 1);
    QVERIFY(log.records.size() < 1000);
    // A requested stop is not an error: the log ends with the finish alone.
    for (const QByteArray& entry : log.entries)
        QVERIFY(!entry.startsWith("error"));
    loader.reset();
    // Records handed over outlive the loader.
    QCOMPARE(log.records.front()->find("title").as_string(), std::string_view("R999"));
}

void TestConversationLoader::interruption_before_start_sends_only_finished()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.json"));
    QVERIFY(fixtures::write_file(path, fixtures::array({fixtures::conversation("A", "1")})));
    ConversationLoader loader(path);
    SignalLog log(loader);
    QSignalSpy finished(&loader, &ConversationLoader::loading_finished);
    // QThread clears the request when it starts, so ask from inside the thread.
    connect(
        &loader, &QThread::started, &loader, [&loader] { loader.requestInterruption(); },
        Qt::DirectConnection);
    // The direct connection runs the lambda in the new thread, before its run() begins. A queued
    // one would wait for the event loop of the thread that made the loader, and the load could be
    // under way by then.
    loader.start();
    QVERIFY(finished.wait(5000));
    QVERIFY(loader.wait(5000));
    QCoreApplication::processEvents();
    QCOMPARE(log.entries, QList<QByteArray>({"finished"}));
}

using Files = QList<fixtures::SourceFile>;
// Test columns keep their values in Qt's variant type, which has to know the element type of the
// list. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(fixtures::SourceFile)

void TestConversationLoader::several_paths_send_one_list_data()
{
    using fixtures::array;
    using fixtures::conversation;
    using fixtures::copy_of;
    QTest::addColumn<Files>("files");
    // What the GUI thread receives; "%0", "%1" ... stand for the paths.
    QTest::addColumn<QList<QByteArray>>("entries");

    // Both files have a conversation with the id "a", and the one with the later update_time, 2
    // against 1, is kept. The three that remain go by creation time, newest first: A at 3, C at 2
    // and B at 1.
    QTest::newRow("a JSON and a ZIP")
        << Files{{"old.json", array({copy_of("A old", "3", "a", "1"), conversation("B", "1")})},
                 {"new.zip", fixtures::zip_archive(
                                 {{"conversations.json", array({copy_of("A new", "3", "a", "2"),
                                                                conversation("C", "2")})}})}}
        << QList<QByteArray>{"record A new", "progress 33",  "record C", "progress 66",
                             "record B",     "progress 100", "finished"};
    // Several paths count as a list even when each file is a single object, so progress goes 50,
    // 100. The conversation with a blank text is dropped and has no share in the percentage.
    QTest::newRow("two single objects are a list")
        << Files{{"one.json", conversation("One", "1")},
                 {"silent.json", conversation("Silent", "3", " ")},
                 {"two.json", conversation("Two", "2")}}
        << QList<QByteArray>{"record Two", "progress 50", "record One", "progress 100", "finished"};
    QTest::newRow("nothing kept") << Files{{"a.json", "[]"},
                                           {"b.json", conversation("Silent", "3", " ")}}
                                  << QList<QByteArray>{"finished"};
    // The first file is readable, yet none of its records is sent: one bad file fails the whole
    // load before any sending. The bad text is 3 bytes long, hence the offset 3.
    QTest::newRow("a file that cannot be read fails the load")
        << Files{{"a.json", array({conversation("A", "1")})}, {"b.json", "[1,"}}
        << QList<QByteArray>{"error Error loading conversations: %1: the JSON text ends too "
                             "early at byte offset 3 of b.json",
                             "finished"};
    QTest::newRow("an archive without conversations.json among several")
        << Files{{"a.json", array({conversation("A", "1")})},
                 {"b.zip", fixtures::zip_archive({{"user.json", "{}"}})}}
        << QList<QByteArray>{"error Error loading conversations: %1: no conversations.json "
                             "found in the zip file",
                             "finished"};
}

void TestConversationLoader::several_paths_send_one_list()
{
    QFETCH(Files, files);
    QFETCH(QList<QByteArray>, entries);
    const fixtures::PlacedFiles placed(files);
    QVERIFY(placed.written);
    // The temporary folder's name is known only now, so the paths are filled in here. "%1" would
    // also match the start of "%10", so a row can have ten files at most.
    for (QByteArray& entry : entries)
        for (qsizetype i = 0; i < placed.paths.size(); ++i)
            entry.replace("%" + QByteArray::number(i), placed.paths[i].toUtf8());

    ConversationLoader loader(placed.paths);
    QCOMPARE(loader.file_paths, placed.paths);
    // With several paths, file_path is the first of them, so a row needs at least one file.
    QCOMPARE(loader.file_path, placed.paths.front());
    SignalLog log(loader);
    QSignalSpy finished(&loader, &ConversationLoader::loading_finished);
    loader.start();
    QVERIFY(finished.wait(20000));
    QVERIFY(loader.wait(20000));
    QCoreApplication::processEvents(); // anything sent after loading_finished would show now
    QCOMPARE(log.entries, entries);
}

void TestConversationLoader::interruption_ends_a_load_of_several_paths()
{
    QList<QByteArray> records;
    for (int i = 0; i < 1000; ++i)
        records.append(
            fixtures::conversation("R" + QByteArray::number(i), QByteArray::number(i + 1)));
    // R0 to R499 go into the first file and the rest into the second. The newest, R999, is in the
    // second, so receiving it first shows that both files were read before anything was sent.
    const fixtures::PlacedFiles placed({{"a.json", fixtures::array(records.mid(0, 500))},
                                        {"b.json", fixtures::array(records.mid(500))}});
    QVERIFY(placed.written);

    ConversationLoader loader(placed.paths);
    SignalLog log(loader);
    QSignalSpy finished(&loader, &ConversationLoader::loading_finished);
    loader.start();
    QTRY_VERIFY(log.records.size() >= 3);
    loader.requestInterruption();
    QVERIFY(finished.wait(5000));
    QVERIFY(loader.wait(5000));
    QCoreApplication::processEvents();
    QCOMPARE(log.entries.last(), QByteArray("finished"));
    QCOMPARE(log.entries.count("finished"), 1);
    QVERIFY(log.records.size() < 1000);
    QCOMPARE(log.records.front()->find("title").as_string(), std::string_view("R999"));
}

QTEST_GUILESS_MAIN(TestConversationLoader)
#include "test_conversation_loader.moc"
