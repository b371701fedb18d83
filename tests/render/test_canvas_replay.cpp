/*
 * Tests the replaying of canvas calls, which rebuilds a document from the calls that created and
 * edited it. One group of tests runs single edits on a plain string, where the edit changes the
 * text in place, draws on a search budget passed by reference and returns an outcome. The other
 * group feeds a replay object one create or update call after another, each with the tool's reply,
 * and checks the card that comes back: its text, version, title and notes. There the order of
 * calls matters, since an edit works on what earlier calls left in the same replay object. Small
 * helpers build the calls and replies as JSON and turn card fields into Qt types for comparison.
 */
#include "CanvasReplay.h"
#include "RecordFixtures.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <QTest>

using namespace Qt::StringLiterals;
using Outcome = CanvasReplay::Outcome;

namespace {

// The tool's reply to a canvas call, with the given metadata.canvas.
ConversationRecord reply(std::string_view canvas)
{
    // The canvas argument is spliced in as raw JSON text, so it must be one complete JSON value;
    // the closing braces end the metadata and then the record.
    return record_fixtures::record(R"({"author": {"role": "tool", "name": "canmore.update_textdoc"},
                                  "content": {"content_type": "text", "parts": ["done"]},
                                  "metadata": {"canvas": )" +
                                   std::string(canvas) + "}}");
}

std::string create_call(std::string_view content, std::string_view type = "document")
{
    // Serializing, instead of joining strings, escapes quotes and line breaks in the content.
    return boost::json::serialize(
        boost::json::value{{"name", "Trip plan"}, {"type", type}, {"content", content}});
}

std::string update_call(std::string_view pattern, std::string_view replacement,
                        bool multiple = false)
{
    // The call holds a list with exactly one update; a test that needs two writes its JSON by
    // hand. Serializing also escapes the backslashes a pattern may contain.
    return boost::json::serialize(boost::json::value{
        {"updates",
         boost::json::array{boost::json::value{
             {"pattern", pattern}, {"multiple", multiple}, {"replacement", replacement}}}}});
}

QString content_of(const CanvasCard& card)
{
    // A card without content gets a marker of its own, so a failed comparison tells it apart from
    // an empty document and an empty optional is not read.
    return card.content ? QString::fromStdString(*card.content) : u"<none>"_s;
}

QStringList notes_of(const CanvasCard& card)
{
    QStringList notes;
    for (const std::string& note : card.notes)
        notes << QString::fromStdString(note);
    return notes;
}

} // namespace

// Tests that drive a replay each make their own, so no document or version carries over from one
// test to the next.
class TestCanvasReplay final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this with edits() by the _data suffix and runs edits() once for each row.
    void edits_data();
    void edits();
    void growth_is_bounded();
    void search_is_bounded();
    void a_long_pattern_is_refused();

    // From here on the tests go through create() and update() and read cards, instead of calling
    // apply() on a string.
    void create_then_edit_in_order();
    void failed_and_unreadable_edits_leave_the_document();
    void an_edit_starts_from_the_version_it_names();
    void a_failed_create_makes_no_card();
    void an_edit_of_an_unknown_document_says_so();
    void a_code_document_keeps_its_language();
    void cards_of_one_page_are_bounded();
};

