#pragma once
// Doodad sets: which small decorations go on which ground, with their weights and densities; and
// the record of one placed doodad that the doodad stage and room files build.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "object_model/object_type.h"
#include "resource/handle.h"
#include "resource/manager.h"
#include "resource/resource.h"
#include "terrain/generation/weighted_list.h"
#include "tile_map/ground_type.h"

namespace Terrain::Generation
{
    struct DoodadEntry
    {
        std::wstring fileName;
        float parameter = 0.0f;
        bool parameterMissing = false;
        std::int32_t weight = 0;
    };

    // Entries in file order with the running total of their weights.
    using DoodadWeightedList = WeightedList<DoodadEntry>;

    // The size of a doodad model; the list is never filled, so no placement has one.
    struct DoodadSizeEntry
    {
    };

    class DoodadSizeList : public ::Resource::Resource
    {
    public:
        static constexpr std::wstring_view Path = L"Art/Models/ENVIRONMENT/doodad_size_list.txt";
        DoodadSizeList(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner) {}
        const DoodadSizeEntry* Find(const std::wstring& fileName) const;

        std::unordered_map<std::wstring, DoodadSizeEntry> sizes;
    };
    ::Resource::Handle<DoodadSizeList> GetDoodadSizeList(::Resource::Manager& manager = ::Resource::Manager::GetGlobal());

    struct DoodadPlacement
    {
        // The size comes from the list given, else from the global one.
        DoodadPlacement(bool flip, std::int32_t x, std::int32_t y, float angle, float scale, std::wstring fileName, Game::GameObjectTypeHandle objectType,
                        const ::Resource::Handle<DoodadSizeList>& sizes = {});
        DoodadPlacement(bool flip, std::int32_t x, std::int32_t y, float angle, float scale, std::wstring fileName, Game::GameObjectTypeHandle objectType,
                        float fixedHeight, const ::Resource::Handle<DoodadSizeList>& sizes = {});
        // Turned by the quaternion given rather than by the angle, which is kept as it is.
        DoodadPlacement(bool flip, std::int32_t x, std::int32_t y, float angle, const std::array<float, 4>& quaternion, float scale, std::wstring fileName,
                        Game::GameObjectTypeHandle objectType, const ::Resource::Handle<DoodadSizeList>& sizes);

        bool flip = false;
        bool hasFixedHeight = false;
        std::int32_t x = 0;
        std::int32_t y = 0;
        const DoodadSizeEntry* size = nullptr;
        float fixedHeight = 0.0f;
        float angle = 0.0f;
        float scale = 1.0f;
        std::array<float, 4> quaternion{};  // x, y, z, w
        std::wstring fileName;
        Game::GameObjectTypeHandle objectType;
        // The list that `size` points into, held while it does so that the entry outlives any
        // collection of the list; empty when no size was found.
        ::Resource::Handle<DoodadSizeList> sizeList;

    private:
        void FindSize(const ::Resource::Handle<DoodadSizeList>& sizes);
    };

    class DoodadSet : public ::Resource::Resource
    {
    public:
        DoodadSet(std::wstring path, ::Resource::Manager& owner);

        // The doodad for a corner of the ground type; the empty entry means none.
        const DoodadEntry& PickDoodad(const GroundTypeHandle& groundType) const;
        const DoodadEntry& PickCornerDoodad(const GroundTypeHandle& groundType) const;

        DoodadWeightedList defaultList;
        std::vector<DoodadEntry> defaultAllList;
        std::unordered_map<std::wstring, DoodadWeightedList> densityLists;
        std::unordered_map<std::wstring, DoodadWeightedList> cornerLists;
        std::unordered_map<std::wstring, std::vector<DoodadEntry>> allLists;
        std::unordered_map<std::wstring, std::int32_t> thresholds;
        std::int32_t defaultThreshold = 0;
        float maxDensity = 0.0f;
        bool firstLineFlag = true;

    private:
        void ReadList(std::wistream& stream, const std::wstring& listName, float defaultDensity, DoodadWeightedList& weighted,
                      std::vector<DoodadEntry>& all);
    };
    using DoodadSetHandle = ::Resource::Handle<DoodadSet>;
    DoodadSetHandle GetDoodadSet(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());

    inline constexpr std::wstring_view DoodadObjectTypePath = L"Metadata/MiscellaneousObjects/Doodad";
    inline constexpr std::wstring_view AreaTransitionObjectTypePath = L"Metadata/MiscellaneousObjects/AreaTransition";
    Game::GameObjectTypeHandle GetDoodadObjectType(::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
    Game::GameObjectTypeHandle GetAreaTransitionType(::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
}
