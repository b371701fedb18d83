#pragma once

#include <QString>
#include <RecordView.h>
#include <stdexcept>

// Two sort keys (or two elements of array keys) that cannot be compared.
class IncomparableKeys final : public std::runtime_error
{
public:
    IncomparableKeys(QString first_kind, QString second_kind)
        : std::runtime_error("incomparable sort keys"), first_kind(std::move(first_kind)),
          second_kind(std::move(second_kind))
    {}

    const QString first_kind;
    const QString second_kind;
};

// The newest-first order of conversation records: the key and how two keys compare.
class SortKeyOrder final
{
public:
    SortKeyOrder() = delete;

    enum class KeyClass
    {
        NUMBER,
        TEXT,
        ARRAY,
        NONE
    };

    // "create_time" when filled; else "inserted_at", whatever it holds; else the empty text.
    static RecordView sort_key(RecordView conversation);

    // Numbers (booleans counting as 1 and 0) compare with numbers, texts with
    // texts, arrays with arrays; nothing else compares.
    static KeyClass key_class(RecordView key);

    // Negative, zero or positive as `a` is less than, equal to or greater than
    // `b`. Numbers by exact value (integers against fractions, beyond 2^53
    // too), texts by code point, arrays element by element and then by length.
    // Throws IncomparableKeys for a pair of other kinds, also inside arrays.
    static int compare(RecordView a, RecordView b);

    // "a number", "a text", "null", ... for messages.
    static QString kind_name(RecordView value);
};
