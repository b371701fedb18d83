/*
 * Checks when DocumentArena answers a repeated request with memory it already gave out. allocate()
 * plays the parser: it announces a text, takes the memory, withdraws the announcement and fills
 * the block. The tests compare addresses: they agree only if both requests were announced and
 * match in kind, bytes, size and alignment, and not across forget_texts(). The arena is a
 * reference obtained from a DocumentMemory, which each test keeps alive beside it.
 */
#include "DocumentArena.h"

#include <cstring>
#include <map>
#include <QTest>
#include <string>

namespace {

using Kind = DocumentArena::TextKind;

// One allocation as the parser makes it: announced (or not), then filled.
struct Request
{
    bool announced;
    Kind kind;
    std::string text;
    // Bytes asked of the arena, which may be more than the text has: "role" asks for 5.
    std::size_t size;
    std::size_t alignment;
};

void* allocate(DocumentArena& arena, const Request& request)
{
    if (request.announced)
        arena.announce(request.kind, request.text);
    void* memory = arena.allocate(request.size, request.alignment);
    arena.announce_nothing();
    // When the memory is shared, this writes the same bytes over themselves. The smaller size is
    // taken so that neither the block nor the text is overrun.
    std::memcpy(memory, request.text.data(), std::min(request.size, request.text.size()));
    return memory;
}

} // namespace

// Lets a Request be a column of test data; the macro has to stand outside the namespace.
Q_DECLARE_METATYPE(Request)

class TestDocumentArena final : public QObject
{
    Q_OBJECT

private slots:
    void memory_is_shared_only_for_the_same_request_data();
    void memory_is_shared_only_for_the_same_request();
    void memory_always_holds_its_own_text();
    void forgotten_texts_get_memory_of_their_own();
};

void TestDocumentArena::memory_is_shared_only_for_the_same_request_data()
{
    QTest::addColumn<Request>("first");
    QTest::addColumn<Request>("second");
    QTest::addColumn<bool>("shared");

    const Request key{true, Kind::KEY, "role", 5, 1};
    const Request text{true, Kind::STRING, "finished_successfully", 38, 4};
    QTest::newRow("same key") << key << key << true;
    QTest::newRow("same text") << text << text << true;
    QTest::newRow("empty key") << Request{true, Kind::KEY, "", 1, 1}
                               << Request{true, Kind::KEY, "", 1, 1} << true;
    QTest::newRow("second not announced")
        << key << Request{false, Kind::KEY, "role", 5, 1} << false;
    QTest::newRow("first not announced") << Request{false, Kind::KEY, "role", 5, 1} << key << false;
    QTest::newRow("other size") << text << Request{true, Kind::STRING, text.text, 40, 4} << false;
    QTest::newRow("other alignment")
        << text << Request{true, Kind::STRING, text.text, 38, 8} << false;
    QTest::newRow("same bytes as a key and as a text")
        << Request{true, Kind::KEY, "abcd", 8, 4} << Request{true, Kind::STRING, "abcd", 8, 4}
        << false;
    QTest::newRow("other text of the same size")
        << key << Request{true, Kind::KEY, "rolf", 5, 1} << false;
    // The requested size is 5 as for "role", so the shorter text has to be told apart by its own
    // length.
    QTest::newRow("a text that begins like the other")
        << key << Request{true, Kind::KEY, "rol", 5, 1} << false;
    QTest::newRow("differing in the last of 64 bytes")
        << Request{true, Kind::STRING, std::string(63, 'x') + "a", 72, 4}
        << Request{true, Kind::STRING, std::string(63, 'x') + "b", 72, 4} << false;
}

void TestDocumentArena::memory_is_shared_only_for_the_same_request()
{
    QFETCH(Request, first);
    QFETCH(Request, second);
    QFETCH(bool, shared);
    DocumentMemory memory;
    DocumentArena& arena = memory.add_arena();
    void* const first_memory = allocate(arena, first);
    // An allocation between the two, unannounced, takes memory of its own.
    void* const between = allocate(arena, Request{false, Kind::KEY, first.text, first.size, 1});
    QVERIFY(between != first_memory);
    void* const second_memory = allocate(arena, second);
    QCOMPARE(second_memory == first_memory, shared);
    // An announcement serves one allocation only.
    arena.announce(first.kind, first.text);
    // Uses up the announcement. It may return first_memory, so the result is not checked; the next
    // allocation comes unannounced and must not.
    arena.allocate(first.size, first.alignment);
    QVERIFY(arena.allocate(first.size, first.alignment) != first_memory);
}

void TestDocumentArena::memory_always_holds_its_own_text()
{
    // Many texts, some coming again and again, others once, so that the
    // arena both shares and forgets; hash collisions among so many are certain
    // in the table's few thousand slots.
    DocumentMemory memory;
    DocumentArena& arena = memory.add_arena();
    std::map<void*, std::string> owners;
    int shared = 0;
    for (int i = 0; i < 40000; ++i) {
        const std::string text =
            i % 3 == 0 ? "unique " + std::to_string(i) : "again " + std::to_string(i % 97);
        const Kind kind = i % 2 == 0 ? Kind::KEY : Kind::STRING;
        // The kind is part of the owner, because the same text comes both as a key and as a
        // string, with equal size and alignment, and the two must not share.
        const std::string owner = (kind == Kind::KEY ? "key " : "text ") + text;
        void* const place = allocate(arena, Request{true, kind, text, text.size() + 1, 1});
        // emplace keeps the old entry when the address is known, so a shared block is compared
        // with the text that got it first.
        const auto [known, fresh] = owners.emplace(place, owner);
        if (!fresh) {
            QCOMPARE(known->second, owner);
            ++shared;
        }
        QCOMPARE(std::string(static_cast<const char*>(place), text.size()), text);
    }
    // Of the 40000 texts 13334 are unique and 26666 come again, in 97 * 2 = 194 pairs of text and
    // kind. At most 26666 - 194 = 26472 allocations can share, so the bound leaves room for some
    // 6400 whose text the arena no longer knew.
    QVERIFY(shared > 20000);
}

void TestDocumentArena::forgotten_texts_get_memory_of_their_own()
{
    DocumentMemory memory;
    DocumentArena& arena = memory.add_arena();
    const Request key{true, Kind::KEY, "content_type", 13, 1};
    void* const before = allocate(arena, key);
    arena.forget_texts();
    void* const after = allocate(arena, key);
    QVERIFY(after != before);
    QCOMPARE(allocate(arena, key), after);
}

QTEST_GUILESS_MAIN(TestDocumentArena)
#include "test_document_arena.moc"
