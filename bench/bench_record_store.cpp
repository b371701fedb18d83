// Where the bytes of a parsed export go, and how long the parse takes: the
// records (RecordStore) against today's Boost.JSON values, both on all cores
// and on one thread, and a bare simdjson parse on one thread as the floor.
// With simdjson, the records are also filled by a walk of its On-Demand API,
// beside the Boost.JSON handler that fills them in the program, and the two
// compared value by value; and the same walk that fills nothing shows what
// On-Demand itself costs.
// Each parse runs in a fresh process of its own, so that what one leaves in
// the heap does not count for another.
//
//     bench-record-store [--conversations N] [--runs R] [FILE.json]
//     bench-record-store --acceptance   (where the two fillers part, with simdjson)

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <ExportDocument.h>
#include <ExportText.h>
#include <fstream>
#include <JsonDocumentParser.h>
#include <limits>
#include <optional>
#include <ParallelArrayParser.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <RecordDocumentParser.h>
#include <RecordKeys.h>
#include <RecordStore.h>
#include <RecordStoreBuilder.h>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>
#if defined(VELLUMINE_HAVE_SIMDJSON)
#include <simdjson.h>
#endif

using namespace Qt::StringLiterals;

namespace {

// Takes the resident size from the VmRSS line of the process's own status. substr(6) drops the
// label, and stol skips the blanks before the number and stops at the unit after it. Where there
// is no such file or line the result is 0, so a difference of two readings is 0 as well.
long resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// An unreadable file gives the same empty string as an empty one. The caller has no separate error
// to look at; it just goes on to parse an empty text.
std::string file_bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Bytes of the values of each kind, as a walk over the records meets them
// (a text kept once for several values counts for each).
struct KindFigures
{
    std::size_t count = 0;
    std::size_t bytes = 0;
};
// Filled by walk(), which adds to one of these for every value it meets. Booleans and nulls go to
// others, and members holds what an object pays for its keys, since the values of the members are
// counted under their own kinds.
struct Breakdown
{
    KindFigures objects, members, arrays, texts, numbers, others;
};

// Recomputes from the values alone what the store's layout spends on them, so the rules here have
// to follow those by which the records are filled. A change to the layout needs the same change
// here, or the breakdown drifts away from what the store really holds.
void walk(RecordView value, Breakdown& breakdown, bool top)
{
    // Every value is a slot of eight bytes; the top-level array of a parse
    // on all cores is none.
    const std::size_t slot = top ? 0 : 8;
    switch (value.kind()) {
    case boost::json::kind::object: {
        ++breakdown.objects.count;
        breakdown.objects.bytes += slot;
        // A larger object also has an index: three 32-bit numbers, then a table of 32-bit buckets,
        // at least two for a member, rounded up to a power of two. With 17 members that is
        // bit_ceil(34) = 64 buckets, so 12 + 256 = 268 bytes.
        if (value.size() > 16)
            breakdown.objects.bytes += 12 + 4 * std::bit_ceil(value.size() * 2);
        for (const RecordMember member : value.members()) {
            ++breakdown.members.count;
            // Four bytes for the key's number. A key of more than 32 bytes is kept beside the
            // object with a four-byte length before it, so a key of 40 bytes costs 4 + 4 + 40 =
            // 48. The slot of the value is added by the call below.
            breakdown.members.bytes += 4 + (member.key.size() > 32 ? 4 + member.key.size() : 0);
            walk(member.value, breakdown, false);
        }
        break;
    }
    case boost::json::kind::array:
        ++breakdown.arrays.count;
        breakdown.arrays.bytes += slot;
        for (const RecordView element : value.elements())
            walk(element, breakdown, false);
        break;
    case boost::json::kind::string:
        ++breakdown.texts.count;
        // Up to four bytes of text fit in the slot itself: a text of 4 bytes costs 8 in all, one
        // of 5 bytes costs 13.
        breakdown.texts.bytes +=
            slot + (value.as_string().size() > 4 ? value.as_string().size() : 0);
        break;
    case boost::json::kind::int64:
        ++breakdown.numbers.count;
        // An integer that survives the cast to 32 bits sits in the slot. So 2147483647 costs 8
        // bytes, while 2147483648 needs 8 more outside the slot.
        breakdown.numbers.bytes +=
            slot + (*value.if_int64() == static_cast<std::int32_t>(*value.if_int64()) ? 0 : 8);
        break;
    case boost::json::kind::uint64:
        ++breakdown.numbers.count;
        breakdown.numbers.bytes += slot + 8;
        break;
    case boost::json::kind::double_:
        ++breakdown.numbers.count;
        // A double whose low 32 bits are zero is kept as its high half in the slot. 0.5 is
        // 0x3FE0000000000000 and costs 8 bytes; 0.1 has bits set in the low half and costs 16.
        breakdown.numbers.bytes +=
            slot +
            (static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(*value.if_double())) == 0 ? 0
                                                                                               : 8);
        break;
    default:
        ++breakdown.others.count;
        breakdown.others.bytes += slot;
        break;
    }
}

