/*
 * Keeps the conversation list in step with the search text. A query is trimmed and stored, the
 * list is emptied, and then it is refilled either with every record or with the hits of
 * ConversationMatcher, each labelled by where the query was found. Both ways end by selecting the
 * first row and announcing a click on it, so whatever listens for clicks reacts as if the user had
 * chosen it.
 */
#include "SearchManager.h"

#include "ConversationMatcher.h"

#include <ConversationListItem.h>
#include <QLineEdit>
#include <QListWidget>
#include <QWebEngineView>
#include <TextRules.h>

using namespace Qt::StringLiterals;

namespace {

// Thousands of entries are removed and added per keystroke; the list repaints
// once afterwards instead of after every change.
class UpdatesPaused final
{
public:
    explicit UpdatesPaused(QWidget* widget)
        : m_widget(widget), m_were_enabled(widget->updatesEnabled())
    {
        m_widget->setUpdatesEnabled(false);
    }
    // Puts back the earlier state instead of plain true, so a widget whose updates were already
    // off stays that way.
    ~UpdatesPaused() { m_widget->setUpdatesEnabled(m_were_enabled); }
    Q_DISABLE_COPY_MOVE(UpdatesPaused)

private:
    QWidget* const m_widget;
    const bool m_were_enabled;
};

} // namespace

SearchManager::SearchManager(QListWidget* conversation_list, QWebEngineView* chat_text,
                             QLineEdit* search_bar)
    : conversation_list(conversation_list), chat_text(chat_text), search_bar(search_bar)
{}

void SearchManager::set_conversations(const ConversationList& conversations)
{
    // Only the address is kept: the list must outlive its use here.
    this->conversations = &conversations;
}

void SearchManager::search(const QString& text)
{
    // Stored first: the page that the rebuild shows highlights the new query.
    current_query = TextRules::trimmed(text);
    conversation_list->clear();
    if (current_query.isEmpty())
        _restore_full_list();
    else
        _filter_conversations();
}

void SearchManager::clear()
{
    current_query.clear();
    // A field that held text announces the change, and the window answers with
    // search(""), which restores the list once already; done again below.
    search_bar->clear();
    // The nested search may have refilled the list already; without this each record would appear
    // twice.
    conversation_list->clear();
    _restore_full_list();
}

void SearchManager::_restore_full_list()
{
    {
        const UpdatesPaused paused(conversation_list);
        for (const ConversationRecord& record : *conversations)
            conversation_list->addItem(new ConversationListItem(record));
    }
    if (conversation_list->count() > 0) {
        conversation_list->setCurrentRow(0);
        _select_first_item();
    }
}

void SearchManager::_filter_conversations()
{
    std::vector<ConversationHit> hits =
        ConversationMatcher::find_hits(*conversations, current_query);
    if (hits.empty()) {
        chat_text->setHtml(u"<h3>No conversations matched your search</h3>"_s);
        return;
    }
    {
        // The block ends the pause before the click below is announced.
        const UpdatesPaused paused(conversation_list);
        for (ConversationHit& hit : hits) {
            // `hit.index` counts in the searched list, so the same list must be indexed here.
            auto* item = new ConversationListItem((*conversations)[hit.index], hit.title);
            item->setText(label(_get_match_type(hit.title_hit, hit.content_hit)) + u' ' +
                          hit.title);
            conversation_list->addItem(item);
        }
    }
    conversation_list->setCurrentRow(0);
    _select_first_item();
}

SearchMatchType SearchManager::_get_match_type(bool title_hit, bool content_hit)
{
    return match_type_of(title_hit, content_hit);
}

void SearchManager::_select_first_item()
{
    if (conversation_list->count() == 0)
        return;
    conversation_list->setCurrentRow(0);
    // Selecting a row in code does not emit itemClicked, so it is emitted by hand.
    Q_EMIT conversation_list->itemClicked(conversation_list->item(0));
}
