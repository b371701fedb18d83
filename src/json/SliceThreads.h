#pragma once

#include <cstddef>
#include <functional>

// Runs one job per slice of some work side by side: slice 0 on the calling
// thread, every other one on a thread of its own, and returns when all are
// done. Where no more threads can be had, the calling thread takes the
// slices left, so the work is done either way.
class SliceThreads final
{
public:
    SliceThreads() = delete;

    static void run(std::size_t slices, const std::function<void(std::size_t slice)>& job);
};