// A checksum of everything a walk over the records reads (kinds, keys in
// order, texts, numbers' bits), to tell whether two fillers made the same.
void checksum(RecordView value, std::uint64_t& sum)
{
    // Takes the bytes one at a time, and the multiplication after each makes their order count, so
    // the same members in another order give another sum. Numbers go in as they lie in memory,
    // which makes sums comparable between runs on machines of the same byte order.
    const auto mix = [&sum](const void* data, std::size_t size) {
        const auto* from = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
            sum = (sum ^ from[i]) * 0x100000001b3ULL;
    };
    // The kind goes in before the content, so that values with equal bytes but different kinds
    // part: a signed and an unsigned 1, or an empty object and an empty array.
    const auto kind = static_cast<int>(value.kind());
    mix(&kind, sizeof kind);
    switch (value.kind()) {
    case boost::json::kind::object: {
        const std::size_t size = value.size();
        mix(&size, sizeof size);
        for (const RecordMember member : value.members()) {
            mix(member.key.data(), member.key.size());
            mix("", 1);
            // Each key found again by lookup, which the large objects' index serves.
            if (!(value.find(member.key) == member.value))
                sum = ~sum;
            checksum(member.value, sum);
        }
        break;
    }
    case boost::json::kind::array: {
        // The size marks where a container ends. Without it [[1],2] and [[1,2]] would mix the same
        // sequence: array, array, 1, 2.
        const std::size_t size = value.size();
        mix(&size, sizeof size);
        for (const RecordView element : value.elements())
            checksum(element, sum);
        break;
    }
    case boost::json::kind::string: {
        const std::string_view text = value.as_string();
        const std::size_t size = text.size();
        mix(&size, sizeof size);
        mix(text.data(), text.size());
        break;
    }
    case boost::json::kind::int64: {
        const std::int64_t i = *value.if_int64();
        mix(&i, sizeof i);
        break;
    }
    case boost::json::kind::uint64: {
        const std::uint64_t u = *value.if_uint64();
        mix(&u, sizeof u);
        break;
    }
    case boost::json::kind::double_: {
        const double d = *value.if_double();
        // The bits are mixed, not the value, so 0.0 and -0.0 give different sums although they
        // compare equal.
        mix(&d, sizeof d);
        break;
    }
    case boost::json::kind::bool_: {
        const bool b = *value.if_bool();
        mix(&b, sizeof b);
        break;
    }
    default:
        break;
    }
}

#if defined(VELLUMINE_HAVE_SIMDJSON)
// Whether `token` is a number as JSON writes one: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool json_number_form(std::string_view token)
{
    // Reads the token from left to right with one position, i, shared with the lambda below. Each
    // part of the grammar moves it on, and the token is a number if the parts use it up
    // completely.
    std::size_t i = 0;
    // Moves past a run of digits and returns its length; 0 means that digits are missing where the
    // grammar wants at least one.
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9')
            ++i;
        return i - from;
    };
    if (i < token.size() && token[i] == '-')
        ++i;
    // After a leading zero no further digit is taken. For "01" the position stays at 1, neither a
    // point nor an exponent follows, and the comparison with the size at the end refuses it.
    if (i < token.size() && token[i] == '0')
        ++i;
    else if (digits() == 0)
        return false;
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (digits() == 0)
            return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == token.size();
}

// A prototype of the other way to fill the records: simdjson's On-Demand
// API walked over the text, building the same layout as RecordStoreBuilder
// (the same kinds, short texts kept once, the same index for large objects,
// duplicate keys resolved the same way), so that the two can be timed on the
// same text and their records compared. It is no more than a bench: it
// leaves out what makes the real parser's acceptance (see the notes printed
// by --check).
class OnDemandStoreFiller final
{
public:
    // The keys are borrowed and have to outlive the filler and the stores it makes. Fillers that
    // work on parts of one document are given the same RecordKeys, so that a key has the same
    // number in all their stores.
    explicit OnDemandStoreFiller(RecordKeys& keys) : m_keys(keys) {}
    Q_DISABLE_COPY_MOVE(OnDemandStoreFiller)

    void reserve_for_text(std::size_t size)
    {
        // Starting sizes guessed from the length of the text; the vectors grow past them if need
        // be. A text of 24 MB reserves room for a million members.
        m_elements.reserve(size / 256);
        m_members.reserve(size / 24);
        m_bytes.reserve(size);
    }

    // One more root from `size` bytes at `bytes`, followed by at least
    // SIMDJSON_PADDING readable bytes.
    bool add(const char* bytes, std::size_t size)
    {
        simdjson::ondemand::document document;
        if (m_parser.iterate(bytes, size, size + simdjson::SIMDJSON_PADDING).get(document) !=
            simdjson::SUCCESS)
            return false;
        // A walk that fails returns at once and leaves the values of its open containers on the
        // stack. They are dropped here, before the next text is walked.
        m_stack.clear();
        simdjson::ondemand::json_type type;
        if (document.type().get(type) != simdjson::SUCCESS)
            return false;
        record_layout::Slot root;
        if (type == simdjson::ondemand::json_type::array ||
            type == simdjson::ondemand::json_type::object) {
            simdjson::ondemand::value value;
            if (document.get_value().get(value) != simdjson::SUCCESS || !_value(value, root))
                return false;
        } else {
            return false; // a scalar at the top: not in exports, not in this prototype
        }
        // Past the root, only the end: trailing content refused.
        const char* after = nullptr;
        if (document.current_location().get(after) != simdjson::OUT_OF_BOUNDS)
            return false;
        // Added once the whole text has been accepted, so the roots stand in the order of the
        // successful calls. Values appended by a refused text stay in the arrays, but no root
        // leads to them.
        m_roots.push_back(root);
        return true;
    }

    // Hands over what add() has gathered and leaves the filler ready for more. The roots go to the
    // very end of the elements, and the store is told how many there are; that is why they are
    // kept apart until now, as arrays still being walked would otherwise land between them.
    std::unique_ptr<RecordStore> take_store()
    {
        m_elements.insert(m_elements.end(), m_roots.begin(), m_roots.end());
        std::unique_ptr<RecordStore> store;
        // As RecordStoreBuilder: a large store takes the arrays themselves
        // (their unwritten room costs no memory), a small one exact copies.
        if (m_bytes.size() >= (std::size_t{16} << 20))
            store =
                std::make_unique<RecordStore>(m_keys, std::move(m_elements), std::move(m_members),
                                              std::move(m_bytes), m_roots.size());
        else
            store = std::make_unique<RecordStore>(
                m_keys, std::vector<record_layout::Slot>(m_elements.begin(), m_elements.end()),
                std::vector<record_layout::Member>(m_members.begin(), m_members.end()),
                std::vector<char>(m_bytes.begin(), m_bytes.end()), m_roots.size());
        // A vector that was moved from may hold anything, so it is emptied explicitly before it is
        // used again.
        m_elements.clear();
        m_members.clear();
        m_bytes.clear();
        m_roots.clear();
        // The offsets in this table point into the bytes just given away, so its entries have to
        // go too; an old entry would send a text of the next store to the wrong place. The table
        // keeps the size it has grown to. The key cache stays, because its numbers belong to
        // m_keys and not to a store.
        m_shared.assign(m_shared.size(), Shared{});
        m_shared_used = 0;
        return store;
    }

private:
    using Slot = record_layout::Slot;
    using Member = record_layout::Member;
    using Kind = record_layout::Kind;

