/*
 * Checks that records copied out of a parsed export read back unchanged, and that copying happens
 * only when a small enough share of a document's records is kept. Each test parses an export array
 * built from fixtures, takes conversation handles from ConversationSelector and passes them to
 * SparseDocumentCopier::copy_sparse, which replaces handles in the given list. Comparing handles
 * then tells the outcome: an equal one still refers to the old record, a different one to a copy.
 * The rows come from the _data functions, which Qt Test runs before the test of the same name.
 */
#include "ConversationSelector.h"
#include "ExportFixtures.h"
#include "ExportReader.h"
#include "RecordJsonWriter.h"
#include "SparseDocumentCopier.h"

#include <memory>
#include <QTest>

namespace {

RecordDocumentPtr parsed(const QByteArray& json, ExportParsing parsing)
{
    // The view only borrows the bytes. The tests pass an array that is built within the call and
    // go on using the document in later statements.
    return ExportReader::parse_json_bytes(
        std::string_view(json.constData(), static_cast<std::size_t>(json.size())), parsing);
}

} // namespace

class TestSparseDocumentCopier final : public QObject
{
    Q_OBJECT

private slots:
    void copies_read_back_as_parsed_data();
    void copies_read_back_as_parsed();
    void only_sparse_documents_are_copied_data();
    void only_sparse_documents_are_copied();
};

void TestSparseDocumentCopier::copies_read_back_as_parsed_data()
{
    QTest::addColumn<QByteArray>("members"); // of the record that is kept
    QTest::addColumn<int>("parsing");

    QByteArray many;
    // Every piece starts with a comma, so the text can only follow a first member. With "first" in
    // front, the object has 61 members.
    for (int i = 0; i < 60; ++i)
        many += ",\"m" + QByteArray::number(i) + "\":" + QByteArray::number(i);
    // The later check compares the record as parsed with its copy, not with this text. Duplicate
    // names and the lone surrogate are therefore judged by what the parser made of them.
    const QList<std::pair<const char*, QByteArray>> rows = {
        {"numbers", R"("n":[0,-0.0,1e19,0.1,1.5e-300,18446744073709551615,-9223372036854775808,)"
                    R"(9007199254740993,7.0])"},
        {"texts", R"("t":"tab\t quote\" back\\ nul\u0000 \u00e9 \ud83d\ude00 \u2028 /")"},
        {"repaired lone surrogate", R"("s":"cut \ud83d")"},
        {"names twice: first place, last value", R"("b":1,"a":2,"b":3)"},
        {"a large object", "\"large\":{\"first\":0" + many + "}"},
        {"deep nesting", "\"deep\":" + QByteArray(9990, '[') + QByteArray(9990, ']')},
        {"empty containers and literals", R"("e":[{},[],"",null,true,false])"},
    };
    for (const auto& [name, members] : rows) {
        QTest::addRow("%s, in parallel", name)
            << members << static_cast<int>(ExportParsing::PARALLEL);
        QTest::addRow("%s, in one piece", name)
            << members << static_cast<int>(ExportParsing::IN_ONE_PIECE);
    }
}

void TestSparseDocumentCopier::copies_read_back_as_parsed()
{
    QFETCH(QByteArray, members);
    QFETCH(int, parsing);
    const auto how = static_cast<ExportParsing>(parsing);
    // The record "kept" must come first in the array and also in the selection, because the test
    // reads it by at(0) before the copy and by front() for the list.
    RecordDocumentPtr document =
        parsed(fixtures::array({fixtures::conversation("kept", "3", "Hello", members),
                                fixtures::conversation("dropped", "2"),
                                fixtures::conversation("dropped too", "1")}),
               how);
    const std::string before = RecordJsonWriter::write(document->root().at(0));
    ConversationList kept = {ConversationSelector::select(document).conversations.front()};
    const std::weak_ptr<RecordDocument> original = document;

    SparseDocumentCopier::copy_sparse(kept, {0}, {document}, how);
    // This was the last strong reference outside the list. If the kept handle still pointed into
    // the old document, the weak pointer would not expire.
    document.reset();

    QVERIFY(original.expired()); // the kept record lives in a fresh document
    QCOMPARE(kept.size(), std::size_t{1});
    // As text, which keeps the members' order.
    QCOMPARE(QByteArray::fromStdString(RecordJsonWriter::write(kept.front().value())),
             QByteArray::fromStdString(before));
}

void TestSparseDocumentCopier::only_sparse_documents_are_copied_data()
{
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("kept");
    QTest::addColumn<bool>("copied");

    QTest::newRow("none of four kept: nothing to copy") << 4 << 0 << false;
    QTest::newRow("one of four") << 4 << 1 << true;
    QTest::newRow("two of four") << 4 << 2 << true;
    // Half is the largest share that is copied here: 2 of 4 is, while 3 of 5 and 3 of 4 are not.
    QTest::newRow("three of four") << 4 << 3 << false;
    QTest::newRow("every record") << 4 << 4 << false;
    QTest::newRow("three of five") << 5 << 3 << false;
    QTest::newRow("the one record") << 1 << 1 << false;
}

void TestSparseDocumentCopier::only_sparse_documents_are_copied()
{
    QFETCH(int, records);
    QFETCH(int, kept);
    QFETCH(bool, copied);
    QList<QByteArray> conversations;
    for (int i = 0; i < records; ++i)
        conversations.append(
            fixtures::conversation("R" + QByteArray::number(i), QByteArray::number(100 - i)));
    RecordDocumentPtr document = parsed(fixtures::array(conversations), ExportParsing::PARALLEL);
    const ConversationList selected = ConversationSelector::select(document).conversations;
    // The list gets its own handles, so selected still holds the originals to compare with after
    // the copy. With kept at 0 the list is empty and only worth_copying is checked.
    ConversationList list(selected.begin(), selected.begin() + kept);
    const std::vector<std::size_t> document_of(list.size(), 0);

    SparseDocumentCopier::copy_sparse(list, document_of, {document});

    QCOMPARE(SparseDocumentCopier::worth_copying(static_cast<std::size_t>(kept),
                                                 static_cast<std::size_t>(records)),
             copied);
    for (int i = 0; i < kept; ++i) {
        QVERIFY(selected[i]->find("title").is_string());
        QCOMPARE(list[i]->find("title").as_string(), selected[i]->find("title").as_string());
        // A copy is another record; one that stays is the very same.
        QCOMPARE(list[i] == selected[i], !copied);
    }
}

QTEST_GUILESS_MAIN(TestSparseDocumentCopier)
#include "test_sparse_document_copier.moc"
