#pragma once

#include "PageItem.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <QtGlobal>
#include <RecordView.h>
#include <string>
#include <string_view>

// Replays, in the order of the message list, what ChatGPT's canvas did to
// its documents: a canmore.create_textdoc call ({"name", "type", "content"})
// makes a document, each canmore.update_textdoc call ({"updates": [{"pattern",
// "multiple", "replacement"}]}) edits one, and each call gives the card of the
// document as it then stands. The tool's reply says which document
// (metadata.canvas.textdoc_id), which version the edit made and from which
// ("version", "from_version"), and whether it failed ("is_failure"); an edit
// starts from the version it names when that was seen, else from the
// document's latest one, so the alternatives of a branch edit their own.
//
// A pattern is outside input, so matching stays linear in the text whatever
// it is (RE2, with "." matching line ends too, as a rewrite of the whole
// document with ".*" needs); the replacement is literal text. One edit may
// search MAX_SEARCH_BYTES of text at most, a page MAX_PAGE_SEARCH_BYTES, and a
// document may not grow past MAX_DOCUMENT_BYTES (or its size before the edit,
// if that was more); what would go beyond is left out with a note on the card.
// The cards of one page show MAX_PAGE_CARD_BYTES of documents at most.
class CanvasReplay final
{
public:
    static constexpr std::size_t MAX_DOCUMENT_BYTES = 1024 * 1024;
    static constexpr std::size_t MAX_PATTERN_BYTES = 4096;
    static constexpr std::int64_t MAX_PATTERN_PROGRAM_BYTES = 4 * 1024 * 1024;
    static constexpr std::uint64_t MAX_SEARCH_BYTES = 16 * 1024 * 1024;
    static constexpr std::uint64_t MAX_PAGE_SEARCH_BYTES = 128 * 1024 * 1024;
    static constexpr std::size_t MAX_PAGE_CARD_BYTES = 8 * 1024 * 1024;

    // One update of an update_textdoc call.
    struct Edit
    {
        std::string_view pattern;
        bool multiple = false;
        std::string_view replacement;
    };

    enum class Outcome
    {
        APPLIED,
        BAD_PATTERN,
        NO_MATCH,
        TOO_LONG,
        TOO_COSTLY,
    };

    CanvasReplay() = default;
    Q_DISABLE_COPY_MOVE(CanvasReplay)

    // The card of a create_textdoc call whose text is `call_text`, or nothing
    // when the call made no document (it failed, or holds no content).
    // `reply` is the tool's reply message, or an empty view when there is none.
    std::optional<CanvasCard> create(std::string_view call_text, RecordView reply);
    // The card of an update_textdoc call; always one, with notes for what
    // could not be replayed.
    CanvasCard update(std::string_view call_text, RecordView reply);

    // Applies one edit to `document`, which is left as it was unless the
    // edit applies. `search_budget` is how many bytes of text the search may
    // still go through; it is reduced by what this edit took.
    static Outcome apply(std::string& document, const Edit& edit, std::uint64_t& search_budget);

private:
    struct Document
    {
        std::string title;
        std::string type;
        std::shared_ptr<const std::string> latest;
        std::map<std::int64_t, std::shared_ptr<const std::string>> versions;
    };

    CanvasCard _card_of(const Document& document, std::shared_ptr<const std::string> content,
                        std::optional<std::int64_t> version, std::vector<std::string> notes);

    std::map<std::string, Document, std::less<>> m_documents;
    // The document that a call without a reply naming one edits.
    std::string m_last_id;
    std::uint64_t m_page_search_budget = MAX_PAGE_SEARCH_BYTES;
    std::size_t m_card_bytes = 0;
    std::size_t m_unnamed = 0;
};
