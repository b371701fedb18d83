/*
 * Filters and orders a parsed export while working on views into its document. A top-level object
 * is answered at once; an array goes through fixed steps: each record is checked and filtered, the
 * kept keys are checked to be of one class, and only then does the sort run. A record's place in
 * the array travels with it through the sort, because error messages and the result both need it
 * afterwards.
 */
#include "ConversationSelector.h"

#include "ExportLoadError.h"
#include "MessageExtractor.h"
#include "SortKeyOrder.h"

#include <algorithm>
#include <vector>

namespace {

struct KeptRecord
{
    RecordView record;
    RecordView key;
    std::size_t number; // position in the top-level array, from 1
};

// Lowers the first letter only when a lowercase one follows: "Bad part" becomes "bad part", while
// "ID missing" keeps its capitals. The size test keeps at(1) in range.
QString format_error_text(const ExportFormatError& error)
{
    QString text = QString::fromUtf8(error.what());
    // The model's sentences begin with a capital; here they follow a colon.
    if (text.size() > 1 && text.at(0).isUpper() && text.at(1).isLower())
        text[0] = text.at(0).toLower();
    return text;
}

// Puts `which` in front of a format error, since the extractor is given only the record and not
// its place. Other exceptions pass through unchanged.
bool meaningful(RecordView record, const QString& which)
{
    try {
        return MessageExtractor::has_meaningful_content(record);
    } catch (const ExportFormatError& error) {
        throw ExportLoadError::described(which + QStringLiteral(": ") + format_error_text(error));
    }
}

QString conversation_number(std::size_t number)
{
    return QStringLiteral("conversation number %1").arg(number);
}

// Names the record with the lower number first, whichever way round the two arrive. `detail` is
// used as given, so a caller that mentions both kinds must put them in that same order.
ExportLoadError incomparable(const KeptRecord& a, const KeptRecord& b, const QString& detail)
{
    const KeptRecord& first = a.number < b.number ? a : b;
    const KeptRecord& second = a.number < b.number ? b : a;
    return ExportLoadError::described(
        QStringLiteral("the sort keys of %1 (%2) and %3 (%4) cannot be compared%5")
            .arg(conversation_number(first.number), SortKeyOrder::kind_name(first.key),
                 conversation_number(second.number), SortKeyOrder::kind_name(second.key), detail));
}

// All keys must be of one comparable class before the sort starts; pairs of
// array elements are checked as the sort meets them.
void check_key_classes(const std::vector<KeptRecord>& kept)
{
    // A lone record is never compared, so its key may be of any kind.
    if (kept.size() < 2)
        return;
    const SortKeyOrder::KeyClass first_class = SortKeyOrder::key_class(kept.front().key);
    // Tested separately because two keys of class NONE would count as equal in the loop below and
    // reach the sort.
    if (first_class == SortKeyOrder::KeyClass::NONE)
        throw incomparable(kept[0], kept[1], {});
    for (std::size_t i = 1; i < kept.size(); ++i)
        if (SortKeyOrder::key_class(kept[i].key) != first_class)
            throw incomparable(kept[0], kept[i], {});
}

} // namespace

SelectedConversations ConversationSelector::select(const RecordDocumentPtr& document,
                                                   const StopRequest& should_stop,
                                                   TextlessRecords textless)
{
    const bool report_textless = textless == TextlessRecords::REPORT;
    const RecordView root = document->root();
    SelectedConversations selected;

    // No sort key is read here, so a single object cannot fail over its key.
    if (root.is_object()) {
        selected.single_object = true;
        if (meaningful(root, QStringLiteral("the conversation"))) {
            selected.conversations.emplace_back(document, root);
            selected.numbers.push_back(1);
        } else if (report_textless) {
            selected.textless.push_back({root, 1});
        }
        return selected;
    }
    if (!root.is_array())
        throw ExportLoadError::described(
            QStringLiteral(
                "the top-level value is %1, not an array of conversations or a conversation")
                .arg(SortKeyOrder::kind_name(root)));

    const std::size_t count = root.size();
    std::vector<KeptRecord> kept;
    for (std::size_t i = 0; i < count; ++i) {
        // Asks at records 0, 64, 128 and so on.
        if (should_stop && (i & 63) == 0 && should_stop())
            throw ExportLoadInterrupted();
        const RecordView record = root.at(i);
        if (!record.is_object())
            throw ExportLoadError::described(
                QStringLiteral("%1 is %2, not an object")
                    .arg(conversation_number(i + 1), SortKeyOrder::kind_name(record)));
        // Only kept records have their key read, so the key of a textless one cannot make the load
        // fail.
        if (meaningful(record, conversation_number(i + 1)))
            kept.push_back({record, SortKeyOrder::sort_key(record), i + 1});
        else if (report_textless)
            selected.textless.push_back({record, i + 1});
    }
    if (should_stop && should_stop())
        throw ExportLoadInterrupted();

    check_key_classes(kept);
    // Keys 5, 9, 5 at places 1, 2, 3 come out as places 2, 1, 3.
    std::stable_sort(kept.begin(), kept.end(), [](const KeptRecord& a, const KeptRecord& b) {
        try {
            return SortKeyOrder::compare(a.key, b.key) > 0; // newest first
        } catch (const IncomparableKeys& error) {
            // The sort may pass a later record as `a`. With a at 7 and b at 3 the message names 3
            // first, so the kinds are swapped to match.
            const bool in_order = a.number < b.number;
            throw incomparable(a, b,
                               QStringLiteral(": their arrays hold %1 and %2 at the same place")
                                   .arg(in_order ? error.first_kind : error.second_kind,
                                        in_order ? error.second_kind : error.first_kind));
        }
    });

    selected.conversations.reserve(kept.size());
    selected.numbers.reserve(kept.size());
    // Both lists grow together, so one index serves both.
    for (const KeptRecord& record : kept) {
        selected.conversations.emplace_back(document, record.record);
        selected.numbers.push_back(record.number);
    }
    return selected;
}