void TestCanvasReplay::edits_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("multiple");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("edited"); // the document afterwards

    QTest::newRow("single: the first match only")
        << u"a cat, a cat"_s << u"cat"_s << false << u"dog"_s << Outcome::APPLIED
        << u"a dog, a cat"_s;
    QTest::newRow("multiple: every match") << u"a cat, a cat"_s << u"cat"_s << true << u"dog"_s
                                           << Outcome::APPLIED << u"a dog, a dog"_s;
    // The dot has to match line breaks too, or the first match would end after "# Plan" and leave
    // the other lines standing.
    QTest::newRow("the whole document, lines and all")
        << u"# Plan\n\nDay 1\nDay 2\n"_s << u".*"_s << false << u"# New plan"_s << Outcome::APPLIED
        << u"# New plan"_s;
    // After .* has taken the whole text, an empty match is still possible at its end; counting it
    // would give "all newall new".
    QTest::newRow("the whole document, multiple: once, not twice")
        << u"line 1\nline 2"_s << u".*"_s << true << u"all new"_s << Outcome::APPLIED
        << u"all new"_s;
    // The pattern matches the empty place at the end, so replacing it removes nothing and adds the
    // new text there.
    QTest::newRow("appended at the end") << u"canvas 1"_s << u"$"_s << false << u" and more"_s
                                         << Outcome::APPLIED << u"canvas 1 and more"_s;
    QTest::newRow("word boundaries") << u"cat catalog cat"_s << u"\\bcat\\b"_s << true << u"CAT"_s
                                     << Outcome::APPLIED << u"CAT catalog CAT"_s;
    // The replacement holds a group reference in two common notations and a double backslash, and
    // all of them must arrive unchanged although the pattern has a group.
    QTest::newRow("replacement is literal")
        << u"x = 1"_s << u"(\\d)"_s << false << u"\\1 $1 \\\\frac"_s << Outcome::APPLIED
        << u"x = \\1 $1 \\\\frac"_s;
    // The three characters take 2, 3 and 2 bytes in UTF-8. An empty match is due at the 4 places
    // around them, not at all 8 byte positions, which would split characters and leave invalid
    // text.
    QTest::newRow("empty matches between characters, never inside one")
        << u"é–ü"_s << u""_s << true << u"|"_s << Outcome::APPLIED << u"|é|–|ü|"_s;
    QTest::newRow("no match") << u"canvas 1"_s << u"pattern 1"_s << false << u"canvas 2"_s
                              << Outcome::NO_MATCH << u"canvas 1"_s;
    QTest::newRow("bad pattern: unbalanced") << u"canvas 1"_s << u"(canvas"_s << false << u"x"_s
                                             << Outcome::BAD_PATTERN << u"canvas 1"_s;
    QTest::newRow("bad pattern: a look-ahead, which needs backtracking")
        << u"canvas 1"_s << u"canvas(?= 1)"_s << false << u"x"_s << Outcome::BAD_PATTERN
        << u"canvas 1"_s;
    QTest::newRow("bad pattern: a back reference")
        << u"aa"_s << u"(a)\\1"_s << false << u"x"_s << Outcome::BAD_PATTERN << u"aa"_s;
    // The nested repeats multiply to 100 * 100 * 100, a million copies of one letter, from a
    // pattern of only a few bytes, so a limit on pattern length alone would not stop it.
    QTest::newRow("bad pattern: a program too large")
        << u"aaa"_s << u"((a{100}){100}){100}"_s << false << u"x"_s << Outcome::BAD_PATTERN
        << u"aaa"_s;
}

void TestCanvasReplay::edits()
{
    QFETCH(QString, document);
    QFETCH(QString, pattern);
    QFETCH(bool, multiple);
    QFETCH(QString, replacement);
    QFETCH(Outcome, outcome);
    QFETCH(QString, edited);
    std::string text = document.toStdString();
    const std::string pattern_text = pattern.toStdString();
    const std::string replacement_text = replacement.toStdString();
    // Each row starts with a full budget, so what one row spends cannot change the outcome of
    // another.
    std::uint64_t budget = CanvasReplay::MAX_SEARCH_BYTES;
    QCOMPARE(CanvasReplay::apply(text, {pattern_text, multiple, replacement_text}, budget),
             outcome);
    // Rows with no match or a bad pattern expect the original text here, so a refused edit must
    // leave the string untouched.
    QCOMPARE(QString::fromStdString(text), edited);
}

