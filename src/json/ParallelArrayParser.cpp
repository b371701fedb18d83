#include "ParallelArrayParser.h"

#include "ArrayElementScanner.h"
#include "ElementParser.h"
#include "ExportLoadError.h"
#include "ExportText.h"
#include "JsonDocumentParser.h"
#include "SurrogateEscapeRepair.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <QThread>
#include <vector>

namespace json = boost::json;

namespace {

using Element = ArrayElementScanner::Element;

// The parser recurses once per level of nesting, as on the loader's thread.
constexpr uint WORKER_STACK_SIZE = 64u * 1024u * 1024u;

// How often the calling thread, while it waits, asks whether to stop.
constexpr std::chrono::milliseconds STOP_POLL{20};

struct ParseTask
{
    std::size_t index = 0; // in the run's tasks, which are in file order
    std::vector<Element> elements;
    std::unique_ptr<ParallelArrayParser::Slice> slice; // the parsed elements
    bool done = false;                                 // guarded by the run's mutex
};

// One call of parse(). The calling thread and the helper threads all run the
// same loop and take whatever job is most urgent: scanning the next piece of
// the text (one thread at a time, pieces in order, since the scan carries its
// state from piece to piece), then reading pieces, then parsing elements. So
// every thread parses while there is nothing to scan, and the scan, on which
// all parsing waits, never waits for a core.
class ParallelRun final
{
public:
    ParallelRun(ExportText& text, const ParallelArrayParser::ReadRange& read_range,
                const ParallelArrayParser::MakeSliceParser& make_parser,
                const ParallelArrayParser::Options& options);
    ~ParallelRun() { _stop_helpers(); }
    Q_DISABLE_COPY_MOVE(ParallelRun)

    bool run(const StopRequest& should_stop);
    // After a successful run: the slices, in file order.
    std::vector<std::unique_ptr<ParallelArrayParser::Slice>> take_slices();

private:
    struct Job
    {
        enum class Kind
        {
            SCAN,
            READ,
            PARSE,
            FINISHED
        } kind = Kind::FINISHED;
        std::size_t piece = 0;     // SCAN, READ
        ParseTask* task = nullptr; // PARSE
    };

    void _work(const StopRequest& should_stop);
    // The next job, waiting for one; FINISHED once nothing is left or a job failed.
    Job _next_job(const StopRequest& should_stop);
    bool _do(const Job& job, ParallelArrayParser::SliceParser& parser);
    bool _scan_piece(std::size_t piece);
    bool _parse_task(ParseTask& task, ParallelArrayParser::SliceParser& parser);
    void _hand_out_group();
    void _finish_task(ParseTask& task);
    void _stop_helpers();
    std::size_t _piece_end(std::size_t piece) const
    {
        return std::min(m_text.size(), (piece + 1) * m_options.piece_size);
    }

    ExportText& m_text;
    const ParallelArrayParser::ReadRange& m_read_range;
    const ParallelArrayParser::MakeSliceParser& m_make_parser;
    const ParallelArrayParser::Options& m_options;
    const std::size_t m_piece_count;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::size_t> m_unread;   // guarded by m_mutex
    std::vector<char> m_piece_ready;    // guarded by m_mutex
    std::size_t m_next_scan = 0;        // guarded by m_mutex
    bool m_scanning = false;            // guarded by m_mutex
    bool m_scan_finished = false;       // guarded by m_mutex
    std::deque<ParseTask> m_tasks;      // guarded by m_mutex; never moves its elements
    std::deque<ParseTask*> m_unparsed;  // guarded by m_mutex
    std::size_t m_tasks_done = 0;       // guarded by m_mutex
    std::size_t m_first_unfinished = 0; // guarded by m_mutex: every task before it is done
    std::size_t m_handed_out_end = 0;   // guarded by m_mutex: end of the last element handed out
    std::atomic<bool> m_failed = false;
    bool m_stopping = false; // guarded by m_mutex

