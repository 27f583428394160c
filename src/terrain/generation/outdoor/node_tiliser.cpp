/*
 * Chooses tiles or rooms for the graph's nodes and hands them on to be placed. The constructor
 * sorts the nodes into lists once, and TileFirst, TileSecond and TileLast each work through their
 * own lists. For a node, FindNodeTile assigns its links to tile sides, gathers matching
 * candidates, and takes the first that fits the grid from a random start. The first two passes
 * collect a whole batch, relax it and then place it, while the last places each tile at once.
 * Sides are numbered 0 top, 1 right, 2 bottom, 3 left.
 */
#include "terrain/generation/outdoor/node_tiliser.h"

#include <algorithm>
#include <sstream>

#include "utility/random.h"
#include "terrain/generation/dungeon/tile_set.h"
#include "terrain/generation/outdoor/outdoor_generator.h"
#include "terrain/generation/outdoor/outdoor_graph.h"
#include "terrain/generation/room_set.h"
#include "tile_map/terrain_generation_error.h"
#include "terrain/generation/tile_grid_view.h"
#include "tile_map/tile_data.h"
#include "tile_map/tile_map.h"

namespace Terrain::Generation::Outdoor
{
    namespace
    {
        using Utility::Point;

        bool IsVirtualLink(const GraphEdge* e) { return e != nullptr && e->edgeType && e->edgeType->isVirtual; }
        // Adds q quarter turns to the low two bits of r and keeps bit 4 as it is: r = 6 with q = 3
        // gives 4 + 9 % 4 = 5.
        std::int32_t Compose(std::int32_t r, std::int32_t q) { return (r & 4) + ((r + q) % 4); }

        // Turns the per-link table round: sides is indexed by link slot and holds a side, the
        // result is indexed by side. The value 4 marks a slot without a side and is skipped.
        std::array<EdgeTypeHandle, 4> SideEdgeTypes(const OutdoorNode& node, const SideAssignment& sides)
        {
            std::array<EdgeTypeHandle, 4> e;
            for (std::size_t i = 0; i < 4; ++i)
                if (node.links[i] != nullptr && sides[i] >= 0 && sides[i] < 4)
                    e[static_cast<std::size_t>(sides[i])] = node.links[i]->edgeType;
            return e;
        }

        TileKey KeyWithEdges(const std::array<EdgeTypeHandle, 4>& e, std::int32_t w = 0, std::int32_t h = 0)
        {
            TileKey key;
            key.edgeTypes = e;
            key.width = w;
            key.height = h;
            return key;
        }

        std::wstring At(const GraphNode& node)
        {
            std::wostringstream text;
            text << Point{node.x, node.y};
            return text.str();
        }
    }

    // The lists hold raw pointers into the graph and reflect its links at this moment, so the
    // nodes must stay alive until the passes that use them are done.
    NodeTiliser::NodeTiliser(OutdoorGenerator& generator) : generator(&generator)
    {
        for (const auto& owned : generator.graph->nodes)
        {
            auto& node = static_cast<OutdoorNode&>(*owned);
            node.hasVirtualLink = std::any_of(node.links.begin(), node.links.end(), IsVirtualLink);
            const std::int32_t links = node.LinkCount();
            // A type wins over the number of links, so a typed node is special even when it is a
            // dead end or has no links.
            if (!node.type.empty())
                specialNodes.push_back(&node);
            else if (links == 0)
            {
                if (!node.descriptions.empty())
                    describedNodes.push_back(&node);
            }
            else if (links == 1)
            {
                // Tested before the virtual link, so a dead end at the border goes to plainNodes
                // even if its link is virtual. A dead end further in with an ordinary link gets
                // into no list.
                if (IsBorderDeadEnd(node))
                    plainNodes.push_back(&node);
                else if (node.hasVirtualLink)
                    virtualNodes.push_back(&node);
            }
            else
            {
                std::vector<const GraphEdge*> present;
                for (const GraphEdge* link : node.links)
                    if (link != nullptr)
                        present.push_back(link);
                // Two links of the same edge type simply continue each other, so the node needs no
                // tile of its own and is left out.
                if (links == 2 && present[0]->edgeType == present[1]->edgeType)
                    continue;
                (node.hasVirtualLink ? virtualNodes : plainNodes).push_back(&node);
            }
        }
    }