void TestCanvasReplay::growth_is_bounded()
{
    // Every empty match (one per byte) gets 1 KB: far past the cap.
    const std::string before(4096, 'x');
    std::string text = before;
    const std::string kilobyte(1024, 'y');
    std::uint64_t budget = CanvasReplay::MAX_SEARCH_BYTES;
    // The 4096 bytes have 4097 empty matches, counting the one at the end, so the result would
    // need over 4 MB.
    QCOMPARE(CanvasReplay::apply(text, {"", true, kilobyte}, budget), Outcome::TOO_LONG);
    QCOMPARE(text, before);

    // Up to the cap is fine; a document already past it may stay as long.
    text = std::string(CanvasReplay::MAX_DOCUMENT_BYTES - 10, 'x');
    // Ten bytes fill the gap of ten exactly: the cap itself is still allowed, and one byte more is
    // refused below.
    QCOMPARE(CanvasReplay::apply(text, {"$", false, "0123456789"}, budget), Outcome::APPLIED);
    QCOMPARE(text.size(), CanvasReplay::MAX_DOCUMENT_BYTES);
    QCOMPARE(CanvasReplay::apply(text, {"$", false, "!"}, budget), Outcome::TOO_LONG);
    // Removing one x leaves the text one byte under the cap, and the two bytes added next by hand
    // put it one byte over. Swapping "yy" for "zz" keeps that length, so the edit is accepted.
    QCOMPARE(CanvasReplay::apply(text, {"x", false, ""}, budget), Outcome::APPLIED);
    text += "yy";
    QCOMPARE(CanvasReplay::apply(text, {"yy", false, "zz"}, budget), Outcome::APPLIED);
}

void TestCanvasReplay::search_is_bounded()
{
    // Each search for "a.*b" reads on to the end of the text in vain before
    // it settles for "a": quadratic time over the whole document, unless the
    // budget stops it.
    const std::string before(200 * 1024, 'a');
    std::string text = before;
    std::uint64_t budget = CanvasReplay::MAX_SEARCH_BYTES;
    QCOMPARE(CanvasReplay::apply(text, {"a.*b|a", true, "c"}, budget), Outcome::TOO_COSTLY);
    // An edit stopped midway leaves no partial result, even though single matches were found
    // before the budget ran out.
    QCOMPARE(text, before);
    // What remains is less than one more reading of the whole text would take.
    QVERIFY(budget < before.size());

    // The same edit on a short text has budget enough.
    text = "aaa";
    // The budget must be refilled, since the search before has used nearly all of it.
    budget = CanvasReplay::MAX_SEARCH_BYTES;
    QCOMPARE(CanvasReplay::apply(text, {"a.*b|a", true, "c"}, budget), Outcome::APPLIED);
    QCOMPARE(text, std::string("ccc"));
}

void TestCanvasReplay::a_long_pattern_is_refused()
{
    std::string text = "x";
    std::uint64_t budget = CanvasReplay::MAX_SEARCH_BYTES;
    // One byte over the limit. The pattern is plain letters and would simply not match "x", so
    // this outcome shows that its length was refused.
    const std::string pattern(CanvasReplay::MAX_PATTERN_BYTES + 1, 'x');
    QCOMPARE(CanvasReplay::apply(text, {pattern, false, "y"}, budget), Outcome::BAD_PATTERN);
}

