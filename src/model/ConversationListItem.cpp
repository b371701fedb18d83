#include "ConversationListItem.h"

#include "AppConfig.h"
#include "ConversationProcessor.h"

#include <QFont>

namespace {

QString title_of(const ConversationRecord& conversation)
{
    // An empty handle's view is no value, which reads like a record without
    // any members.
    return ConversationProcessor::generate_title(conversation.value());
}

} // namespace

ConversationListItem::ConversationListItem(const ConversationRecord& conversation)
    : ConversationListItem(conversation, title_of(conversation))
{}

ConversationListItem::ConversationListItem(const ConversationRecord& conversation,
                                           const QString& title)
    : QListWidgetItem(title), conversation(conversation)
{
    // One font for every entry: the entries share its data instead of each
    // building its own, which made rebuilding a long list slow.
    static const QFont ENTRY_FONT(QString(AppConfig::FONT_FAMILY), 11, QFont::Normal);
    setFont(ENTRY_FONT);
}
