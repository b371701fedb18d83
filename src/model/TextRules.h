#pragma once

#include <QString>
#include <RecordView.h>
#include <string>
#include <string_view>

// The text rules every part of the viewer shares, in one place.
class TextRules final
{
public:
    TextRules() = delete;

    // Present and not null, false, the number zero, an empty text, an empty
    // array or an empty object. An empty view stands for an absent member.
    static bool is_filled(RecordView value);

    // The member `key` of `value` when `value` is an object that has it, else no value.
    static RecordView member(RecordView value, std::string_view key);

    // Leading and trailing white space removed: Unicode's White_Space property
    // plus the information separators U+001C to U+001F. Inner white space stays.
    static std::string_view trimmed(std::string_view utf8);
    static QString trimmed(const QString& text);

    // Unicode's full default lower-case mapping (root locale, final sigma
    // included). Not case folding: "ß" stays "ß".
    static std::string lower_cased(std::string_view utf8);
    // The same bytes appended to `out`, whose memory a caller can reuse
    // from one text to the next.
    static void lower_cased_into(std::string& out, std::string_view utf8);

    // Length in Unicode code points.
    static qsizetype code_point_length(std::string_view utf8);

    // The runs of characters between white space (the white space of
    // trimming): what a reader counts as words in most scripts, though a
    // text without spaces, such as Chinese or Japanese, is one run.
    static std::size_t word_count(std::string_view utf8);

    // Every character kept, a leading U+FEFF included (QString::fromUtf8
    // alone would drop it as a byte-order mark).
    static QString to_qstring(std::string_view utf8);
};