void TestCanvasReplay::create_then_edit_in_order()
{
    CanvasReplay replay;
    const auto created = reply(R"({"textdoc_id": "doc1", "version": 1, "title": "From the tool"})");
    const std::optional<CanvasCard> first =
        replay.create(create_call("Day 1: Lisbon"), created.value());
    QVERIFY(first);
    // The reply carries a different title, so this shows which of the two wins.
    QCOMPARE(QString::fromStdString(first->title), u"Trip plan"_s); // the call's own name
    QCOMPARE(content_of(*first), u"Day 1: Lisbon"_s);
    QCOMPARE(first->version, std::optional<std::int64_t>(1));
    QVERIFY(!first->is_code);
    QVERIFY(first->notes.empty());

    const auto second_reply = reply(R"({"textdoc_id": "doc1", "version": 2, "from_version": 1})");
    const CanvasCard second = replay.update(update_call("Lisbon", "Porto"), second_reply.value());
    QCOMPARE(content_of(second), u"Day 1: Porto"_s);
    QCOMPARE(second.version, std::optional<std::int64_t>(2));
    QCOMPARE(QString::fromStdString(second.title), u"Trip plan"_s);

    // Two updates in one call, the second matching nothing: the first holds.
    const std::string call = R"({"updates": [{"pattern": "Day 1", "replacement": "Monday"},
                                             {"pattern": "Day 9", "replacement": "x"}]})";
    const auto third_reply = reply(R"({"textdoc_id": "doc1", "version": 3, "from_version": 2})");
    // These updates leave out "multiple", which must not make the call unreadable. The note counts
    // edits from 1 and gives the number because the call has more than one.
    const CanvasCard third = replay.update(call, third_reply.value());
    QCOMPARE(content_of(third), u"Monday: Porto"_s);
    QCOMPARE(notes_of(third),
             QStringList{u"Edit 2 was left out: its pattern matches nothing in the document."_s});

    // A reply that names no document: the one edited last.
    const CanvasCard fourth = replay.update(update_call("$", "!"), RecordView());
    QCOMPARE(content_of(fourth), u"Monday: Porto!"_s);
    // With no reply there is no version to report, and the card does not make one up.
    QCOMPARE(fourth.version, std::nullopt);
}

void TestCanvasReplay::failed_and_unreadable_edits_leave_the_document()
{
    CanvasReplay replay;
    const auto created = reply(R"({"textdoc_id": "doc1", "version": 1})");
    QVERIFY(replay.create(create_call("canvas 1"), created.value()));

    const auto failed =
        reply(R"({"textdoc_id": "doc1", "is_failure": true, "error_type": "invalid_replacement"})");
    const CanvasCard refused = replay.update(update_call("canvas", "x"), failed.value());
    QCOMPARE(content_of(refused), u"canvas 1"_s);
    QCOMPARE(notes_of(refused),
             QStringList{u"ChatGPT could not make this edit (invalid_replacement); the document "
                         u"is as it was."_s});

    const auto done = reply(R"({"textdoc_id": "doc1", "version": 2, "from_version": 1})");
    // The call is not JSON at all, while the reply reports success. The same reply serves the next
    // two edits, so each of them starts from version 1 again.
    const CanvasCard unreadable = replay.update("canvas call 1", done.value());
    QCOMPARE(content_of(unreadable), u"canvas 1"_s);
    QCOMPARE(notes_of(unreadable),
             QStringList{u"The edit could not be read; the document is as it was."_s});

    const CanvasCard bad_pattern = replay.update(update_call("(canvas", "x"), done.value());
    QCOMPARE(content_of(bad_pattern), u"canvas 1"_s);
    QCOMPARE(notes_of(bad_pattern),
             QStringList{u"The edit was left out: its pattern is not one this viewer can read."_s});

    const CanvasCard no_match = replay.update(update_call("pattern 1", "x"), done.value());
    QCOMPARE(content_of(no_match), u"canvas 1"_s);
    QCOMPARE(notes_of(no_match),
             QStringList{u"The edit was left out: its pattern matches nothing in the document."_s});

    // An error name that is not one is left out of the note.
    const auto odd = reply(R"({"textdoc_id": "doc1", "is_failure": true,
                               "error_type": "<b>alarm</b>"})");
    // The markup is dropped together with the parentheses that would have held it, so none of the
    // name reaches the note.
    QCOMPARE(notes_of(replay.update(update_call("canvas", "x"), odd.value())),
             QStringList{u"ChatGPT could not make this edit; the document is as it was."_s});
}