    // An entry of the table of texts already stored. The hash is kept so that the table can grow
    // without reading the texts again. Size 0 can mean free because texts short enough for a slot,
    // the empty one among them, do not come here.
    struct Shared
    {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t size = 0; // 0: free
    };
    struct CachedKey
    {
        RecordKeys::Id id;
        std::uint64_t hash;
    };

    // Returns where the data starts. Offsets have 32 bits, so the bytes of one store must stay
    // below 4 GiB. No padding is put in, hence a number may lie at an odd address and has to be
    // copied out to be read. The data must not lie in m_bytes itself, which may move while it
    // grows.
    std::uint32_t _append(const void* data, std::size_t size)
    {
        const auto offset = static_cast<std::uint32_t>(m_bytes.size());
        const char* from = static_cast<const char*>(data);
        m_bytes.insert(m_bytes.end(), from, from + size);
        return offset;
    }
    // Writes the value as it lies in memory, so T has to be trivially copyable. _large_object()
    // also uses it for the header of its index.
    template <typename T> std::uint32_t _append_number(T value)
    {
        return _append(&value, sizeof value);
    }

    // Walks one value and describes it in a slot. A container's children are walked first and wait
    // on m_stack; when the container closes, they are moved out as one unbroken run. For [1,[2,3]]
    // the inner array closes first and puts 2, 3 at elements 0 and 1; then the outer one puts 1
    // and the inner slot at 2 and 3, and its own slot says: two elements from 2.
    bool _value(simdjson::ondemand::value value, Slot& slot)
    {
        simdjson::ondemand::json_type type;
        if (value.type().get(type) != simdjson::SUCCESS)
            return false;
        switch (type) {
        case simdjson::ondemand::json_type::array: {
            simdjson::ondemand::array array;
            if (value.get_array().get(array) != simdjson::SUCCESS)
                return false;
            const std::size_t open = m_stack.size();
            for (auto element : array) {
                simdjson::ondemand::value item;
                Slot item_slot;
                if (element.get(item) != simdjson::SUCCESS || !_value(item, item_slot))
                    return false;
                // The stack is shared with objects, whose entries need a key; for an array element
                // the key is a 0 that is not read.
                m_stack.push_back(Member{item_slot, 0});
            }
            const std::size_t n = m_stack.size() - open;
            // Taken after the loop, because arrays nested in this one have appended their own
            // elements meanwhile. A position noted before the loop would point at theirs.
            const auto first = static_cast<std::uint32_t>(m_elements.size());
            for (std::size_t i = open; i < m_stack.size(); ++i)
                m_elements.push_back(m_stack[i].value);
            m_stack.resize(open);
            if (n <= record_layout::LARGEST_INLINE_SIZE) {
                slot = Slot::make(Kind::ARRAY, static_cast<std::uint32_t>(n), first);
            } else {
                // The slot has no room for so large a count, so the position and the count go into
                // the bytes, in this order, and the slot points at the pair.
                const std::uint32_t at = _append_number(first);
                _append_number(static_cast<std::uint32_t>(n));
                slot = Slot::make(Kind::LONG_ARRAY, 0, at);
            }
            return true;
        }
        case simdjson::ondemand::json_type::object: {
            simdjson::ondemand::object object;
            if (value.get_object().get(object) != simdjson::SUCCESS)
                return false;
            const std::size_t open = m_stack.size();
            for (auto field : object) {
                std::string_view key;
                simdjson::ondemand::value item;
                if (field.unescaped_key().get(key) != simdjson::SUCCESS ||
                    field.value().get(item) != simdjson::SUCCESS)
                    return false;
                const std::uint32_t key_id = _key(key);
                Slot item_slot;
                if (!_value(item, item_slot))
                    return false;
                m_stack.push_back(Member{item_slot, key_id});
            }
            // Counts the fields as read, repeated keys included. This count picks the form of the
            // object, so one that falls under the limit only after its duplicates are merged still
            // gets an index.
            const std::size_t n = m_stack.size() - open;
            slot = n <= record_layout::LARGEST_SCANNED_OBJECT ? _small_object(open, n)
                                                              : _large_object(open, n);
            m_stack.resize(open);
            return true;
        }
        case simdjson::ondemand::json_type::string: {
            std::string_view text;
            if (value.get_string().get(text) != simdjson::SUCCESS)
                return false;
            slot = _text(text);
            return true;
        }
        case simdjson::ondemand::json_type::number:
            return _number(value, slot);
        case simdjson::ondemand::json_type::boolean: {
            bool b = false;
            if (value.get_bool().get(b) != simdjson::SUCCESS)
                return false;
            slot = Slot::make(b ? Kind::TRUE_VALUE : Kind::FALSE_VALUE, 0, 0);
            return true;
        }
        case simdjson::ondemand::json_type::null: {
            bool null_value = false;
            // The type is told from the first character alone, so a misspelt null gets this far.
            // is_null() looks at the whole word, and anything but a clear yes refuses the text.
            if (value.is_null().get(null_value) != simdjson::SUCCESS || !null_value)
                return false;
            slot = Slot::make(Kind::NULL_VALUE, 0, 0);
            return true;
        }
        }
        return false;
    }

