/*
 * Decides through which side of a tile each link of a graph node leaves, and tests that choice
 * against a tile key. AssignEdgeSides takes the side nearest to each LinkDirection and spreads
 * crowded sides by SideAngle. FitSidesToKey then tries turned and mirrored forms of the
 * assignment, made by RotateSides and MirrorSides, until SidesFitKey accepts one. An assignment is
 * indexed by link slot and holds sides, with 4 for none; InvertSides swaps the two roles.
 */
#include "terrain/generation/edge_sides.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tile_map/edge_type.h"
#include "terrain/generation/graph.h"
#include "tile_map/terrain_generation_error.h"

namespace Terrain::Generation
{
    namespace
    {
        constexpr Utility::Point SideDirection[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};

        std::int64_t Square(Utility::Point p) { return static_cast<std::int64_t>(p.x) * p.x + static_cast<std::int64_t>(p.y) * p.y; }

        struct Move
        {
            float cost;
            std::int32_t from;
            std::int32_t to;
            std::int32_t link;
        };

        // An edge type's ground type against a key's corner ground type.
        bool GroundMatches(const GroundTypeHandle& edgeGround, const GroundTypeHandle& corner)
        {
            if (edgeGround.Get() == corner.Get())
                return true;
            // The rule works one way: an edge without a ground type accepts an empty or wildcard
            // corner, but a wildcard corner does not satisfy an edge that names a ground type.
            return !edgeGround && (!corner || corner->IsWildcard());
        }
    }

    // The slot must hold a link. The direction aims at the path point nearest to this node, which
    // is the front of the list for the edge's first node and the back for its second; an edge
    // without points aims at the other node.
    Utility::Point LinkDirection(const GraphNode& node, std::int32_t slot)
    {
        const GraphEdge* edge = node.links[static_cast<std::size_t>(slot)];
        Utility::Point target;
        if (edge->first == &node)
            target = !edge->points.empty() ? edge->points.front() : Utility::Point{edge->second->x, edge->second->y};
        else
            target = !edge->points.empty() ? edge->points.back() : Utility::Point{edge->first->x, edge->first->y};
        return {target.x - node.x, target.y - node.y};
    }

    // Uses the law of cosines on squared lengths. For a (1, 1) and t (0, -10) the squares are 2,
    // 100 and 122, so the cosine is -20 / (2 * sqrt(200)), about -0.71, and the angle is 135
    // degrees, given in radians.
    float SideAngle(Utility::Point a, Utility::Point t)
    {
        const std::int64_t sa = Square(a);
        const std::int64_t st = Square(t);
        const std::int64_t sd = Square({a.x - t.x, a.y - t.y});
        const float root = std::sqrt(static_cast<float>(sa) * static_cast<float>(st));
        return std::acos(static_cast<float>(sa + st - sd) / (2.0f * root));
    }

