#pragma once

#include <memory>
#include <QMetaType>
#include <RecordDocument.h>
#include <RecordView.h>
#include <vector>

// A handle on one conversation record of a parsed export. It refers into the
// parsed document without copying it and keeps the whole document alive for as
// long as any record of it is held, so records can be handed from the loader's
// thread to the GUI thread and kept by list entries. The document is never
// changed after parsing, so handles are read concurrently without locks.
class ConversationRecord final
{
public:
    ConversationRecord() = default;

    // `record` must be a value of `document`.
    ConversationRecord(std::shared_ptr<const RecordDocument> document, RecordView record)
        : m_document(std::move(document)), m_record(record)
    {}

    bool is_null() const { return !m_record; }
    RecordView value() const { return m_record; }
    const RecordView* operator->() const { return &m_record; }
    const std::shared_ptr<const RecordDocument>& document() const { return m_document; }

    friend bool operator==(const ConversationRecord& a, const ConversationRecord& b)
    {
        return a.m_record == b.m_record;
    }

private:
    std::shared_ptr<const RecordDocument> m_document;
    RecordView m_record;
};

using ConversationList = std::vector<ConversationRecord>;

Q_DECLARE_METATYPE(ConversationRecord)
