#pragma once

#include <cstdlib>
#include <memory>

// xcb hands out each reply in memory of its own, freed with free().
template <typename Reply> using XcbReply = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply> XcbReply<Reply> owned(Reply* reply)
{
    return XcbReply<Reply>(reply, &std::free);
}
