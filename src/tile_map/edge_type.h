#pragma once
// Edge types (.et): what runs along one side of a tile or room. Two edge types are the same when
// their handles hold the same resource (the same path).

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "resource/handle.h"
#include "resource/manager.h"
#include "resource/resource.h"
#include "tile_map/ground_type.h"

namespace Terrain::Generation
{
    class EdgeType;
    using EdgeTypeHandle = ::Resource::Handle<EdgeType>;

    class EdgeType : public ::Resource::Resource
    {
    public:
        // Reads the file; throws Resource::Exception named by the path. Inner edge types and
        // ground types are fetched through the global cache.
        EdgeType(std::wstring path, ::Resource::Manager& owner);

        GroundTypeHandle GetFirstGroundType() const { return groundTypes[0]; }
        GroundTypeHandle GetSecondGroundType() const { return groundTypes[1]; }

        // Whether the two sides of the edge can be told apart (which way round it lies matters).
        bool HasDistinctSides() const;

        static bool IsWildcardOrNone(const EdgeTypeHandle& edgeType);
        // Plain types match themselves; a virtual type matches its inner types, and two virtual
        // types match when they share an inner type.
        static bool Matches(const EdgeTypeHandle& a, const EdgeTypeHandle& b);

        std::wstring name;
        std::array<GroundTypeHandle, 2> groundTypes;  // empty = wildcard
        GroundTypeHandle extraGroundType;
        std::array<EdgeTypeHandle, 2> innerEdgeTypes;
        std::array<bool, 2> innerFlipped{};
        bool isVirtual = false;
        bool centreFlag = false;
        bool isWall = false;
        bool optionalFlag1 = false;
        bool optionalFlag2 = false;
        std::uint32_t innerValue1 = 0;
        std::uint32_t innerValue2 = 0;
        std::uint32_t edgeSize = 1;
        std::uint32_t heightStep = 0;
    };

    EdgeTypeHandle GetEdgeType(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());
    inline EdgeTypeHandle GetFirstInnerEdgeType(const EdgeType& edgeType) { return edgeType.innerEdgeTypes[0]; }
    inline EdgeTypeHandle GetSecondInnerEdgeType(const EdgeType& edgeType) { return edgeType.innerEdgeTypes[1]; }

    // The default edge type of room exits and room sets, which is also the dungeon's door edge type.
    inline constexpr std::wstring_view DefaultRoomEdgeTypePath = L"Metadata/Terrain/Dungeon/rooms.et";
    // Whether a resource (an edge type, or a room instance's placement resource) is that edge type:
    // known by its path, whichever cache loaded it.
    inline bool IsDoorEdgeType(const ::Resource::Resource* resource) { return resource != nullptr && resource->Path() == DefaultRoomEdgeTypePath; }
}
