// The minimap's state-file reader fed arbitrary files. Input: bytes 0 and 1 are the grid's width
// and height (each 0-31), the rest is the file. The map must read it without fault, start with
// slot 0 explored, hold only 0 or 1 per slot, and write back a file of exactly (cells + 7) / 8
// bytes that reads back to the same slots.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "ui/ingame/hud/minimap.h"
#include "utility/string_conversion.h"

namespace
{
    std::string ScratchPath()
    {
        static const std::string path = [] {
            char pattern[] = "/tmp/kestrune-minimap-fuzz-XXXXXX";
            if (::mkdtemp(pattern) == nullptr)
                std::abort();
            return std::string(pattern) + "/state";
        }();
        return path;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint32_t width = data[0] % 32, height = data[1] % 32;
    const std::string path = ScratchPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 2), std::streamsize(size - 2));
    }
    std::vector<float> explored;
    {
        Client::Minimap map(width, height, Utility::ToWideString(path));
        explored = map.GetExplored();
        if (!explored.empty() && explored[0] != 1.0f)
            std::abort();
        for (float value : explored)
            if (value != 0.0f && value != 1.0f)
                std::abort();
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (std::size_t(in.tellg()) != (explored.size() + 7) / 8)
        std::abort();
    Client::Minimap again(width, height, Utility::ToWideString(path));
    if (again.GetExplored() != explored)
        std::abort();
    return 0;
}