    // True for a node with one link that lies within that link's edge size of any border, counted
    // in cells.
    bool NodeTiliser::IsBorderDeadEnd(const OutdoorNode& node) const
    {
        if (node.LinkCount() != 1)
            return false;
        // Dereferencing the search result relies on the link count tested just above.
        const GraphEdge* link = *std::find_if(node.links.begin(), node.links.end(), [](const GraphEdge* e) { return e != nullptr; });
        const auto s = static_cast<std::int32_t>(link->edgeType ? link->edgeType->edgeSize : 1u);
        const std::int32_t cx = node.x / 23;
        const std::int32_t cy = node.y / 23;
        const auto w = static_cast<std::int32_t>(generator->graph->width);
        const auto h = static_cast<std::int32_t>(generator->graph->height);
        // With a width of 40 and s = 2, the columns 0, 1, 38 and 39 count as border.
        return cx < s || cy < s || !(cx < w - s && cy < h - s);
    }

    Point NodeTiliser::CellOf(const OutdoorNode& node) const
    {
        const auto w = static_cast<std::int32_t>(generator->graph->width);
        const auto h = static_cast<std::int32_t>(generator->graph->height);
        // The inner max keeps the upper bound from dropping below the lower one when the graph has
        // no cells, which std::clamp does not allow.
        return {std::clamp(node.x / 23, 0, std::max(w - 1, 0)), std::clamp(node.y / 23, 0, std::max(h - 1, 0))};
    }

    // Ends a border dead end just outside the area instead of giving it a tile. In a corner cell
    // both axes are moved.
    void NodeTiliser::MoveToBorder(OutdoorNode& node)
    {
        auto* edge = static_cast<OutdoorEdge*>(*std::find_if(node.links.begin(), node.links.end(), [](const GraphEdge* e) { return e != nullptr; }));
        // endDirections holds an x, y pair per end of the edge: 0 and 1 for the first node, 2 and
        // 3 for the other.
        const std::size_t base = edge->first == &node ? 0 : 2;
        const Point cell = CellOf(node);
        const auto w = static_cast<std::int32_t>(generator->view->width);
        const auto h = static_cast<std::int32_t>(generator->view->height);
        // The direction points back into the area: +1 from the left or top, -1 from the right or
        // bottom. With 40 columns the right-hand position is 920, one past the last unit 919.
        if (cell.x == 0)
        {
            node.x = -1;
            edge->endDirections[base] = 1;
        }
        if (cell.y == 0)
        {
            node.y = -1;
            edge->endDirections[base + 1] = 1;
        }
        if (cell.x + 1 == w)
        {
            node.x = w * 23;
            edge->endDirections[base] = -1;
        }
        if (cell.y + 1 == h)
        {
            node.y = h * 23;
            edge->endDirections[base + 1] = -1;
        }
        node.tiled = true;
    }

