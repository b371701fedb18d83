#pragma once

#include "ArrayElementScanner.h"
#include "ChunkSource.h"
#include "ExportDocument.h"

#include <boost/json/parse_options.hpp>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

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

    // What one thread made of a run of consecutive elements (a task's).
    class Slice
    {
    public:
        Slice() = default;
        virtual ~Slice() = default;
        Q_DISABLE_COPY_MOVE(Slice)
    };

    // Parses elements on one thread, one run of them after another; each
    // thread has its own, made and destroyed on that thread.
    class SliceParser
    {
    public:
        SliceParser() = default;
        virtual ~SliceParser() = default;
        Q_DISABLE_COPY_MOVE(SliceParser)

        // The next element of the current run: its `size` bytes at `bytes`,
        // one whole JSON text with surrogate escapes repaired, read before
        // the call returns and never after (their memory goes back to the
        // system). False when they do not parse; the caller then gives up.
        virtual bool add(const char* bytes, std::size_t size) = 0;
        // The run's elements, in file order, and a fresh start for the next run.
        virtual std::unique_ptr<Slice> take_slice() = 0;
    };
    using MakeSliceParser = std::function<std::unique_ptr<SliceParser>()>;

    // The same parse on all cores, each run of elements made into a slice
    // by the parser `make_parser` makes for its thread; the slices in file
    // order, or nothing where parse() gives false.
    static std::optional<std::vector<std::unique_ptr<Slice>>>
    parse_slices(ExportText& text, const ReadRange& read_range, const MakeSliceParser& make_parser,
                 const StopRequest& should_stop, const Options& options);

    // The options of a parse of one element: the whole-text parse's, less the
    // level of the top-level array.
    static boost::json::parse_options element_parse_options();

    // The number of threads the default options take.
    static int default_thread_count();
};
