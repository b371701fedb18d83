#include "ElementParser.h"

#include "DocumentArena.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>
#include <string_view>

namespace json = boost::json;

namespace {

// Longer texts seldom repeat (message texts), and hashing them costs more
// than it saves.
constexpr std::size_t LONGEST_SHARED_TEXT = RepeatedTextTable::LONGEST_TEXT;
// Longer keys are identifiers (the ids of a conversation's nodes, which key
// its mapping) and never repeat; remembered, they would crowd out the rest.
constexpr std::size_t LONGEST_SHARED_KEY = 32;
// A text this short lives inside its value (Boost.JSON's short-text buffer)
// and takes no allocation of its own.
constexpr std::size_t SHORTEST_ALLOCATED_TEXT = 15;

// Until it is dropped, the arena's next allocation is for `text`.
class Announcement final
{
public:
    Announcement(DocumentArena& arena, DocumentArena::TextKind kind, std::string_view text)
        : m_arena(arena)
    {
        m_arena.announce(kind, text);
    }
    ~Announcement() { m_arena.announce_nothing(); }
    Q_DISABLE_COPY_MOVE(Announcement)

private:
    DocumentArena& m_arena;
};

// Boost.JSON's own handler (boost/json/detail/handler.hpp) step for step, the
// values built by the same value_stack, with an announcement before each key
// and each text that takes an allocation and is whole (not given in parts).
struct SharingHandler
{
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    json::value_stack stack;
    DocumentArena* arena = nullptr;
    std::size_t depth = 0;
    bool in_parts = false; // the current key or text came in parts

    explicit SharingHandler(json::storage_ptr temporary) : stack(std::move(temporary)) {}

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_object_begin(json::error_code&)
    {
        ++depth;
        return true;
    }
    bool on_object_end(std::size_t n, json::error_code&)
    {
        --depth;
        stack.push_object(n);
        return true;
    }
    bool on_array_begin(json::error_code&)
    {
        ++depth;
        return true;
    }
    bool on_array_end(std::size_t n, json::error_code&)
    {
        --depth;
        stack.push_array(n);
        return true;
    }
    bool on_key_part(json::string_view s, std::size_t, json::error_code&)
    {
        stack.push_chars(s);
        in_parts = true;
        return true;
    }
    bool on_key(json::string_view s, std::size_t, json::error_code&)
    {
        // A record's own keys stay its own: its first key marks where its
        // memory begins, which the search's RecordPrefetcher relies on.
        if (!in_parts && depth > 1 && s.size() <= LONGEST_SHARED_KEY) {
            const Announcement announcement(*arena, DocumentArena::TextKind::KEY, s);
            stack.push_key(s);
        } else {
            stack.push_key(s);
        }
        in_parts = false;
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, json::error_code&)
    {
        stack.push_chars(s);
        in_parts = true;
        return true;
    }
    bool on_string(json::string_view s, std::size_t, json::error_code&)
    {
        if (!in_parts && s.size() >= SHORTEST_ALLOCATED_TEXT && s.size() <= LONGEST_SHARED_TEXT) {
            const Announcement announcement(*arena, DocumentArena::TextKind::STRING, s);
            stack.push_string(s);
        } else {
            stack.push_string(s);
        }
        in_parts = false;
        return true;
    }
    bool on_number_part(json::string_view, json::error_code&) { return true; }
    bool on_int64(std::int64_t i, json::string_view, json::error_code&)
    {
        stack.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, json::string_view, json::error_code&)
    {
        stack.push_uint64(u);
        return true;
    }
    bool on_double(double d, json::string_view, json::error_code&)
    {
        stack.push_double(d);
        return true;
    }
    bool on_bool(bool b, json::error_code&)
    {
        stack.push_bool(b);
        return true;
    }
    bool on_null(json::error_code&)
    {
        stack.push_null();
        return true;
    }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }
};

} // namespace

class ElementParser::Parser final : public json::basic_parser<SharingHandler>
{
public:
    // The value stack's own memory comes from the default resource, as with
    // boost::json::parser given no storage for it.
    explicit Parser(const json::parse_options& options)
        : json::basic_parser<SharingHandler>(options, json::storage_ptr())
    {}
};

ElementParser::ElementParser(const json::parse_options& options)
    : m_parser(std::make_unique<Parser>(options))
{}

ElementParser::~ElementParser() = default;

std::optional<json::value> ElementParser::parse(const char* bytes, std::size_t size,
                                                DocumentArena& arena)
{
    // As boost::json::parser's reset(), write() and release().
    m_parser->reset();
    SharingHandler& handler = m_parser->handler();
    handler.stack.reset(json::storage_ptr(&arena));
    handler.arena = &arena;
    handler.depth = 0;
    handler.in_parts = false;
    json::error_code error;
    const std::size_t taken = m_parser->write_some(false, bytes, size, error);
    if (error || taken < size || !m_parser->done())
        return std::nullopt;
    // Moved, not assigned: the value keeps the arena as its storage.
    return std::optional<json::value>(handler.stack.release());
}
