#pragma once

#include "DocumentArena.h"
#include "ExportParsing.h"

#include <boost/json/value.hpp>
#include <memory>
#include <QtGlobal>

// One parsed export: the top-level value and the memory it lives in. Every
// value of the tree is allocated from the arenas of `memory`, held through
// non-owning storage pointers, so destroying the tree costs nothing and never
// recurses into deep nesting; the arenas free everything at once when the
// last record handle lets go of the document.
struct ExportDocument final
{
    ExportDocument() = default;
    Q_DISABLE_COPY_MOVE(ExportDocument)

    // The storage of the thread that builds the document.
    boost::json::storage_ptr storage() { return boost::json::storage_ptr(&memory.main_arena()); }

    // Declared before `root` so it outlives it.
    DocumentMemory memory;
    // Holds the document's storage, so values parsed into that storage (or
    // into another arena of the same memory) move into it without a copy (a
    // value assigned from another storage is copied).
    boost::json::value root = boost::json::value(storage());
};

using ExportDocumentPtr = std::shared_ptr<ExportDocument>;
