#pragma once
// STAND-IN for the area's minimap and its renderer, which are not built yet; the in-game UI root's
// work replaces this file. It keeps the reveal value of each tile of the area and the file it is
// saved to, which the in-game state sets, and Draw keeps what it was last asked to draw and counts
// the draws, so that the map views can be checked without the renderer.

#include <cstdint>
#include <functional>
#include <string>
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

        Minimap() = default;
        Minimap(std::uint32_t width, std::uint32_t height, std::wstring path)
            : width_(width), height_(height), path_(std::move(path)), reveal_(std::size_t(width) * height, 0.0f)
        {
        }

        // A tile seen for the first time goes to fully revealed; one already seen is left as it is.
        void Reveal(std::uint32_t x, std::uint32_t y)
        {
            if (x >= width_ || y >= height_)
                return;
            float& value = reveal_[std::size_t(y) * width_ + x];
            if (value == 0.0f)
            {
                value = 1.0f;
                changed_ = true;
            }
        }
        float GetReveal(std::uint32_t x, std::uint32_t y) const
        {
            return x < width_ && y < height_ ? reveal_[std::size_t(y) * width_ + x] : 0.0f;
        }
        bool HasChanged() const { return changed_; }
        std::uint32_t GetWidth() const { return width_; }
        std::uint32_t GetHeight() const { return height_; }
        const std::wstring& GetPath() const { return path_; }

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

    private:
        std::uint32_t width_ = 0;
        std::uint32_t height_ = 0;
        std::wstring path_;
        std::vector<float> reveal_;
        bool changed_ = false;
    };
}