    // Used only by the thread that holds the scan job.
    ArrayElementScanner m_scanner;
    std::vector<Element> m_found;
    std::vector<Element> m_group;
    std::size_t m_group_bytes = 0;

    std::vector<std::unique_ptr<QThread>> m_helpers;
};

ParallelRun::ParallelRun(ExportText& text, const ParallelArrayParser::ReadRange& read_range,
                         const ParallelArrayParser::MakeSliceParser& make_parser,
                         const ParallelArrayParser::Options& options)
    : m_text(text), m_read_range(read_range), m_make_parser(make_parser), m_options(options),
      m_piece_count((text.size() + options.piece_size - 1) / options.piece_size)
{
    m_piece_ready.assign(m_piece_count, m_read_range ? 0 : 1);
    if (m_read_range)
        for (std::size_t piece = 0; piece < m_piece_count; ++piece)
            m_unread.push_back(piece);
}

void ParallelRun::_stop_helpers()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (const std::unique_ptr<QThread>& helper : m_helpers)
        helper->wait();
    m_helpers.clear();
}

ParallelRun::Job ParallelRun::_next_job(const StopRequest& should_stop)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        Job job;
        if (m_failed || m_stopping)
            return job;
        if (!m_scanning && !m_scan_finished && m_piece_ready[m_next_scan] != 0) {
            m_scanning = true;
            job.kind = Job::Kind::SCAN;
            job.piece = m_next_scan;
            return job;
        }
        if (!m_unread.empty()) {
            job.kind = Job::Kind::READ;
            job.piece = m_unread.front();
            m_unread.pop_front();
            return job;
        }
        if (!m_unparsed.empty()) {
            job.kind = Job::Kind::PARSE;
            job.task = m_unparsed.front();
            m_unparsed.pop_front();
            return job;
        }
        if (m_scan_finished && m_tasks_done == m_tasks.size())
            return job;
        if (should_stop) {
            m_changed.wait_for(lock, STOP_POLL);
            if (should_stop()) {
                m_stopping = true;
                lock.unlock();
                m_changed.notify_all();
                throw ExportLoadInterrupted();
            }
        } else {
            m_changed.wait(lock);
        }
    }
}

void ParallelRun::_work(const StopRequest& should_stop)
{
    std::unique_ptr<ParallelArrayParser::SliceParser> parser;
    try {
        parser = m_make_parser();
    } catch (...) {
        parser.reset();
    }
    if (parser == nullptr) {
        {
            const std::lock_guard lock(m_mutex);
            m_failed = true;
        }
        m_changed.notify_all();
        return;
    }
    for (;;) {
        const Job job = _next_job(should_stop);
        if (job.kind == Job::Kind::FINISHED)
            return;
        bool ok = false;
        try {
            ok = _do(job, *parser);
        } catch (...) {
            // Memory ran out, say: the whole-text parse meets it again and
            // reports it.
            ok = false;
        }
        if (!ok) {
            {
                const std::lock_guard lock(m_mutex);
                m_failed = true;
            }
            m_changed.notify_all();
            return;
        }
        if (should_stop && should_stop()) {
            {
                const std::lock_guard lock(m_mutex);
                m_stopping = true;
            }
            m_changed.notify_all();
            throw ExportLoadInterrupted();
        }
    }
}

bool ParallelRun::_do(const Job& job, ParallelArrayParser::SliceParser& parser)
{
    switch (job.kind) {
    case Job::Kind::SCAN:
        return _scan_piece(job.piece);
    case Job::Kind::READ: {
        const std::size_t begin = job.piece * m_options.piece_size;
        if (!m_read_range(m_text.data() + begin, begin, _piece_end(job.piece) - begin))
            return false;
        {
            const std::lock_guard lock(m_mutex);
            m_piece_ready[job.piece] = 1;
        }
        m_changed.notify_all();
        return true;
    }
    case Job::Kind::PARSE:
        if (!_parse_task(*job.task, parser))
            return false;
        _finish_task(*job.task);
        return true;
    case Job::Kind::FINISHED:
        break;
    }
    return true;
}

