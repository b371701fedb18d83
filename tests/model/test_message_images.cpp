/*
 * Checks how image file ids are read from a message's parts and from single asset pointers. A
 * message goes through file_ids, and its parts alone through file_ids_of_parts, which must agree;
 * file_id_of is tested by itself on pointer texts, together with is_file_id. The ids are views
 * into the text they were found in, so the tests keep the record or string alive while they look
 * at an id. Parts that are not images, or whose pointer yields no id, are expected to be left out
 * without stopping the rest.
 */
#include "MessageImages.h"

#include <QTest>
#include <RecordFixtures.h>
#include <string>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {

// Copies the ids in their given order, so a comparison also checks the order and a failure prints
// readable texts.
QStringList texts_of(const std::vector<std::string_view>& ids)
{
    QStringList texts;
    for (const std::string_view id : ids)
        texts << QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
    return texts;
}

} // namespace

class TestMessageImages final : public QObject
{
    Q_OBJECT

private slots:
    void file_ids_data();
    void file_ids();
    void file_ids_point_into_the_record();
    void file_ids_of_no_value();
    void file_id_of_data();
    void file_id_of();
};

void TestMessageImages::file_ids_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("expected");

    // Only the scheme is cut off: the "file-" or "file_" that follows it belongs to the id.
    QTest::newRow("upload, older scheme")
        << R"({"content": {"content_type": "multimodal_text", "parts": [
               {"content_type": "image_asset_pointer",
                "asset_pointer": "file-service://file-AbC123"}, "a caption"]}})"_ba
        << QStringList{u"file-AbC123"_s};
    QTest::newRow("generated, newer scheme")
        << R"({"content": {"parts": [{"content_type": "image_asset_pointer",
               "asset_pointer": "sediment://file_00000000a1b2"}]}})"_ba
        << QStringList{u"file_00000000a1b2"_s};
    QTest::newRow("in the order of the parts") << R"({"content": {"parts": [
               {"content_type": "image_asset_pointer", "asset_pointer": "sediment://file_2"},
               "text between",
               {"content_type": "image_asset_pointer", "asset_pointer": "file-service://file-1"}]}})"_ba
                                               << QStringList{u"file_2"_s, u"file-1"_s};
    // The type has to be exactly the text "image_asset_pointer". A different type, a missing one,
    // and an array that merely contains that text are all passed over, although their pointers are
    // well formed.
    QTest::newRow("other content types left out") << R"({"content": {"parts": [
               {"content_type": "audio_asset_pointer", "asset_pointer": "sediment://file_a"},
               {"asset_pointer": "sediment://file_b"},
               {"content_type": ["image_asset_pointer"], "asset_pointer": "sediment://file_c"}]}})"_ba
                                                  << QStringList();
    // Five unusable pointers precede one good one: unknown scheme, path characters, nothing after
    // the prefix, a number, and no pointer at all. The last part still has to be found.
    QTest::newRow("pointer that names no usable id left out") << R"({"content": {"parts": [
               {"content_type": "image_asset_pointer", "asset_pointer": "https://file-x"},
               {"content_type": "image_asset_pointer", "asset_pointer": "sediment://../file_x"},
               {"content_type": "image_asset_pointer", "asset_pointer": "sediment://file_"},
               {"content_type": "image_asset_pointer", "asset_pointer": 7},
               {"content_type": "image_asset_pointer"},
               {"content_type": "image_asset_pointer", "asset_pointer": "sediment://file_ok"}]}})"_ba
                                                              << QStringList{u"file_ok"_s};
    QTest::newRow("parts that are not objects")
        << R"({"content": {"parts": ["file-service://file-x", null, 1, []]}})"_ba << QStringList();
    // An object that would count as an image inside an array is not taken for a single part.
    QTest::newRow("parts not an array")
        << R"({"content": {"parts": {"content_type": "image_asset_pointer",
               "asset_pointer": "sediment://file_x"}}})"_ba
        << QStringList();
    QTest::newRow("no parts") << R"({"content": {"text": "x"}})"_ba << QStringList();
    QTest::newRow("content not an object") << R"({"content": "x"})"_ba << QStringList();
    QTest::newRow("message not an object") << R"(["sediment://file_x"])"_ba << QStringList();
    // Each repeated element brings its own comma, so the image can follow the 40 texts directly
    // and the array stays valid JSON.
    QTest::newRow("many parts, one image")
        << "{\"content\": {\"parts\": [" + "\"text\","_ba.repeated(40) +
               R"({"content_type": "image_asset_pointer", "asset_pointer": "sediment://file_z"}]}})"_ba
        << QStringList{u"file_z"_s};
}

