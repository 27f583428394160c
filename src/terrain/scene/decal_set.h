#pragma once
// Decal sets and critter sets of a terrain set: with a density per square tile, which decals
// (images from material atlases) and which critter packs (small client-side creatures) the client
// scatters over an area, a default list and lists for named ground types, each picked from by
// weight. Critter sets also keep, per player class, copies of their lists without the creatures
// of the other sex.

#include "renderer/material_atlas.h"
#include "resource/handle.h"
#include "resource/resource.h"
#include "tile_map/ground_type.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace Terrain::Generation
{
    template <typename Entry>
    struct DecorationList
    {
        std::vector<Entry> entries;
        std::uint32_t totalWeight = 0;

        void Add(Entry entry)
        {
            totalWeight += entry.weight;
            entries.push_back(std::move(entry));
        }
    };

    struct DecalChoice
    {
        ::Resource::Handle<Materials::MaterialAtlas> atlas;
        // Null when the atlas has no entry of the group's name.
        const Materials::MaterialAtlasEntry* atlasEntry = nullptr;
        float size = 0.0f;
        std::uint32_t weight = 0;
    };

    struct CritterPack
    {
        std::wstring objectType;
        float minimumRadius = 0.0f;
        float maximumRadius = 0.0f;
        std::uint32_t minimumCount = 0;
        std::uint32_t maximumCount = 0;
        std::uint32_t weight = 0;
    };

    // Picks the list (the ground type's or the default, by a draw over their entry counts when the
    // ground type has one), then an entry by weight; the empty entry without a draw when the
    // list's weights sum to 0.
    template <typename Entry>
    const Entry& PickWeighted(const DecorationList<Entry>& defaults, const std::map<std::wstring, DecorationList<Entry>>& named,
                              const GroundTypeHandle& groundType, const Entry& empty);

    class DecalSet final : public ::Resource::Resource
    {
    public:
        // Reads the file; throws Resource::Exception named by the path.
        DecalSet(std::wstring path, ::Resource::Manager& owner);
        DecalSet(std::wstring path, ::Resource::Manager& owner, std::wistream& stream);

        const DecalChoice& Pick(const GroundTypeHandle& groundType) const;

        DecorationList<DecalChoice> defaultList;
        float density = 0.0f;
        std::map<std::wstring, DecorationList<DecalChoice>> groundTypes;

    private:
        void Read(std::wistream& stream);
    };

    class CritterSet final : public ::Resource::Resource
    {
    public:
        static constexpr int kClasses = 7;

        CritterSet(std::wstring path, ::Resource::Manager& owner);
        CritterSet(std::wstring path, ::Resource::Manager& owner, std::wistream& stream);

        // classIndex 0 to 6; another value picks from the unfiltered lists.
        const CritterPack& PickForClass(int classIndex, const GroundTypeHandle& groundType) const;
        const CritterPack& PickAny(const GroundTypeHandle& groundType) const;

        float density = 0.0f;
        DecorationList<CritterPack> defaultList;
        std::map<std::wstring, DecorationList<CritterPack>> groundTypes;
        std::array<DecorationList<CritterPack>, kClasses> classDefaultLists;
        std::array<std::map<std::wstring, DecorationList<CritterPack>>, kClasses> classGroundTypes;

    private:
        void Read(std::wistream& stream);
    };

    // Classes 0 and 3 leave out object types ending in "/female", the others those ending in
    // "/male".
    DecorationList<CritterPack> FilterForClass(const DecorationList<CritterPack>& list, int classIndex);

    // Get-or-load through the given manager, retried once under a replacement name.
    ::Resource::Handle<DecalSet> GetDecalSet(const std::wstring& path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
    ::Resource::Handle<CritterSet> GetCritterSet(const std::wstring& path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
}
