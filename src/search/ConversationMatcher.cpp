#include "ConversationMatcher.h"

#include "AsciiQueryFinder.h"
#include "LowerCaseMapping.h"
#include "RecordPrefetcher.h"
#include "UnicodeQueryFinder.h"

#include <algorithm>
#include <ConversationProcessor.h>
#include <cstring>
#include <MessageExtractor.h>
#include <optional>
#include <QtConcurrent/QtConcurrentMap>
#include <QThreadPool>
#include <span>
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

// Runs of records per thread, and the longest run.
constexpr std::size_t RUNS_PER_THREAD = 8;
constexpr std::size_t LONGEST_RUN = 32;

bool contains(std::string_view text, std::string_view part)
{
    // memmem keeps its pace whatever the query starts with; find() stops at
    // each occurrence of the first byte, and most queries start with a
    // common letter.
    return part.empty() || memmem(text.data(), text.size(), part.data(), part.size()) != nullptr;
}

} // namespace

bool ConversationMatcher::occurs_in_title(const QString& title, std::string_view lowered_query)
{
    const QByteArray utf8 = title.toUtf8();
    return contains(TextRules::lower_cased(std::string_view(utf8.constData(), utf8.size())),
                    lowered_query);
}

namespace {

// The lowered query and the way to find it in a message, made once per search.
class ContentQuery final
{
public:
    enum class Way
    {
        // Found in place, A to Z lower-cased; a message that holds one of
        // the two characters whose lower case holds ASCII letters is
        // lower-cased in full.
        ASCII,
        // Found in place, each character lower-cased where it is compared.
        UNICODE,
        // Every message lower-cased in full: a query whose first byte from
        // 0x80 on begins no character, which no typed text lower-cases to.
        FULL,
    };

    explicit ContentQuery(std::string_view lowered_query)
        : m_query(lowered_query), m_way(AsciiQueryFinder::is_ascii(lowered_query)     ? Way::ASCII
                                        : UnicodeQueryFinder::can_find(lowered_query) ? Way::UNICODE
                                                                                      : Way::FULL),
          m_holds_space(lowered_query.find(' ') != std::string_view::npos), m_ascii(lowered_query)
    {
        if (m_way == Way::UNICODE)
            m_unicode.emplace(lowered_query);
    }
    Q_DISABLE_COPY_MOVE(ContentQuery)

