/*
 * Parses JSON text straight into the arrays of a RecordStore, with no tree of values in between.
 * Boost's parser calls StoreHandler for each piece; finished values wait on a stack until their
 * container closes and then move into the arrays, while texts and wide numbers go to the bytes. A
 * text comes in whole through parse(), or in chunks through write() and then finish().
 * take_store() makes a store of the roots gathered so far and empties the builder for the next,
 * though the key numbers it has learned stay.
 */
#include "RecordStoreBuilder.h"

#include "RecordKeys.h"
#include "RecordStore.h"

#include <bit>
#include <boost/json/array.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/object.hpp>
#include <boost/json/string.hpp>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using namespace record_layout;
namespace json = boost::json;

namespace {

// Texts longer than this seldom repeat (message texts), and hashing them
// costs more than it saves.
constexpr std::size_t LONGEST_SHARED_TEXT = 64;
// A store with more bytes than this takes the builder's arrays as they are.
constexpr std::size_t LARGEST_COPIED_STORE = std::size_t{16} << 20;
// Offsets of the bytes, and of a key kept in them, stay below 2 GB.
constexpr std::size_t LARGEST_BYTES = std::size_t{1} << 31;

// Throws from 2^31 on, not 2^32: the high bit of a member's key is LOCAL_KEY, so an offset kept
// there must leave it clear.
std::uint32_t checked_32(std::size_t value)
{
    if (value >= LARGEST_BYTES)
        throw std::length_error("a record store holds less than 2 GB of text");
    return static_cast<std::uint32_t>(value);
}

// The numbers this thread has met of the load's keys, so that a key that
// comes again costs a hash and a look here, without the lock of RecordKeys.
class KeyCache final
{
public:
    struct Key
    {
        RecordKeys::Id id;
        std::uint64_t hash;
    };

    // The number of slots is a power of two, here and after each doubling, so that `hash & mask`
    // picks a slot.
    explicit KeyCache(RecordKeys& keys) : m_keys(keys), m_slots(256) {}

    // Probes from the hash's slot to the next free one. At most half the slots are in use between
    // calls, so the search ends. The hash is compared first, which spares most text comparisons.
    Key id_of(std::string_view text)
    {
        const std::uint64_t hash = RecordKeys::hash(text);
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = hash & mask;
        for (;; i = (i + 1) & mask) {
            const Entry& slot = m_slots[i];
            // A null pointer marks a free slot, not an empty text: the key "" is a valid one, and
            // its interned text has a pointer that is not null.
            if (slot.text.data() == nullptr)
                break;
            if (slot.hash == hash && slot.text == text)
                return {slot.id, hash};
        }
        const RecordKeys::Interned interned = m_keys.intern(text, hash);
        // Keeps the interned text, not `text`, which may lie in a buffer of the parser that is
        // soon reused.
        m_slots[i] = Entry{interned.text, hash, interned.id};
        // With 256 slots, the 129th key doubles them to 512.
        if (++m_used * 2 > m_slots.size())
            _grow();
        return {interned.id, hash};
    }

private:
    struct Entry
    {
        std::string_view text; // in RecordKeys, which never moves it
        std::uint64_t hash = 0;
        RecordKeys::Id id = 0;
    };

    // Places every entry anew, since the wider mask can send a hash to another slot. The stored
    // hashes serve, so no text is hashed again.
    void _grow()
    {
        std::vector<Entry> old(m_slots.size() * 2);
        old.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (const Entry& slot : old) {
            if (slot.text.data() == nullptr)
                continue;
            std::size_t i = slot.hash & mask;
            while (m_slots[i].text.data() != nullptr)
                i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }

    RecordKeys& m_keys;
    std::vector<Entry> m_slots;
    std::size_t m_used = 0;
};

// Where in the store's bytes a short text already is, to keep it once.
class SharedTexts final
{
public:
    // A power of two, as the masks below need.
    SharedTexts() : m_slots(1024) {}

    struct Found
    {
        std::uint32_t offset; // of the text itself
        bool behind_length;   // a 32-bit length precedes the text (a key kept so)
    };

