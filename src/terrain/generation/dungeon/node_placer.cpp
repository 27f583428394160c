/*
 * Puts the nodes of a dungeon graph onto the room layout and later gives connected blocks their
 * rooms. PlaceNode sends a node down one of three ways: a template room, a room-less block for an
 * untyped node, or a room chosen by its type and exits. RegisterDoors then notes the heights at
 * which the cells around a chosen room are entered and voids those where heights clash. FitRoom
 * belongs to a later stage and relies on the exits that an instance has by then. Candidates are
 * drawn at random, and dead ends are reported by throwing.
 */
#include "terrain/generation/dungeon/node_placer.h"

#include <algorithm>
#include <vector>

#include "utility/random.h"
#include "utility/string_conversion.h"
#include "utility/text_cursor.h"
#include "file/file_system.h"
#include "terrain/generation/doors.h"
#include "terrain/generation/edge_sides.h"
#include "tile_map/edge_type.h"
#include "tile_map/terrain_generation_error.h"
#include "tile_map/tile_key.h"

namespace Terrain::Generation::Dungeon
{
    namespace
    {
        // Yields null for a null link as well as for an edge of another class, so callers need one
        // test only.
        const DungeonEdge* AsDungeonEdge(const GraphEdge* edge) { return dynamic_cast<const DungeonEdge*>(edge); }

        // A sub-graph size, read by the shared number rules (leading blanks, a sign, trailing text).
        bool ReadUnsignedText(const std::wstring& text, std::uint32_t& value)
        {
            Utility::TextCursor cursor(text);
            return cursor.ReadUnsigned(value);
        }

        // The length test comes first because size() - 4 would wrap for shorter names.
        bool EndsWithDgr(const std::wstring& name) { return name.size() >= 4 && name.compare(name.size() - 4, 4, L".dgr") == 0; }
    }

    // Converts an exit index of the unturned room into its place on the perimeter of the turned
    // one. Orientations 0 to 3 count forward from the start place, 4 to 7 are mirrored and count
    // backward. With sizes 3 and 2 the perimeter is 10; from a start of 3, exit 4 lands on 7 going
    // forward and on 8 going backward.
    std::int32_t ExitPerimeterPlace(std::int32_t i, std::int32_t sizeX, std::int32_t sizeY, std::int32_t orientation)
    {
        const std::int64_t p = 2ll * (static_cast<std::int64_t>(sizeX) + sizeY);
        // An empty perimeter would otherwise lead to a division by zero below.
        if (p <= 0)
            return 0;
        const auto r = static_cast<std::size_t>(orientation & 7);
        const std::int64_t s = static_cast<std::int64_t>(ExitStartWidthFactor[r]) * sizeX + static_cast<std::int64_t>(ExitStartHeightFactor[r]) * sizeY;
        // The remainder of a negative number is negative in C++, so the mirrored case adds p and
        // reduces again.
        const std::int64_t place = r < 4 ? (s + i) % p : ((p + s - i - 1) % p + p) % p;
        return static_cast<std::int32_t>(place);
    }

    NodePlacer::NodePlacer(RoomLayout& layout, const RoomSet& roomSet, DungeonGraph& graph, std::uint32_t sizePercent, Utility::Point tileOffset)
        : layout_(layout), roomSet_(roomSet), graph_(graph), sizePercent_(sizePercent), tileOffset_(tileOffset)
    {
    }

    // Scales graph coordinates to layout units, rounding down. With a layout width of 20 and a
    // resolution of 100, x = 37 gives 740 / 100 = 7. The result is not clamped: x = 100 gives 20,
    // one past the last column.
    Utility::Point NodePlacer::CellOf(const GraphNode& node) const
    {
        if (graph_.resolutionX == 0 || graph_.resolutionY == 0)
            throw CriticalTerrainGenerationError() << L"Graph with a resolution of 0";
        const std::uint32_t x = layout_.width * static_cast<std::uint32_t>(node.x) / graph_.resolutionX;
        const std::uint32_t y = layout_.height * static_cast<std::uint32_t>(node.y) / graph_.resolutionY;
        return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    }

