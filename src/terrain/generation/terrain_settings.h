#pragma once
// The terrain settings of a terrain set ("master.tsi"): the data files generation uses for an
// area of the set and the numbers that size rooms and the area border.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "resource/handle.h"
#include "resource/manager.h"
#include "resource/resource.h"

namespace Terrain::Generation
{
    class TerrainSettings : public ::Resource::Resource
    {
    public:
        TerrainSettings(std::wstring path, ::Resource::Manager& owner);

        std::wstring directory;  // prefix of bare file names: the folder of the file, with its separator
        std::wstring MaterialsList;
        std::wstring RoomSet;
        std::wstring EdgeCombination;
        std::wstring FillTiles;
        std::wstring Doodads;
        std::wstring TileSet;
        std::wstring OuterGroundType;
        std::wstring Decals;
        std::wstring Critters;
        std::wstring OuterEdgeType;
        std::wstring ChestData;
        std::wstring MonsterData;
        std::wstring Reskin;
        std::wstring RestrictedGTs;
        std::uint32_t RoomUnitSize = 5;
        std::uint32_t StoreyHeight = 0;
        std::uint32_t OuterBufferSize = 0;
        std::uint32_t RoomOverlap = 1;
        bool overrideSpawnsDungeon = false;
        bool overrideSpawnsOutdoor = false;
        std::vector<std::wstring> environmentZones;
    };
    using TerrainSettingsHandle = ::Resource::Handle<TerrainSettings>;

    TerrainSettingsHandle GetTerrainSettings(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());

    // The part of a path up to and including its last '/' (else its last '\'); empty without either.
    std::wstring GetDirectoryPart(std::wstring_view path);
}