void TestMessageImages::file_ids()
{
    QFETCH(QByteArray, message);
    QFETCH(QStringList, expected);
    const ConversationRecord record = record_fixtures::record(message);
    QCOMPARE(texts_of(MessageImages::file_ids(record.value())), expected);
    // For rows whose message or "content" is not an object, this relies on find() giving a view
    // that can be searched again and finally passed on as no value.
    QCOMPARE(texts_of(MessageImages::file_ids_of_parts(record->find("content").find("parts"))),
             expected);
}

void TestMessageImages::file_ids_point_into_the_record()
{
    const ConversationRecord record = record_fixtures::record(std::string_view(
        R"({"content": {"parts": [{"content_type": "image_asset_pointer",
            "asset_pointer": "file-service://file-kept-in-place"}]}})"));
    const std::string_view pointer =
        record->find("content").find("parts").at(0).find("asset_pointer").as_string();
    const std::vector<std::string_view> ids = MessageImages::file_ids(record.value());
    QCOMPARE(ids.size(), std::size_t(1));
    QCOMPARE(static_cast<const void*>(ids.front().data()),
             static_cast<const void*>(pointer.data() + std::string_view("file-service://").size()));
}

void TestMessageImages::file_ids_of_no_value()
{
    QVERIFY(MessageImages::file_ids(RecordView()).empty());
    QVERIFY(MessageImages::file_ids_of_parts(RecordView()).empty());
}

void TestMessageImages::file_id_of_data()
{
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<QString>("expected");

    QTest::newRow("older scheme") << u"file-service://file-XYZ_9-a"_s << u"file-XYZ_9-a"_s;
    QTest::newRow("newer scheme") << u"sediment://file_0123abcd"_s << u"file_0123abcd"_s;
    QTest::newRow("unknown scheme") << u"https://file-x"_s << QString();
    QTest::newRow("no scheme") << u"file-x"_s << QString();
    QTest::newRow("prefix alone") << u"sediment://file_"_s << QString();
    QTest::newRow("not a file id") << u"sediment://image_1"_s << QString();
    QTest::newRow("path characters") << u"sediment://file_a/../b"_s << QString();
    QTest::newRow("dot") << u"sediment://file_a.png"_s << QString();
    QTest::newRow("non-ASCII") << u"sediment://file_é"_s << QString();
    // The five characters of "file_" and 123 more make 128, the longest id accepted; the next row
    // has 129 and is refused.
    QTest::newRow("longest id") << u"sediment://file_"_s + QString(123, u'a')
                                << u"file_"_s + QString(123, u'a');
    QTest::newRow("too long") << u"sediment://file_"_s + QString(124, u'a') << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TestMessageImages::file_id_of()
{
    QFETCH(QString, pointer);
    QFETCH(QString, expected);
    // Has to be a named string: `id` is a view into it and would dangle if the pointer were
    // converted inside the call.
    const std::string utf8 = pointer.toStdString();
    const std::string_view id = MessageImages::file_id_of(utf8);
    QCOMPARE(QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size())), expected);
    // An id that file_id_of gives out must also pass is_file_id. Rows that expect no id ask about
    // empty text here, not about the refused pointer.
    QCOMPARE(MessageImages::is_file_id(expected.toStdString()), !expected.isEmpty());
}

QTEST_GUILESS_MAIN(TestMessageImages)
#include "test_message_images.moc"