    std::string_view query() const { return m_query; }
    Way way() const { return m_way; }
    bool holds_space() const { return m_holds_space; }
    const AsciiQueryFinder& ascii() const { return m_ascii; }
    const UnicodeQueryFinder& unicode() const { return *m_unicode; }

private:
    std::string_view m_query;
    Way m_way;
    bool m_holds_space;
    AsciiQueryFinder m_ascii;
    std::optional<UnicodeQueryFinder> m_unicode;
};

// The content test; between messages it asks `prefetcher` for a share of the
// next record.
bool content_holds(RecordView conversation, const ContentQuery& query, RecordPrefetcher& prefetcher)
{
    // The content text is the messages' texts joined by single spaces. Each
    // message is searched on its own, which stops at the first message that
    // holds the query and never builds the joined text. The lower case of a
    // message alone is the same as inside the joined text: the texts are
    // trimmed, and a space is neither cased nor case-ignorable, so the
    // final-sigma context never crosses a join. A hit that crosses joins
    // lies, around the last join it crosses, within `reach` bytes on either
    // side; so only the last `reach` bytes of the lower-cased joined text so
    // far are kept and searched together with the next message's first
    // `reach` bytes.
    const std::string_view lowered_query = query.query();
    if (lowered_query.empty())
        return true;
    const std::size_t reach = lowered_query.size() - 1;
    std::string tail;
    std::string window;
    // One buffer of each kind for all messages: their memory is taken once
    // per conversation.
    std::string lowered;
    std::string head_bytes;
    std::string tail_bytes;
    bool first = true;
    const MessageList messages = ConversationProcessor::get_messages(conversation);
    for (std::size_t m = 0; m < messages.size(); ++m) {
        prefetcher.fetch_share(messages.size() - m);
        const std::string_view text = MessageExtractor::extract_text(messages[m]);
        if (text.empty())
            continue;
        // Whether `lowered` holds the message's lower case.
        bool lowered_whole = false;
        switch (query.way()) {
        case ContentQuery::Way::ASCII: {
            const AsciiQueryFinder::Outcome outcome = query.ascii().find_in(text);
            if (outcome == AsciiQueryFinder::Outcome::FOUND)
                return true;
            lowered_whole = outcome == AsciiQueryFinder::Outcome::NEEDS_FULL_LOWER_CASE;
            break;
        }
        case ContentQuery::Way::UNICODE:
            if (query.unicode().find_in(text))
                return true;
            break;
        case ContentQuery::Way::FULL:
            lowered_whole = true;
            break;
        }
        if (lowered_whole) {
            lowered.clear();
            TextRules::lower_cased_into(lowered, text);
            if (contains(lowered, lowered_query))
                return true;
        }
        // A hit that no message holds alone holds the space of a join.
        if (!query.holds_space())
            continue;
        // The message's lower case where it meets its neighbours: its first
        // and its last `reach` bytes, each all of it when it is shorter.
        std::string_view head;
        std::string_view end;
        bool shorter = false;
        if (!lowered_whole && query.way() == ContentQuery::Way::UNICODE) {
            head_bytes.clear();
            if (LowerCaseMapping::append_lowered(head_bytes, text, 0, reach) == text.size()) {
                // All of the message is lower-cased already.
                lowered.swap(head_bytes);
                lowered_whole = true;
            } else {
                head = std::string_view(head_bytes).substr(0, reach);
                tail_bytes.clear();
                LowerCaseMapping::append_lowered_end(tail_bytes, text, reach);
                end = tail_bytes;
            }
        } else if (!lowered_whole) {
            // An ASCII query: A-Z lowered is all that it can match of a
            // message without the two exceptions.
            const std::size_t edge = std::min(reach, text.size());
            head_bytes.clear();
            AsciiQueryFinder::append_ascii_lowered(head_bytes, text.substr(0, edge));
            tail_bytes.clear();
            AsciiQueryFinder::append_ascii_lowered(tail_bytes, text.substr(text.size() - edge));
            head = head_bytes;
            end = tail_bytes;
            shorter = text.size() < reach;
        }
        if (lowered_whole) {
            const std::size_t edge = std::min(reach, lowered.size());
            head = std::string_view(lowered).substr(0, edge);
            end = std::string_view(lowered).substr(lowered.size() - edge);
            shorter = lowered.size() < reach;
        }
        if (first) {
            tail.assign(end);
            first = false;
            continue;
        }
        window.assign(tail);
        window += ' ';
        window += head;
        if (contains(window, lowered_query))
            return true;
        if (!shorter) {
            tail.assign(end);
        } else {
            // A short message: the kept bytes reach back over its join.
            tail += ' ';
            tail += head;
            tail.erase(0, tail.size() - std::min(reach, tail.size()));
        }
    }
    return false;
}

} // namespace

bool ConversationMatcher::occurs_in_content(RecordView conversation, std::string_view lowered_query)
{
    RecordPrefetcher nothing_next;
    const ContentQuery query(lowered_query);
    return content_holds(conversation, query, nothing_next);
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
    // A thread takes a run of neighbouring records and fetches each next one
    // while it tests the one before (the first of a run has to wait for its
    // memory); runs are short enough that the threads still finish together.
    const std::size_t threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    const std::size_t run_length =
        std::clamp<std::size_t>(probes.size() / (threads * RUNS_PER_THREAD), 1, LONGEST_RUN);
    std::vector<std::span<Probe>> runs;
    for (std::size_t at = 0; at < probes.size(); at += run_length)
        runs.emplace_back(probes.data() + at, std::min(run_length, probes.size() - at));
    const ContentQuery content_query(lowered_query);
    QtConcurrent::blockingMap(runs, [&lowered_query, &content_query](std::span<Probe> run) {
        RecordPrefetcher prefetcher;
        prefetcher.start(run.front().record->value());
        prefetcher.fetch_rest();
        for (std::size_t i = 0; i < run.size(); ++i) {
            Probe& probe = run[i];
            const RecordView record = probe.record->value();
            if (i + 1 < run.size())
                prefetcher.start(run[i + 1].record->value());
            probe.title = ConversationProcessor::generate_title(record);
            probe.title_hit = occurs_in_title(probe.title, lowered_query);
            probe.content_hit = content_holds(record, content_query, prefetcher);
            prefetcher.fetch_rest();
        }
    });

    std::vector<ConversationHit> hits;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        Probe& probe = probes[i];
        if (probe.title_hit || probe.content_hit)
            hits.push_back({i, std::move(probe.title), probe.title_hit, probe.content_hit});
    }
    return hits;
}
