/*
 * Turns a dungeon graph into a room layout in one fixed sequence, with GenerateLayout as the
 * driver. Nodes are placed first, then void lines and the border are drawn, and each edge group is
 * connected through temporary blocks that FillFreeCells lays into the free units. The blocks that
 * paths used become real rooms, after which fillers, doorways and special rooms complete the
 * layout. The stages share the layout's cell grid, where 0 is free and a number n of 2 or more
 * stands for rooms[n - 2]. Failures end up in the context and the layout's flag, and the partial
 * layout is still returned.
 */
#include "terrain/generation/dungeon/layout_sequence.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "utility/random.h"
#include "terrain/generation/doors.h"
#include "terrain/generation/dungeon/edge_connector.h"
#include "terrain/generation/dungeon/node_placer.h"
#include "tile_map/terrain_generation_error.h"
#include "tile_map/tile_key.h"

namespace Terrain::Generation::Dungeon
{
    namespace
    {
        // Runs one group through the connector: fill, prepare, connect, commit, close. The fill
        // comes first because the search runs over blocks, and the blocks have to be in the layout
        // before Prepare is called.
        void ConnectEdgeGroup(DungeonContext& context, RoomLayout& layout, EdgeConnector& connector, NodePlacer& placer,
                              const std::vector<DungeonEdge*>& group)
        {
            if (group.empty())
                return;
            // The first edge can speak for the whole group, since edges of one group have the same
            // edge type name and height step.
            FillFreeCells(layout, *context.roomSet, group.front()->edgeType);
            connector.Prepare(placer);
            for (const DungeonEdge* edge : group)
                if (!connector.ConnectEdge(*edge))
                {
                    // One edge that cannot be connected ends its group, but the groups after it
                    // are still tried, and a later failure replaces this message.
                    layout.connectionFailed = true;
                    context.failed = true;
                    std::wostringstream message;
                    message << L"Failed to connect edge " << Utility::Point{edge->first->x, edge->first->y} << Utility::Point{edge->second->x, edge->second->y}
                            << L" of type " << (edge->edgeType ? edge->edgeType->name : std::wstring());
                    context.failureMessage = message.str();
                    break;
                }
            // The flag belongs to the context and not to this group, so after one failure no later
            // group is committed either. Close runs in both cases.
            if (!context.failed)
                connector.Commit(*group.front());
            connector.Close();
        }

        // Each group but the last contributes one room, whichever fits first in shuffled order,
        // while the last group must be placed completely. With the groups {A, B}, {C} and {D, E},
        // the result holds A or B, then C, then both D and E.
        void PlaceSpecialRooms(RoomLayout& layout, const RoomSet& roomSet)
        {
            if (roomSet.specialRooms.empty())
                return;
            // The return above keeps this unsigned subtraction from wrapping on an empty list.
            const std::size_t last = roomSet.specialRooms.size() - 1;
            for (std::size_t j = 0; j < last; ++j)
            {
                const std::vector<RoomHandle>& group = roomSet.specialRooms[j];
                if (group.empty())
                    continue;
                // The room set is const here, so a copy is shuffled.
                std::vector<RoomHandle> shuffled = group;
                ShuffleInPlace(shuffled);
                bool placed = false;
                for (const RoomHandle& room : shuffled)
                    if (layout.SwapInRoom(room))
                    {
                        placed = true;
                        break;
                    }
                if (placed)
                    continue;
                // A group of several rooms is reported by its index, as no single room is to
                // blame; a group of one is reported by its path.
                if (group.size() >= 2)
                    throw TerrainGenerationFailure() << L"Failed to place a special" << j << L"room";
                throw TerrainGenerationFailure() << L"Failed to place special room " << group.front()->Path();
            }
            for (const RoomHandle& room : roomSet.specialRooms[last])
                if (!layout.SwapInRoom(room))
                    throw TerrainGenerationFailure() << L"Failed to place special room " << (room ? room->Path() : std::wstring());
        }
    }

    DungeonContext::DungeonContext(DungeonGraph& dungeonGraph, const TerrainSettings& settings, RoomSetHandle rooms, std::uint32_t percent,
                                   std::wstring name, Utility::Point offset)
        : roomSet(std::move(rooms)),
          graph(dungeonGraph),
          roomUnitSize(static_cast<std::int32_t>(settings.RoomUnitSize)),
          roomOverlap(static_cast<std::int32_t>(settings.RoomOverlap)),
          sizePercent(percent),
          areaName(std::move(name)),
          tileOffset(offset)
    {
        // Without a configured name the handle stays empty, and GenerateLayout then leaves the
        // border alone.
        if (!settings.OuterEdgeType.empty())
            outerEdgeType = GetEdgeType(settings.OuterEdgeType);
    }