    // Lists rooms, or tiles if no room qualifies, that match the node's type and edges. For a
    // typed node it may rewrite sides to reach an arrangement that exists, so the caller must go
    // on with the changed sides. An empty result means nothing matched.
    std::vector<NodeTileCandidate> NodeTiliser::Candidates(OutdoorNode& node, SideAssignment& sides)
    {
        const TileSet& tileSet = *generator->tileSet;
        const RoomSet* roomSet = generator->roomSet ? &*generator->roomSet : nullptr;
        const std::wstring& tag = node.type;
        const std::int32_t o = node.orientation;
        std::array<EdgeTypeHandle, 4> e = SideEdgeTypes(node, sides);
        if (!tag.empty())
        {
            // Rebuilds e from the current sides on every call, so after a successful try e already
            // describes the arrangement that is used below.
            const auto suits = [&] {
                e = SideEdgeTypes(node, sides);
                if (!tileSet.FindSizes(tag, KeyWithEdges(e)).empty())
                    return true;
                return roomSet != nullptr && !roomSet->FindRooms(tag, e).empty();
            };
            const auto slotOnSide = [&](std::int32_t side) {
                for (std::size_t i = 0; i < 4; ++i)
                    if (node.links[i] != nullptr && sides[i] == side)
                        return static_cast<std::int32_t>(i);
                return -1;
            };
            if (!suits())
            {
                const std::int32_t links = node.LinkCount();
                bool found = false;
                if (links == 2)
                {
                    const auto first = static_cast<std::size_t>(std::find_if(node.links.begin(), node.links.end(), [](const GraphEdge* l) { return l != nullptr; }) -
                                                                node.links.begin());
                    // Moves one link to switch between a straight and a corner shape. Sides 0 and
                    // 2 become 1 and 2; for sides 0 and 1 the next side is taken, so the link
                    // steps back to 3, opposite 1.
                    const std::int32_t forward = (sides[first] + 1) & 3;
                    sides[first] = e[static_cast<std::size_t>(forward)] ? (sides[first] + 3) & 3 : forward;
                    found = suits();
                }
                else if (links == 3)
                {
                    // Three links leave one side free, and the retries shift that gap. With side 0
                    // free, the link on 1 moves to 0; if that fails it returns to 1 and the link
                    // on 3 moves to 0 instead.
                    std::int32_t free = 0;
                    while (free < 4 && slotOnSide(free) >= 0)
                        ++free;
                    const std::int32_t after = slotOnSide((free + 1) & 3);
                    if (after >= 0)
                    {
                        sides[static_cast<std::size_t>(after)] = free;
                        found = suits();
                        if (!found)
                        {
                            sides[static_cast<std::size_t>(after)] = (free + 1) & 3;
                            const std::int32_t before = slotOnSide((free + 3) & 3);
                            if (before >= 0)
                                sides[static_cast<std::size_t>(before)] = free;
                            found = suits();
                        }
                    }
                }
                if (!found)
                    return {};
            }
        }
        std::vector<NodeTileCandidate> candidates;
        if (roomSet != nullptr)
        {
            const std::vector<RoomChoice> choices = roomSet->FindRooms(tag, e);
            // An orientation below 8 is fixed by the node and used for every choice without a side
            // check. From 8 on, each choice brings its own and has to fit the sides.
            if (o < 8)
                for (const RoomChoice& choice : choices)
                    candidates.push_back({choice.room->Path(), o, TileKey(choice.room->key, o)});
            else
            {
                // The looser pass without heights runs only if the strict one found no room.
                for (const bool heights : {true, false})
                {
                    for (const RoomChoice& choice : choices)
                    {
                        TileKey key(choice.room->key, choice.orientation);
                        if (SidesFitKey(sides, key, node, heights))
                            candidates.push_back({choice.room->Path(), choice.orientation, std::move(key)});
                    }
                    if (!candidates.empty())
                        break;
                }
            }
        }
        // Rooms take precedence: one matching room is enough to keep all tiles out of the draw.
        if (!candidates.empty())
            return candidates;
        for (const TileSize& size : tileSet.FindSizes(tag, KeyWithEdges(e)))
        {
            const auto w = static_cast<std::int32_t>(size.first);
            const auto h = static_cast<std::int32_t>(size.second);
            const WeightedList<TileChoice>* list = tileSet.FindTilesByEdgesAndSize(KeyWithEdges(e, w, h));
            // A size may be filed only the other way round, so a non-square one is looked up again
            // with width and height swapped.
            if (list == nullptr && w != h)
                list = tileSet.FindTilesByEdgesAndSize(KeyWithEdges(e, h, w));
            if (list == nullptr)
                continue;
            for (const TileChoice& entry : list->entries)
            {
                if (!entry.tile || entry.tile->tag != tag)
                    continue;
                if (o < 8)
                    candidates.push_back({entry.tile->Path(), o, TileKey(entry.tile->key, o)});
                else
                {
                    TileKey key(entry.tile->key, entry.rotation);
                    if (SidesFitKey(sides, key, node, true))
                        candidates.push_back({entry.tile->Path(), entry.rotation, std::move(key)});
                }
            }
            // Heights are dropped only while no size so far has given a candidate; after that,
            // later sizes add strict matches only.
            if (o == 8 && candidates.empty())
                for (const TileChoice& entry : list->entries)
                {
                    if (!entry.tile || entry.tile->tag != tag)
                        continue;
                    TileKey key(entry.tile->key, entry.rotation);
                    if (SidesFitKey(sides, key, node, false))
                        candidates.push_back({entry.tile->Path(), entry.rotation, std::move(key)});
                }
        }
        return candidates;
    }

