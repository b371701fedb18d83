#pragma once

#include <boost/json/monotonic_resource.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <QtGlobal>

// One parsed export: the top-level value and the memory it lives in. Every
// value of the tree is allocated from `resource`, which is held through a
// non-owning storage pointer, so destroying the tree costs nothing and never
// recurses into deep nesting; the resource frees everything at once when the
// last record handle lets go of the document.
struct ExportDocument final
{
    ExportDocument() = default;
    Q_DISABLE_COPY_MOVE(ExportDocument)

    boost::json::storage_ptr storage() { return boost::json::storage_ptr(&resource); }

    // Declared before `root` so it outlives it.
    boost::json::monotonic_resource resource;
    // Holds the document's storage, so values parsed into that storage move
    // into it without a copy (a value assigned from another storage is copied).
    boost::json::value root = boost::json::value(boost::json::storage_ptr(&resource));
};

using ExportDocumentPtr = std::shared_ptr<ExportDocument>;