    void PlaceSideFillers(RoomLayout& layout, const RoomSet& roomSet)
    {
        // The rooms placed here are not visited themselves: the walk covers the rooms there were.
        const std::size_t count = layout.rooms.size();
        for (std::size_t index = 0; index < count; ++index)
        {
            if (!layout.rooms[index].room)
                continue;
            // A copy and not a reference, because placing fillers adds to layout.rooms and may
            // move its elements.
            const RoomInstance instance = layout.rooms[index];
            const std::int32_t o = instance.orientation & 7;
            std::array<GroundTypeHandle, 4> corner;
            // The ground types are read through the orientation, so corner holds them as the room
            // lies in the layout: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
            for (std::size_t c = 0; c < 4; ++c)
                corner[c] = instance.room->key.groundTypes[static_cast<std::size_t>(CornerTable[static_cast<std::size_t>(o)][c])];
            const auto exitHeight = [&](std::int32_t i) {
                return i >= 0 && static_cast<std::size_t>(i) < instance.exits.size() ? instance.exits[static_cast<std::size_t>(i)].height : 0;
            };
            // Tries to cover one free cell with a plain room of the given ground. The cell stays
            // free if it is taken, outside the layout, or no tried size fits.
            const auto fillAt = [&](Utility::Point cell, const GroundTypeHandle& ground, std::int32_t height) {
                if (!layout.Contains(cell.x, cell.y) || layout.Cell(cell.x, cell.y) != 0)
                    return;
                const auto found = roomSet.plainSizesByGround.find(ground.Get());
                if (found == roomSet.plainSizesByGround.end() || found->second.entries.empty())
                    return;
                const auto tryAt = [&](const RoomSize& s) {
                    // The block may have the wanted cell at any of its four corners. For cell (10,
                    // 5) and a size of 3 x 2 the top-left positions are (10, 5), (8, 5), (10, 4)
                    // and (8, 4), tried in that order.
                    std::vector<Utility::Point> positions{cell};
                    if (s.width >= 2)
                        positions.push_back({cell.x - s.width + 1, cell.y});
                    if (s.height >= 2)
                        positions.push_back({cell.x, cell.y - s.height + 1});
                    if (s.width >= 2 && s.height >= 2)
                        positions.push_back({cell.x - s.width + 1, cell.y - s.height + 1});
                    for (const Utility::Point p : positions)
                    {
                        // The bounds are tested before IsAreaEmpty, and the sums are taken in 64
                        // bits so that they cannot overflow.
                        if (p.x < 0 || p.y < 0 || s.width <= 0 || s.height <= 0 || static_cast<std::int64_t>(p.x) + s.width > layout.width ||
                            static_cast<std::int64_t>(p.y) + s.height > layout.height || !layout.IsAreaEmpty(p, s.width, s.height))
                            continue;
                        const RoomOrientations& entry = roomSet.FindPlainRooms(ground, s.width, s.height).PickRandom();
                        // An entry without a room or orientation gives up on this size altogether,
                        // without trying the remaining positions.
                        if (!entry.room || entry.orientations.empty())
                            return false;
                        const std::int32_t rotation = entry.orientations[Utility::RandomBelow(static_cast<std::uint32_t>(entry.orientations.size()))];
                        const bool open = !ground || ground->flags[2];
                        // Exit heights are relative to their room, so the level of the
                        // neighbouring room is added.
                        layout.PlaceRoom({entry.room, rotation, s.width, s.height}, p, height + instance.heightLevel, {}, {}, open, false);
                        return true;
                    }
                    return false;
                };
                const WeightedList<RoomSize>& sizes = found->second;
                // Five weighted draws come first, then the list's first size gets one try without
                // a draw.
                for (int attempt = 0; attempt < 5; ++attempt)
                    if (tryAt(sizes.PickRandom()))
                        return;
                tryAt(sizes.First());
            };
            const std::int32_t w = instance.width;
            const std::int32_t h = instance.height;
            const auto width = static_cast<std::int32_t>(layout.width);
            const auto height = static_cast<std::int32_t>(layout.height);
            // Exits are numbered clockwise from the top-left, so the bottom and left sides count
            // backwards. For a room of 3 x 2 the top has 0 to 2, the right 3 and 4, the bottom 7,
            // 6, 5 from left to right, and the left 9 and 8 from top to bottom.
            if (instance.x + w < width && corner[1].Get() == corner[2].Get())
                for (std::int32_t i = 0; i < h; ++i)
                    fillAt({instance.x + w, instance.y + i}, corner[1], exitHeight(w + i));
            if (instance.y + h < height && corner[2].Get() == corner[3].Get())
                for (std::int32_t i = 0; i < w; ++i)
                    fillAt({instance.x + i, instance.y + h}, corner[2], exitHeight(2 * w + h - 1 - i));
            if (instance.x > 0 && corner[3].Get() == corner[0].Get())
                for (std::int32_t i = 0; i < h; ++i)
                    fillAt({instance.x - 1, instance.y + i}, corner[3], exitHeight(2 * (w + h) - 1 - i));
            if (instance.y > 0 && corner[0].Get() == corner[1].Get())
                for (std::int32_t i = 0; i < w; ++i)
                    fillAt({instance.x + i, instance.y - 1}, corner[0], exitHeight(i));
        }
    }

