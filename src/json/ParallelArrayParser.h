#pragma once

#include "ChunkSource.h"
#include "ExportDocument.h"

#include <cstddef>
#include <functional>

class ExportText;

// Parses an export whose top level is an array on all cores: one thread
// finds where the elements begin and end (ArrayElementScanner) while the
// others parse the elements, each into an arena of its own, with the same
// parser and options as the whole-text parse (the depth limit counted from
// the top, lone surrogate escapes repaired the same way). The elements are
// then joined into the top-level array in file order.
//
// Whenever the text has another shape, or any element fails to parse, or a
// read fails, parse() gives false and the caller parses the whole text in
// one piece (JsonDocumentParser), which then finds and reports the fault with
// its exact text and byte offset. A true result holds exactly the tree that
// the whole-text parse gives.
class ParallelArrayParser final
{
public:
    ParallelArrayParser() = delete;

    struct Options
    {
        // Reading and scanning go in pieces of this size (a multiple of 64).
        std::size_t piece_size = std::size_t{1} << 20;
        // A parse task takes whole elements until it holds this many bytes.
        std::size_t task_size = std::size_t{256} << 10;
        // Parsing threads; 0 takes one per core the process may run on.
        int threads = 0;
    };

    // Fills `count` bytes at `into` with the text's bytes from `offset`; false
    // when they cannot be read in full. Called from several threads at once.
    using ReadRange = std::function<bool(char* into, std::size_t offset, std::size_t count)>;

    // Parses `text` into `document`'s root. With `read_range` the text's
    // bytes are read piece by piece on the parsing threads; without it they
    // are already in place. On false the document holds nothing of use and is
    // to be thrown away. Throws ExportLoadInterrupted when `should_stop` says so.
    static bool parse(ExportText& text, const ReadRange& read_range, ExportDocument& document,
                      const StopRequest& should_stop, const Options& options);
    static bool parse(ExportText& text, const ReadRange& read_range, ExportDocument& document,
                      const StopRequest& should_stop);

    // The number of threads the default options take.
    static int default_thread_count();
};