    // Shifts a block of w x h units so that it lies wholly inside. In a layout 20 wide, a block of
    // width 4 at x = 18 moves to 16, and one at -3 moves to 0. A block larger than the layout has
    // no valid position and throws.
    Utility::Point NodePlacer::ClampToLayout(Utility::Point p, std::int32_t w, std::int32_t h) const
    {
        const auto width = static_cast<std::int64_t>(layout_.width);
        const auto height = static_cast<std::int64_t>(layout_.height);
        if (width < w || height < h)
            throw CriticalTerrainGenerationError() << L"Room is too big to place: " << Utility::Point{w, h} << L" > "
                                                   << Utility::Point{static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
        const std::int64_t x = std::min<std::int64_t>(std::max<std::int64_t>(p.x, 0), width - w);
        const std::int64_t y = std::min<std::int64_t>(std::max<std::int64_t>(p.y, 0), height - h);
        return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
    }

    void NodePlacer::PlaceNode(DungeonNode& node)
    {
        // A void node gets no room; it only serves as an end for void lines.
        if (node.isVoid != 0)
            return;
        // A node is solid if it has a type or descriptions or touches an impenetrable edge, and
        // one accessible edge is enough to make it accessible.
        bool solid = !node.type.empty() || !node.descriptions.empty();
        bool accessible = false;
        for (const GraphEdge* link : node.links)
            if (const DungeonEdge* edge = AsDungeonEdge(link))
            {
                solid = solid || edge->isImpenetrable;
                accessible = accessible || edge->isAccessible;
            }
        const bool isTemplate = std::find(node.descriptions.begin(), node.descriptions.end(), L"template") != node.descriptions.end();
        // The description counts for typed nodes only.
        if (!node.type.empty() && std::find(node.descriptions.begin(), node.descriptions.end(), L"accessible") != node.descriptions.end())
            accessible = true;
        Utility::Point position = CellOf(node);

        // Tested before the type, so a template node that also has a type still takes this way.
        if (isTemplate)
        {
            PlaceTemplateNode(node, position, accessible, solid);
            return;
        }
        if (node.type.empty())
        {
            PlaceFillerNode(node, position, accessible, solid);
            return;
        }
        // ChooseRoom may move position, and both the placement and the cell lookup below need the
        // moved value.
        const RoomTemplate candidate = ChooseRoom(node, position);
        layout_.PlaceRoom(candidate, position, node.height, node.descriptions, {}, accessible, solid);
        bool stepped = false;
        for (const GraphEdge* link : node.links)
            if (link != nullptr && link->edgeType && link->edgeType->heightStep != 0)
                stepped = true;
        // Doors are not registered when a link's edge type has a height step, nor for a sub-graph
        // block, which has no room and so no exits.
        if (!stepped && candidate.room)
            RegisterDoors(layout_.Cell(position.x, position.y));
    }

    // Leaves by throwing, which is why Pick needs no return value after calling it.
    void NodePlacer::NoMatch(const DungeonNode& node, Utility::Point position) const
    {
        throw CriticalTerrainGenerationError() << L"No suitable match found for room at position " << position << L" with type \"" << node.type << L"\".";
    }

    // Goes round the candidates once from a random start, so a single draw gives every candidate a
    // chance: with five candidates and a start of 3 the order is 3, 4, 0, 1, 2. The list must not
    // be empty. The position is written only on success.
    RoomTemplate NodePlacer::Pick(const std::vector<RoomChoice>& candidates, const DungeonNode& node, Utility::Point& position, std::int32_t required,
                                  const Utility::Point& original)
    {
        const auto n = static_cast<std::uint32_t>(candidates.size());
        const std::uint32_t start = Utility::RandomBelow(n);
        for (std::uint32_t k = 0; k < n; ++k)
        {
            const RoomChoice& c = candidates[(start + k) % n];
            // An orientation of 8 in the node accepts any; other values must match exactly.
            if (node.orientation != 8 && node.orientation != c.orientation)
                continue;
            // Each candidate is clamped from the original position, as a shift made for one size
            // would be wrong for the next.
            const Utility::Point clamped = ClampToLayout(original, c.width, c.height);
            const RoomTemplate candidate{RoomHandle(c.room), c.orientation, c.width, c.height};
            if (FitsWithDoors(candidate, clamped, required))
            {
                position = clamped;
                return candidate;
            }
        }
        NoMatch(node, original);
    }

    // Decides what stands at a typed node. The type "graph" reserves a room-less area for a
    // sub-graph; other types look for a room with one matching exit per link.
    RoomTemplate NodePlacer::ChooseRoom(DungeonNode& node, Utility::Point& position)
    {
        if (node.type == L"graph")
        {
            std::uint32_t pw = 0;
            std::uint32_t ph = 0;
            // The three descriptions are the graph's path followed by its width and height, the
            // last two still to be scaled.
            if (node.descriptions.size() != 3 || !ReadUnsignedText(node.descriptions[1], pw) || !ReadUnsignedText(node.descriptions[2], ph))
                throw CriticalTerrainGenerationError() << L"Could not parse special graph node";
            if (File::IsDirectory(node.descriptions[0]))
            {
                std::vector<std::wstring> entries;
                File::ListDirectory(node.descriptions[0], entries);
                // Only graph files may take part in the draw below.
                entries.erase(std::remove_if(entries.begin(), entries.end(), [](const std::wstring& e) { return !EndsWithDgr(e); }), entries.end());
                if (entries.empty())
                    throw CriticalTerrainGenerationError() << L"No suitable graphs found in subdir";
                // By UTF-16 code units, as the server sorts them.
                std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) { return Utility::CompareUtf16(a, b) < 0; });
                // Sorting makes the draw independent of the order in which the file system lists
                // the directory. The choice is written back to the node because PlaceNode passes
                // the descriptions on to the layout.
                node.descriptions[0] = entries[Utility::RandomBelow(static_cast<std::uint32_t>(entries.size()))];
            }
            GetDungeonGraph(node.descriptions[0]);
            // Integer percentage, rounded down: a size of 9 at 150 percent gives 1350 / 100 = 13.
            const auto w = static_cast<std::int32_t>(sizePercent_ * pw / 100u);
            const auto h = static_cast<std::int32_t>(sizePercent_ * ph / 100u);
            position = ClampToLayout(position, w, h);
            return {{}, 0, w, h};
        }

