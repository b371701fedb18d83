#pragma once

#include "ChunkSource.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Reads another source ahead on a helper thread, so that inflating an archive
// member overlaps with parsing it. A failure of the inner source reaches the
// reader after the bytes that came before it, in order. Destroying the source
// stops the helper (it finishes at most the piece it is reading).
class PrefetchingChunkSource final : public ChunkSource
{
public:
    static constexpr std::size_t PIECE_SIZE = std::size_t{1} << 20;
    static constexpr std::size_t PIECES_AHEAD = 4;

    explicit PrefetchingChunkSource(std::unique_ptr<ChunkSource> inner);
    ~PrefetchingChunkSource() override;

    std::size_t read(char* buffer, std::size_t capacity) override;

private:
    void _produce();

    std::unique_ptr<ChunkSource> m_inner; // used by the helper thread only

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<char>> m_ready;  // guarded by m_mutex
    std::vector<std::vector<char>> m_spare; // guarded by m_mutex
    bool m_inner_ended = false;             // guarded by m_mutex
    bool m_stopping = false;                // guarded by m_mutex
    std::exception_ptr m_failure;           // guarded by m_mutex

    std::vector<char> m_current; // reader's side only
    std::size_t m_current_position = 0;

    std::thread m_helper; // last: starts once everything above exists
};
