#pragma once

// How an export's JSON text is parsed. PARALLEL parses the elements of a
// top-level array on all cores (ParallelArrayParser) and falls back to the
// whole-text parse for anything else or anything that fails, so it has the
// same outcome as IN_ONE_PIECE, which parses the whole text on the calling
// thread (JsonDocumentParser, RecordDocumentParser).
enum class ExportParsing
{
    PARALLEL,
    IN_ONE_PIECE
};