    // Tries simdjson's own conversion first and falls back to strtod() for numbers it will not
    // take. Either way the narrowest form that holds the value exactly is chosen: in the slot if
    // it fits, otherwise eight bytes in m_bytes.
    bool _number(simdjson::ondemand::value value, Slot& slot)
    {
        simdjson::ondemand::number number;
        if (value.get_number().get(number) != simdjson::SUCCESS) {
            // Integers past 64 bits and exponents past a double's range,
            // which simdjson refuses: Boost.JSON makes them doubles (or
            // infinities). simdjson refuses "01" and "1." the same way, so the
            // token's form is checked here first.
            std::string_view token = value.raw_json_token();
            // The raw token can carry the white space up to the next token. It is cut off, since
            // the check of the form wants the number to reach the very end.
            while (!token.empty() && (token.back() == ' ' || token.back() == '\n' ||
                                      token.back() == '\r' || token.back() == '\t'))
                token.remove_suffix(1);
            if (!json_number_form(token))
                return false;
            // strtod() needs a terminating zero, which a view into the text does not have.
            const std::string copy(token);
            char* end = nullptr;
            const double d = std::strtod(copy.c_str(), &end);
            // The conversion has to use the whole token. strtod() follows the locale and would
            // stop at the point where the decimal sign is a comma; such a half-read number is
            // refused, not stored. A number that is merely too large passes: 1E400 becomes
            // infinity.
            if (end != copy.c_str() + copy.size())
                return false;
            slot = _double(d);
            return true;
        }
        switch (number.get_number_type()) {
        case simdjson::ondemand::number_type::signed_integer: {
            // The 32 bits are kept as they are, so -1 is stored as 4294967295 and comes back when
            // read as signed.
            const std::int64_t i = number.get_int64();
            if (i >= std::numeric_limits<std::int32_t>::min() &&
                i <= std::numeric_limits<std::int32_t>::max())
                slot = Slot::make(Kind::SMALL_INT, 0, static_cast<std::uint32_t>(i));
            else
                slot = Slot::make(Kind::INT64, 0, _append_number(i));
            return true;
        }
        case simdjson::ondemand::number_type::unsigned_integer:
            // simdjson reports an integer as unsigned when it is too large for a signed one, so
            // 9223372036854775808 comes here while 5 went to the case above.
            slot = Slot::make(Kind::UINT64, 0, _append_number(number.get_uint64()));
            return true;
        case simdjson::ondemand::number_type::floating_point_number:
            slot = _double(number.get_double());
            return true;
        }
        return false;
    }

    // Keeps just the high half when the low one is zero, which loses nothing: 1.5 is
    // 0x3FF8000000000000, so the payload is 0x3FF80000. Infinities fit this way too.
    Slot _double(double d)
    {
        const auto bits = std::bit_cast<std::uint64_t>(d);
        if (static_cast<std::uint32_t>(bits) == 0)
            return Slot::make(Kind::DOUBLE_HIGH, 0, static_cast<std::uint32_t>(bits >> 32));
        return Slot::make(Kind::DOUBLE, 0, _append_number(d));
    }

    Slot _text(std::string_view text)
    {
        // The payload starts as zero, so the bytes past a shorter text are defined and equal texts
        // give equal slots. The empty text skips the copy, as its view may have no address at all.
        if (text.size() <= record_layout::SHORT_TEXT_SIZE) {
            std::uint32_t payload = 0;
            if (!text.empty())
                std::memcpy(&payload, text.data(), text.size());
            return Slot::make(Kind::SHORT_TEXT, static_cast<std::uint32_t>(text.size()), payload);
        }
        const auto size = static_cast<std::uint32_t>(text.size());
        // A size that does not fit in the slot is written in front of the text, and the slot
        // points at the size.
        if (text.size() > record_layout::LARGEST_INLINE_SIZE) {
            const std::uint32_t at = _append_number(size);
            _append(text.data(), text.size());
            return Slot::make(Kind::LONG_TEXT, 0, at);
        }
        // Texts of up to 64 bytes are looked up first, so a repeated one costs its bytes once per
        // store; longer ones are appended without a search. When the search finds nothing, the
        // append below must come right after it, because the new entry already names the present
        // end of the bytes.
        if (text.size() <= 64) {
            if (const std::optional<std::uint32_t> found = _shared(text))
                return Slot::make(Kind::TEXT, size, *found);
        }
        return Slot::make(Kind::TEXT, size, _append(text.data(), text.size()));
    }

    // Where `text` already is in the bytes; when nowhere, remembered at the
    // end of the bytes, where the caller puts it.
    std::optional<std::uint32_t> _shared(std::string_view text)
    {
        // The size is a power of two throughout, 1024 at first and then doubled, so that hash &
        // mask picks a place.
        if (m_shared.empty())
            m_shared.resize(1024);
        const std::uint64_t hash = RecordKeys::hash(text);
        std::size_t mask = m_shared.size() - 1;
        std::size_t i = hash & mask;
        // Steps on from the hashed place until the text or a free entry turns up. The table is
        // kept at most half full, so there is a free entry to stop at. Hash and size are compared
        // before the bytes, which spares most useless comparisons.
        for (; m_shared[i].size != 0; i = (i + 1) & mask) {
            const Shared& entry = m_shared[i];
            if (entry.hash == hash && entry.size == text.size() &&
                std::string_view(m_bytes.data() + entry.offset, entry.size) == text)
                return entry.offset;
        }
        m_shared[i] = Shared{hash, static_cast<std::uint32_t>(m_bytes.size()),
                             static_cast<std::uint32_t>(text.size())};
        // Doubles the table once more than half is taken: with 1024 places, at the 513th text.
        // After the swap, old holds the former entries. They are all different, so each one just
        // needs the next free place and no comparison of texts.
        if (++m_shared_used * 2 > m_shared.size()) {
            std::vector<Shared> old(m_shared.size() * 2);
            old.swap(m_shared);
            mask = m_shared.size() - 1;
            for (const Shared& entry : old) {
                if (entry.size == 0)
                    continue;
                std::size_t j = entry.hash & mask;
                while (m_shared[j].size != 0)
                    j = (j + 1) & mask;
                m_shared[j] = entry;
            }
        }
        return std::nullopt;
    }

