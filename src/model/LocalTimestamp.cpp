/*
 * Reads time values into calendar fields and writes those fields as text. Strings go through
 * IsoDateTimeReader and keep the clock time they were written with, while numbers go through
 * epoch_seconds and from_epoch_seconds and come out in the machine's local zone. Both paths end in
 * a check that the year has a place in the four-digit formats. The two numeric steps can also be
 * called on their own, as LocalTimeCache does.
 */
#include "LocalTimestamp.h"

#include "TextRules.h"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <QDate>
#include <string>
#include <string_view>

namespace {

bool in_shown_years(const LocalTimestamp& time)
{
    return time.year >= 1 && time.year <= 9999;
}

// Reads "YYYY-MM-DD", optionally followed by "T" or a space and
// "hh:mm[:ss[.fraction]]", optionally followed by "Z" or an offset
// "+hh[:mm[:ss]]" / "+hhmm". The offset is checked and kept but not applied:
// the date and clock time stay as written.
class IsoDateTimeReader final
{
public:
    // Keeps a view only, so the text must outlive the reader.
    explicit IsoDateTimeReader(std::string_view text) : m_text(text) {}

    // Works strictly left to right through m_position, so a reader is good for one call. A date
    // alone is accepted and leaves the clock fields and the offset as LocalTimestamp initialises
    // them.
    std::optional<LocalTimestamp> read()
    {
        LocalTimestamp fields;
        if (!digits(4, fields.year) || !skip('-') || !digits(2, fields.month) || !skip('-') ||
            !digits(2, fields.day) || !QDate::isValid(fields.year, fields.month, fields.day)) {
            return std::nullopt;
        }
        if (at_end()) {
            return fields;
        }
        if (!skip('T') && !skip(' ')) {
            return std::nullopt;
        }
        if (!digits(2, fields.hour) || !skip(':') || !digits(2, fields.minute)) {
            return std::nullopt;
        }
        if (skip(':')) {
            // A separator must be followed by at least one digit: "10:20:30.5" is read,
            // "10:20:30." is refused.
            if (!digits(2, fields.second) || ((skip('.') || skip(',')) && !fraction())) {
                return std::nullopt;
            }
        }
        // digits checks only the form, so "24:00" or a leap second "23:59:60" gets this far and is
        // refused here.
        if (fields.hour > 23 || fields.minute > 59 || fields.second > 59) {
            return std::nullopt;
        }
        if (skip('Z')) {
            fields.utc_offset = 0;
        } else if (!at_end() && !offset(fields.utc_offset)) {
            return std::nullopt;
        }
        // Anything left over makes the whole text unreadable rather than being ignored.
        if (!at_end()) {
            return std::nullopt;
        }
        return fields;
    }

private:
    bool at_end() const { return m_position == m_text.size(); }

    // Moves on only when the character matches, so callers can try one alternative after another
    // at the same place.
    bool skip(char expected)
    {
        if (!at_end() && m_text[m_position] == expected) {
            ++m_position;
            return true;
        }
        return false;
    }

    bool is_digit_at(size_t position) const
    {
        return position < m_text.size() && m_text[position] >= '0' && m_text[position] <= '9';
    }

    // On failure `out` is untouched but m_position may already have moved, so callers give up
    // instead of trying another form.
    bool digits(int count, int& out)
    {
        int result = 0;
        for (int i = 0; i < count; ++i) {
            if (!is_digit_at(m_position)) {
                return false;
            }
            result = result * 10 + (m_text[m_position++] - '0');
        }
        out = result;
        return true;
    }

    // Passes over the digits without keeping their value; false if there are none.
    bool fraction()
    {
        const size_t start = m_position;
        while (is_digit_at(m_position)) {
            ++m_position;
        }
        return m_position > start;
    }

    bool offset(std::optional<int>& out)
    {
        int sign = 1;
        if (skip('-')) {
            sign = -1;
        } else if (!skip('+')) {
            return false;
        }
        int hours = 0;
        int minutes = 0;
        int seconds = 0;
        if (!digits(2, hours)) {
            return false;
        }
        if (skip(':')) {
            if (!digits(2, minutes) || (skip(':') && !digits(2, seconds))) {
                return false;
            }
        } else if (is_digit_at(m_position) && !digits(2, minutes)) {
            return false;
        }
        if (hours > 23 || minutes > 59 || seconds > 59) {
            return false;
        }
        // The sign covers all parts: "-05:30" gives -(5 * 3600 + 30 * 60) = -19800.
        out = sign * (hours * 3600 + minutes * 60 + seconds);
        return true;
    }

