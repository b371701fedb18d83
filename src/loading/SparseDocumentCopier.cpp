#include "SparseDocumentCopier.h"

#include "ExportLoadError.h"
#include "ExportReader.h"
#include "ExportText.h"
#include "ParallelArrayParser.h"
#include "RecordDocumentParser.h"
#include "RecordJsonWriter.h"
#include "SliceThreads.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::size_t record_count(const RecordDocument& document)
{
    const RecordView root = document.root();
    return root.is_array() ? root.size() : 1;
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

    void write(RecordView value)
    {
        // One record at a time on the heap, its text then moved to the
        // mappings: the scratch text never grows past the largest record.
        m_record.clear();
        RecordJsonWriter::append(m_record, value);
        m_record += ',';
        for (std::size_t done = 0; done < m_record.size();) {
            const std::size_t count = std::min(m_record.size() - done, PIECE_SIZE - m_used);
            std::memcpy(room(), m_record.data() + done, count);
            m_used += count;
            done += count;
        }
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

    std::string m_record;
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
RecordDocumentPtr parsed_in_one_piece(const ConversationList& conversations,
                                      const std::vector<std::size_t>& places)
{
    std::string text = "[";
    for (const std::size_t place : places) {
        RecordJsonWriter::append(text, conversations[place].value());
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
                                       const std::vector<RecordDocumentPtr>& documents,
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
        // RecordJsonWriter writes numbers so that they read back exactly.
        RecordDocumentPtr copy;
        if (parsing == ExportParsing::PARALLEL) {
            const std::unique_ptr<ExportText> text = written_out(conversations, places);
            copy = std::make_shared<RecordDocument>();
            if (!RecordDocumentParser::parse_in_parallel(*text, {}, *copy, {},
                                                         ParallelArrayParser::Options()))
                copy = nullptr;
        }
        if (copy == nullptr)
            copy = parsed_in_one_piece(conversations, places);
        const RecordView records = copy->root();
        if (!records.is_array() || records.size() != places.size())
            throw ExportLoadError::described(
                QStringLiteral("the kept conversations did not read back as they were written"));
        for (std::size_t k = 0; k < places.size(); ++k)
            conversations[places[k]] = ConversationRecord(copy, records.at(k));
    }
}
