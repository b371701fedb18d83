/*
 * Passes pieces from the helper thread to the reader through m_ready, with one mutex and one
 * condition variable serving both directions. _produce() reads the inner source and queues what it
 * gets; read() copies out of m_current and takes the next queued piece once that is used up.
 * Drained buffers go back through m_spare to be filled again.
 */
#include "PrefetchingChunkSource.h"

#include <algorithm>
#include <cstring>

PrefetchingChunkSource::PrefetchingChunkSource(std::unique_ptr<ChunkSource> inner)
    : m_inner(std::move(inner)), m_helper([this] { _produce(); })
{}

PrefetchingChunkSource::~PrefetchingChunkSource()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_helper.join();
}

void PrefetchingChunkSource::_produce()
{
    for (;;) {
        std::vector<char> piece;
        {
            // The lock covers only the taking of a spare buffer; the inner read below runs without
            // it, so the reader can go on draining the queue.
            const std::lock_guard lock(m_mutex);
            if (!m_spare.empty()) {
                piece = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        std::size_t count = 0;
        std::exception_ptr failure;
        try {
            piece.resize(PIECE_SIZE);
            count = m_inner->read(piece.data(), piece.size());
        } catch (...) {
            failure = std::current_exception();
        }
        std::unique_lock lock(m_mutex);
        // The piece is already read when the helper waits for room, so beside the four in the
        // queue a fifth can be held here.
        m_changed.wait(lock, [this] { return m_stopping || m_ready.size() < PIECES_AHEAD; });
        if (m_stopping)
            return;
        // Pieces queued earlier stay in m_ready, and read() looks there before it looks at
        // m_failure, which keeps the failure behind them.
        if (failure || count == 0) {
            m_failure = failure;
            m_inner_ended = true;
            lock.unlock();
            m_changed.notify_all();
            return;
        }
        piece.resize(count);
        m_ready.push_back(std::move(piece));
        lock.unlock();
        m_changed.notify_all();
    }
}

std::size_t PrefetchingChunkSource::read(char* buffer, std::size_t capacity)
{
    if (m_current_position == m_current.size()) {
        std::unique_lock lock(m_mutex);
        if (!m_current.empty())
            m_spare.push_back(std::move(m_current));
        // A moved-from vector has no promised size. Empty with position 0, it also brings later
        // calls at the end back here, to return 0 or throw again.
        m_current.clear();
        m_current_position = 0;
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_inner_ended; });
        if (m_ready.empty()) {
            if (m_failure)
                std::rethrow_exception(m_failure);
            return 0;
        }
        m_current = std::move(m_ready.front());
        m_ready.pop_front();
        lock.unlock();
        m_changed.notify_all();
    }
    // Copies at most to the end of the current piece, so a count below `capacity` does not mean
    // the end.
    const std::size_t count = std::min(capacity, m_current.size() - m_current_position);
    std::memcpy(buffer, m_current.data() + m_current_position, count);
    m_current_position += count;
    return count;
}