    void FillFreeCells(RoomLayout& layout, const RoomSet& roomSet, const EdgeTypeHandle& edge)
    {
        // An edge type without sizes leaves the layout as it is.
        const auto found = roomSet.sizesByEdge.find(edge.Get());
        if (found == roomSet.sizesByEdge.end() || found->second.entries.empty())
            return;
        const WeightedList<RoomSize>& sizes = found->second;
        const auto fits = [&](Utility::Point p, const RoomSize& s) {
            return s.width > 0 && s.height > 0 && static_cast<std::int64_t>(p.x) + s.width <= layout.width &&
                   static_cast<std::int64_t>(p.y) + s.height <= layout.height && layout.IsAreaEmpty(p, s.width, s.height);
        };
        for (std::int32_t y = 0; y < static_cast<std::int32_t>(layout.height); ++y)
            for (std::int32_t x = 0; x < static_cast<std::int32_t>(layout.width);)
            {
                if (layout.Cell(x, y) != 0)
                {
                    ++x;
                    continue;
                }
                const RoomSize& fallback = sizes.First();
                const RoomSize* accepted = nullptr;
                // Drawing stops at the first size that fits, so the number of random draws depends
                // on how full the layout is.
                for (int attempt = 0; attempt < 5 && accepted == nullptr; ++attempt)
                {
                    const RoomSize& s = sizes.PickRandom();
                    if (fits({x, y}, s))
                        accepted = &s;
                }
                const RoomSize& held = accepted != nullptr ? *accepted : fallback;
                if (accepted != nullptr || fits({x, y}, fallback))
                    layout.PlaceRoom({{}, 0, held.width, held.height}, {x, y}, 0, {}, edge, false, false);
                else
                    layout.PlaceRoom({{}, 0, 1, 1}, {x, y}, 0, {}, edge, false, true);
                x += std::max(1, held.width);
            }
    }

    void OpenDoorways(RoomLayout& layout)
    {
        const EdgeTypeHandle door = GetEdgeType(DefaultRoomEdgeTypePath);
        for (std::size_t index = 0; index < layout.rooms.size(); ++index)
        {
            RoomInstance& instance = layout.rooms[index];
            const ::Resource::Resource* placement = instance.placementResource.Get();
            // Only rooms whose placement resource is an edge type that is not a door are handled;
            // the cast also yields null for an empty handle.
            if (instance.accessible || dynamic_cast<const EdgeType*>(placement) == nullptr || IsDoorEdgeType(placement))
                continue;
            std::vector<std::pair<std::int32_t, std::int32_t>> candidates;
            for (std::size_t i = 0; i < instance.exits.size(); ++i)
            {
                if (!(instance.exits[i].edgeType == door))
                    continue;
                // The cell just outside the exit tells which room lies behind it. Cells without a
                // number of 2 or more, and blocks that have no room yet, are no candidates.
                const Utility::Point cell = PerimeterCell(static_cast<std::int32_t>(i), {instance.x, instance.y}, instance.width, instance.height);
                if (!layout.Contains(cell.x, cell.y))
                    continue;
                const std::int32_t n = layout.Cell(cell.x, cell.y);
                if (n >= 2 && static_cast<std::size_t>(n - 2) < layout.rooms.size() && layout.rooms[static_cast<std::size_t>(n - 2)].room)
                    candidates.emplace_back(static_cast<std::int32_t>(i), n);
            }
            ShuffleInPlace(candidates);
            for (const auto& [i, n] : candidates)
            {
                RoomInstance& other = layout.rooms[static_cast<std::size_t>(n - 2)];
                const std::int32_t height = instance.exits[static_cast<std::size_t>(i)].height;
                // The door has to be possible from both sides, since a test from one room says
                // nothing about the other.
                if (DoorTest(instance, other, door, height, false) && DoorTest(other, instance, door, height, false))
                {
                    OpenDoors(other, instance, 0, door, false);
                    // Accessibility passes on in index order: a room that gains it here can hand
                    // it to a room visited later, but not to one already visited.
                    instance.accessible = instance.accessible || other.accessible;
                    break;
                }
            }
        }
    }