    // Tests whether the key, put at view cell (x, y), lines up its first edge on each side with
    // the tile already next to it. Sides without an edge, at the view's border or facing an empty
    // cell pass.
    bool NodeTiliser::NeighboursAgree(const TileKey& key, std::int32_t x, std::int32_t y) const
    {
        const TileGridView& view = *generator->view;
        const auto vw = static_cast<std::int32_t>(view.width);
        const auto vh = static_cast<std::int32_t>(view.height);
        const std::int32_t w = key.width;
        const std::int32_t h = key.height;
        // Per side in the order left, right, bottom, top: whether it is tested, the neighbour cell,
        // the cell along the neighbour's facing side where our edge point lies, and that side.
        const auto check = [&](std::int32_t side, bool inside, Point neighbour, std::int32_t ourCell, std::int32_t facing) {
            if (!key.edgeTypes[static_cast<std::size_t>(side)] || !inside)
                return true;
            const TileMap::Cell& cell = view.map->GetCell(neighbour.x + view.left, neighbour.y + view.top);
            if (cell.piece == nullptr || !cell.tile)
                return true;
            const TileKey theirs(cell.tile->key, cell.rotation);
            // Offsets count thirds of a cell: the quotient by 3 is the cell along the side, the
            // remainder the third within it.
            const std::uint32_t o = key.firstEdgeOffsets[static_cast<std::size_t>(side)];
            const std::uint32_t t = theirs.firstEdgeOffsets[static_cast<std::size_t>(facing)];
            const std::int32_t ox = cell.originX - view.left;
            const std::int32_t oy = cell.originY - view.top;
            const Point size = cell.GetTileSize();
            std::int32_t theirCell = 0;
            // Offsets run clockwise round the tile: rightwards on top, down the right side,
            // leftwards at the bottom and up the left side. Hence sides 2 and 3 are counted back
            // from the far end.
            switch (facing)
            {
            case 1: theirCell = oy + static_cast<std::int32_t>(t / 3); break;
            case 3: theirCell = oy + size.y - 1 - static_cast<std::int32_t>(t / 3); break;
            case 0: theirCell = ox + static_cast<std::int32_t>(t / 3); break;
            default: theirCell = ox + size.x - 1 - static_cast<std::int32_t>(t / 3); break;
            }
            // Facing sides run in opposite directions, so the thirds mirror. Offset 3 on our right
            // side meets offset 2 on the left of a neighbour two cells high that starts in our
            // row: both lie in row y + 1, and 2 == 2 - 0.
            return theirCell == ourCell && t % 3 == 2 - o % 3;
        };
        const auto along = [&](std::size_t side) { return static_cast<std::int32_t>(key.firstEdgeOffsets[side] / 3); };
        return check(3, x > 0, {x - 1, y + h - 1 - along(3)}, y + h - 1 - along(3), 1) && check(1, x + w < vw, {x + w, y + along(1)}, y + along(1), 3) &&
               check(2, y + h < vh, {x + w - 1 - along(2), y + h}, x + w - 1 - along(2), 0) && check(0, y > 0, {x + along(0), y - 1}, x + along(0), 2);
    }

