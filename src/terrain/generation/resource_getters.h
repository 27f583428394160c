#pragma once
// Every file kind of a terrain set behind one include: each getter finds the file's resource in the
// cache by path or builds it there (the file is read once), and hands out a counted handle.

#include <string_view>

#include "resource/manager.h"
#include "terrain/generation/doodad_set.h"
#include "terrain/generation/dungeon/dungeon_graph.h"
#include "tile_map/edge_type.h"
#include "terrain/generation/ground_fill_tiles.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "terrain/generation/room.h"
#include "terrain/generation/room_set.h"
#include "terrain/generation/terrain_settings.h"
#include "tile_map/ground_type.h"
#include "tile_map/tile_data.h"

namespace Terrain::Generation
{
    inline GroundTypeHandle GetGroundType(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal())
    {
        return Terrain::GetGroundType(path, manager);
    }
}

namespace Terrain::Generation::Outdoor
{
    inline constexpr std::wstring_view ImpassableGroundTypePath = L"Metadata/Terrain/impassable_ground.gt";
    inline GroundTypeHandle GetImpassableGroundType(::Resource::Manager& manager = ::Resource::Manager::GetGlobal())
    {
        return Terrain::GetGroundType(ImpassableGroundTypePath, manager);
    }
}