    // On false, sides may already hold the links of the sides before the crowded one, so it should
    // not be used.
    bool AssignEdgeSides(const GraphNode& node, SideAssignment& sides)
    {
        sides = {4, 4, 4, 4};
        std::array<std::vector<std::int32_t>, 4> lists;
        std::array<Utility::Point, 4> directions{};
        for (std::int32_t i = 0; i < 4; ++i)
        {
            if (node.links[static_cast<std::size_t>(i)] == nullptr)
                continue;
            const Utility::Point d = LinkDirection(node, i);
            directions[static_cast<std::size_t>(i)] = d;
            // The longer axis picks the side and a tie goes to the vertical one: (3, -3) leaves
            // through the top. A zero direction also ends at the top.
            const std::int32_t side = std::abs(static_cast<std::int64_t>(d.y)) < std::abs(static_cast<std::int64_t>(d.x)) ? (d.x < 1 ? 3 : 1)
                                                                                                                            : (d.y < 1 ? 0 : 2);
            lists[static_cast<std::size_t>(side)].push_back(i);
        }

        // Each move takes a link off a crowded side, so the loop ends within a few rounds; the
        // bound guards against a cycle all the same.
        for (int round = 0; round < 64; ++round)
        {
            std::vector<Move> moves;
            // Moves to an empty adjacent side come first. Only when there are none may a link join
            // a side that already has one, which lets a later round push a link on to the far
            // side.
            for (std::size_t mode = 0; mode < 2 && moves.empty(); ++mode)
                for (std::int32_t b = 0; b < 4; ++b)
                {
                    const auto& list = lists[static_cast<std::size_t>(b)];
                    if (list.size() <= 1)
                        continue;
                    for (const std::int32_t link : list)
                        for (const std::int32_t t : {(b + 3) & 3, (b + 1) & 3})
                            if (lists[static_cast<std::size_t>(t)].size() == mode)
                            {
                                // The factor 10 cancels out of the angle except for
                                // single-precision rounding, which can still settle near ties.
                                const Utility::Point target{SideDirection[t].x * 10, SideDirection[t].y * 10};
                                moves.push_back({SideAngle(directions[static_cast<std::size_t>(link)], target), b, t, link});
                            }
                }
            if (moves.empty())
                break;
            // The cheapest move wins and the earliest one keeps a tie; a cost that is not a number
            // gives way to a real one. With links (1, -5) and (2, -5) both on top, the second goes
            // right, at about 68 degrees against 79 for the first.
            const Move* best = &moves.front();
            for (const Move& move : moves)
                if (move.cost < best->cost || (std::isnan(best->cost) && !std::isnan(move.cost)))
                    best = &move;
            auto& from = lists[static_cast<std::size_t>(best->from)];
            lists[static_cast<std::size_t>(best->to)].push_back(best->link);
            from.erase(std::find(from.begin(), from.end(), best->link));
        }

        for (std::int32_t j = 0; j < 4; ++j)
        {
            const auto& list = lists[static_cast<std::size_t>(j)];
            if (list.size() > 1)
                return false;
            if (list.size() == 1)
                sides[static_cast<std::size_t>(list.front())] = j;
        }
        return true;
    }

    // Links without a side add nothing, while a link of zero length makes the whole sum not a
    // number.
    float SideAngleSum(const SideAssignment& sides, const GraphNode& node)
    {
        float sum = 0.0f;
        for (std::int32_t i = 0; i < 4; ++i)
        {
            if (node.links[static_cast<std::size_t>(i)] == nullptr)
                continue;
            const std::int32_t s = sides[static_cast<std::size_t>(i)];
            if (s < 0 || s > 3)
                continue;
            sum += SideAngle(LinkDirection(node, i), SideDirection[s]);
        }
        return sum;
    }

    // For example, {1, 2, 4, 4} becomes {4, 0, 1, 4}. If two links share a side, the higher slot
    // stays.
    SideAssignment InvertSides(const SideAssignment& sides)
    {
        SideAssignment inverse{4, 4, 4, 4};
        for (std::int32_t i = 0; i < 4; ++i)
        {
            const std::int32_t s = sides[static_cast<std::size_t>(i)];
            if (s >= 0 && s < 4)
                inverse[static_cast<std::size_t>(s)] = i;
        }
        return inverse;
    }

    SideAssignment RotateSides(const SideAssignment& sides, std::int32_t k)
    {
        SideAssignment out = sides;
        // The sum is unsigned, so a negative k turns backwards: side 0 with k -1 becomes 3. The
        // value 4 is left alone.
        for (std::int32_t& s : out)
            if (s >= 0 && s < 4)
                s = static_cast<std::int32_t>((static_cast<std::uint32_t>(s) + static_cast<std::uint32_t>(k)) & 3u);
        return out;
    }

    SideAssignment MirrorSides(const SideAssignment& sides, std::int32_t m)
    {
        // Both rows mirror across a diagonal: the first swaps top with left and right with bottom,
        // the second top with right and bottom with left.
        static constexpr std::int32_t table[2][5] = {{3, 2, 1, 0, 4}, {1, 0, 3, 2, 4}};
        SideAssignment out = sides;
        for (std::int32_t& s : out)
            s = s >= 0 && s <= 4 ? table[m & 1][s] : s;
        return out;
    }

