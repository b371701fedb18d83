#include "ConversationMatcher.h"

#include <ConversationProcessor.h>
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
    return text.find(part) != std::string_view::npos;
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
    return contains(TextRules::lower_cased(ConversationProcessor::get_content_text(conversation)),
                    lowered_query);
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
