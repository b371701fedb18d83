#pragma once

#include "ConversationRecord.h"
#include "ExportParsing.h"
#include "RecordDocument.h"

#include <cstddef>
#include <vector>

// Gives back the memory of conversations that a merge dropped. A record
// handle keeps its whole document alive, so a document of which only a few
// records are kept would hold every dropped copy beside them; those few are
// copied into a fresh document of their own and the old one goes with its
// last handle. A document that keeps no record goes anyway.
class SparseDocumentCopier final
{
public:
    SparseDocumentCopier() = delete;

    // A document is copied when it keeps at most this share of its
    // top-level records: that frees at least as much as it keeps, and the
    // copy costs at most that share of one more parse of the document.
    static constexpr std::size_t MOST_KEPT_PER_HUNDRED = 50;

    // Whether a document of `total` records of which `kept` are kept is copied.
    static bool worth_copying(std::size_t kept, std::size_t total);

    // `conversations[i]` lives in `documents[document_of[i]]`. The records of
    // each document worth copying are replaced, in place and in their order,
    // by equal records of a fresh document; the others stay as they are.
    // Throws ExportLoadError or std::bad_alloc.
    static void copy_sparse(ConversationList& conversations,
                            const std::vector<std::size_t>& document_of,
                            const std::vector<RecordDocumentPtr>& documents,
                            ExportParsing parsing = ExportParsing::PARALLEL);
};
