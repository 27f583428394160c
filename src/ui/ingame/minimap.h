#pragma once
// STAND-IN for the area's minimap renderer, which is not built yet; the in-game UI root issue
// replaces this file. Draw keeps what it was last asked to draw and counts the draws, so that the
// map views can be checked without it.

#include <cstdint>
#include <functional>
#include <vector>

namespace Client
{
    struct MinimapMarker
    {
        float x = 0.0f;
        float y = 0.0f;
        float height = 0.0f;
        std::int32_t kind = 0;
    };

    class Minimap
    {
    public:
        struct Call
        {
            MinimapMarker player;
            float centreX = 0.0f;
            float centreY = 0.0f;
            float zoom = 1.0f;
            float opacity = 1.0f;
            std::vector<MinimapMarker> markers;
        };

        void Draw(const MinimapMarker& player, float centreX, float centreY, float zoom, const std::vector<MinimapMarker>& markers)
        {
            last.player = player;
            last.centreX = centreX;
            last.centreY = centreY;
            last.zoom = zoom;
            last.opacity = opacity;
            last.markers.assign(markers.begin(), markers.end());
            ++draws;
            if (onDraw)
                onDraw();
        }

        float opacity = 1.0f;
        // Called inside each draw (tests look at the device's state then).
        std::function<void()> onDraw;
        Call last;
        std::uint32_t draws = 0;
    };
}