    std::shared_ptr<RoomLayout> GenerateLayout(DungeonContext& context)
    {
        DungeonGraph& graph = context.graph;
        auto layout = std::make_shared<RoomLayout>(context.areaName, graph.width, graph.height, context.roomUnitSize, context.roomOverlap);
        try
        {
            NodePlacer placer(*layout, *context.roomSet, graph, context.sizePercent, context.tileOffset);
            // Typed nodes go first, whatever their order in the graph, and the untyped fillers
            // then have to fit into the cells that are left.
            for (const bool typed : {true, false})
                for (const auto& node : graph.nodes)
                    if (node->type.empty() != typed)
                        placer.PlaceNode(static_cast<DungeonNode&>(*node));

            for (const auto& edge : graph.edges)
                AddEdgeToGroup(context.edgeGroups, static_cast<DungeonEdge&>(*edge));

            for (const DungeonEdge* edge : context.edgeGroups.voidEdges)
            {
                // The line runs from the first node over the edge's own points to the second node,
                // all converted to layout cells.
                std::vector<Utility::Point> points{placer.CellOf(*edge->first)};
                for (const Utility::Point p : edge->points)
                {
                    // A temporary node lets the edge's points go through the same scaling as real
                    // nodes.
                    GraphNode scaled;
                    scaled.x = p.x;
                    scaled.y = p.y;
                    points.push_back(placer.CellOf(scaled));
                }
                points.push_back(placer.CellOf(*edge->second));
                const auto isVoidNode = [](const GraphNode* node) {
                    const auto* dungeonNode = dynamic_cast<const DungeonNode*>(node);
                    return dungeonNode != nullptr && dungeonNode->isVoid != 0;
                };
                // An end at a node that is not void is moved by FindNearestVoid, which also gets
                // the next point of the line. On a line of only two points, the second call
                // therefore sees the first point already moved.
                if (!isVoidNode(edge->first))
                    points.front() = FindNearestVoid(*layout, points.front(), points[1]);
                if (!isVoidNode(edge->second))
                    points.back() = FindNearestVoid(*layout, points.back(), points[points.size() - 2]);
                // A point far off the layout (a broken graph file) would walk a line of billions of units.
                for (const Utility::Point p : points)
                    if (std::llabs(static_cast<long long>(p.x)) > 2ll * layout->width + 2 || std::llabs(static_cast<long long>(p.y)) > 2ll * layout->height + 2)
                        throw CriticalTerrainGenerationError() << L"Void line point " << p << L" lies outside the layout";
                for (std::size_t i = 0; i + 1 < points.size(); ++i)
                    SetVoidLine(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, *layout);
            }

            if (context.outerEdgeType)
            {
                // Both loops run to the height, the first one over columns too.
                const auto h = static_cast<std::int32_t>(layout->height);
                const auto w = static_cast<std::int32_t>(layout->width);
                for (std::int32_t i = 0; i < h; ++i)
                {
                    layout->SetVoid({i, 0});
                    layout->SetVoid({i, h - 1});
                }
                for (std::int32_t i = 0; i < h; ++i)
                {
                    layout->SetVoid({0, i});
                    layout->SetVoid({w - 1, i});
                }
            }

            EdgeConnector connector(layout, placer);
            ShuffleEdgeGroups(context.edgeGroups);
            // Groups of other edge types are connected before the door groups, so doors have to
            // make do with the space that is left.
            for (const auto& [key, group] : context.edgeGroups.otherGroups)
                ConnectEdgeGroup(context, *layout, connector, placer, group);
            for (const auto& [key, group] : context.edgeGroups.doorGroups)
                ConnectEdgeGroup(context, *layout, connector, placer, group);

            connector.Finish();
            // Only blocks that a path used get a real room. The connector's records run parallel
            // to layout.rooms, hence index + 2 as the room number.
            for (std::size_t i = 0; i < connector.rooms.size(); ++i)
                if (connector.rooms[i].used)
                    placer.FitRoom(static_cast<std::int32_t>(i) + 2);

            if (!context.failed)
            {
                // Fillers need free cells, so the first pass cannot use void ones. Once the void
                // is cleared, a second pass can, and it also extends the fillers of the first.
                // Rooms from the second pass come too late for OpenDoorways.
                PlaceSideFillers(*layout, *context.roomSet);
                OpenDoorways(*layout);
                layout->ClearVoid();
                PlaceSideFillers(*layout, *context.roomSet);
            }
            else
                layout->ClearVoid();

            // Special rooms are attempted even after a failed connection.
            PlaceSpecialRooms(*layout, *context.roomSet);
        }
        catch (const ::Resource::Exception& e)
        {
            // A message from a failed edge is kept, as it names the earlier cause.
            if (context.failureMessage.empty())
                context.failureMessage = e.Message();
            layout->connectionFailed = true;
            context.failed = true;
        }
        return layout;
    }
}
