#pragma once
// The outdoor stages' 32-bit integer arithmetic, which wraps as the server's does, and the small
// graph helpers many of the stages read positions and links with.

#include <cstdint>

#include "terrain/generation/outdoor/outdoor_graph.h"
#include "utility/geometry.h"

namespace Terrain::Generation::Outdoor
{
    inline std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }
    inline std::int32_t S(std::uint32_t v) { return static_cast<std::int32_t>(v); }
    inline std::int32_t Add(std::int32_t a, std::int32_t b) { return S(U(a) + U(b)); }
    inline std::int32_t Sub(std::int32_t a, std::int32_t b) { return S(U(a) - U(b)); }
    inline std::int32_t Mul(std::int32_t a, std::int32_t b) { return S(U(a) * U(b)); }
    inline std::uint32_t Magnitude(std::int32_t v) { return v < 0 ? 0u - U(v) : U(v); }
    inline std::int32_t Cross(Utility::Point a, Utility::Point b) { return S(U(a.x) * U(b.y) - U(a.y) * U(b.x)); }
    inline Utility::Point Minus(Utility::Point a, Utility::Point b) { return {S(U(a.x) - U(b.x)), S(U(a.y) - U(b.y))}; }
    // A sub-tile position as tiles (23 sub-tiles a tile), down to a multiple of s tiles toward zero.
    inline Utility::Point Snap(Utility::Point p, std::int32_t s) { return {p.x / 23 - (p.x / 23) % s, p.y / 23 - (p.y / 23) % s}; }

    // The steps to the four neighbours, in the order the stages walk them.
    inline constexpr Utility::Point Directions[4] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};

    inline Utility::Point PositionOf(const GraphNode* node) { return {node->x, node->y}; }
    inline Utility::Point PositionOf(const GraphNode& node) { return {node.x, node.y}; }
    inline bool IsVirtual(const GraphEdge& e) { return e.edgeType && e.edgeType->isVirtual; }
    // An edge's width: its type's, 1 when it has none.
    inline std::int32_t SizeOf(const OutdoorEdge& edge) { return S(edge.edgeType ? edge.edgeType->edgeSize : 1u); }

    // Point i of the edge's polyline: its first node at 0 (or below), its inner points, then its
    // second node.
    inline Utility::Point PolylinePoint(const OutdoorEdge& e, std::int32_t i)
    {
        if (i <= 0)
            return PositionOf(e.first);
        if (static_cast<std::size_t>(i) > e.points.size())
            return PositionOf(e.second);
        return e.points[static_cast<std::size_t>(i - 1)];
    }

    // The node's first link other than `not_`, or null.
    inline GraphEdge* OtherLink(const GraphNode* node, const GraphEdge* not_)
    {
        for (GraphEdge* link : node->links)
            if (link != nullptr && link != not_)
                return link;
        return nullptr;
    }
}
