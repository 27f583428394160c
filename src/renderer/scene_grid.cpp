/*
 * Files entries in the cells their bounds cover and keeps count, for each attached view, of the
 * cells that show an entry. Filing, moving and removing edit the cell lists, grow the z ranges of
 * the nodes above and adjust the counts of views showing those cells. UpdateView instead walks the
 * quadtree from the root, tests node boxes and shows or hides the leaves whose state changed. Both
 * paths change the same counts, so each showing needs exactly one matching hiding. Nodes lie in
 * one array, where node n has the children 4n+1 to 4n+4.
 */
#include "renderer/scene_grid.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <iterator>
#include <utility>

namespace Renderer
{
    namespace
    {
        // An empty node's z range is inverted, so the first z filed below it replaces both ends.
        // This holds for z values between the two limits.
        constexpr float kEmptyMinZ = 1000000.0f;
        constexpr float kEmptyMaxZ = -1000000.0f;
        constexpr std::uint8_t kShown = 0x80;
        constexpr std::uint8_t kPartly = 0xC0;
        constexpr std::uint8_t kStateBits = 0xC0;
        // Beyond this the grid's memory, not its precision, is the limit: a larger area gets larger
        // cells instead of more of them.
        constexpr int kMaxDepth = 10;

        // The number of nodes above a level, (4^level - 1) / 3: level 1 starts at 1, level 2 at 5
        // and level 3 at 21.
        std::size_t LevelOffset(int level) { return ((std::size_t(1) << (2 * level)) - 1) / 3; }

        // The low 16 bits of v moved to the even bit positions (bit k to bit 2k).
        std::uint32_t SpreadBits(std::uint32_t v)
        {
            v &= 0xFFFFu;
            v = (v | (v << 8)) & 0x00FF00FFu;
            v = (v | (v << 4)) & 0x0F0F0F0Fu;
            v = (v | (v << 2)) & 0x33333333u;
            return (v | (v << 1)) & 0x55555555u;
        }

        // trunc(v / cellSize) for a value already limited above; below 0 or not a number is 0.
        std::uint32_t Coordinate(float v, float cellSize, std::uint32_t limit)
        {
            // Negated so that not a number ends here too. The limit check below comes before the
            // cast, because converting a float beyond the integer's range is undefined.
            if (!(v > 0.0f))
                return 0;
            const float q = v / cellSize;
            if (!(q < float(limit)))
                return limit;
            return std::uint32_t(q);
        }
    }

    // ---------------------------------------------------------------------------------------
    // Entries

    void SceneGridEntry::Insert(SceneGrid& into)
    {
        Remove();
        grid = &into;
        range = into.Insert(*this);
    }

    void SceneGridEntry::UpdateCells()
    {
        if (grid)
            range = grid->Move(*this, range);
    }

    void SceneGridEntry::Remove()
    {
        if (!grid)
            return;
        // The link is cleared before listeners run, so a Remove called again from inside one
        // returns at once.
        SceneGrid* from = std::exchange(grid, nullptr);
        from->Remove(*this, range);
    }

    // ---------------------------------------------------------------------------------------
    // Views

    SceneGridView::SceneGridView(SceneGrid& grid, SceneGridListener* listener) : m_grid(&grid), m_listener(listener)
    {
        m_nodeState.assign(grid.NodeCount(), 0);
        grid.m_views.push_back(this);
    }

    SceneGridView::~SceneGridView()
    {
        // Unregistering and clearing come before the calls, so a listener that changes the grid no
        // longer reaches this view through it and finds Visible() already empty.
        if (m_grid)
            std::erase(m_grid->m_views, this);
        const std::vector<SceneGridEntry*> visible = VisibleByAddress();
        m_visible.clear();
        if (m_listener)
            for (SceneGridEntry* entry : visible)
                m_listener->OnItemHidden(*this, *entry);
    }

