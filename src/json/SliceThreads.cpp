/*
 * Starts the helpers before running slice 0, so that the calling thread works alongside them.
 */
#include "SliceThreads.h"

#include <exception>
#include <thread>
#include <vector>

void SliceThreads::run(std::size_t slices, const std::function<void(std::size_t slice)>& job)
{
    std::vector<std::thread> helpers;
    std::size_t slice = 1;
    try {
        helpers.reserve(slices > 0 ? slices - 1 : 0);
        for (; slice < slices; ++slice)
            helpers.emplace_back(job, slice);
    } catch (const std::exception&) {
        // No more threads: the slices left are done here.
    }
    // `slice` still names the one whose thread failed to start: failing at 3 of 5 leaves 3 and 4.
    for (std::size_t left = slice; left < slices; ++left)
        job(left);
    if (slices > 0)
        job(0);
    for (std::thread& helper : helpers)
        helper.join();
}
