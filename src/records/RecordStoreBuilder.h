#pragma once

#include <boost/json/error.hpp>
#include <boost/json/parse_options.hpp>
#include <cstddef>
#include <memory>
#include <QtGlobal>

class RecordBlocks;
class RecordKeys;
class RecordStore;

// Parses JSON texts into RecordStores with Boost.JSON's parser, so that a
// text is accepted or refused, and every number read, exactly as for
// boost::json::parse; only what is built differs. Texts are unescaped into
// the store's bytes, and a short text that comes again within one store is
// kept once; keys are numbered in the load's RecordKeys (the longer ones kept
// in the store). A member named twice in one object keeps the place of its
// first occurrence and the value of its last, as boost::json::object does.
//
// One builder serves one thread: it parses any number of texts, in one piece
// (parse()) or in pieces (write() and finish(), as boost::json::stream_parser
// does), and take_store() makes the values parsed since the last call into
// one store. Throws std::length_error when a store would pass 4 GB.
class RecordStoreBuilder final
{
public:
    // Stores of copies take their memory from `blocks` when given (which
    // outlive them), else from the heap.
    RecordStoreBuilder(RecordKeys& keys, const boost::json::parse_options& options,
                       RecordBlocks* blocks = nullptr);
    ~RecordStoreBuilder();
    Q_DISABLE_COPY_MOVE(RecordStoreBuilder)

    // The `size` bytes at `bytes` as one more value of the store to come;
    // false, and nothing kept of them, when they are not exactly one
    // well-formed JSON value or go deeper than the options allow.
    bool parse(const char* bytes, std::size_t size);

    // A value given in pieces, as boost::json::stream_parser's write() and
    // finish(); after an error, nothing more.
    std::size_t write(const char* data, std::size_t size, boost::json::error_code& error);
    void finish(boost::json::error_code& error);

    std::unique_ptr<RecordStore> take_store();

    // Room for the store of a text of `size` bytes, so that its arrays never
    // grow by copying. Memory that is never written is never taken, so this
    // asks for more than a text needs.
    void reserve_for_text(std::size_t size);

private:
    class Parser;
    std::unique_ptr<Parser> m_parser;
    RecordBlocks* m_blocks;
};
