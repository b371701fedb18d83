#pragma once

#include <RecordView.h>
#include <stdexcept>
#include <string>
#include <string_view>

// Raised by has_meaningful_content for a record of the wrong kind; the text is
// one line saying what was wrong and where.
class ExportFormatError final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class MessageExtractor final
{
public:
    MessageExtractor() = delete;

    // The first non-blank text found in `value` by the extraction keys, trimmed;
    // empty when there is none. An empty view stands for no value. The result is a
    // view into the record and lives as long as the record does.
    static std::string_view extract_text(RecordView value);

    // Whether any node of the conversation's "mapping" carries a message with
    // text. Throws ExportFormatError for a record that is not an object, a
    // "mapping" that is present but not an object, or a node reached before the
    // first node with text that is not an object.
    static bool has_meaningful_content(RecordView conversation);
};