    std::vector<SceneGridEntry*> SceneGridView::VisibleByAddress() const
    {
        std::vector<SceneGridEntry*> entries;
        entries.reserve(m_visible.size());
        for (const auto& [entry, count] : m_visible)
            entries.push_back(entry);
        std::sort(entries.begin(), entries.end(), std::less<>());
        return entries;
    }

    void SceneGridView::SetListener(SceneGridListener* listener)
    {
        const std::vector<SceneGridEntry*> visible = VisibleByAddress();
        if (m_listener)
            for (SceneGridEntry* entry : visible)
                m_listener->OnItemHidden(*this, *entry);
        m_listener = listener;
        if (m_listener)
            for (SceneGridEntry* entry : visible)
                m_listener->OnItemVisible(*this, *entry);
    }

    void SceneGridView::Show(SceneGridEntry& entry)
    {
        // Counts filings in shown cells. An entry in three of them goes 1, 2, 3, and only the step
        // to 1 is reported.
        const auto [it, inserted] = m_visible.try_emplace(&entry, 0);
        if (++it->second == 1 && m_listener)
            m_listener->OnItemVisible(*this, entry);
    }

    void SceneGridView::Hide(SceneGridEntry& entry)
    {
        const auto it = m_visible.find(&entry);
        if (it == m_visible.end())
            return;
        if (--it->second > 0)
            return;
        m_visible.erase(it);
        if (m_listener)
            m_listener->OnItemHidden(*this, entry);
    }

    // Compares squared distances to the nearest and farthest points of the box. Where the centre
    // lies within the box on an axis, both sides are added, so farSq can be too large: a box from
    // -1 to 1 on each axis around the centre gives 6, though its corners are at 3. With
    // radiusSquared 4 the answer is 2 instead of 1, which only costs a deeper walk.
    int SphereView::Test(const BoundingBox& box, std::uint8_t&) const
    {
        const float mins[3] = {box.minX, box.minY, box.minZ};
        const float maxs[3] = {box.maxX, box.maxY, box.maxZ};
        float outsideSq = 0.0f, farSq = 0.0f;
        for (int axis = 0; axis < 3; ++axis)
        {
            const float c = centre[std::size_t(axis)];
            if (c < mins[axis])
                outsideSq += (mins[axis] - c) * (mins[axis] - c);
            else if (c > maxs[axis])
                outsideSq += (c - maxs[axis]) * (c - maxs[axis]);
            if (c >= mins[axis])
                farSq += (c - mins[axis]) * (c - mins[axis]);
            if (c <= maxs[axis])
                farSq += (maxs[axis] - c) * (maxs[axis] - c);
        }
        if (outsideSq > radiusSquared)
            return 0;
        return farSq > radiusSquared ? 2 : 1;
    }

    // ---------------------------------------------------------------------------------------
    // The grid

    SceneGrid::SceneGrid(float cellSize, float originX, float originY, float extentX, float extentY)
        : m_cellSize(cellSize > 0.0f && std::isfinite(cellSize) ? cellSize : 1.0f),
          m_originX(std::isfinite(originX) ? originX : 0.0f),
          m_originY(std::isfinite(originY) ? originY : 0.0f)
    {
        float extent = std::max(extentX, extentY);
        if (!(extent >= 0.0f) || !std::isfinite(extent))
            extent = 0.0f;
        // The side is the smallest power of two above the whole cells in the extent. An extent of
        // 100 with cells of 10 gives n = 11, depth 4 and 16 cells a side; an extent of 0 gives n =
        // 1 and depth 1.
        const float cells = extent / m_cellSize;
        if (cells >= float(1u << kMaxDepth) - 1.0f)
        {
            // Cells are stretched until 1023 of them span the extent, with one of the 1024 to
            // spare: extent 5115 with cells of 1 gets cells of 5 and a root of 5120.
            m_cellSize = extent / (float(1u << kMaxDepth) - 1.0f);
            m_depth = kMaxDepth;
        }
        else
        {
            const std::uint32_t n = std::uint32_t(cells) + 1;
            m_depth = int(std::bit_width(n));
        }
        m_cellsPerSide = 1 << m_depth;
        m_rootSize = m_cellSize * float(m_cellsPerSide);
        m_nodes.resize(LevelOffset(m_depth + 1));
        m_leafOffset = LevelOffset(m_depth);
        m_nodes[0] = {m_originX, m_originY, kEmptyMinZ, m_originX + m_rootSize, m_originY + m_rootSize, kEmptyMaxZ};
        // Runs top down because each child starts as a copy of its parent's box. Bit 0 of k picks
        // the upper half in x and bit 1 in y, the order LeafNode relies on.
        for (int level = 0; level < m_depth; ++level)
            for (std::size_t i = 0, count = std::size_t(1) << (2 * level); i < count; ++i)
            {
                const BoundingBox& parent = m_nodes[LevelOffset(level) + i];
                const float midX = (parent.minX + parent.maxX) * 0.5f, midY = (parent.minY + parent.maxY) * 0.5f;
                for (std::size_t k = 0; k < 4; ++k)
                {
                    BoundingBox& child = m_nodes[LevelOffset(level + 1) + 4 * i + k];
                    child = parent;
                    (k & 1 ? child.minX : child.maxX) = midX;
                    (k >> 1 ? child.minY : child.maxY) = midY;
                }
            }
        m_cells.resize(std::size_t(m_cellsPerSide) * std::size_t(m_cellsPerSide));
    }