    // Turns a key into the number that a member stores. Keys up to LONGEST_KEY are numbered by
    // m_keys, and the cache answers for those this filler has met before. A longer key is written
    // into this store's bytes at each use, and its number is the offset marked with LOCAL_KEY, so
    // such offsets must stay below that bit.
    std::uint32_t _key(std::string_view key)
    {
        if (key.size() > RecordKeys::LONGEST_KEY) {
            const std::uint32_t at = _append_number(static_cast<std::uint32_t>(key.size()));
            _append(key.data(), key.size());
            return at | record_layout::LOCAL_KEY;
        }
        if (const auto found = m_key_cache.find(key); found != m_key_cache.end())
            return found->second.id;
        const std::uint64_t hash = RecordKeys::hash(key);
        const RecordKeys::Interned interned = m_keys.intern(key, hash);
        // The cache is keyed by the text that m_keys holds, not by the argument: that one points
        // into the parser's buffer, which the next text overwrites.
        m_key_cache.emplace(interned.text, CachedKey{interned.id, hash});
        // Numbers may come with gaps, since other fillers number keys in the same RecordKeys. If
        // this one meets 0 and then 5, the table grows to six places, and 1 to 4 stay zero until
        // those keys turn up here.
        if (interned.id >= m_hash_of_id.size())
            m_hash_of_id.resize(interned.id + 1);
        m_hash_of_id[interned.id] = hash;
        return interned.id;
    }

    // The view points into m_bytes and is good until something is appended.
    std::string_view _local_key(std::uint32_t key) const
    {
        const char* at = m_bytes.data() + (key & ~record_layout::LOCAL_KEY);
        return std::string_view(at + sizeof(std::uint32_t),
                                record_layout::read_at<std::uint32_t>(at));
    }
    // Numbered keys are equal exactly when their numbers are. Two local keys can have different
    // offsets and the same text, so these are compared by text. A local key cannot equal a
    // numbered one, being longer than any of those.
    bool _same_key(std::uint32_t a, std::uint32_t b) const
    {
        return a == b ||
               ((a & b & record_layout::LOCAL_KEY) != 0 && _local_key(a) == _local_key(b));
    }
    // Needs a number that came from this filler's _key(), which has put its hash in the table. The
    // hash of a local key is worked out anew from its text.
    std::uint64_t _key_hash(std::uint32_t key) const
    {
        return (key & record_layout::LOCAL_KEY) == 0 ? m_hash_of_id[key]
                                                     : RecordKeys::hash(_local_key(key));
    }

    // A key named twice keeps its first place and its last value, as
    // boost::json::object does.
    Slot _small_object(std::size_t open, std::size_t n)
    {
        // Objects nested in this one are closed by now and have written their members, so those
        // added from here on lie together. Every new key is compared with the ones before it,
        // which is cheap as long as the object is small. For {"a":1,"b":2,"a":3} the third field
        // overwrites the value of the first, leaving a:3, b:2.
        const auto first = static_cast<std::uint32_t>(m_members.size());
        for (std::size_t i = open; i < open + n; ++i) {
            const Member& member = m_stack[i];
            bool duplicate = false;
            for (std::size_t j = first; j < m_members.size(); ++j) {
                if (_same_key(m_members[j].key, member.key)) {
                    m_members[j].value = member.value;
                    duplicate = true;
                    break;
                }
            }
            if (!duplicate)
                m_members.push_back(member);
        }
        // The count is taken from what was written, not from n, since duplicates have been merged.
        return Slot::make(Kind::OBJECT, static_cast<std::uint32_t>(m_members.size() - first),
                          first);
    }

    // The same merging as in _small_object(), but through a hash table, so the time does not grow
    // with the square of the size. The table then goes into the store, where lookups use it.
    Slot _large_object(std::size_t open, std::size_t n)
    {
        const auto first = static_cast<std::uint32_t>(m_members.size());
        // At least two buckets for a field, in a power of two: 18 fields give bit_ceil(36) = 64
        // buckets and the mask 63. Being at most half full, the table has a free bucket that ends
        // the search below.
        const std::size_t mask = std::bit_ceil(n * 2) - 1;
        m_buckets.assign(mask + 1, 0);
        for (std::size_t i = open; i < open + n; ++i) {
            const Member& member = m_stack[i];
            for (std::size_t bucket = _key_hash(member.key) & mask;; bucket = (bucket + 1) & mask) {
                // A bucket holds the member's place counted from 1, so that 0 can mean free; hence
                // the - 1 wherever a member is fetched.
                const std::uint32_t place = m_buckets[bucket];
                if (place == 0) {
                    m_members.push_back(member);
                    m_buckets[bucket] = static_cast<std::uint32_t>(m_members.size() - first);
                    break;
                }
                if (_same_key(m_members[first + place - 1].key, member.key)) {
                    m_members[first + place - 1].value = member.value;
                    break;
                }
            }
        }
        const record_layout::ObjectIndex index{first,
                                               static_cast<std::uint32_t>(m_members.size() - first),
                                               static_cast<std::uint32_t>(mask)};
        // The buckets have to follow the header directly, as the slot holds just the header's
        // offset. Nothing may be appended between these two calls.
        const std::uint32_t at = _append_number(index);
        _append(m_buckets.data(), m_buckets.size() * sizeof(std::uint32_t));
        return Slot::make(Kind::INDEXED_OBJECT, 0, at);
    }

    RecordKeys& m_keys;
    // Kept from one text to the next, so that its buffers are reused. The strings it hands out
    // live in them and must be copied before the next add().
    simdjson::ondemand::parser m_parser;
    std::vector<Slot> m_elements;
    std::vector<Member> m_members;
    std::vector<char> m_bytes;
    // One slot for each accepted text, held back until take_store().
    std::vector<Slot> m_roots;
    std::vector<Member> m_stack; // the values of the open containers
    std::vector<Shared> m_shared;
    std::size_t m_shared_used = 0;
    // The keys are views of texts owned by m_keys.
    std::unordered_map<std::string_view, CachedKey> m_key_cache;
    // Indexed by key number, so that _key_hash() need not go back to the text.
    std::vector<std::uint64_t> m_hash_of_id;
    // Scratch for _large_object(), which fills it with zeros on each use; a member so that its
    // memory is reused.
    std::vector<std::uint32_t> m_buckets;
};

// Carries a finished store through ParallelArrayParser, which knows slices by their base class.
// on_demand_parallel() casts it back and takes the store out.
class OnDemandSlice final : public ParallelArrayParser::Slice
{
public:
    explicit OnDemandSlice(std::unique_ptr<RecordStore> parsed) : store(std::move(parsed)) {}
    std::unique_ptr<RecordStore> store;
};