bool ParallelRun::_scan_piece(std::size_t piece)
{
    const std::size_t end = _piece_end(piece);
    const bool last = end == m_text.size();
    const ArrayElementScanner::State state = last ? m_scanner.finish(m_text.data(), end, m_found)
                                                  : m_scanner.scan(m_text.data(), end, m_found);
    if (state == ArrayElementScanner::State::UNSUITED)
        return false;
    for (const Element& element : m_found) {
        m_group.push_back(element);
        m_group_bytes += element.end - element.begin;
        if (m_group_bytes >= m_options.task_size)
            _hand_out_group();
    }
    m_found.clear();
    if (last && !m_group.empty())
        _hand_out_group();
    {
        const std::lock_guard lock(m_mutex);
        m_scanning = false;
        ++m_next_scan;
        m_scan_finished = last;
    }
    m_changed.notify_all();
    return true;
}

void ParallelRun::_hand_out_group()
{
    {
        const std::lock_guard lock(m_mutex);
        ParseTask& task = m_tasks.emplace_back();
        task.index = m_tasks.size() - 1;
        task.elements.swap(m_group);
        m_handed_out_end = task.elements.back().end;
        m_unparsed.push_back(&task);
    }
    m_changed.notify_one();
    m_group.clear();
    m_group_bytes = 0;
}

bool ParallelRun::_parse_task(ParseTask& task, ParallelArrayParser::SliceParser& parser)
{
    for (const Element& element : task.elements) {
        if (m_failed)
            return false;
        char* const bytes = m_text.data() + element.begin;
        const std::size_t size = element.end - element.begin;
        // An element begins outside any text, so the repair sees the same
        // escapes as over the whole text.
        SurrogateEscapeRepair::repair(bytes, size, true);
        if (!parser.add(bytes, size))
            return false;
    }
    task.slice = parser.take_slice();
    return task.slice != nullptr;
}

void ParallelRun::_finish_task(ParseTask& task)
{
    // The text that no task still to be parsed holds is read no more: from
    // the end of the nearest unfinished task before this one (or the text's
    // start) to the beginning of the nearest one after it (or the end of what
    // has been handed out). Tasks finish out of order, on a busy machine far
    // apart, so this is not merely the text below the first unfinished task.
    std::size_t free_begin = 0;
    std::size_t free_end = 0;
    {
        const std::lock_guard lock(m_mutex);
        task.done = true;
        ++m_tasks_done;
        while (m_first_unfinished < m_tasks.size() && m_tasks[m_first_unfinished].done)
            ++m_first_unfinished;
        std::size_t before = task.index;
        if (before > m_first_unfinished) {
            while (m_tasks[before - 1].done)
                --before;
            free_begin = m_tasks[before - 1].elements.back().end;
        }
        std::size_t after = task.index + 1;
        while (after < m_tasks.size() && m_tasks[after].done)
            ++after;
        free_end =
            after < m_tasks.size() ? m_tasks[after].elements.front().begin : m_handed_out_end;
    }
    m_changed.notify_all();
    // Only the pages that this task's bytes kept from being released before.
    m_text.release(free_begin, free_end, task.elements.front().begin, task.elements.back().end);
}

bool ParallelRun::run(const StopRequest& should_stop)
{
    if (m_piece_count == 0)
        return false;
    int threads =
        m_options.threads > 0 ? m_options.threads : ParallelArrayParser::default_thread_count();
    // A small text is not worth a thread per core.
    const std::size_t useful = std::max<std::size_t>(1, m_text.size() / m_options.task_size);
    threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), useful));
    m_helpers.reserve(static_cast<std::size_t>(threads - 1));
    for (int i = 1; i < threads; ++i) {
        std::unique_ptr<QThread> helper(QThread::create([this] { _work({}); }));
        helper->setStackSize(WORKER_STACK_SIZE);
        helper->start();
        m_helpers.push_back(std::move(helper));
    }
    _work(should_stop);
    _stop_helpers();
    return !m_failed;
}