    SceneGrid::~SceneGrid()
    {
        // Views outliving their grid must not reach back into it.
        for (SceneGridView* view : m_views)
            view->m_grid = nullptr;
        // Without the link, a later Remove or the entry's destructor does nothing instead of
        // calling a grid that is gone.
        for (const CellPool::List& cell : m_cells)
            for (SceneGridEntry* entry : CellPool::Items(cell))
                entry->grid = nullptr;
    }

    // Both ends are inclusive. With 16 cells of 10 from origin 0, a box from 35 to 52 in x covers
    // columns 3 to 5. One that starts at 175 gets x0 = 17 above x1 = 16, an empty range that is
    // filed nowhere.
    CellRange SceneGrid::RangeOf(const BoundingBox& b) const
    {
        const std::uint32_t limit = std::uint32_t(m_cellsPerSide) + 1;
        CellRange r;
        r.x0 = Coordinate(std::max(0.0f, b.minX - m_originX), m_cellSize, limit);
        r.y0 = Coordinate(std::max(0.0f, b.minY - m_originY), m_cellSize, limit);
        r.x1 = Coordinate(std::min(b.maxX - m_originX, m_rootSize), m_cellSize, limit);
        r.y1 = Coordinate(std::min(b.maxY - m_originY, m_rootSize), m_cellSize, limit);
        r.zMin = b.minZ;
        r.zMax = b.maxZ;
        return r;
    }

    std::size_t SceneGrid::LeafNode(std::uint32_t x, std::uint32_t y) const
    {
        // Column 16 of a 16-cell grid, which a box reaching the far edge gets, folds into the last
        // cell. An entry can thus be filed there twice, and the same range removes it twice.
        // Column 3, row 1 gives 5 | 2 = 7.
        const std::uint32_t last = std::uint32_t(m_cellsPerSide) - 1;
        // A leaf's index below its level interleaves the cell's bits, y above x, from the root down.
        return m_leafOffset + (std::size_t(SpreadBits(std::min(x, last))) | (std::size_t(SpreadBits(std::min(y, last))) << 1));
    }

    // Climbs towards the root and stops at the first box that already covers the range: a parent
    // covers what its children cover, so nothing higher could change.
    void SceneGrid::Widen(std::size_t node, float zMin, float zMax)
    {
        for (;;)
        {
            BoundingBox& box = m_nodes[node];
            const bool lower = zMin < box.minZ, higher = zMax > box.maxZ;
            if (!lower && !higher)
                return;
            if (lower)
                box.minZ = zMin;
            if (higher)
                box.maxZ = zMax;
            if (node == 0)
                return;
            node = (node - 1) / 4;
        }
    }