// On all cores, through the same slicing as the real parser's. Each element
// is copied into a buffer of this thread's first: simdjson reads past a
// text's end, and the bytes after an element may already be given back.
class OnDemandSliceParser final : public ParallelArrayParser::SliceParser
{
public:
    explicit OnDemandSliceParser(RecordKeys& keys) : m_filler(keys) {}

    bool add(const char* bytes, std::size_t size) override
    {
        // Grows to a power of two and does not shrink, so a run of similar elements soon stops
        // allocating. The contents can be overwritten each time, because the filler copies what it
        // keeps.
        if (m_buffer.size() < size + simdjson::SIMDJSON_PADDING)
            m_buffer.resize(std::bit_ceil(size + simdjson::SIMDJSON_PADDING));
        std::memcpy(m_buffer.data(), bytes, size);
        // Overwrites what a longer element before may have left there. Spaces mean nothing after a
        // JSON text, so the filler's check for trailing content still sees the end.
        std::memset(m_buffer.data() + size, ' ', simdjson::SIMDJSON_PADDING);
        return m_filler.add(m_buffer.data(), size);
    }
    std::unique_ptr<ParallelArrayParser::Slice> take_slice() override
    {
        return std::make_unique<OnDemandSlice>(m_filler.take_store());
    }

private:
    OnDemandStoreFiller m_filler;
    std::vector<char> m_buffer;
};

// Every value read and dropped: what the On-Demand API costs before any
// store is filled, the floor of a filler built on it.
bool on_demand_walk(simdjson::ondemand::value value, std::size_t& seen)
{
    // The count of values and text bytes makes use of what is read; its size has no further
    // meaning.
    ++seen;
    simdjson::ondemand::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS)
        return false;
    switch (type) {
    case simdjson::ondemand::json_type::array: {
        simdjson::ondemand::array array;
        if (value.get_array().get(array) != simdjson::SUCCESS)
            return false;
        for (auto element : array) {
            simdjson::ondemand::value item;
            if (element.get(item) != simdjson::SUCCESS || !on_demand_walk(item, seen))
                return false;
        }
        return true;
    }
    case simdjson::ondemand::json_type::object: {
        simdjson::ondemand::object object;
        if (value.get_object().get(object) != simdjson::SUCCESS)
            return false;
        for (auto field : object) {
            std::string_view key;
            simdjson::ondemand::value item;
            if (field.unescaped_key().get(key) != simdjson::SUCCESS ||
                field.value().get(item) != simdjson::SUCCESS || !on_demand_walk(item, seen))
                return false;
            seen += key.size();
        }
        return true;
    }
    case simdjson::ondemand::json_type::string: {
        std::string_view text;
        if (value.get_string().get(text) != simdjson::SUCCESS)
            return false;
        seen += text.size();
        return true;
    }
    case simdjson::ondemand::json_type::number: {
        simdjson::ondemand::number number;
        // There is no fallback as in OnDemandStoreFiller::_number(): a number that simdjson
        // refuses ends the walk, and the table then has no row for it.
        return value.get_number().get(number) == simdjson::SUCCESS;
    }
    case simdjson::ondemand::json_type::boolean: {
        bool b = false;
        return value.get_bool().get(b) == simdjson::SUCCESS;
    }
    case simdjson::ondemand::json_type::null: {
        bool null_value = false;
        return value.is_null().get(null_value) == simdjson::SUCCESS && null_value;
    }
    }
    return false;
}

// Small texts where the two fillers may part: each parsed by both, and the
// outcome printed side by side (refused, or the records' checksum). The
// Boost.JSON side is the builder alone, as the elements of a parse on all
// cores see it: the byte-order mark, the surrogate repair and the error
// texts are JsonDocumentParser's and StrictJsonFeed's, around it.
void print_acceptance()
{
    // The escapes are those of C++: the doubled backslash before ud800 hands the parsers a JSON
    // escape, while the tab in the control character case reaches them as a raw byte.
    const std::pair<const char*, std::string> texts[] = {
        {"byte-order mark", "\xEF\xBB\xBF[1]"},
        {"bad UTF-8", "[\"\xC3\x28\"]"},
        {"lone surrogate", "[\"\\ud800\"]"},
        {"duplicate key", "{\"a\":1,\"b\":2,\"a\":3}"},
        {"duplicate key, large object",
         "{\"k0\":0,\"k1\":1,\"k2\":2,\"k3\":3,\"k4\":4,\"k5\":5,\"k6\":6,\"k7\":7,\"k8\":8,"
         "\"k9\":9,\"k10\":10,\"k11\":11,\"k12\":12,\"k13\":13,\"k14\":14,\"k15\":15,\"k16\":16,"
         "\"k3\":33}"},
        {"minus zero", "[-0]"},
        {"2^64", "[18446744073709551616]"},
        {"below INT64_MIN", "[-9223372036854775809]"},
        {"exponent past double", "[1E400]"},
        {"2^63", "[9223372036854775808]"},
        {"leading zero", "[01]"},
        {"bare dot", "[1.]"},
        {"control character", "[\"\t\"]"},
        {"trailing text", "[1]x"},
        {"unclosed", "[1,2"},
        {"depth 1,025", std::string(1025, '[') + std::string(1025, ']')},
        {"depth 9,999", std::string(9999, '[') + std::string(9999, ']')},
        {"depth 10,000", std::string(10000, '[') + std::string(10000, ']')},
    };
    std::printf("%-30s %-22s %s\n", "text", "Boost.JSON builder", "On-Demand filler");
    for (const auto& [name, text] : texts) {
        // Takes the store over and frees it on return; the keys it refers to are declared outside
        // and live longer. The sum is made of the keys' texts and not of their numbers, so results
        // from two separate RecordKeys can be compared.
        const auto outcome = [](std::unique_ptr<RecordStore> store) {
            std::uint64_t sum = 0xcbf29ce484222325ULL;
            checksum(store->root(0), sum);
            return QString::number(sum, 16);
        };
        RecordKeys boost_keys;
        RecordStoreBuilder builder(boost_keys, ParallelArrayParser::element_parse_options());
        const QString boost_outcome =
            builder.parse(text.data(), text.size()) ? outcome(builder.take_store()) : u"refused"_s;
        RecordKeys on_demand_keys;
        OnDemandStoreFiller filler(on_demand_keys);
        // Makes a copy with the readable bytes behind it that add() asks for.
        const simdjson::padded_string padded(text);
        const QString on_demand_outcome =
            filler.add(padded.data(), padded.size()) ? outcome(filler.take_store()) : u"refused"_s;
        std::printf("%-30s %-22s %s\n", name, qPrintable(boost_outcome),
                    qPrintable(on_demand_outcome));
    }
}