    // Tries a quarter turn each way and takes one only if it lowers SideAngleSum and puts no link
    // on a blocked border. The position must be set already, since the border test reads it.
    void NodeTiliser::ChooseOpenRotation(NodeTilePlacement& p)
    {
        const TileGridView& view = *generator->view;
        const auto turned = [](const SideAssignment& sides, std::int32_t q) {
            SideAssignment result = sides;
            for (std::int32_t& s : result)
                if (s >= 0 && s < 4)
                    s = (s + q) & 3;
            return result;
        };
        // Three steps forward equal one step back: side 0 becomes 3.
        const SideAssignment back = turned(p.sides, 3);
        const SideAssignment forward = turned(p.sides, 1);
        const auto blocked = [&](const SideAssignment& sides) {
            const auto has = [&](std::int32_t side) {
                for (std::size_t i = 0; i < 4; ++i)
                    if (p.node->links[i] != nullptr && sides[i] == side)
                        return true;
                return false;
            };
            const auto vw = static_cast<std::int32_t>(view.width);
            // The bottom test compares x + the key's height with the view's width, as the server's does.
            return (p.x == 0 && has(3)) || (p.y == 0 && has(0)) || (p.x + p.key.width == vw && has(1)) || (p.x + p.key.height == vw && has(2));
        };
        const float here = SideAngleSum(p.sides, *p.node);
        const float backScore = SideAngleSum(back, *p.node);
        const float forwardScore = SideAngleSum(forward, *p.node);
        std::int32_t turn = 0;
        // Back wins a tie. From a score of 3, back at 2 and forward at 1.5 gives a forward turn if
        // that is not blocked; both at 2 gives back.
        if (blocked(back) || !(backScore < here))
            turn = blocked(forward) || !(forwardScore < here) ? 0 : 1;
        else
            turn = blocked(forward) || !(backScore > forwardScore) ? 3 : 1;
        if (turn == 0)
            return;
        // Sides, rotation and key have to turn together, as they describe the same placed tile.
        p.sides = turn == 3 ? back : forward;
        p.rotation = Compose(p.rotation, turn);
        p.key = TileKey(p.key, turn);
    }

    // Returns a starting placement for the node without changing the grid. Failure, whether from
    // sides, candidates or fit, is reported by an empty resource, which the callers must test.
    NodeTilePlacement NodeTiliser::FindNodeTile(OutdoorNode& node)
    {
        NodeTilePlacement none;
        const Point cell = CellOf(node);
        SideAssignment sides{};
        if (!AssignEdgeSides(node, sides))
            return none;
        std::vector<NodeTileCandidate> candidates = Candidates(node, sides);
        if (candidates.empty())
            return none;
        const std::uint32_t snap = LargestLinkSize(node.links, 0);
        // One draw picks where to start and the loop then goes round once: with 5 candidates and k
        // = 3 the order is 3, 4, 0, 1, 2. The draw needs a non-empty list, ensured above.
        const std::uint32_t k = Utility::RandomBelow(static_cast<std::uint32_t>(candidates.size()));
        const TileGridView& view = *generator->view;
        const auto gw = static_cast<std::int32_t>(generator->graph->width);
        const auto gh = static_cast<std::int32_t>(generator->graph->height);
        for (std::size_t t = 0; t < candidates.size(); ++t)
        {
            NodeTileCandidate& c = candidates[(k + t) % candidates.size()];
            const std::int32_t w = c.key.width;
            const std::int32_t h = c.key.height;
            // Centres the tile on the node's cell before snapping. For cell 10, width 4 and snap 3
            // that is 8, which snaps up to 9.
            std::int32_t x = SnapToGrid(std::max(cell.x - w / 2, 0), snap);
            std::int32_t y = SnapToGrid(std::max(cell.y - h / 2, 0), snap);
            // Snapping can round up past the far border, so the position is limited again.
            x = std::min(std::max(x, 0), gw - w);
            y = std::min(std::max(y, 0), gh - h);
            // A tile larger than the graph makes x or y negative here. As unsigned that becomes a
            // huge number and fails the first comparison, so the map is not asked about a region
            // outside the view.
            const bool fits = static_cast<std::uint32_t>(x) < view.width && static_cast<std::uint32_t>(x + w) <= view.width &&
                              static_cast<std::uint32_t>(y) < view.height && static_cast<std::uint32_t>(y + h) <= view.height &&
                              view.map->IsRegionEmpty(x + view.left, y + view.top, w, h) && NeighboursAgree(c.key, x, y);
            if (!fits)
                continue;
            KeepOffBorders(*generator, c.key, x, y, snap);
            NodeTilePlacement p;
            p.resource = c.resource;
            p.rotation = c.rotation;
            p.key = c.key;
            p.x = x;
            p.y = y;
            p.node = &node;
            p.sides = sides;
            p.snap = snap;
            // Only orientation 8 leaves the tile free to turn further. Otherwise the rotation
            // stays and the sides are fitted to the key.
            if (node.orientation == 8)
                ChooseOpenRotation(p);
            else
                FitSidesToKey(node, p.sides, p.key);
            return p;
        }
        return none;
    }

