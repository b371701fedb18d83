/*
 * Turns numeric time values into local dates and clock times by adding a remembered offset, and
 * leaves everything else to LocalTimestamp. A number passes through epoch_seconds to hour_of,
 * which finds or fills the slot of its hour. If the slot holds an offset, civil computes the
 * fields, otherwise the C library is asked for that one value.
 */
#include "LocalTimeCache.h"

#include "TextRules.h"

namespace {

constexpr std::int64_t SECONDS_PER_HOUR = 3600;
constexpr std::int64_t SECONDS_PER_DAY = 86400;

// Rounds down where C++ division rounds toward zero, so times before 1970 land in the right hour
// or day: -1 second belongs to hour -1, not hour 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The calendar date and clock time of a count of seconds since the epoch on
// the UTC clock (proleptic Gregorian, from days by H. Hinnant's algorithm).
LocalTimestamp civil(std::int64_t seconds)
{
    const std::int64_t days = floor_div(seconds, SECONDS_PER_DAY);
    const std::int64_t of_day = seconds - days * SECONDS_PER_DAY;
    const std::int64_t z = days + 719468;
    const std::int64_t era = floor_div(z, 146097);
    const std::int64_t day_of_era = z - era * 146097;
    const std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Months count from March here, which puts the leap day at the end of the year. Second 0 gives
    // day_of_year 306 and shifted_month 10, so January 1, and the year goes up by one to 1970.
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    LocalTimestamp time;
    time.day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    time.month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    time.year = static_cast<int>(year_of_era + era * 400 + (time.month <= 2 ? 1 : 0));
    time.hour = static_cast<int>(of_day / SECONDS_PER_HOUR);
    time.minute = static_cast<int>(of_day / 60 % 60);
    time.second = static_cast<int>(of_day % 60);
    return time;
}

// Whether the C library's answer for `seconds` is the clock of its own offset.
bool follows_its_offset(std::int64_t seconds, const std::optional<LocalTimestamp>& local)
{
    // Tested left to right: civil runs only for seconds that from_epoch_seconds accepted, so
    // adding the offset cannot overflow.
    return local && local->utc_offset && civil(seconds + *local->utc_offset) == *local;
}

} // namespace

const LocalTimeCache::Hour& LocalTimeCache::hour_of(std::int64_t seconds)
{
    const std::int64_t hour = floor_div(seconds, SECONDS_PER_HOUR);
    // Hours 64 apart share a slot and the later one replaces the earlier, so a returned reference
    // holds its hour only until the next call.
    Hour& slot = m_hours[static_cast<std::size_t>(hour) % HOURS];
    if (slot.hour == hour)
        return slot;
    slot.hour = hour;
    // Clears the offset of the hour that held the slot before; it stays empty if the checks below
    // fail.
    slot.offset.reset();
    const std::int64_t first = hour * SECONDS_PER_HOUR;
    const std::int64_t last = first + SECONDS_PER_HOUR - 1;
    const std::optional<LocalTimestamp> at_first = LocalTimestamp::from_epoch_seconds(first);
    const std::optional<LocalTimestamp> at_last = LocalTimestamp::from_epoch_seconds(last);
    if (follows_its_offset(first, at_first) && follows_its_offset(last, at_last) &&
        at_first->utc_offset == at_last->utc_offset)
        slot.offset = at_first->utc_offset;
    return slot;
}

std::optional<LocalTimestamp> LocalTimeCache::read(RecordView value)
{
    if (!TextRules::is_filled(value) || value.is_string())
        return LocalTimestamp::read(value);
    const std::optional<std::int64_t> seconds = LocalTimestamp::epoch_seconds(value);
    if (!seconds)
        return std::nullopt;
    const Hour& hour = hour_of(*seconds);
    if (!hour.offset)
        return LocalTimestamp::from_epoch_seconds(*seconds);
    LocalTimestamp time = civil(*seconds + *hour.offset);
    time.utc_offset = hour.offset;
    if (time.year < 1 || time.year > 9999)
        return std::nullopt;
    return time;
}