// The filler numbers its keys in the document's own RecordKeys, so the store can be read through
// the document after the filler is gone. Returns null when the text is refused.
RecordDocumentPtr on_demand_one_thread(const simdjson::padded_string& padded)
{
    auto document = std::make_shared<RecordDocument>();
    OnDemandStoreFiller filler(document->keys());
    filler.reserve_for_text(padded.size());
    if (!filler.add(padded.data(), padded.size()))
        return nullptr;
    document->set_whole(filler.take_store());
    return document;
}

bool on_demand_parallel(ExportText& text, RecordDocument& document)
{
    // All slice parsers share these keys, and with them the numbers that the members of different
    // stores refer to.
    RecordKeys& keys = document.keys();
    auto slices = ParallelArrayParser::parse_slices(
        text, {}, [&keys] { return std::make_unique<OnDemandSliceParser>(keys); }, {},
        ParallelArrayParser::Options());
    if (!slices)
        return false;
    std::vector<std::unique_ptr<RecordStore>> stores;
    // The stores are taken in the order of the slices, which keeps the elements of the array in
    // order. The cast holds because OnDemandSliceParser::take_slice() makes all the slices here.
    for (std::unique_ptr<ParallelArrayParser::Slice>& slice : *slices)
        stores.push_back(std::move(static_cast<OnDemandSlice&>(*slice).store));
    document.set_slices(std::move(stores));
    return true;
}
#endif

// One parse of `path` the way `kind` names; prints milliseconds, the
// resident memory that the result holds once the text is gone (KiB), and
// for the records their own count of bytes.
int probe(const char* kind, const QString& path)
{
    // Read before the first look at the memory, so these bytes are in both readings and drop out
    // of the difference.
    const std::string bytes = file_bytes(path);
    const long before = resident_kib();
    double ms = 0;
    std::size_t counted = 0;
    std::unique_ptr<ExportText> text;
    // Called before the timer starts, so the copy is not timed. It does add to the resident
    // memory, which is why text is reset before the second reading.
    const auto copy_text = [&] {
        text = std::make_unique<ExportText>(bytes.size());
        std::memcpy(text->data(), bytes.data(), bytes.size());
    };
    QElapsedTimer timer;
    // Both kinds of result are declared out here so that they are still alive when the memory is
    // read at the end.
    ExportDocument values;
    RecordDocumentPtr records;
    if (std::strcmp(kind, "values-parallel") == 0) {
        copy_text();
        timer.start();
        if (!ParallelArrayParser::parse(*text, {}, values, {}))
            return 1;
        ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    } else if (std::strcmp(kind, "records-parallel") == 0) {
        copy_text();
        records = std::make_shared<RecordDocument>();
        timer.start();
        if (!RecordDocumentParser::parse_in_parallel(*text, {}, *records, {},
                                                     ParallelArrayParser::Options()))
            return 1;
        ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    } else if (std::strcmp(kind, "values-one-thread") == 0) {
        MemoryChunkSource source(bytes.data(), bytes.size());
        timer.start();
        JsonDocumentParser parser(values.storage(), u"export"_s);
        values.root = parser.parse(source);
        ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    } else if (std::strcmp(kind, "records-one-thread") == 0) {
        MemoryChunkSource source(bytes.data(), bytes.size());
        timer.start();
        records = RecordDocumentParser::parse(source, u"export"_s, {}, bytes.size());
        ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
#if defined(VELLUMINE_HAVE_SIMDJSON)
    } else if (std::strcmp(kind, "records-on-demand-parallel") == 0) {
        copy_text();
        records = std::make_shared<RecordDocument>();
        timer.start();
        if (!on_demand_parallel(*text, *records))
            return 1;
        ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    } else if (std::strcmp(kind, "records-on-demand-one-thread") == 0) {
        // Ends with this block, so the padded copy is already gone when the memory is read below.
        const simdjson::padded_string padded(bytes);
        timer.start();
        records = on_demand_one_thread(padded);
        if (records == nullptr)
            return 1;
        ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    } else if (std::strcmp(kind, "on-demand-walk") == 0) {
        const simdjson::padded_string padded(bytes);
        timer.start();
        simdjson::ondemand::parser parser;
        simdjson::ondemand::document document;
        simdjson::ondemand::value root;
        std::size_t seen = 0;
        if (parser.iterate(padded).get(document) != simdjson::SUCCESS ||
            document.get_value().get(root) != simdjson::SUCCESS || !on_demand_walk(root, seen))
            return 1;
        ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        // Printed inside the block, where the parser and the padded text still exist, so the
        // memory figure includes them. The 0 stands where the records print their own count of
        // bytes.
        std::printf("%.3f %ld 0\n", ms, resident_kib() - before);
        return 0;
    } else if (std::strcmp(kind, "simdjson") == 0) {
        const simdjson::padded_string padded(bytes);
        timer.start();
        simdjson::dom::parser parser;
        simdjson::dom::element document;
        if (parser.parse(padded).get(document) != simdjson::SUCCESS)
            return 1;
        ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        std::printf("%.3f %ld 0\n", ms, resident_kib() - before);
        return 0;
#endif
    } else {
        // Also where the On-Demand kinds end in a build without simdjson. The parent sees an exit
        // code other than 0 and leaves their rows out.
        return 2;
    }
    text.reset();
    if (records != nullptr) {
        counted = records->memory_size();
        Breakdown breakdown;
        walk(records->root(), breakdown, true);
        std::uint64_t sum = 0xcbf29ce484222325ULL;
        checksum(records->root(), sum);
        // This output is read by main(), which splits at single blanks: milliseconds, KiB, bytes
        // counted, checksum. The lines after it hold a name and its figures. Other kinds print
        // three fields and no checksum, which is how main() tells them apart.
        std::printf("%.3f %ld %zu %016llx\n", ms, resident_kib() - before, counted,
                    static_cast<unsigned long long>(sum));
        const auto line = [](const char* name, const KindFigures& figures) {
            std::printf("%s %zu %zu\n", name, figures.count, figures.bytes);
        };
        line("objects", breakdown.objects);
        line("members", breakdown.members);
        line("arrays", breakdown.arrays);
        line("texts", breakdown.texts);
        line("numbers", breakdown.numbers);
        line("others", breakdown.others);
        std::size_t elements = 0, members = 0, store_bytes = 0;
        for (const std::unique_ptr<RecordStore>& store : records->stores()) {
            elements += store->sizes().elements;
            members += store->sizes().members;
            store_bytes += store->sizes().bytes;
        }
        std::printf("stores %zu %zu %zu %zu %zu\n", records->stores().size(), elements, members,
                    store_bytes, records->keys().size());
        return 0;
    }
    std::printf("%.3f %ld 0\n", ms, resident_kib() - before);
    return 0;
}

