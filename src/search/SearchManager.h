#pragma once

#include "SearchMatchType.h"

#include <ConversationRecord.h>
#include <QString>
#include <QtGlobal>

class QLineEdit;
class QListWidget;
class QWebEngineView;

// The sidebar's live search: rebuilds the conversation list on every query,
// either whole or with only the hits, each headed by its match label, and
// keeps the current query for the page highlighting.
class SearchManager final
{
public:
    // The widgets are not owned and must outlive the manager.
    SearchManager(QListWidget* conversation_list, QWebEngineView* chat_text, QLineEdit* search_bar);
    Q_DISABLE_COPY_MOVE(SearchManager)

    // Keeps a reference to `conversations`, which must outlive the manager (or
    // the next call); nothing else happens.
    void set_conversations(const ConversationList& conversations);

    void search(const QString& text);
    void clear();

    QListWidget* const conversation_list;
    QWebEngineView* const chat_text;
    QLineEdit* const search_bar;
    // The trimmed text of the last search, in the case it was typed; empty
    // when no search is active.
    QString current_query;

private:
    // Until the first set_conversations the manager searches this empty list.
    const ConversationList m_no_conversations;

public:
    // The window's list of records, never copied and never changed here.
    const ConversationList* conversations = &m_no_conversations;

private:
    void _restore_full_list();
    void _filter_conversations();
    static SearchMatchType _get_match_type(bool title_hit, bool content_hit);
    void _select_first_item();
};