    std::string_view m_text;
    size_t m_position = 0;
};

std::optional<LocalTimestamp> read_text(std::string_view text)
{
    // Every "Z" stands for "+00:00" first; only when that cannot be read is
    // the text read as written.
    if (text.find('Z') != std::string_view::npos) {
        std::string replaced;
        // A "Z" grows by five characters, so a text with a single one fits without a second
        // allocation.
        replaced.reserve(text.size() + 8);
        for (char c : text) {
            if (c == 'Z') {
                replaced += "+00:00";
            } else {
                replaced += c;
            }
        }
        if (auto fields = IsoDateTimeReader(replaced).read()) {
            return fields;
        }
    }
    return IsoDateTimeReader(text).read();
}

std::optional<LocalTimestamp> read_value(RecordView value)
{
    // Text is never taken as a count of seconds, even if it consists of digits only.
    if (const auto text = value.if_string()) {
        return read_text(*text);
    }
    const std::optional<std::int64_t> seconds = LocalTimestamp::epoch_seconds(value);
    return seconds ? LocalTimestamp::from_epoch_seconds(*seconds) : std::nullopt;
}

QString two_digit_offset(int offset)
{
    const QChar sign = offset < 0 ? u'-' : u'+';
    // Split without the sign, since dividing a negative offset would give each part its own minus:
    // -19800 becomes "-05:30".
    const int magnitude = offset < 0 ? -offset : offset;
    QString text =
        QString::asprintf("%c%02d:%02d", sign.toLatin1(), magnitude / 3600, magnitude / 60 % 60);
    // Seconds appear only for offsets that are not whole minutes.
    if (magnitude % 60 != 0) {
        text += QString::asprintf(":%02d", magnitude % 60);
    }
    return text;
}

} // namespace

std::optional<std::int64_t> LocalTimestamp::epoch_seconds(RecordView value)
{
    switch (value.kind()) {
    case boost::json::kind::int64:
        return *value.if_int64();
    case boost::json::kind::uint64: {
        const std::uint64_t seconds = *value.if_uint64();
        // Larger values would not fit the signed result.
        if (seconds > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(seconds);
    }
    case boost::json::kind::double_: {
        // The fraction of a second is never shown: the second it falls in.
        const double seconds = std::floor(*value.if_double());
        // Checked before the cast, because converting a double outside the range of the integer
        // type is undefined. Since floor came first, -0.5 becomes second -1, where a plain cast
        // would give 0.
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(seconds);
    }
    default:
        return std::nullopt;
    }
}

std::optional<LocalTimestamp> LocalTimestamp::from_epoch_seconds(std::int64_t seconds)
{
    // Far outside the years 1 to 9999 in any time zone: refused before the
    // conversion, which could overflow.
    constexpr std::int64_t LOWEST = -62135596800 - 2 * 86400;  // 0001-01-01 UTC, minus margin
    constexpr std::int64_t HIGHEST = 253402300799 + 2 * 86400; // 9999-12-31 UTC, plus margin
    if (seconds < LOWEST || seconds > HIGHEST) {
        return std::nullopt;
    }
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) {
        return std::nullopt;
    }
    LocalTimestamp fields;
    // The C library counts years from 1900 and months from 0.
    fields.year = local.tm_year + 1900;
    fields.month = local.tm_mon + 1;
    fields.day = local.tm_mday;
    fields.hour = local.tm_hour;
    fields.minute = local.tm_min;
    fields.second = local.tm_sec;
    fields.utc_offset = static_cast<int>(local.tm_gmtoff);
    // The margins above let through seconds whose local year must still be checked: 253402300800
    // is already year 10000 in UTC but still 9999 in a zone west of it.
    if (!in_shown_years(fields)) {
        return std::nullopt;
    }
    return fields;
}

std::optional<LocalTimestamp> LocalTimestamp::read(RecordView value)
{
    if (!TextRules::is_filled(value)) {
        return std::nullopt;
    }
    std::optional<LocalTimestamp> time = read_value(value);
    // Needed for text, which does not pass through the check in from_epoch_seconds.
    if (time && !in_shown_years(*time)) {
        return std::nullopt;
    }
    return time;
}

QString LocalTimestamp::formatted() const
{
    return QString::asprintf("%02d/%02d/%04d @ %02d:%02d:%02d", day, month, year, hour, minute,
                             second);
}

QString LocalTimestamp::iso8601() const
{
    QString text =
        QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
    // A time read from text without an offset is written without one, so it does not claim a zone
    // it never had.
    if (utc_offset) {
        text += two_digit_offset(*utc_offset);
    }
    return text;
}

// Qt's numbering, from 1 for Monday to 7 for Sunday.
int LocalTimestamp::weekday() const
{
    return QDate(year, month, day).dayOfWeek();
}