    // The place of `text`; when it has none, `offset` becomes it.
    std::optional<Found> find_or_add(const std::vector<char>& bytes, std::string_view text,
                                     std::uint32_t offset, bool behind_length)
    {
        // The entry holds only an offset, so a match is settled by comparing with the store's
        // bytes. When nothing is found the entry is made before the bytes are there: the caller
        // must append the text so that it begins at `offset` before the next lookup.
        const std::uint64_t hash = RecordKeys::hash(text);
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = hash & mask;
        for (;; i = (i + 1) & mask) {
            Entry& slot = m_slots[i];
            if (slot.size == 0)
                break;
            if (slot.hash == hash && slot.size == text.size() &&
                std::string_view(bytes.data() + slot.offset, slot.size) == text) {
                // A key needs its length in front, which a text kept plainly lacks. The other way
                // round is fine: a text can point past the length of a key.
                if (behind_length && !slot.behind_length)
                    return std::nullopt; // the caller adds the kind with a length
                return Found{slot.offset, slot.behind_length};
            }
        }
        m_slots[i] = Entry{hash, offset, static_cast<std::uint32_t>(text.size()), behind_length};
        if (++m_used * 2 > m_slots.size())
            _grow();
        return std::nullopt;
    }

    // A key kept with its length: texts may point into it from now on.
    void prefer(const std::vector<char>& bytes, std::string_view text, std::uint32_t offset)
    {
        // Called after a key was written with its length. If an equal text was there first, its
        // entry now leads to the key's copy, so the next equal key finds one with a length. Values
        // already made keep the older offset, whose bytes stay.
        const std::uint64_t hash = RecordKeys::hash(text);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask; m_slots[i].size != 0; i = (i + 1) & mask) {
            Entry& slot = m_slots[i];
            if (slot.hash == hash && slot.size == text.size() &&
                std::string_view(bytes.data() + slot.offset, slot.size) == text) {
                slot.offset = offset;
                slot.behind_length = true;
                return;
            }
        }
    }

    void clear()
    {
        // Needed whenever the bytes are cut back or handed over, as the offsets would then lead to
        // other text or past the end.
        m_slots.assign(1024, Entry{});
        m_used = 0;
    }

private:
    struct Entry
    {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t size = 0; // 0: free (an empty text is never kept here)
        bool behind_length = false;
    };

    void _grow()
    {
        std::vector<Entry> old(m_slots.size() * 2);
        old.swap(m_slots);
        const std::size_t mask = m_slots.size() - 1;
        for (const Entry& slot : old) {
            if (slot.size == 0)
                continue;
            std::size_t i = slot.hash & mask;
            while (m_slots[i].size != 0)
                i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }

    std::vector<Entry> m_slots;
    std::size_t m_used = 0;
};

// Boost.JSON's handler interface, building the store's parts as the values
// end: a container's values wait on a stack until it closes, then move to
// the elements or members side by side, so a container's values always lie
// before it.
struct StoreHandler
{
    // The limits that basic_parser asks of its handler; they are those of Boost's own containers.
    static constexpr std::size_t max_object_size = json::object::max_size();
    static constexpr std::size_t max_array_size = json::array::max_size();
    static constexpr std::size_t max_key_size = json::string::max_size();
    static constexpr std::size_t max_string_size = json::string::max_size();

    explicit StoreHandler(RecordKeys& record_keys) : keys(record_keys), key_cache(record_keys) {}

    RecordKeys& keys;
    KeyCache key_cache;
    SharedTexts shared_texts;

    std::vector<Slot> elements;
    std::vector<Member> members;
    std::vector<char> bytes;
    // Kept apart from `elements` until take_store(), so that the roots of several texts end up
    // side by side.
    std::vector<Slot> roots;
    std::vector<RootEnd> root_ends;
    // The values of the open containers, each member's with its key; the
    // key comes first, with a value to be filled in.
    std::vector<Member> stack;
    std::vector<std::uint8_t> in_object; // of each open container: 1 an object, 0 an array
    // The earlier parts of a key that the parser delivers in pieces; empty while a key comes
    // whole.
    std::string key_parts;
    bool text_in_parts = false;
    // Where in `bytes` the parts of the current text begin; it has meaning only while
    // `text_in_parts` is set.
    std::size_t text_begin = 0;

