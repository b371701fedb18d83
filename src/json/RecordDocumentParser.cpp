/*
 * Turns JSON text into record stores by two routes. The serial one feeds a ChunkSource through
 * StrictJsonFeed into a single RecordStoreBuilder; the parallel one gives each parsing thread a
 * builder of its own and joins the resulting stores in file order. On both, keys are numbered in
 * the document's RecordKeys, so stores parsed apart agree on them. parse_bytes() tries the
 * parallel route when asked to and falls back to the serial one, which reports any fault.
 */
#include "RecordDocumentParser.h"

#include <cstring>
#include <ExportLoadError.h>
#include <ExportText.h>
#include <JsonDocumentParser.h>
#include <new>
#include <RecordStoreBuilder.h>
#include <stdexcept>
#include <StrictJsonFeed.h>

namespace json = boost::json;

namespace {

// Lets StrictJsonFeed drive a builder it holds only by reference, so the builder must outlive the
// feed and still has the store to give up afterwards.
class BuilderFeed final : public StrictJsonFeed::Parser
{
public:
    explicit BuilderFeed(RecordStoreBuilder& builder) : m_builder(builder) {}

    std::size_t write(const char* data, std::size_t size, json::error_code& error) override
    {
        return m_builder.write(data, size, error);
    }
    void finish(json::error_code& error) override { m_builder.finish(error); }

private:
    RecordStoreBuilder& m_builder;
};

class StoreSlice final : public ParallelArrayParser::Slice
{
public:
    explicit StoreSlice(std::unique_ptr<RecordStore> parsed) : store(std::move(parsed)) {}
    std::unique_ptr<RecordStore> store;
};

// Made once per parsing thread: the builder belongs to that thread, while `keys` and `blocks` are
// shared by all of them and are used concurrently.
class StoreSliceParser final : public ParallelArrayParser::SliceParser
{
public:
    StoreSliceParser(RecordKeys& keys, RecordBlocks& blocks)
        : m_builder(keys, ParallelArrayParser::element_parse_options(), &blocks)
    {}

    bool add(const char* bytes, std::size_t size) override { return m_builder.parse(bytes, size); }
    std::unique_ptr<ParallelArrayParser::Slice> take_slice() override
    {
        // The same parser goes on to the next task, so taking the store must leave the builder
        // ready for further elements.
        return std::make_unique<StoreSlice>(m_builder.take_store());
    }

private:
    RecordStoreBuilder m_builder;
};

} // namespace

RecordDocumentPtr RecordDocumentParser::parse(ChunkSource& source, const QString& source_name,
                                              const StopRequest& should_stop, std::size_t text_size)
{
    auto document = std::make_shared<RecordDocument>();
    document->set_whole(parse_store(source, source_name, document->keys(), should_stop, text_size,
                                    &document->blocks()));
    return document;
}

std::unique_ptr<RecordStore>
RecordDocumentParser::parse_store(ChunkSource& source, const QString& source_name, RecordKeys& keys,
                                  const StopRequest& should_stop, std::size_t text_size,
                                  RecordBlocks* blocks)
{
    // The full depth limit applies here, since this builder sees the top-level array itself.
    RecordStoreBuilder builder(keys, JsonDocumentParser::parse_options(), blocks);
    builder.reserve_for_text(text_size);
    BuilderFeed feed(builder);
    try {
        StrictJsonFeed::feed(source, feed, source_name, should_stop);
    } catch (const std::length_error&) {
        // A container outgrowing its maximum size becomes a load error that names the source;
        // running out of memory passes through unchanged.
        throw ExportLoadError::described(
            QStringLiteral("%1 holds more text in one value than can be kept").arg(source_name));
    }
    return builder.take_store();
}

bool RecordDocumentParser::parse_in_parallel(ExportText& text,
                                             const ParallelArrayParser::ReadRange& read_range,
                                             RecordDocument& document,
                                             const StopRequest& should_stop,
                                             const ParallelArrayParser::Options& options)
{
    RecordKeys& keys = document.keys();
    RecordBlocks& blocks = document.blocks();
    const ParallelArrayParser::MakeSliceParser make_parser = [&keys, &blocks] {
        return std::make_unique<StoreSliceParser>(keys, blocks);
    };
    std::optional<std::vector<std::unique_ptr<ParallelArrayParser::Slice>>> slices =
        ParallelArrayParser::parse_slices(text, read_range, make_parser, should_stop, options);
    // Keys of elements parsed before the failure may already be in the document, hence it cannot
    // be reused.
    if (!slices)
        return false;
    std::vector<std::unique_ptr<RecordStore>> stores;
    stores.reserve(slices->size());
    // The cast holds because `make_parser` makes only StoreSliceParser, whose slices are all
    // StoreSlice.
    for (std::unique_ptr<ParallelArrayParser::Slice>& slice : *slices)
        stores.push_back(std::move(static_cast<StoreSlice&>(*slice).store));
    document.set_slices(std::move(stores));
    return true;
}

RecordDocumentPtr RecordDocumentParser::parse_bytes(std::string_view bytes,
                                                    const QString& source_name,
                                                    ExportParsing parsing)
{
    if (parsing == ExportParsing::PARALLEL && !bytes.empty()) {
        std::unique_ptr<ExportText> text;
        try {
            text = std::make_unique<ExportText>(bytes.size());
        } catch (const std::bad_alloc&) {
            text.reset();
        }
        if (text != nullptr) {
            // A copy: the repair of surrogate escapes writes into the text.
            std::memcpy(text->data(), bytes.data(), bytes.size());
            auto document = std::make_shared<RecordDocument>();
            // Without a read function every piece counts as ready at once. On false this document
            // is dropped and parse() starts a new one.
            if (parse_in_parallel(*text, {}, *document, {}, ParallelArrayParser::Options()))
                return document;
        }
    }
    // Reads the caller's bytes, not the copy, which the parallel attempt may have altered and
    // partly released.
    MemoryChunkSource source(bytes.data(), bytes.size());
    return parse(source, source_name, {}, bytes.size());
}
