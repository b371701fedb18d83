#include "ConversationMatcher.h"

#include "AsciiQueryFinder.h"
#include "RecordPrefetcher.h"

#include <algorithm>
#include <ConversationProcessor.h>
#include <cstring>
#include <MessageExtractor.h>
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

// The content test; between messages it asks `prefetcher` for a share of the
// next record.
bool content_holds(const boost::json::value& conversation, std::string_view lowered_query,
                   RecordPrefetcher& prefetcher)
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
    if (lowered_query.empty())
        return true;
    const std::size_t reach = lowered_query.size() - 1;
    // For a query of ASCII characters a message is searched in place and
    // lower-cased only where it holds one of the two exceptions; the bytes
    // kept across joins then have only A-Z lowered, which is all that the
    // query can match.
    const bool ascii_query = AsciiQueryFinder::is_ascii(lowered_query);
    const AsciiQueryFinder finder(lowered_query);
    std::string tail;
    std::string window;
    // One buffer for all messages: its memory is taken once per conversation.
    std::string lowered;
    bool first = true;
    const MessageList messages = ConversationProcessor::get_messages(conversation);
    for (std::size_t m = 0; m < messages.size(); ++m) {
        prefetcher.fetch_share(messages.size() - m);
        const std::string_view text = MessageExtractor::extract_text(messages[m]);
        if (text.empty())
            continue;
        // Whether `lowered` holds the message's lower case.
        bool written = false;
        if (ascii_query) {
            switch (finder.find_in(text)) {
            case AsciiQueryFinder::Outcome::FOUND:
                return true;
            case AsciiQueryFinder::Outcome::NOT_FOUND:
                break;
            case AsciiQueryFinder::Outcome::NEEDS_FULL_LOWER_CASE:
                lowered.clear();
                TextRules::lower_cased_into(lowered, text);
                if (contains(lowered, lowered_query))
                    return true;
                written = true;
                break;
            }
        } else {
            lowered.clear();
            TextRules::lower_cased_into(lowered, text);
            if (contains(lowered, lowered_query))
                return true;
            written = true;
        }
        // Appends the lower case of `count` bytes of the message from `at`.
        const std::size_t size = written ? lowered.size() : text.size();
        const auto append_lowered = [&](std::string& out, std::size_t at, std::size_t count) {
            if (written)
                out.append(lowered, at, count);
            else
                AsciiQueryFinder::append_ascii_lowered(out, text.substr(at, count));
        };
        const std::size_t edge = std::min(reach, size);
        if (first) {
            tail.clear();
            append_lowered(tail, size - edge, edge);
            first = false;
            continue;
        }
        window.assign(tail);
        window += ' ';
        append_lowered(window, 0, edge);
        if (contains(window, lowered_query))
            return true;
        if (size >= reach) {
            tail.clear();
            append_lowered(tail, size - reach, reach);
        } else {
            // A short message: the kept bytes reach back over its join.
            tail += ' ';
            append_lowered(tail, 0, size);
            tail.erase(0, tail.size() - std::min(reach, tail.size()));
        }
    }
    return false;
}

} // namespace

bool ConversationMatcher::occurs_in_content(const boost::json::value& conversation,
                                            std::string_view lowered_query)
{
    RecordPrefetcher nothing_next;
    return content_holds(conversation, lowered_query, nothing_next);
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
    QtConcurrent::blockingMap(runs, [&lowered_query](std::span<Probe> run) {
        RecordPrefetcher prefetcher;
        prefetcher.start(run.front().record->value());
        prefetcher.fetch_rest();
        for (std::size_t i = 0; i < run.size(); ++i) {
            Probe& probe = run[i];
            const boost::json::value& record = probe.record->value();
            if (i + 1 < run.size())
                prefetcher.start(run[i + 1].record->value());
            probe.title = ConversationProcessor::generate_title(record);
            probe.title_hit = occurs_in_title(probe.title, lowered_query);
            probe.content_hit = content_holds(record, lowered_query, prefetcher);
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
