// Arbitrary bytes as a binary tile object list (.tmd): version byte, entry count, entries, string
// table. The animated-object types the entries name are made in the cache and dropped again after
// each input, so that no input sees the types of an earlier one. Only the reader's own failure
// (a Resource::Exception naming the file) is caught; anything else is a finding.

#include <cstddef>
#include <cstdint>
#include <span>

#include "resource/exception.h"
#include "resource/manager.h"
#include "tile_map/tile_object_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        Resource::SetErrorReportHook([](const std::exception&) {});
        return true;
    }();
    (void)quiet;
    try
    {
        Terrain::TileObjectList list = Terrain::ReadTileObjectList(std::span<const std::uint8_t>(data, size), L"Fuzz/Tiles/tile.tmd",
                                                                   L"Fuzz/Tiles/", L"Area_");
        for (const Terrain::TileObject& object : list)
            if (!object.animatedObjectType)
                __builtin_trap();
    }
    catch (const Resource::Exception&)
    {
    }
    Resource::Manager::CollectGarbage(0);
    return 0;
}