    void SceneGrid::AddToCell(SceneGridEntry& entry, std::size_t leaf, float zMin, float zMax)
    {
        m_cellPool.Append(m_cells[leaf - m_leafOffset], &entry);
        Widen(leaf, zMin, zMax);
        for (SceneGridView* view : m_views)
            if (view->m_nodeState[leaf] & kShown)
                view->Show(entry);
    }

    void SceneGrid::RemoveFromCell(SceneGridEntry& entry, std::size_t leaf)
    {
        CellPool::List& cell = m_cells[leaf - m_leafOffset];
        const std::span<SceneGridEntry*> entries = CellPool::Items(cell);
        // From the back: what streams in and out was filed after the area's own draw calls.
        const auto found = std::find(entries.rbegin(), entries.rend(), &entry);
        if (found == entries.rend())
            return;
        // A reverse iterator's base() points one past its element, so stepping on by one first
        // gives the index of the found element. One call removes one filing.
        m_cellPool.Erase(cell, std::size_t(std::next(found).base() - entries.begin()));
        // Stored z ranges never narrow: they only need to cover what is filed below them.
        for (SceneGridView* view : m_views)
            if (view->m_nodeState[leaf] & kShown)
                view->Hide(entry);
    }

    CellRange SceneGrid::Insert(SceneGridEntry& entry)
    {
        const CellRange r = RangeOf(entry.bounds);
        if (r.Empty())
            return r;
        for (std::uint32_t y = r.y0; y <= r.y1; ++y)
            for (std::uint32_t x = r.x0; x <= r.x1; ++x)
                AddToCell(entry, LeafNode(x, y), r.zMin, r.zMax);
        return r;
    }

    void SceneGrid::Remove(SceneGridEntry& entry, const CellRange& r)
    {
        if (r.Empty())
            return;
        for (std::uint32_t y = r.y0; y <= r.y1; ++y)
            for (std::uint32_t x = r.x0; x <= r.x1; ++x)
                RemoveFromCell(entry, LeafNode(x, y));
    }

    // Touches only the difference between the ranges. New cells are filled before old ones are
    // emptied, so an entry that stays visible never drops to a count of 0 and causes no calls.
    // Going from columns 3-5 to 4-6 adds 6, widens 4 and 5 in z and removes 3. A change in z alone
    // also makes the ranges differ and so reaches Widen.
    CellRange SceneGrid::Move(SceneGridEntry& entry, const CellRange& old)
    {
        const CellRange r = RangeOf(entry.bounds);
        if (r == old)
            return r;
        const auto inside = [](const CellRange& range, std::uint32_t x, std::uint32_t y) {
            return !range.Empty() && x >= range.x0 && x <= range.x1 && y >= range.y0 && y <= range.y1;
        };
        if (!r.Empty())
            for (std::uint32_t y = r.y0; y <= r.y1; ++y)
                for (std::uint32_t x = r.x0; x <= r.x1; ++x)
                {
                    if (inside(old, x, y))
                        Widen(LeafNode(x, y), r.zMin, r.zMax);
                    else
                        AddToCell(entry, LeafNode(x, y), r.zMin, r.zMax);
                }
        if (!old.Empty())
            for (std::uint32_t y = old.y0; y <= old.y1; ++y)
                for (std::uint32_t x = old.x0; x <= old.x1; ++x)
                    if (!inside(r, x, y))
                        RemoveFromCell(entry, LeafNode(x, y));
        return r;
    }

    // A copy of a cell's entries: a listener may file or remove entries of the cell while they are
    // walked, or update another view (a light's) from inside. Each nesting level has its copy,
    // kept for the next cell.
    class SceneGrid::CellCopy
    {
    public:
        CellCopy(SceneGrid& grid, std::span<SceneGridEntry* const> cell) : m_grid(grid)
        {
            if (grid.m_cellCopies.size() == grid.m_cellCopyDepth)
                grid.m_cellCopies.emplace_back();
            m_entries = &grid.m_cellCopies[grid.m_cellCopyDepth++];
            m_entries->assign(cell.begin(), cell.end());
        }
        ~CellCopy() { --m_grid.m_cellCopyDepth; }
        CellCopy(const CellCopy&) = delete;
        CellCopy& operator=(const CellCopy&) = delete;
        const std::vector<SceneGridEntry*>& Entries() const { return *m_entries; }