std::vector<std::unique_ptr<ParallelArrayParser::Slice>> ParallelRun::take_slices()
{
    std::vector<std::unique_ptr<ParallelArrayParser::Slice>> slices;
    slices.reserve(m_tasks.size());
    for (ParseTask& task : m_tasks)
        slices.push_back(std::move(task.slice));
    return slices;
}

// The records of one run of elements, in the arena of the thread that parsed them.
class ValueSlice final : public ParallelArrayParser::Slice
{
public:
    std::vector<json::value> values;
};

// Boost.JSON values in an arena of the document per thread.
class ValueSliceParser final : public ParallelArrayParser::SliceParser
{
public:
    explicit ValueSliceParser(ExportDocument& document)
        : m_arena(document.memory.add_arena()),
          m_parser(ParallelArrayParser::element_parse_options())
    {}
    // What the arena remembers of the texts it shared serves this parse only.
    ~ValueSliceParser() override { m_arena.forget_texts(); }
    Q_DISABLE_COPY_MOVE(ValueSliceParser)

    bool add(const char* bytes, std::size_t size) override
    {
        std::optional<json::value> record = m_parser.parse(bytes, size, m_arena);
        if (!record)
            return false;
        if (m_slice == nullptr)
            m_slice = std::make_unique<ValueSlice>();
        m_slice->values.push_back(std::move(*record));
        return true;
    }
    std::unique_ptr<ParallelArrayParser::Slice> take_slice() override
    {
        if (m_slice == nullptr)
            m_slice = std::make_unique<ValueSlice>();
        return std::move(m_slice);
    }

private:
    DocumentArena& m_arena;
    ElementParser m_parser;
    std::unique_ptr<ValueSlice> m_slice;
};

} // namespace

std::optional<std::vector<std::unique_ptr<ParallelArrayParser::Slice>>>
ParallelArrayParser::parse_slices(ExportText& text, const ReadRange& read_range,
                                  const MakeSliceParser& make_parser,
                                  const StopRequest& should_stop, const Options& options)
{
    ParallelRun run(text, read_range, make_parser, options);
    if (!run.run(should_stop))
        return std::nullopt;
    return run.take_slices();
}

bool ParallelArrayParser::parse(ExportText& text, const ReadRange& read_range,
                                ExportDocument& document, const StopRequest& should_stop,
                                const Options& options)
{
    const MakeSliceParser make_parser = [&document] {
        return std::make_unique<ValueSliceParser>(document);
    };
    std::optional<std::vector<std::unique_ptr<Slice>>> slices =
        parse_slices(text, read_range, make_parser, should_stop, options);
    if (!slices)
        return false;
    std::size_t count = 0;
    for (const std::unique_ptr<Slice>& slice : *slices)
        count += static_cast<ValueSlice&>(*slice).values.size();
    json::array root(document.storage());
    root.reserve(count);
    // Every arena of the document counts as the root's own storage, so the
    // records move in without a copy.
    for (const std::unique_ptr<Slice>& slice : *slices)
        for (json::value& record : static_cast<ValueSlice&>(*slice).values)
            root.push_back(std::move(record));
    document.root = std::move(root);
    return true;
}

json::parse_options ParallelArrayParser::element_parse_options()
{
    json::parse_options options = JsonDocumentParser::parse_options();
    // The elements sit one level below the top-level array, which the
    // whole-text parse counts against the same limit.
    options.max_depth -= 1;
    return options;
}

bool ParallelArrayParser::parse(ExportText& text, const ReadRange& read_range,
                                ExportDocument& document, const StopRequest& should_stop)
{
    return parse(text, read_range, document, should_stop, Options());
}

int ParallelArrayParser::default_thread_count()
{
    return std::max(1, QThread::idealThreadCount());
}