    // For finding a key named twice: the object each key id was last seen in.
    std::vector<std::uint32_t> seen_in;
    std::uint32_t object_serial = 0;
    // Indexed by key id like `seen_in`, so that large objects are indexed without hashing the
    // numbered keys again.
    std::vector<std::uint64_t> hash_of_id;
    // Working space for the hash of one large object, reused from one to the next.
    std::vector<std::uint32_t> buckets;

    // Drops only what belongs to a value still being read; finished roots and their data stay.
    void reset_value()
    {
        stack.clear();
        in_object.clear();
        key_parts.clear();
        text_in_parts = false;
    }

    void push(const Slot& slot)
    {
        // In an object the top of the stack is the member that on_key() pushed, waiting for its
        // value; anything nested in that value has been taken off by now. In an array, or at the
        // top level, the value gets an entry of its own.
        if (!in_object.empty() && in_object.back() != 0)
            stack.back().value = slot;
        else
            stack.push_back(Member{slot, 0});
    }

    // Returns the offset where the data begins: 4 bytes added to 10 give 14 - 4 = 10. The limit is
    // checked before anything is added. `data` must not point into `bytes`, which may move as it
    // grows.
    std::uint32_t append_bytes(const void* data, std::size_t size)
    {
        const std::uint32_t offset =
            checked_32(bytes.size() + size) - static_cast<std::uint32_t>(size);
        const char* from = static_cast<const char*>(data);
        bytes.insert(bytes.end(), from, from + size);
        return offset;
    }
    template <typename T> std::uint32_t append_number(T value)
    {
        return append_bytes(&value, sizeof value);
    }