    private:
        SceneGrid& m_grid;
        std::vector<SceneGridEntry*>* m_entries;
    };

    void SceneGrid::ShowCell(SceneGridView& view, std::size_t leaf)
    {
        const CellCopy copy(*this, Cell(leaf));
        for (SceneGridEntry* entry : copy.Entries())
            view.Show(*entry);
    }

    void SceneGrid::HideCell(SceneGridView& view, std::size_t leaf)
    {
        const CellCopy copy(*this, Cell(leaf));
        for (SceneGridEntry* entry : copy.Entries())
            view.Hide(*entry);
    }

    void SceneGrid::HideSubtree(SceneGridView& view, std::size_t node, int level)
    {
        // A hidden node has only hidden descendants, so the walk can stop at one.
        std::uint8_t& state = view.m_nodeState[node];
        if (!(state & kShown))
            return;
        if (level == m_depth)
        {
            // The state changes before the walk, so an entry that a listener removes meanwhile is
            // hidden once, through the copy, and not by RemoveFromCell as well.
            state &= std::uint8_t(~kStateBits);
            HideCell(view, node);
            return;
        }
        state &= std::uint8_t(~kStateBits);
        for (std::size_t k = 0; k < 4; ++k)
            HideSubtree(view, node * 4 + 1 + k, level + 1);
    }

    void SceneGrid::ShowSubtree(SceneGridView& view, std::size_t node, int level)
    {
        std::uint8_t& state = view.m_nodeState[node];
        // Below an entirely shown node everything is entirely shown already. A partly shown one
        // must be walked, since some descendants may be hidden.
        if ((state & kStateBits) == kShown)
            return;
        // A partly shown leaf has its entries counted already; counting them again would keep them
        // visible after the matching hide.
        const bool wasHidden = !(state & kShown);
        state = std::uint8_t((state & ~kStateBits) | kShown);
        if (level == m_depth)
        {
            if (wasHidden)
                ShowCell(view, node);
            return;
        }
        for (std::size_t k = 0; k < 4; ++k)
            ShowSubtree(view, node * 4 + 1 + k, level + 1);
    }

    void SceneGrid::Visit(SceneGridView& view, std::size_t node, int level)
    {
        const BoundingBox& box = m_nodes[node];
        if (box.minZ == kEmptyMinZ)
            HideSubtree(view, node, level);
        std::uint8_t& state = view.m_nodeState[node];
        // The low six bits belong to the view's test and carry over to its next update. Masking
        // them on the way back protects the state bits.
        std::uint8_t hint = state & 0x3F;
        const int result = view.Test(box, hint);
        state = std::uint8_t((state & kStateBits) | (hint & 0x3F));
        if (result == 0)
            HideSubtree(view, node, level);
        else if (result == 1)
            ShowSubtree(view, node, level);
        else if (level == m_depth)
        {
            const bool wasHidden = !(state & kShown);
            state = std::uint8_t((state & ~kStateBits) | kPartly);
            if (wasHidden)
                ShowCell(view, node);
        }
        else
        {
            state = std::uint8_t((state & ~kStateBits) | kPartly);
            for (std::size_t k = 0; k < 4; ++k)
                Visit(view, node * 4 + 1 + k, level + 1);
        }
    }

    void SceneGrid::UpdateView(SceneGridView& view)
    {
        if (view.m_grid != this || view.m_nodeState.size() != m_nodes.size())
            return;
        // The root counts as partly shown, so that its test decides from scratch (the grid always
        // has at least one level below the root).
        std::uint8_t& root = view.m_nodeState[0];
        root = std::uint8_t((root & ~kStateBits) | kPartly);
        Visit(view, 0, 0);
    }
}
