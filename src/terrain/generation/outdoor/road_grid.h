#pragma once
// The road grid of an outdoor area: per cell a wear value that makes cells already crossed by edges
// dearer, a blocked flag for node tiles and laid paths, and the scratch of the road search that
// chains blocks of cells from a start to a goal. Its draws and tie-breaks are the server's.

#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "utility/geometry.h"

namespace Terrain::Generation
{
    struct TileGridView;
}

namespace Terrain::Generation::Outdoor
{
    class OutdoorEdge;

    struct RoadCell
    {
        std::int32_t wear = 0;
        std::int32_t parent = 0;  // index + 1, 0 for none
        std::uint32_t f = 0;
        std::uint32_t g = 0;
        std::uint32_t h = 0;
        bool closed = false;
        bool blocked = false;
        bool open = false;
    };

    class RoadGrid
    {
    public:
        explicit RoadGrid(TileGridView& view);
        virtual ~RoadGrid() = default;

        // Start and end are block positions already snapped to len.
        void BeginSearch(std::vector<Utility::Point>& cellPath, std::uint32_t blockSize, Utility::Point start, Utility::Point end, bool noisy);
        std::uint32_t BlockCost(std::size_t index) const;
        bool IsBlockBlocked(std::size_t index) const;
        void ReserveBlock(std::size_t index);
        void ClearBlock(Utility::Point block);
        void AddWearAlongRoute(const std::vector<Utility::Point>& cellPath, std::int32_t amount);
        void ClearBlockedAlongRoute(const std::vector<Utility::Point>& cellPath, std::uint32_t size);
        void AddWearStroke(const OutdoorEdge& edge);
        void EaseWearStroke(const OutdoorEdge& edge);
        void SoftenWearStroke(Utility::Point from, Utility::Point to, std::uint32_t blockSize);
        // Candidates are [first, last); on success the chain from the goal block back to the start
        // block reached is appended to the cell path and reserved.
        bool FindRoad(Utility::Point goal, const Utility::Point* first, const Utility::Point* last);

        // The block of a sub-tile point, moved to the origin of a tile standing on it.
        Utility::Point BlockOf(Utility::Point subTile) const;
        Utility::Point MapToTile(Utility::Point block) const;
        RoadCell& CellAt(Utility::Point cell) { return cells[static_cast<std::size_t>(cell.y) * width + static_cast<std::size_t>(cell.x)]; }

        std::vector<RoadCell> cells;
        std::uint32_t len = 0;
        TileGridView* view;
        Utility::Point startBlock;
        Utility::Point endBlock;
        std::vector<Utility::Point>* output = nullptr;
        bool noise = false;
        bool unused = false;
        std::uint32_t width;
        std::uint32_t height;

    private:
        enum class Stroke
        {
            Add,
            Ease,
            Soften
        };
        struct BlockAction
        {
            Stroke kind;
            std::uint32_t size;
            Utility::Point last{-1, -1};
        };
        void WalkStroke(Utility::Point from, Utility::Point to, BlockAction& action);
        void Visit(Utility::Point subTile, BlockAction& action);
        bool Inside(Utility::Point cell) const
        {
            return cell.x >= 0 && cell.y >= 0 && static_cast<std::uint32_t>(cell.x) < width && static_cast<std::uint32_t>(cell.y) < height;
        }
        // The cells of the size x size block at index that lie in the grid.
        template <typename Grid, typename F>
        static void ForBlockCells(Grid& grid, std::size_t index, std::uint32_t size, F f);
        void Trace(Utility::Point goal);

        std::set<std::pair<std::uint32_t, std::uint32_t>> open_;
    };
}