    bool SidesFitKey(const SideAssignment& sides, const TileKey& key, const GraphNode& node, bool checkHeights)
    {
        std::array<bool, 4> chirality{};
        std::array<std::int32_t, 4> rise{};
        for (std::int32_t i = 0; i < 4; ++i)
        {
            const GraphEdge* edge = node.links[static_cast<std::size_t>(i)];
            const std::int32_t s = sides[static_cast<std::size_t>(i)];
            if (s < 0 || s > 3 || edge == nullptr)
                continue;
            if (!(key.edgeTypes[static_cast<std::size_t>(s)] == edge->edgeType))
                return false;
            // Leaving the edge at its first node and a set chirality each flip the direction, so
            // both together cancel out.
            chirality[static_cast<std::size_t>(s)] = (edge->first == &node) != (edge->chirality != 0);
            const GraphNode* other = edge->first == &node ? edge->second : edge->first;
            const std::int64_t up = static_cast<std::int64_t>(other->height) - node.height;
            rise[static_cast<std::size_t>(s)] = up > 0 ? static_cast<std::int32_t>(up) : 0;
        }
        for (std::int32_t i = 0; i < 4; ++i)
        {
            const EdgeTypeHandle& e = key.edgeTypes[static_cast<std::size_t>(i)];
            if (!e)
                continue;
            const std::int32_t c = chirality[static_cast<std::size_t>(i)] ? 1 : 0;
            // Corner i starts side i and corner i + 1 ends it. The chirality swaps them, so a is
            // the corner that meets the edge's ground type 0 and b the one for type 1.
            const auto a = static_cast<std::size_t>((i + c) & 3);
            const auto b = static_cast<std::size_t>((i - c + 1) & 3);
            const auto ha = static_cast<std::int8_t>(key.cornerBytes[a]);
            const auto hb = static_cast<std::int8_t>(key.cornerBytes[b]);
            const std::int32_t lo = std::min<std::int32_t>(ha, hb);
            const bool groundMismatch = !GroundMatches(e->groundTypes[0], key.groundTypes[a]) || !GroundMatches(e->groundTypes[1], key.groundTypes[b]);
            const bool plain = IsEmptyOrFlagged(key.groundTypes[a]) && IsEmptyOrFlagged(key.groundTypes[b]);
            // Corner a has to be the lower one, with b exactly heightStep above it: for a step of
            // 1, heights 0 and 1 pass but 1 and 0 do not. This counts only where both corners are
            // plain.
            const bool stepMismatch = !(ha == lo && static_cast<std::int64_t>(hb) - lo == static_cast<std::int64_t>(e->heightStep));
            // For an edge without a step, the higher corner must equal the climb to the linked
            // node; a descent counts as 0.
            const bool riseMismatch = e->heightStep == 0 && std::max<std::int32_t>(ha, hb) != rise[static_cast<std::size_t>(i)];
            if (groundMismatch || (plain && stepMismatch) || (checkHeights && riseMismatch))
                return false;
        }
        return true;
    }

    void FitSidesToKey(const GraphNode& node, SideAssignment& sides, const TileKey& key)
    {
        const SideAssignment turned = RotateSides(sides, 1);
        // Apart from the unchanged form, each candidate exchanges the top and bottom pair with the
        // left and right pair. The first fit wins, so an assignment that already fits stays as it
        // is.
        const SideAssignment candidates[5] = {sides, turned, RotateSides(turned, 2), MirrorSides(sides, 0), MirrorSides(sides, 1)};
        for (const SideAssignment& candidate : candidates)
            if (SidesFitKey(candidate, key, node, false))
            {
                sides = candidate;
                return;
            }
        throw TerrainGenerationFailure() << L"Edge to side doesn't work for node at " << Utility::Point{node.x, node.y};
    }
}