        std::vector<RoomExit> required;
        std::int32_t links = 0;
        for (const GraphEdge* link : node.links)
        {
            if (link == nullptr)
                continue;
            ++links;
            RoomExit exit;
            const std::int32_t higher = std::max(link->first->height, link->second->height);
            // The exit sits at the higher end of the link, measured from this node. Between nodes
            // at heights 0 and 3, the lower one needs an exit at 3 and the upper one at 0.
            exit.height = higher - node.height;
            // Room exits keep a chirality only where the edge type's sides differ; so does this one.
            exit.SetEdgeType(link->edgeType, (link->first == &node) != (link->chirality != 0));
            required.push_back(std::move(exit));
        }
        const std::vector<RoomChoice> candidates = roomSet_.FindRoomsWithExits(node.type, required);
        if (candidates.empty())
            NoMatch(node, position);
        // Pick overwrites position with the clamped one, so the starting point is kept for the
        // second try.
        const Utility::Point original = position;
        RoomTemplate chosen = Pick(candidates, node, position, links, original);
        // If the same room already stands next to this place, the choice is drawn once more. The
        // second result is taken even if it repeats the neighbour, so this reduces repetition
        // without ruling it out.
        if (NeighbourConflict(original, chosen.room, chosen.width, chosen.height))
        {
            position = original;
            chosen = Pick(candidates, node, position, links, original);
        }
        return chosen;
    }

    // Accepts a place if the area is empty and enough of the room's doors lead somewhere. A room
    // with four doors of which three face void or the outside has one usable door and is refused
    // for a node with two links.
    bool NodePlacer::FitsWithDoors(const RoomTemplate& candidate, Utility::Point position, std::int32_t required) const
    {
        if (!layout_.IsAreaEmpty(position, candidate.width, candidate.height))
            return false;
        if (!candidate.room)
            return true;
        const RoomExits& exits = candidate.room->exits;
        std::int32_t count = 0;
        bool any = false;
        for (std::size_t i = 0; i < exits.exits.size(); ++i)
        {
            if (!exits.exits[i].edgeType)
                continue;
            any = true;
            // The exits are stored for the unturned room, so each is turned before its outside
            // cell is looked up.
            const std::int32_t place = ExitPerimeterPlace(static_cast<std::int32_t>(i), static_cast<std::int32_t>(exits.sizeX),
                                                          static_cast<std::int32_t>(exits.sizeY), candidate.orientation);
            const Utility::Point cell = PerimeterCell(place, position, candidate.width, candidate.height);
            if (layout_.Contains(cell.x, cell.y) && layout_.Cell(cell.x, cell.y) != 1)
                ++count;
            if (count >= required)
                return true;
        }
        // A room without any typed exit passes, as there is nothing to count; one that has some
        // but too few does not.
        return !any;
    }

    void NodePlacer::PlaceTemplateNode(DungeonNode& node, Utility::Point position, bool accessible, bool solid)
    {
        const GraphEdge* firstLink = nullptr;
        for (const GraphEdge* link : node.links)
            if (link != nullptr && firstLink == nullptr)
                firstLink = link;
        if (firstLink == nullptr)
            throw CriticalTerrainGenerationError() << L"Template nodes must have at least one edge";
        SideAssignment sides{};
        if (!AssignEdgeSides(node, sides))
            throw CriticalTerrainGenerationError() << L"Failed to calculate template node edge-to-side";
        std::array<EdgeTypeHandle, 4> edges;
        // Link slots and room sides are numbered differently, and sides carries the mapping. Sides
        // without a link keep an empty edge type.
        for (std::size_t i = 0; i < 4; ++i)
            if (node.links[i] != nullptr && sides[i] >= 0 && sides[i] < 4)
                edges[static_cast<std::size_t>(sides[i])] = node.links[i]->edgeType;
        const std::vector<RoomChoice> rooms = roomSet_.FindRooms(L"", edges);
        if (rooms.empty())
            throw CriticalTerrainGenerationError() << L"No matching rooms found for template node";
        const RoomChoice& c = rooms[Utility::RandomBelow(static_cast<std::uint32_t>(rooms.size()))];
        // Pulls the room back from the right and bottom borders: in a layout 20 wide, a room of
        // width 3 at x = 19 moves to 17.
        position.x = static_cast<std::int32_t>(std::min<std::int64_t>(position.x, static_cast<std::int64_t>(layout_.width) - c.width));
        position.y = static_cast<std::int32_t>(std::min<std::int64_t>(position.y, static_cast<std::int64_t>(layout_.height) - c.height));
        // The first link that is present supplies the edge type for the whole template.
        layout_.PlaceTemplateRoom(position, {RoomHandle(c.room), c.orientation, c.width, c.height}, firstLink->edgeType, node.height, accessible, solid);
    }

    // Reserves a block without a room for an untyped node. Its edge type comes from the first link
    // that is not a door, or is the default one if there are only doors.
    void NodePlacer::PlaceFillerNode(DungeonNode& node, Utility::Point position, bool accessible, bool solid)
    {
        EdgeTypeHandle edge = GetEdgeType(DefaultRoomEdgeTypePath);
        for (const GraphEdge* link : node.links)
            if (link != nullptr && !IsDoorEdgeType(link->edgeType.Get()))
            {
                edge = link->edgeType;
                break;
            }
        const auto found = roomSet_.sizesByEdge.find(edge.Get());
        if (found == roomSet_.sizesByEdge.end() || found->second.entries.empty())
            throw CriticalTerrainGenerationError() << L"No rooms found for " << (edge ? edge->name : std::wstring());
        const WeightedList<RoomSize>& sizes = found->second;
        const auto inside = [&](const RoomSize& s) {
            return position.x >= 0 && position.y >= 0 && static_cast<std::int64_t>(position.x) + s.width <= layout_.width &&
                   static_cast<std::int64_t>(position.y) + s.height <= layout_.height && layout_.IsAreaEmpty(position, s.width, s.height);
        };
        // Keeps the block off the cells of other nodes, which would find their place taken when
        // their turn comes.
        const auto noOtherNode = [&](const RoomSize& s) {
            for (const auto& other : graph_.nodes)
            {
                if (other.get() == &node)
                    continue;
                const Utility::Point p = CellOf(*other);
                if (p.x >= position.x && p.x < position.x + s.width && p.y >= position.y && p.y < position.y + s.height)
                    return false;
            }
            return true;
        };
        const RoomSize* accepted = nullptr;
        for (int attempt = 0; attempt < 5 && accepted == nullptr; ++attempt)
        {
            const RoomSize& s = sizes.PickRandom();
            if (inside(s) && noOtherNode(s))
                accepted = &s;
        }
        // After five failed draws the list's first size is used. It only has to fit into the empty
        // area and may cover another node's cell.
        if (accepted == nullptr)
        {
            const RoomSize& first = sizes.First();
            if (!inside(first))
                throw CriticalTerrainGenerationError() << L"Overlapping nodes at " << position;
            accepted = &first;
        }
        layout_.PlaceRoom({{}, 0, accepted->width, accepted->height}, position, node.height, {}, edge, accessible, solid);
    }

    // Keeps one entry height per cell. A second room that wants the same height changes nothing; a
    // different one, say 2 after 0, makes the cell void and drops its entry, since one cell cannot
    // serve both. Void cells are refused at the top, so a dropped cell is not registered again.
    void NodePlacer::RegisterDoorCell(Utility::Point cell, std::int32_t height)
    {
        if (!layout_.Contains(cell.x, cell.y) || layout_.Cell(cell.x, cell.y) == 1)
            return;
        const auto key = std::make_pair(cell.x, cell.y);
        const auto found = doorCells.find(key);
        if (found == doorCells.end())
            doorCells.emplace(key, height);
        else if (found->second != height)
        {
            layout_.SetVoid(cell);
            doorCells.erase(found);
        }
    }

    void NodePlacer::RegisterDoors(std::int32_t number)
    {
        if (number < 2 || static_cast<std::size_t>(number - 2) >= layout_.rooms.size())
            return;
        const RoomInstance& instance = layout_.rooms[static_cast<std::size_t>(number - 2)];
        if (!instance.room)
            return;
        const Room& room = *instance.room;
        const std::vector<RoomExit>& exits = room.exits.exits;
        const auto p = static_cast<std::int32_t>(exits.size());
        const Utility::Point origin{instance.x, instance.y};
        for (std::int32_t i = 0; i < p; ++i)
        {
            const std::int32_t place = ExitPerimeterPlace(i, static_cast<std::int32_t>(room.exits.sizeX), static_cast<std::int32_t>(room.exits.sizeY),
                                                          instance.orientation);
            const Utility::Point cell = PerimeterCell(place, origin, instance.width, instance.height);
            if (!layout_.Contains(cell.x, cell.y))
                continue;
            const RoomExit& exit = exits[static_cast<std::size_t>(i)];
            const std::int32_t height = exit.height + instance.heightLevel;
            // An exit without an edge type that lies lower than a neighbouring exit has its
            // outside cell voided. The neighbours wrap round, so the first and the last exit are
            // adjacent.
            if (!exit.edgeType && (exit.height < exits[static_cast<std::size_t>((i + 1) % p)].height ||
                                   exit.height < exits[static_cast<std::size_t>((i + p - 1) % p)].height))
            {
                layout_.SetVoid(cell);
                doorCells.erase(std::make_pair(cell.x, cell.y));
                continue;
            }
            RegisterDoorCell(cell, height);
        }

        // The corners: top-left, bottom-left, top-right, bottom-right.
        const std::int32_t orientation = instance.orientation & 7;
        // Odd orientations are quarter turns, which exchange width and height.
        const std::int32_t tilesW = (orientation & 1) != 0 ? room.Height() : room.Width();
        const std::int32_t tilesH = (orientation & 1) != 0 ? room.Width() : room.Height();
        struct Corner
        {
            std::int32_t index;  // 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left
            Utility::Point tile;
            Utility::Point outside;
        };
        const Corner corners[4] = {{0, {0, 0}, {instance.x - 1, instance.y - 1}},
                                   {3, {0, tilesH - 1}, {instance.x - 1, instance.y + instance.height}},
                                   {1, {tilesW - 1, 0}, {instance.x + instance.width, instance.y - 1}},
                                   {2, {tilesW - 1, tilesH - 1}, {instance.x + instance.width, instance.y + instance.height}}};
        for (const Corner& c : corners)
        {
            // An open corner tile puts no demand on the cell diagonally outside it.
            if (room.IsOpenTileAt(orientation, c.tile.x, c.tile.y))
                continue;
            // Finds which corner of the unturned room now lies at this position, because the
            // corner bytes are stored for the unturned room.
            const std::int32_t turned = CornerTable[static_cast<std::size_t>(orientation)][static_cast<std::size_t>(c.index)];
            // The byte is read as signed, so 255 means -1 and gives a height of 2 for a room at
            // level 3.
            RegisterDoorCell(c.outside, static_cast<std::int8_t>(room.key.cornerBytes[static_cast<std::size_t>(turned)]) + instance.heightLevel);
        }
    }

    // Tells whether the same room resource already stands directly beside the area on one of its
    // four sides; diagonal contact does not count. The position is clamped as in Pick, so both
    // look at the same place.
    bool NodePlacer::NeighbourConflict(Utility::Point position, const RoomHandle& room, std::int32_t w, std::int32_t h) const
    {
        if (!room)
            return false;
        const Utility::Point p = ClampToLayout(position, w, h);
        const auto holds = [&](std::int32_t x, std::int32_t y) {
            if (!layout_.Contains(x, y))
                return false;
            const std::int32_t n = layout_.Cell(x, y);
            return n >= 2 && static_cast<std::size_t>(n - 2) < layout_.rooms.size() && layout_.rooms[static_cast<std::size_t>(n - 2)].room.Get() == room.Get();
        };
        const auto width = static_cast<std::int32_t>(layout_.width);
        const auto height = static_cast<std::int32_t>(layout_.height);
        for (std::int32_t x = p.x; x < p.x + w; ++x)
            if ((p.y > 0 && holds(x, p.y - 1)) || (p.y + h < height && holds(x, p.y + h)))
                return true;
        for (std::int32_t y = p.y; y < p.y + h; ++y)
            if ((p.x > 0 && holds(p.x - 1, y)) || (p.x + w < width && holds(p.x + w, y)))
                return true;
        return false;
    }

    // Replaces a block by a real room whose exits match those of the instance. Instances that
    // already have a room, were not placed by an edge type or carry spawn ids are left as they
    // are.
    void NodePlacer::FitRoom(std::int32_t number)
    {
        if (number < 2 || static_cast<std::size_t>(number - 2) >= layout_.rooms.size())
            return;
        RoomInstance& instance = layout_.rooms[static_cast<std::size_t>(number - 2)];
        const auto* edgeType = dynamic_cast<const EdgeType*>(instance.placementResource.Get());
        if (instance.room || edgeType == nullptr || !instance.spawnIds.empty())
            return;
        const EdgeTypeHandle edge(const_cast<EdgeType*>(edgeType));
        // Size and exits are taken from the block as it lies in the layout, and the lookup returns
        // rooms together with the orientations that suit them.
        RoomExits required;
        required.sizeX = static_cast<std::uint32_t>(instance.width);
        required.sizeY = static_cast<std::uint32_t>(instance.height);
        required.exits = instance.exits;
        const WeightedList<RoomOrientations> rooms = roomSet_.FindRoomsForExits(edge, required);
        if (rooms.entries.empty())
        {
            const std::int32_t step = layout_.unitSize - layout_.overlap;
            // Reports the block's centre in tiles. With a step of 4, a block at x = 3 of width 1
            // gives 4 * 7 / 2 = 14 before the offset; halving last keeps the half unit.
            throw CriticalTerrainGenerationError() << L"Failed to find room that fits at " << Utility::Point{instance.x, instance.y} << L" tile index="
                                                   << Utility::Point{step * (2 * instance.x + instance.width) / 2 + tileOffset_.x,
                                                                     step * (2 * instance.y + instance.height) / 2 + tileOffset_.y};
        }
        const RoomOrientations* entry = &rooms.PickRandom();
        // One redraw against a repeated neighbour, with no further check, so a list with a single
        // room cannot loop.
        if (NeighbourConflict({instance.x, instance.y}, entry->room, instance.width, instance.height))
            entry = &rooms.PickRandom();
        if (!entry->room || entry->orientations.empty())
            throw CriticalTerrainGenerationError() << L"Failed to find room that fits at " << Utility::Point{instance.x, instance.y};
        const std::int32_t rotation = entry->orientations[Utility::RandomBelow(static_cast<std::uint32_t>(entry->orientations.size()))];
        // Height, placement resource and flags are carried over, so only the room and its rotation
        // change.
        layout_.Assign(instance, {entry->room, rotation, instance.width, instance.height}, instance.heightLevel, {}, instance.placementResource,
                       instance.accessible, instance.placementFlag);
    }
}