    // Both kinds of key give the hash of their text; a local key's is computed from the bytes each
    // time.
    std::uint64_t key_hash(std::uint32_t key) const
    {
        if ((key & LOCAL_KEY) == 0)
            return hash_of_id[key];
        return RecordKeys::hash(local_key(key));
    }
    std::string_view local_key(std::uint32_t key) const
    {
        const char* at = bytes.data() + (key & ~LOCAL_KEY);
        return std::string_view(at + sizeof(std::uint32_t), read_at<std::uint32_t>(at));
    }
    // Different ids are different texts, and an id never equals a local key, since one has at most
    // LONGEST_KEY bytes and the other more. Two local keys can be equal at different offsets,
    // because keys over LONGEST_SHARED_TEXT bytes are written each time they occur.
    bool same_key(std::uint32_t a, std::uint32_t b) const
    {
        if (a == b)
            return true;
        return (a & LOCAL_KEY) != 0 && (b & LOCAL_KEY) != 0 && local_key(a) == local_key(b);
    }

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&)
    {
        // The stack holds just the finished root here. The ends are noted after its last value was
        // stored, so they close off this root's part of each array.
        roots.push_back(stack.back().value);
        root_ends.push_back(
            {checked_32(elements.size()), checked_32(members.size()), checked_32(bytes.size())});
        stack.clear();
        return true;
    }
    bool on_object_begin(json::error_code&)
    {
        in_object.push_back(1);
        return true;
    }
    bool on_object_end(std::size_t n, json::error_code&)
    {
        // The last `n` entries of the stack are this object's members, one each, as nested
        // containers have already shrunk to a single value.
        const Member* const open = stack.data() + (stack.size() - n);
        if (members.size() + n > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("a record store holds less than 4 G members");
        const Slot object = n <= LARGEST_SCANNED_OBJECT ? _close_small_object(open, n)
                                                        : _close_large_object(open, n);
        stack.resize(stack.size() - n);
        // Popped before push(), which must see the container around this one to know where the
        // finished value goes.
        in_object.pop_back();
        push(object);
        return true;
    }
    bool on_array_begin(json::error_code&)
    {
        in_object.push_back(0);
        return true;
    }
    bool on_array_end(std::size_t n, json::error_code&)
    {
        // Nested arrays closed earlier, so their elements already lie before `first` and this
        // array's own stay side by side. For [[1,2],3] the inner array takes elements 0 and 1, and
        // the outer one takes 2 and 3.
        const std::size_t first = elements.size();
        if (first + n > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("a record store holds less than 4 G elements");
        for (std::size_t i = stack.size() - n; i < stack.size(); ++i)
            elements.push_back(stack[i].value);
        stack.resize(stack.size() - n);
        in_object.pop_back();
        if (n <= LARGEST_INLINE_SIZE) {
            push(Slot::make(Kind::ARRAY, static_cast<std::uint32_t>(n),
                            static_cast<std::uint32_t>(first)));
        } else {
            // The first index and the count are written one right after the other, so one offset
            // leads to both.
            const std::uint32_t at = append_number(static_cast<std::uint32_t>(first));
            append_number(static_cast<std::uint32_t>(n));
            push(Slot::make(Kind::LONG_ARRAY, 0, at));
        }
        return true;
    }
    bool on_key_part(json::string_view s, std::size_t, json::error_code&)
    {
        key_parts.append(s.data(), s.size());
        return true;
    }
    bool on_key(json::string_view s, std::size_t, json::error_code&)
    {
        std::string_view key(s.data(), s.size());
        // With "ab" held back from on_key_part() and "c" arriving here, the key is "abc"; a key
        // that comes whole is used without a copy.
        if (!key_parts.empty()) {
            key_parts.append(s.data(), s.size());
            key = key_parts;
        }
        // The empty slot is filled by the next push() at this level.
        stack.push_back(Member{Slot{}, _key(key)});
        key_parts.clear();
        return true;
    }
    bool on_string_part(json::string_view s, std::size_t, json::error_code&)
    {
        // Parts are gathered at the end of `bytes`. Nothing else is added there before
        // on_string(), as no other value can come in the middle of a text.
        if (!text_in_parts) {
            text_in_parts = true;
            text_begin = bytes.size();
        }
        append_bytes(s.data(), s.size());
        return true;
    }
    bool on_string(json::string_view s, std::size_t, json::error_code&)
    {
        if (!text_in_parts) {
            _text(std::string_view(s.data(), s.size()));
            return true;
        }
        append_bytes(s.data(), s.size());
        // Whole now: kept as any other text, from a copy.
        const std::string whole(bytes.data() + text_begin, bytes.size() - text_begin);
        bytes.resize(text_begin);
        text_in_parts = false;
        _text(whole);
        return true;
    }
    // Nothing to gather: the parser works out the number itself and passes it whole to one of the
    // calls below.
    bool on_number_part(json::string_view, json::error_code&) { return true; }
    bool on_int64(std::int64_t i, json::string_view, json::error_code&)
    {
        // 2147483647 fits the payload, while 2147483648 takes eight bytes in the store. Negative
        // numbers keep their low 32 bits, so -1 becomes 0xffffffff.
        if (i >= std::numeric_limits<std::int32_t>::min() &&
            i <= std::numeric_limits<std::int32_t>::max())
            push(Slot::make(Kind::SMALL_INT, 0, static_cast<std::uint32_t>(i)));
        else
            push(Slot::make(Kind::INT64, 0, append_number(i)));
        return true;
    }
    bool on_uint64(std::uint64_t u, json::string_view, json::error_code&)
    {
        push(Slot::make(Kind::UINT64, 0, append_number(u)));
        return true;
    }
    bool on_double(double d, json::string_view, json::error_code&)
    {
        // 1.5 has the bits 0x3FF8000000000000, so its high half is all there is to keep; 0.1 ends
        // in 0x9999999A and needs all eight bytes. The test is on bits, so the sign of a negative
        // zero survives.
        const auto bits = std::bit_cast<std::uint64_t>(d);
        if (static_cast<std::uint32_t>(bits) == 0)
            push(Slot::make(Kind::DOUBLE_HIGH, 0, static_cast<std::uint32_t>(bits >> 32)));
        else
            push(Slot::make(Kind::DOUBLE, 0, append_number(d)));
        return true;
    }
    bool on_bool(bool b, json::error_code&)
    {
        push(Slot::make(b ? Kind::TRUE_VALUE : Kind::FALSE_VALUE, 0, 0));
        return true;
    }
    bool on_null(json::error_code&)
    {
        push(Slot::make(Kind::NULL_VALUE, 0, 0));
        return true;
    }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }

    // Picks the form by length: up to 4 bytes in the slot itself, up to LARGEST_INLINE_SIZE with
    // the length in the slot, and beyond that with the length in the bytes. `text` must not lie in
    // `bytes`, which can move while it is being added.
    void _text(std::string_view text)
    {
        if (text.size() <= SHORT_TEXT_SIZE) {
            // Starts at zero so that the unused bytes of a shorter text are always the same.
            std::uint32_t payload = 0;
            if (!text.empty())
                std::memcpy(&payload, text.data(), text.size());
            push(Slot::make(Kind::SHORT_TEXT, static_cast<std::uint32_t>(text.size()), payload));
            return;
        }
        if (text.size() > LARGEST_INLINE_SIZE) {
            const std::uint32_t at = append_number(static_cast<std::uint32_t>(text.size()));
            append_bytes(text.data(), text.size());
            push(Slot::make(Kind::LONG_TEXT, 0, at));
            return;
        }
        const auto size = static_cast<std::uint32_t>(text.size());
        if (text.size() <= LONGEST_SHARED_TEXT) {
            // The offset the text gets if it is new: the append below follows with nothing written
            // in between.
            const auto offset = static_cast<std::uint32_t>(bytes.size());
            if (const auto found = shared_texts.find_or_add(bytes, text, offset, false)) {
                push(Slot::make(Kind::TEXT, size, found->offset));
                return;
            }
        }
        push(Slot::make(Kind::TEXT, size, append_bytes(text.data(), text.size())));
    }

    // Gives the 32 bits that stand for a key in a member: a number from RecordKeys for a short
    // key, or an offset marked with LOCAL_KEY for a long one.
    std::uint32_t _key(std::string_view key)
    {
        if (key.size() <= RecordKeys::LONGEST_KEY) {
            const KeyCache::Key found = key_cache.id_of(key);
            // Numbers are shared by all threads of the load, so the next one met here can be far
            // above the last; the gap is filled with zeros.
            if (found.id >= hash_of_id.size()) {
                hash_of_id.resize(found.id + 1);
                seen_in.resize(found.id + 1);
            }
            hash_of_id[found.id] = found.hash;
            return found.id;
        }
        // Kept with its length in front, which a text equal to it may share.
        const auto offset = static_cast<std::uint32_t>(bytes.size());
        if (key.size() <= LONGEST_SHARED_TEXT) {
            // Both tables deal in the offset of the text itself, four bytes past its length; the
            // key's offset is that of the length, so the four are taken off again.
            const auto found = shared_texts.find_or_add(
                bytes, key, offset + static_cast<std::uint32_t>(sizeof(std::uint32_t)), true);
            if (found)
                return (found->offset - static_cast<std::uint32_t>(sizeof(std::uint32_t))) |
                       LOCAL_KEY;
        }
        const std::uint32_t at = append_number(static_cast<std::uint32_t>(key.size()));
        append_bytes(key.data(), key.size());
        // Changes an entry only where an equal plain text came first; for a new key the entry
        // already says the same.
        if (key.size() <= LONGEST_SHARED_TEXT)
            shared_texts.prefer(bytes, key, at + static_cast<std::uint32_t>(sizeof(std::uint32_t)));
        return at | LOCAL_KEY;
    }

    // The `n` members at `open` into the members, each key once, found by
    // comparing keys one with another.
    Slot _close_small_object(const Member* open, std::size_t n)
    {
        const std::size_t first = members.size();
        // A new serial empties `seen_in` without touching it. It is raised before its first use,
        // so the zeros in fresh entries match no object.
        ++object_serial;
        for (std::size_t i = 0; i < n; ++i) {
            const Member& member = open[i];
            bool duplicate = false;
            if ((member.key & LOCAL_KEY) == 0) {
                // One look tells whether a numbered key has come before in this object; only local
                // keys are compared one by one.
                duplicate = seen_in[member.key] == object_serial;
                seen_in[member.key] = object_serial;
            } else {
                for (std::size_t j = first; j < members.size() && !duplicate; ++j)
                    duplicate = same_key(members[j].key, member.key);
            }
            if (!duplicate) {
                members.push_back(member);
                continue;
            }
            // The last value wins but keeps the first one's place: {"a":1,"b":2,"a":3} becomes a
            // with 3, then b with 2.
            for (std::size_t j = first; j < members.size(); ++j)
                if (same_key(members[j].key, member.key))
                    members[j].value = member.value;
        }
        return Slot::make(Kind::OBJECT, static_cast<std::uint32_t>(members.size() - first),
                          static_cast<std::uint32_t>(first));
    }

    // The same, found through the hash that the store keeps for the object.
    Slot _close_large_object(const Member* open, std::size_t n)
    {
        const std::size_t first = members.size();
        // At least twice as many buckets as members, so a free one always ends the search: 17
        // members give 34, rounded up to 64, with the mask 63.
        const std::size_t bucket_count = std::bit_ceil(n * 2);
        const std::size_t mask = bucket_count - 1;
        buckets.assign(bucket_count, 0);
        for (std::size_t i = 0; i < n; ++i) {
            const Member& member = open[i];
            std::size_t bucket = key_hash(member.key) & mask;
            for (;; bucket = (bucket + 1) & mask) {
                const std::uint32_t place = buckets[bucket];
                if (place == 0) {
                    members.push_back(member);
                    // The place counts from one within the object, as 0 marks a free bucket;
                    // reading it back therefore takes one off.
                    buckets[bucket] = static_cast<std::uint32_t>(members.size() - first);
                    break;
                }
                if (same_key(members[first + place - 1].key, member.key)) {
                    // As in a small object, the last value takes the first one's place.
                    members[first + place - 1].value = member.value;
                    break;
                }
            }
        }
        // The count leaves out repeated keys and so can be less than `n`. The object stays an
        // indexed one even if that brings it down to LARGEST_SCANNED_OBJECT or fewer.
        const ObjectIndex index{static_cast<std::uint32_t>(first),
                                static_cast<std::uint32_t>(members.size() - first),
                                static_cast<std::uint32_t>(mask)};
        // The buckets must follow the header directly, since the slot holds the header's offset
        // alone.
        const std::uint32_t at = append_number(index);
        append_bytes(buckets.data(), buckets.size() * sizeof(std::uint32_t));
        return Slot::make(Kind::INDEXED_OBJECT, 0, at);
    }
};

} // namespace

// Passes `keys` on to the StoreHandler that basic_parser holds within itself and hands out through
// handler().
class RecordStoreBuilder::Parser final : public json::basic_parser<StoreHandler>
{
public:
    Parser(RecordKeys& keys, const json::parse_options& options)
        : json::basic_parser<StoreHandler>(options, keys)
    {}
};

RecordStoreBuilder::RecordStoreBuilder(RecordKeys& keys, const json::parse_options& options,
                                       RecordBlocks* blocks)
    : m_parser(std::make_unique<Parser>(keys, options)), m_blocks(blocks)
{}

// Defined here, where Parser is a complete type, which unique_ptr needs to delete it.
RecordStoreBuilder::~RecordStoreBuilder() = default;

// Adds one whole text as a further root, or leaves the builder's arrays as they were and returns
// false. The sizes taken first are what a refused text is rolled back to.
bool RecordStoreBuilder::parse(const char* bytes, std::size_t size)
{
    StoreHandler& handler = m_parser->handler();
    const std::size_t elements = handler.elements.size();
    const std::size_t members = handler.members.size();
    const std::size_t kept_bytes = handler.bytes.size();
    const std::size_t roots = handler.roots.size();
    m_parser->reset();
    handler.reset_value();
    json::error_code error;
    const std::size_t taken = m_parser->write_some(false, bytes, size, error);
    // All three are needed: for "1 x" the parser finishes the value without an error but stops
    // before the x.
    if (!error && taken == size && m_parser->done())
        return true;
    // Texts remembered as shared may lie in the bytes given up: forgotten too.
    handler.elements.resize(elements);
    handler.members.resize(members);
    handler.bytes.resize(kept_bytes);
    // A root may already have been added when the text is refused for what follows its value.
    // `root_ends` grows along with `roots`, so one size serves both.
    handler.roots.resize(roots);
    handler.root_ends.resize(roots);
    handler.shared_texts.clear();
    handler.reset_value();
    return false;
}

// Takes the next chunk of a text that comes in pieces; `true` tells the parser that more may
// follow. Bytes left over after the value has ended count as an error, and fail() makes the parser
// keep it for later calls.
std::size_t RecordStoreBuilder::write(const char* data, std::size_t size, json::error_code& error)
{
    const std::size_t taken = m_parser->write_some(true, data, size, error);
    if (!error && taken < size) {
        error = json::error::extra_data;
        m_parser->fail(error);
    }
    return taken;
}

// Tells the parser that the text is over. A number at the very end, such as 12, is complete only
// now, as another digit could have followed; a text that breaks off is reported in `error`.
void RecordStoreBuilder::finish(json::error_code& error)
{
    m_parser->write_some(false, nullptr, 0, error);
}

void RecordStoreBuilder::reserve_for_text(std::size_t size)
{
    StoreHandler& handler = m_parser->handler();
    // Exports hold about one value in an array per 600 bytes of text, one
    // member per 45 and half their bytes as text; twice that is room enough
    // for the usual, and anything else grows.
    try {
        // A text of 1 MiB reserves 4096 elements, 43690 members and 1 MiB of bytes.
        handler.elements.reserve(size / 256);
        handler.members.reserve(size / 24);
        handler.bytes.reserve(size);
    } catch (const std::bad_alloc&) {
        // Then the arrays grow as they fill.
    }
}

// The roots go behind all other elements, where RecordStore looks for them; indices already stored
// in values count from the front and stay right. Call it between texts, as a value still being
// read is dropped.
std::unique_ptr<RecordStore> RecordStoreBuilder::take_store()
{
    StoreHandler& handler = m_parser->handler();
    handler.elements.insert(handler.elements.end(), handler.roots.begin(), handler.roots.end());
    const std::size_t root_count = handler.roots.size();
    std::unique_ptr<RecordStore> store;
    // From 16 MiB of bytes on, the store owns the vectors and `m_blocks` is not used.
    if (handler.bytes.size() >= LARGEST_COPIED_STORE) {
        // Moved, not copied: what a large array holds beyond its size was
        // never written, so it takes no memory.
        store = std::make_unique<RecordStore>(handler.keys, std::move(handler.elements),
                                              std::move(handler.members), std::move(handler.bytes),
                                              root_count, std::move(handler.root_ends));
    } else {
        // Copies of their exact size; the builder's arrays serve the next store.
        store = std::make_unique<RecordStore>(handler.keys, std::span<const Slot>(handler.elements),
                                              std::span<const Member>(handler.members),
                                              std::span<const char>(handler.bytes), root_count,
                                              handler.root_ends, m_blocks);
    }
    // Clearing gives moved-from vectors a known state and leaves copied ones their memory. The key
    // cache, `hash_of_id` and `seen_in` stay, since the numbers of RecordKeys hold from one store
    // to the next.
    handler.elements.clear();
    handler.members.clear();
    handler.bytes.clear();
    handler.roots.clear();
    handler.root_ends.clear();
    handler.shared_texts.clear();
    handler.reset_value();
    return store;
}
