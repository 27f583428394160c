#pragma once
// Short lists of pointers that an object keeps inside itself while they fit (an object's few
// components with per-frame work), so that building one allocates nothing in the usual case.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace Utility
{
    // Appends to the list of `count` items: into `inlineItems` while it has room, otherwise into
    // `more`, which then holds the whole list (the inline items copied first). The list's items are
    // in `more` when it is not empty, else in `inlineItems`.
    template <typename T, std::size_t N, typename Allocator>
    void AppendToShortList(T* (&inlineItems)[N], std::vector<T*, Allocator>& more, std::uint32_t& count, T* item)
    {
        if (count < N)
            inlineItems[count] = item;
        else
        {
            if (more.empty())
                more.assign(std::begin(inlineItems), std::end(inlineItems));
            more.push_back(item);
        }
        ++count;
    }
}
