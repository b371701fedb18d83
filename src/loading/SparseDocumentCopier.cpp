#include "SparseDocumentCopier.h"

#include "ExportLoadError.h"
#include "ExportReader.h"

#include <boost/json/serialize.hpp>
#include <string>

namespace json = boost::json;

namespace {

std::size_t record_count(const ExportDocument& document)
{
    if (const json::array* records = document.root.if_array())
        return records->size();
    return 1;
}

} // namespace

bool SparseDocumentCopier::worth_copying(std::size_t kept, std::size_t total)
{
    return kept > 0 && kept * 100 <= total * MOST_KEPT_PER_HUNDRED;
}

void SparseDocumentCopier::copy_sparse(ConversationList& conversations,
                                       const std::vector<std::size_t>& document_of,
                                       const std::vector<ExportDocumentPtr>& documents,
                                       ExportParsing parsing)
{
    std::vector<std::vector<std::size_t>> kept(documents.size());
    for (std::size_t i = 0; i < conversations.size(); ++i)
        kept[document_of[i]].push_back(i);

    for (std::size_t d = 0; d < documents.size(); ++d) {
        const std::vector<std::size_t>& places = kept[d];
        if (!worth_copying(places.size(), record_count(*documents[d])))
            continue;
        // Written out and parsed again rather than copied value by value:
        // the parse shares repeated keys and texts as the first one did and
        // lays each record out in one piece, which a plain copy would not.
        // Boost.JSON writes numbers so that they read back exactly.
        std::string text = "[";
        for (const std::size_t place : places) {
            text += json::serialize(conversations[place].value());
            text += ',';
        }
        text.back() = ']';
        const ExportDocumentPtr copy = ExportReader::parse_json_bytes(text, parsing);
        const json::array* records = copy->root.if_array();
        if (records == nullptr || records->size() != places.size())
            throw ExportLoadError::described(
                QStringLiteral("the kept conversations did not read back as they were written"));
        const std::shared_ptr<const json::value> handle(copy, &copy->root);
        for (std::size_t k = 0; k < places.size(); ++k)
            conversations[places[k]] = ConversationRecord(handle, &(*records)[k]);
    }
}
