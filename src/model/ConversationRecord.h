#pragma once

#include <boost/json/value.hpp>
#include <memory>
#include <QMetaType>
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

    // `record` must point into `document`.
    ConversationRecord(std::shared_ptr<const boost::json::value> document,
                       const boost::json::value* record)
        : m_record(std::move(document), record)
    {}

    bool is_null() const { return m_record == nullptr; }
    const boost::json::value& value() const { return *m_record; }
    const boost::json::value* operator->() const { return m_record.get(); }

    friend bool operator==(const ConversationRecord& a, const ConversationRecord& b)
    {
        return a.m_record == b.m_record;
    }

private:
    std::shared_ptr<const boost::json::value> m_record;
};

using ConversationList = std::vector<ConversationRecord>;

Q_DECLARE_METATYPE(ConversationRecord)
