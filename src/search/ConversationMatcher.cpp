#include "ConversationMatcher.h"

#include <algorithm>
#include <ConversationProcessor.h>
#include <cstdint>
#include <cstring>
#include <MessageExtractor.h>
#include <QtConcurrent/QtConcurrentMap>
#include <string>
#include <TextRules.h>

namespace {

// One record's outcome, written by whichever pool thread tests the record.
struct Probe
{
    const ConversationRecord* record = nullptr;
    QString title;
    bool title_hit = false;
    bool content_hit = false;
};

bool contains(std::string_view text, std::string_view part)
{
    // memmem keeps its pace whatever the query starts with; find() stops at
    // each occurrence of the first byte, and most queries start with a
    // common letter.
    return part.empty() || memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
}

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The only characters whose lower case holds ASCII letters without being
// ASCII themselves: U+212A KELVIN SIGN (k) and U+0130 (i and a combining dot),
// "\xE2\x84\xAA" and "\xC4\xB0" in UTF-8.
bool is_exception_at(std::string_view text, std::size_t i)
{
    const auto byte = [&text](std::size_t at) {
        return at < text.size() ? static_cast<unsigned char>(text[at]) : 0;
    };
    return (byte(i) == 0xC4 && byte(i + 1) == 0xB0) ||
           (byte(i) == 0xE2 && byte(i + 1) == 0x84 && byte(i + 2) == 0xAA);
}

// Whether any byte of `word` equals `byte`.
bool has_byte(std::uint64_t word, std::uint8_t byte)
{
    const std::uint64_t x = word ^ (0x0101010101010101u * byte);
    return ((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) != 0;
}

// For a query of ASCII characters only: whether the full lower case of
// `text` holds `lowered_query`. Every other non-ASCII character lower-cases
// to non-ASCII bytes, so the query's bytes can only meet runs of ASCII
// characters, whose lower case is A-Z to a-z; mapping just those and
// keeping every other byte finds exactly the same places. A text with
// either of the two exceptions takes the full mapping.
bool ascii_query_occurs(std::string& lowered, std::string_view text, std::string_view lowered_query)
{
    lowered.resize(text.size());
    char* out = lowered.data();
    bool exception = false;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if ((word & 0x8080808080808080u) != 0 && (has_byte(word, 0xC4) || has_byte(word, 0xE2))) {
            for (std::size_t k = i; k < i + 8 && !exception; ++k)
                exception = is_exception_at(text, k);
            if (exception)
                break;
        }
        // Bytes from 0x80 on are left out before adding, so no addition
        // carries into the next byte.
        const std::uint64_t low = word & 0x7F7F7F7F7F7F7F7Fu;
        const std::uint64_t upper = (low + 0x3F3F3F3F3F3F3F3Fu) & ~(low + 0x2525252525252525u) &
                                    ~word & 0x8080808080808080u;
        word |= upper >> 2;
        std::memcpy(out + i, &word, 8);
    }
    for (; i < text.size() && !exception; ++i) {
        exception = is_exception_at(text, i);
        const char c = text[i];
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
    }
    if (exception) {
        lowered.clear();
        TextRules::lower_cased_into(lowered, text);
    }
    return contains(lowered, lowered_query);
}

} // namespace

bool ConversationMatcher::occurs_in_title(const QString& title, std::string_view lowered_query)
{
    const QByteArray utf8 = title.toUtf8();
    return contains(TextRules::lower_cased(std::string_view(utf8.constData(), utf8.size())),
                    lowered_query);
}

bool ConversationMatcher::occurs_in_content(const boost::json::value& conversation,
                                            std::string_view lowered_query)
{
    // The content text is the messages' texts joined by single spaces. Each
    // message is lower-cased and searched on its own, which stops at the
    // first message that holds the query and never builds the joined text.
    // Lower-casing a message alone gives the same bytes as lower-casing it
    // inside the joined text: the texts are trimmed, and a space is neither
    // cased nor case-ignorable, so the final-sigma context never crosses a
    // join. A hit that crosses joins lies, around the last join it crosses,
    // within `reach` bytes on either side; so only the last `reach` bytes of
    // the joined text so far are kept and searched together with the next
    // message's first `reach` bytes.
    const std::size_t reach = lowered_query.empty() ? 0 : lowered_query.size() - 1;
    const bool ascii_query = is_ascii(lowered_query);
    std::string tail;
    std::string window;
    // One buffer for all messages: its memory is taken once per conversation.
    std::string lowered;
    bool first = true;
    for (const boost::json::value* message : ConversationProcessor::get_messages(conversation)) {
        const std::string_view text = MessageExtractor::extract_text(message);
        if (text.empty())
            continue;
        if (ascii_query) {
            // The buffer then holds only A-Z lowered, which is all that the
            // query can match, also across the joins below.
            if (ascii_query_occurs(lowered, text, lowered_query))
                return true;
        } else {
            lowered.clear();
            TextRules::lower_cased_into(lowered, text);
            if (contains(lowered, lowered_query))
                return true;
        }
        if (first) {
            tail.assign(lowered, lowered.size() - std::min(reach, lowered.size()));
            first = false;
            continue;
        }
        window.assign(tail);
        window += ' ';
        window.append(lowered, 0, std::min(reach, lowered.size()));
        if (contains(window, lowered_query))
            return true;
        if (lowered.size() >= reach) {
            tail.assign(lowered, lowered.size() - reach);
        } else {
            // A short message: the kept bytes reach back over its join.
            tail += ' ';
            tail += lowered;
            tail.erase(0, tail.size() - std::min(reach, tail.size()));
        }
    }
    return lowered_query.empty();
}

std::vector<ConversationHit> ConversationMatcher::find_hits(const ConversationList& conversations,
                                                            const QString& query)
{
    const QByteArray query_utf8 = query.toUtf8();
    const std::string lowered_query =
        TextRules::lower_cased(std::string_view(query_utf8.constData(), query_utf8.size()));

    std::vector<Probe> probes(conversations.size());
    for (std::size_t i = 0; i < conversations.size(); ++i)
        probes[i].record = &conversations[i];

    // Records are immutable and the model's operations keep no state, so the
    // records can be tested side by side; each probe is written by one thread.
    QtConcurrent::blockingMap(probes, [&lowered_query](Probe& probe) {
        const boost::json::value& record = probe.record->value();
        probe.title = ConversationProcessor::generate_title(record);
        probe.title_hit = occurs_in_title(probe.title, lowered_query);
        probe.content_hit = occurs_in_content(record, lowered_query);
    });

    std::vector<ConversationHit> hits;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        Probe& probe = probes[i];
        if (probe.title_hit || probe.content_hit)
            hits.push_back({i, std::move(probe.title), probe.title_hit, probe.content_hit});
    }
    return hits;
}