    // Tiles the special and virtual nodes as one batch. A special node without a tile ends the
    // attempt, while a virtual one is put aside in pendingNodes.
    void NodeTiliser::TileFirst()
    {
        std::vector<NodeTilePlacement> placements;
        for (OutdoorNode* node : specialNodes)
        {
            NodeTilePlacement p = FindNodeTile(*node);
            if (p.resource.empty())
                throw CriticalTerrainGenerationError() << L"Could not tilise special node at " << At(*node) << L" with type \"" << node->type << L"\"";
            placements.push_back(std::move(p));
        }
        for (OutdoorNode* node : virtualNodes)
        {
            NodeTilePlacement p = FindNodeTile(*node);
            if (p.resource.empty())
                pendingNodes.push_back(node);
            else
                placements.push_back(std::move(p));
        }
        // The searches above ran before anything of this batch was stamped, so their positions may
        // overlap. Relaxing must therefore come before the first PlaceNodeTile.
        RelaxPlacements(*generator, placements, true);
        for (NodeTilePlacement& p : placements)
            PlaceNodeTile(*generator, p);
    }

    // Does the same for the plain nodes, after TileFirst's tiles if that has run. Here a node
    // without a tile is an error and is not put aside.
    void NodeTiliser::TileSecond()
    {
        std::vector<NodeTilePlacement> placements;
        for (OutdoorNode* node : plainNodes)
        {
            // plainNodes mixes border dead ends with nodes that need a tile; the former are moved
            // out and take no part in relaxing.
            if (IsBorderDeadEnd(*node))
            {
                MoveToBorder(*node);
                continue;
            }
            NodeTilePlacement p = FindNodeTile(*node);
            if (p.resource.empty())
                throw CriticalTerrainGenerationError() << L"Failed to place non-virtual node at " << At(*node);
            placements.push_back(std::move(p));
        }
        RelaxPlacements(*generator, placements, false);
        for (NodeTilePlacement& p : placements)
            PlaceNodeTile(*generator, p);
    }

    // Tiles the unlinked nodes that have descriptions. Each is placed before the next search, so
    // later ones see the cells already taken and no relaxing is done. A node for which no tile is
    // found is skipped without an error.
    void NodeTiliser::TileLast()
    {
        for (OutdoorNode* node : describedNodes)
        {
            NodeTilePlacement p = FindNodeTile(*node);
            if (!p.resource.empty())
                PlaceNodeTile(*generator, p);
        }
    }
}