// Sorts its own copy, so the caller's order stays. Of an even number of values it gives the upper
// middle one: 3 for 1, 2, 3, 4.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--acceptance") == 0) {
#if defined(VELLUMINE_HAVE_SIMDJSON)
        print_acceptance();
        return 0;
#else
        std::printf(
            "the On-Demand filler needs simdjson (scripts/install-dependencies.sh --bench)\n");
        return 1;
#endif
    }
    // The child's side of the table below. It is answered before a QCoreApplication is made, so
    // the parse runs in a process without one.
    if (argc == 4 && std::strcmp(argv[1], "--probe") == 0)
        return probe(argv[2], QString::fromLocal8Bit(argv[3]));
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    int conversations = 2000;
    int runs = 3;
    QString path;
    // An option counts as one when a value follows it; any other argument is taken as the file,
    // and the last of them wins.
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == u"--conversations" && i + 1 < arguments.size())
            conversations = arguments[++i].toInt();
        else if (arguments[i] == u"--runs" && i + 1 < arguments.size())
            runs = arguments[++i].toInt();
        else
            path = arguments[i];
    }
    // Deleted with its contents when main() returns, so it has to outlive the children that read
    // the generated file.
    QTemporaryDir dir;
    if (path.isEmpty()) {
        path = dir.filePath(u"conversations.json"_s);
        QProcess python;
        python.setProcessChannelMode(QProcess::ForwardedChannels);
        python.start(u"python3"_s, {QStringLiteral(VELLUMINE_MAKE_EXPORT), path,
                                    u"--conversations"_s, QString::number(conversations)});
        // Waits up to ten minutes, as a large export takes longer than the default of QProcess
        // allows. The exit code is looked at only once the process has ended.
        if (!python.waitForFinished(600000) || python.exitCode() != 0)
            return 1;
    }
    const double json_mb = static_cast<double>(QFile(path).size()) / 1e6;
    std::printf("JSON: %.1f MB (%s)\n\n", json_mb, qPrintable(path));
    std::printf("%-34s %10s %14s %14s\n", "parse", "ms", "kept (RSS) MB", "counted MB");
    QString breakdown;
    // Every filler of the records is to make the same records; the checksum
    // of a walk over each tells.
    QStringList checksums;
    // These names have to match the ones that probe() compares with.
    for (const char* kind :
         {"values-parallel", "records-parallel", "records-on-demand-parallel", "values-one-thread",
          "records-one-thread", "records-on-demand-one-thread", "on-demand-walk", "simdjson"}) {
        std::vector<double> times, kept, counted;
        for (int run = 0; run < runs; ++run) {
            QProcess child;
            child.start(app.applicationFilePath(), {u"--probe"_s, QString::fromLatin1(kind), path});
            // Ends the runs of this kind but keeps those already measured. If the first run fails
            // there are no figures, and the row is skipped below.
            if (!child.waitForFinished(600000) || child.exitCode() != 0)
                break;
            const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
            // value() gives an empty string for a field that is missing, which then counts as 0.
            const QStringList first = output.section(u'\n', 0, 0).split(u' ');
            times.push_back(first.value(0).toDouble());
            kept.push_back(first.value(1).toDouble() / 1024.0);
            counted.push_back(first.value(2).toDouble() / 1e6);
            // Collects the different checksums over all kinds and runs. A single entry at the end
            // means that all the records agreed.
            if (first.size() > 3 && !checksums.contains(first.value(3)))
                checksums.push_back(first.value(3));
            // Everything after the first line; each run replaces the one before, so the last run
            // is shown.
            if (std::strcmp(kind, "records-parallel") == 0)
                breakdown = output.section(u'\n', 1);
        }
        if (times.empty())
            continue;
        std::printf("%-34s %10.1f %8.1f (%.2fx) %8.1f (%.2fx)\n", kind, median(times), median(kept),
                    median(kept) / json_mb, median(counted), median(counted) / json_mb);
    }
    std::printf("\nthe records of every filler: %s (%s)\n",
                checksums.size() == 1 ? "the same" : "DIFFER", qPrintable(checksums.join(u", ")));
    std::printf("\nrecords on all cores, by kind of value (as walked; a text kept once counts "
                "each time):\n");
    for (const QString& line : breakdown.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList parts = line.split(u' ');
        // The one line with five figures: stores, elements, members, bytes and keys, in the order
        // in which probe() prints them.
        if (parts.first() == u"stores") {
            std::printf("%zu stores: %s values in arrays, %s members, %.1f MB of bytes; %s keys "
                        "numbered\n",
                        static_cast<std::size_t>(parts.value(1).toULongLong()),
                        qPrintable(parts.value(2)), qPrintable(parts.value(3)),
                        parts.value(4).toDouble() / 1e6, qPrintable(parts.value(5)));
            continue;
        }
        const double mb = parts.value(2).toDouble() / 1e6;
        std::printf("  %-8s %10s values %8.1f MB (%.2fx of the JSON)\n", qPrintable(parts.first()),
                    qPrintable(parts.value(1)), mb, mb / json_mb);
    }
    return 0;
}
