#pragma once

// Ahead of <compare>: moc, reading a test that includes this header, fails
// on <compare> when it comes first.
#include <RecordView.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <QString>

// The date and clock time that a time value of the export stands for, as the
// list and the message headers show it: a number of seconds since the Unix
// epoch in the machine's local time (daylight saving time as in force at that
// instant), an ISO 8601 text as written, its offset or "Z" not applied.
// Whoever counts or orders times by what the user sees reads them here, so
// that every reader agrees with the titles to the second.
class LocalTimestamp final
{
public:
    int year = 1;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // Seconds east of UTC: for a number, the local zone's offset at that
    // instant; for a text, the offset written in it ("Z" is 0); none for a
    // text that names no offset.
    std::optional<int> utc_offset;

    // The time a value stands for, or nothing: for a value that is not
    // filled, of another kind, that cannot be read, or that lies outside the
    // years 1 to 9999. An empty view stands for no value.
    static std::optional<LocalTimestamp> read(RecordView value);

    // The steps of read for a number: its whole seconds since the epoch (the
    // second a fraction falls in), or nothing for another kind or a number
    // far out of range; and the local time of such a count of seconds.
    static std::optional<std::int64_t> epoch_seconds(RecordView value);
    static std::optional<LocalTimestamp> from_epoch_seconds(std::int64_t seconds);

    // "%d/%m/%Y @ %H:%M:%S", as the list and the headers write it.
    QString formatted() const;
    // "YYYY-MM-DDTHH:MM:SS", followed by the offset as "+HH:MM" (or
    // "+HH:MM:SS" when it has seconds) when there is one.
    QString iso8601() const;
    // 1 for Monday to 7 for Sunday, of the shown date.
    int weekday() const;

    // Ordered by the shown date and clock time alone, as a reader of the list
    // compares them; the offset plays no part.
    friend std::strong_ordering operator<=>(const LocalTimestamp& a, const LocalTimestamp& b)
    {
        if (const auto order = a.year <=> b.year; order != 0)
            return order;
        if (const auto order = a.month <=> b.month; order != 0)
            return order;
        if (const auto order = a.day <=> b.day; order != 0)
            return order;
        if (const auto order = a.hour <=> b.hour; order != 0)
            return order;
        if (const auto order = a.minute <=> b.minute; order != 0)
            return order;
        return a.second <=> b.second;
    }
    friend bool operator==(const LocalTimestamp& a, const LocalTimestamp& b)
    {
        return (a <=> b) == 0;
    }
};
