#pragma once
// The Voronoi diagram of a set of sites in the unit square, by a sweep line over a beach line of
// half-edges. Outdoor generation builds regions from it that the server builds too, so every
// coordinate, the order of both output lists and the site indices come out exactly as the server's:
// single precision throughout, in a fixed operand order, with double precision only in the two
// tests that need it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "utility/geometry.h"

namespace Terrain::Generation::Outdoor
{
    class VoronoiDiagram
    {
    public:
        // One diagram edge clipped to the unit square, with the input indices of the two sites it separates.
        struct Edge
        {
            float x1 = 0.0f;
            float y1 = 0.0f;
            float x2 = 0.0f;
            float y2 = 0.0f;
            std::int32_t site1 = 0;
            std::int32_t site2 = 0;
            friend bool operator==(const Edge&, const Edge&) = default;
        };

        // False when the working memory cannot be had; earlier output is dropped either way.
        bool Generate(const float* x, const float* y, std::size_t count);

        // Newest first: the edges clipped when the sweep ends come before those finished during it,
        // each group in reverse order of output.
        const std::vector<Edge>& GetEdges() const { return edges_; }
        // The vertices of degree 1 or 3 (a border end, or a vertex whose three edges were all
        // output), in order of their ids.
        const std::vector<Utility::FloatPoint>& GetVertices() const { return vertices_; }

    private:
        std::vector<Edge> edges_;
        std::vector<Utility::FloatPoint> vertices_;
    };

    // The sweep order of sites: by y, then by x; negative, zero or positive as for qsort.
    int CompareVoronoiSites(const Utility::FloatPoint& a, const Utility::FloatPoint& b);
}
