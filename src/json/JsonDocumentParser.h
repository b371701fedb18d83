#pragma once

#include "ChunkSource.h"

#include <boost/json/parse_options.hpp>
#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>
#include <QString>

// Parses one JSON text, read piece by piece from a ChunkSource, into values
// allocated from a given storage. Strict: UTF-8 checked, no byte-order mark, no
// comments or trailing commas, exactly one value. A member named twice in one
// object keeps the place of its first occurrence and the value of its last (the
// parser's own rule). Lone surrogate escapes read as U+FFFD.
class JsonDocumentParser final
{
public:
    // Deep enough for any real export; deeper texts fail with a message. The
    // parser recurses once per level, so the thread needs about 100 bytes of
    // stack per level (see ConversationLoader's stack size).
    static constexpr std::size_t MAX_DEPTH = 10000;
    static constexpr std::size_t CHUNK_SIZE = std::size_t{1} << 20;

    // The strict options of every parse of an export text.
    static boost::json::parse_options parse_options();

    // `source_name` names the file or member in error messages.
    JsonDocumentParser(boost::json::storage_ptr storage, QString source_name);

    // Throws ExportLoadError (with its message naming the byte offset) or
    // ExportLoadInterrupted when `should_stop` says so between pieces.
    boost::json::value parse(ChunkSource& source, const StopRequest& should_stop = {});

private:
    boost::json::storage_ptr m_storage;
    QString m_source_name;
};