void TestCanvasReplay::an_edit_starts_from_the_version_it_names()
{
    // Two alternatives of a branch each edit version 1.
    CanvasReplay replay;
    const auto created = reply(R"({"textdoc_id": "doc1", "version": 1})");
    QVERIFY(replay.create(create_call("draft"), created.value()));
    const auto first = reply(R"({"textdoc_id": "doc1", "version": 2, "from_version": 1})");
    QCOMPARE(content_of(replay.update(update_call("$", " A"), first.value())), u"draft A"_s);
    const auto second = reply(R"({"textdoc_id": "doc1", "version": 3, "from_version": 1})");
    // The result is "draft B" and not "draft A B": version 1 must still be kept after version 2
    // was made from it.
    QCOMPARE(content_of(replay.update(update_call("$", " B"), second.value())), u"draft B"_s);
    // A version the conversation never saw: the latest one.
    const auto unseen = reply(R"({"textdoc_id": "doc1", "version": 9, "from_version": 8})");
    // The latest here is version 3, "draft B", and the edit is applied to it instead of being
    // dropped.
    QCOMPARE(content_of(replay.update(update_call("$", "!"), unseen.value())), u"draft B!"_s);
}

void TestCanvasReplay::a_failed_create_makes_no_card()
{
    CanvasReplay replay;
    const auto failed = reply(R"({"is_failure": true, "error_type": "pydantic_validation_error"})");
    QVERIFY(!replay.create(R"({"updates": [{"pattern": ".*", "replacement": "canvas 2"}]})",
                           failed.value()));
    // This call is well formed, so the failure in the reply alone is enough to prevent a card.
    QVERIFY(!replay.create(create_call("canvas 1"), failed.value()));
    // These two have no reply that reports a failure; the call itself is unreadable or lacks the
    // content.
    QVERIFY(!replay.create("not JSON", RecordView()));
    QVERIFY(!replay.create(R"({"name": "no content"})", RecordView()));
}

void TestCanvasReplay::an_edit_of_an_unknown_document_says_so()
{
    CanvasReplay replay;
    const auto elsewhere = reply(R"({"textdoc_id": "doc9", "version": 5, "from_version": 4,
                                     "title": "Made elsewhere"})");
    const CanvasCard card = replay.update(update_call(".*", "x"), elsewhere.value());
    QVERIFY(!card.content);
    // No create call gave this document a name, so the title comes from the reply.
    QCOMPARE(QString::fromStdString(card.title), u"Made elsewhere"_s);
    QCOMPARE(notes_of(card),
             QStringList{u"The document this edit changes is not in this conversation."_s});
}

void TestCanvasReplay::a_code_document_keeps_its_language()
{
    CanvasReplay replay;
    const std::optional<CanvasCard> card =
        replay.create(create_call("print(1)", "code/python"), RecordView());
    QVERIFY(card);
    QVERIFY(card->is_code);
    // The type "code/python" gives both facts: the part before the slash marks code and the part
    // after it is the language.
    QCOMPARE(QString::fromStdString(card->language), u"python"_s);
    // Neither call has a reply, so the document has no id from the tool, and the edit still finds
    // it as the current one.
    QCOMPARE(content_of(replay.update(update_call("1", "2"), RecordView())), u"print(2)"_s);
}

void TestCanvasReplay::cards_of_one_page_are_bounded()
{
    CanvasReplay replay;
    // A card carries the whole document and not just the change, so each one takes about a third
    // of what the page may hold.
    const std::string document(CanvasReplay::MAX_PAGE_CARD_BYTES / 3, 'x');
    QVERIFY(replay.create(create_call(document), RecordView())->content);
    int shown = 1;
    for (int k = 0; k < 5; ++k) {
        const CanvasCard card = replay.update(update_call("$", "y"), RecordView());
        // A card past the limit still comes back, without content and with a note. The last note
        // is compared, so others may stand before it.
        if (card.content)
            ++shown;
        else
            QCOMPARE(notes_of(card).last(), u"This version is not shown: the page holds too much "
                                            u"canvas text already."_s);
    }
    // The created card and the first updates make three; the remaining updates are not shown.
    QCOMPARE(shown, 3);
}

// The tests need no application object or event loop, so this main creates none.
QTEST_APPLESS_MAIN(TestCanvasReplay)
#include "test_canvas_replay.moc"
