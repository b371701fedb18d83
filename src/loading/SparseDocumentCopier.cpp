#include "SparseDocumentCopier.h"

#include "ExportLoadError.h"
#include "ExportReader.h"
#include "ExportText.h"
#include "ParallelArrayParser.h"
#include "SliceThreads.h"

#include <algorithm>
#include <boost/json/serialize.hpp>
#include <boost/json/serializer.hpp>
#include <cstring>
#include <string>

namespace json = boost::json;

namespace {

std::size_t record_count(const ExportDocument& document)
{
    if (const json::array* records = document.root.if_array())
        return records->size();
    return 1;
}

// JSON text written by one thread into mappings of its own, a piece at a
// time. Heap memory would stay with the process once freed and hold up the
// blocks of the document parsed next, untouched ends and all; a mapping goes
// back to the system whole.
class WrittenRun final
{
public:
    WrittenRun() = default;
    Q_DISABLE_COPY_MOVE(WrittenRun)

    void write(const json::value& value)
    {
        m_serializer.reset(&value);
        while (!m_serializer.done())
            m_used += m_serializer.read(room(), PIECE_SIZE - m_used).size();
        *room() = ',';
        ++m_used;
    }

    std::size_t size() const
    {
        return m_pieces.empty() ? 0 : (m_pieces.size() - 1) * PIECE_SIZE + m_used;
    }

    // Copies the text to `into` and gives its memory back; returns the end.
    char* move_to(char* into)
    {
        for (std::size_t i = 0; i < m_pieces.size(); ++i) {
            const std::size_t count = i + 1 < m_pieces.size() ? PIECE_SIZE : m_used;
            std::memcpy(into, m_pieces[i]->data(), count);
            into += count;
            m_pieces[i].reset();
        }
        m_pieces.clear();
        return into;
    }

private:
    static constexpr std::size_t PIECE_SIZE = std::size_t{1} << 20;

    char* room()
    {
        if (m_pieces.empty() || m_used == PIECE_SIZE) {
            m_pieces.push_back(std::make_unique<ExportText>(PIECE_SIZE));
            m_used = 0;
        }
        return m_pieces.back()->data() + m_used;
    }

    json::serializer m_serializer;
    std::vector<std::unique_ptr<ExportText>> m_pieces;
    std::size_t m_used = 0; // bytes of the last piece
};

// The records as one JSON array, written on all cores: each thread writes a
// run of records, and the runs are joined in order.
std::unique_ptr<ExportText> written_out(const ConversationList& conversations,
                                        const std::vector<std::size_t>& places)
{
    const std::size_t slices = std::min<std::size_t>(
        places.size(), static_cast<std::size_t>(ParallelArrayParser::default_thread_count()));
    std::vector<WrittenRun> runs(slices);
    SliceThreads::run(slices, [&](std::size_t slice) {
        for (std::size_t k = slice * places.size() / slices;
             k < (slice + 1) * places.size() / slices; ++k)
            runs[slice].write(conversations[places[k]].value());
    });
    std::size_t size = 1; // the opening bracket; the last comma becomes the closing one
    for (const WrittenRun& run : runs)
        size += run.size();
    auto text = std::make_unique<ExportText>(size);
    char* into = text->data();
    *into++ = '[';
    for (WrittenRun& run : runs)
        into = run.move_to(into);
    text->data()[size - 1] = ']';
    return text;
}

// The whole-text parse of the same records, should the parallel one refuse
// them (it reads and changes its text, so the text is written anew).
ExportDocumentPtr parsed_in_one_piece(const ConversationList& conversations,
                                      const std::vector<std::size_t>& places)
{
    std::string text = "[";
    for (const std::size_t place : places) {
        text += json::serialize(conversations[place].value());
        text += ',';
    }
    text.back() = ']';
    return ExportReader::parse_json_bytes(text, ExportParsing::IN_ONE_PIECE);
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
        ExportDocumentPtr copy;
        if (parsing == ExportParsing::PARALLEL) {
            const std::unique_ptr<ExportText> text = written_out(conversations, places);
            copy = std::make_shared<ExportDocument>();
            if (!ParallelArrayParser::parse(*text, {}, *copy, {}))
                copy = nullptr;
        }
        if (copy == nullptr)
            copy = parsed_in_one_piece(conversations, places);
        const json::array* records = copy->root.if_array();
        if (records == nullptr || records->size() != places.size())
            throw ExportLoadError::described(
                QStringLiteral("the kept conversations did not read back as they were written"));
        const std::shared_ptr<const json::value> handle(copy, &copy->root);
        for (std::size_t k = 0; k < places.size(); ++k)
            conversations[places[k]] = ConversationRecord(handle, &(*records)[k]);
    }
}
