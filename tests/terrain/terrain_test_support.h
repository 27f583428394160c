#pragma once
// Tiles and ground types made in memory for tile-map tests, each under a path of its own in the
// global resource cache.

#include <atomic>
#include <cstdint>
#include <string>

#include "resource/manager.h"
#include "tile_map/ground_type.h"
#include "tile_map/tile_data.h"

namespace TerrainTest
{
    inline std::wstring UniquePath(const std::wstring& stem, const wchar_t* extension)
    {
        static std::atomic<unsigned> counter{0};
        return stem + L"." + std::to_wstring(counter++) + extension;
    }

    inline Terrain::GroundTypeHandle MakeGround(const wchar_t* name, bool wildcard)
    {
        auto* ground = new Terrain::GroundType(UniquePath(L"Memory/" + std::wstring(name), L".gt"), Resource::Manager::GetGlobal(), name,
                                               {true, true, true, wildcard, false});
        Resource::Manager::GetGlobal().Register(*ground);
        return Terrain::GroundTypeHandle(ground);
    }

    // A flat open tile of w x h cells; every piece is named by the path.
    inline Terrain::TileDataHandle MakeTile(std::int32_t w, std::int32_t h, const std::wstring& path = UniquePath(L"Memory/tile", L".tdt"))
    {
        auto* tile = new Terrain::TileData(path, Resource::Manager::GetGlobal(), w, h);
        Resource::Manager::GetGlobal().Register(*tile);
        return Terrain::TileDataHandle(tile);
    }
}
