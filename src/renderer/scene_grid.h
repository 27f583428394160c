#pragma once
// The scene's spatial grids: a square grid of cells laid out as the leaves of a complete quadtree
// whose node boxes grow a vertical extent from what is filed below them, and the visibility views
// that stay attached to a grid. A view keeps per node whether it is hidden, shown or partly shown,
// so an update touches only the cells whose state changes, and it tells its listener each time an
// entry becomes visible or stops being visible (an entry filed in several cells counts once).

#include "renderer/frustum.h"
#include "utility/list_pool.h"

#include <cstdint>
#include <deque>
#include <memory_resource>
#include <span>
#include <unordered_map>
#include <vector>

namespace Renderer
{
    class SceneGrid;
    class SceneGridView;

    // Inclusive cell coordinates and the z extent of what was filed.
    struct CellRange
    {
        std::uint32_t x0 = 1, y0 = 1, x1 = 0, y1 = 0;
        float zMin = 0.0f, zMax = 0.0f;
        bool Empty() const { return x1 < x0 || y1 < y0; }
        friend bool operator==(const CellRange&, const CellRange&) = default;
    };

    // The link an object keeps to a grid. owner: the filed object (a draw call, a light, content's
    // own), for the listeners that know what the grid holds.
    struct SceneGridEntry
    {
        SceneGrid* grid = nullptr;
        BoundingBox bounds;
        CellRange range;
        void* owner = nullptr;

        SceneGridEntry() = default;
        SceneGridEntry(const SceneGridEntry&) = delete;
        SceneGridEntry& operator=(const SceneGridEntry&) = delete;
        // An entry never outlives its filing.
        ~SceneGridEntry() { Remove(); }

        // Files the entry in the grid (taken out of any grid first).
        void Insert(SceneGrid& into);
        // Refiles it after its bounds changed.
        void UpdateCells();
        void Remove();
    };

    class SceneGridListener
    {
    public:
        virtual void OnItemVisible(SceneGridView& view, SceneGridEntry& entry) = 0;
        virtual void OnItemHidden(SceneGridView& view, SceneGridEntry& entry) = 0;

    protected:
        ~SceneGridListener() = default;
    };

    class SceneGridView
    {
    public:
        SceneGridView(SceneGrid& grid, SceneGridListener* listener);
        // Unregisters and tells the listener that every visible entry was hidden.
        virtual ~SceneGridView();
        SceneGridView(const SceneGridView&) = delete;
        SceneGridView& operator=(const SceneGridView&) = delete;

        // 0 outside, 1 entirely inside, 2 partly inside; hint: 6 bits the test keeps per node.
        virtual int Test(const BoundingBox& box, std::uint8_t& hint) const = 0;

        void SetListener(SceneGridListener* listener);
        SceneGridListener* GetListener() const { return m_listener; }
        SceneGrid& Grid() const { return *m_grid; }
        // Per visible entry, the number of cells that show it. Hashed: entries come into view and
        // leave it by the hundred each frame a view moves (a light's most of all), and a tree
        // walked a node per level to find each.
        using VisibleMap = std::pmr::unordered_map<SceneGridEntry*, int>;
        const VisibleMap& Visible() const { return m_visible; }

    private:
        friend class SceneGrid;
        // The visible entries by address: the order the listener is told about them all at once
        // (the order draw calls are filed in, which keeps equal ones in a stable order).
        std::vector<SceneGridEntry*> VisibleByAddress() const;
        void Show(SceneGridEntry& entry);
        void Hide(SceneGridEntry& entry);

        SceneGrid* m_grid;
        SceneGridListener* m_listener;
        // Entries come into view and leave it every frame a view moves: their nodes are reused.
        std::pmr::unsynchronized_pool_resource m_visibleNodes;
        VisibleMap m_visible{&m_visibleNodes};
        // Bits 7-6: 00 hidden, 10 entirely shown, 11 partly shown; bits 5-0 the test's hint.
        std::vector<std::uint8_t> m_nodeState;
    };

    class FrustumView final : public SceneGridView
    {
    public:
        using SceneGridView::SceneGridView;
        int Test(const BoundingBox& box, std::uint8_t& hint) const override { return frustum.TestBox(box, hint); }
        Frustum frustum;
    };

    class SphereView final : public SceneGridView
    {
    public:
        using SceneGridView::SceneGridView;
        int Test(const BoundingBox& box, std::uint8_t& hint) const override;
        Vector3 centre{};
        float radiusSquared = 0.0f;
    };

    class SceneGrid
    {
    public:
        SceneGrid(float cellSize, float originX, float originY, float extentX, float extentY);
        ~SceneGrid();
        SceneGrid(const SceneGrid&) = delete;
        SceneGrid& operator=(const SceneGrid&) = delete;

        CellRange Insert(SceneGridEntry& entry);
        CellRange Move(SceneGridEntry& entry, const CellRange& old);
        void Remove(SceneGridEntry& entry, const CellRange& range);
        void UpdateView(SceneGridView& view);

        CellRange RangeOf(const BoundingBox& bounds) const;
        int CellsPerSide() const { return m_cellsPerSide; }
        int Depth() const { return m_depth; }
        float RootSize() const { return m_rootSize; }
        std::size_t NodeCount() const { return m_nodes.size(); }
        const BoundingBox& Node(std::size_t index) const { return m_nodes[index]; }
        // The leaf node index of a cell (a coordinate of cellsPerSide is the last cell).
        std::size_t LeafNode(std::uint32_t x, std::uint32_t y) const;
        std::span<SceneGridEntry* const> Cell(std::size_t leafNode) const { return CellPool::Items(m_cells[leafNode - m_leafOffset]); }
        std::size_t LeafOffset() const { return m_leafOffset; }

    private:
        friend class SceneGridView;
        void AddToCell(SceneGridEntry& entry, std::size_t leaf, float zMin, float zMax);
        void RemoveFromCell(SceneGridEntry& entry, std::size_t leaf);
        void Widen(std::size_t node, float zMin, float zMax);
        void HideSubtree(SceneGridView& view, std::size_t node, int level);
        void ShowSubtree(SceneGridView& view, std::size_t node, int level);
        void Visit(SceneGridView& view, std::size_t node, int level);
        void ShowCell(SceneGridView& view, std::size_t leaf);
        void HideCell(SceneGridView& view, std::size_t leaf);

        std::vector<SceneGridView*> m_views;
        std::vector<BoundingBox> m_nodes;
        // Each cell's entries, in blocks of one pool: a cell reaching a new high of entries (objects
        // gathering where they never stood together) takes a block another cell gave back.
        using CellPool = Utility::ListPool<SceneGridEntry*>;
        CellPool m_cellPool;
        std::vector<CellPool::List> m_cells;
        class CellCopy;
        // The copies of cells being walked, one per nesting level (a deque: a deeper level's copy
        // never moves a shallower one).
        std::deque<std::vector<SceneGridEntry*>> m_cellCopies;
        std::size_t m_cellCopyDepth = 0;
        float m_cellSize;
        int m_depth = 0;
        float m_rootSize = 0.0f;
        int m_cellsPerSide = 1;
        float m_originX, m_originY;
        std::size_t m_leafOffset = 0;
    };
}
