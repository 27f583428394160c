#pragma once
// Height fix-ups of an outdoor area: gives each tile the height level at which it meets its joined
// neighbours, shifts the area so that its lowest tile stands at level 0 and fills the heights of
// corners no tile fixed.

#include <cstdint>
#include <functional>
#include <vector>

#include "utility/geometry.h"

namespace Terrain::Generation
{
    struct TileGridView;
}

namespace Terrain::Generation::Outdoor
{
    class HeightFixUps
    {
    public:
        explicit HeightFixUps(TileGridView& view);

        // Throws CriticalTerrainGenerationError when a tile meets its neighbours at two heights.
        void Run();
        void FixRegion(Utility::Point start);
        std::vector<std::int32_t> CollectCandidateHeights(Utility::Point cell) const;
        void ApplyTileHeight(Utility::Point cell, std::int32_t height);
        // The origins of the neighbouring tiles joined to this one, by x, then y.
        void ForEachJoinedNeighbour(Utility::Point cell, const std::function<void(Utility::Point)>& callback) const;
        void FillCorners();
        // max - (max - min) / 2, 0 for none.
        static std::int32_t MidHeight(const std::vector<std::int32_t>& heights);

        bool IsCornerFixed(Utility::Point corner) const { return cornerFixed_[static_cast<std::size_t>(corner.y * stride_ + corner.x)]; }
        bool IsTileFixed(Utility::Point cell) const;

    private:
        std::int32_t stride_;
        TileGridView* view_;
        std::vector<bool> cornerFixed_;
        std::vector<bool> tileFixed_;
        std::int32_t lowest_ = 0;
    };
}
