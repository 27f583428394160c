#pragma once
// Small values and checks that several actions' files share.

#include <algorithm>
#include <cstdint>

#include "animation/animation_metadata.h"
#include "tile_map/tile_map.h"
#include "utility/geometry.h"

namespace Actions
{
    // A full turn in radians, as the actions' angle arithmetic rounds it.
    inline constexpr float kTwoPi = 6.2831855f;

    // The animation event at which a leaping or slamming actor lands.
    inline constexpr std::uint16_t kHitGround = Animation::HashEventName("hit_ground");

    // A search's tile bound formed in 64 bits from a server's position, clamped to -1 .. 2^24.
    inline std::int32_t ClampedBound(std::int64_t value) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -1, 1 << 24)); }

    // Whether a sub-tile lies on the map (23 sub-tiles a tile), compared in 64 bits.
    inline bool InsideArea(const Terrain::TileMap& map, Utility::Point cell)
    {
        return cell.x >= 0 && cell.y >= 0 && static_cast<std::uint64_t>(cell.x) < static_cast<std::uint64_t>(map.GetWidth()) * 23u &&
               static_cast<std::uint64_t>(cell.y) < static_cast<std::uint64_t>(map.GetHeight()) * 23u;
    }
}
