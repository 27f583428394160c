#pragma once
// STAND-IN for the area's minimap, which is not built yet: it keeps only the reveal value of each
// tile of the area and the file it is saved to, which the in-game state sets. The work that builds
// the minimap replaces this class with the real one.

#include <cstdint>
#include <string>
#include <vector>

namespace Client
{
    class Minimap
    {
    public:
        Minimap(std::uint32_t width, std::uint32_t height, std::wstring path)
            : width_(width), height_(height), path_(std::move(path)), reveal_(std::size_t(width) * height, 0.0f)
        {
        }

        // A tile seen for the first time goes to fully revealed; one already seen is left as it is.
        void Reveal(std::uint32_t x, std::uint32_t y)
        {
            float& value = reveal_[std::size_t(y) * width_ + x];
            if (value == 0.0f)
            {
                value = 1.0f;
                changed_ = true;
            }
        }
        float GetReveal(std::uint32_t x, std::uint32_t y) const { return reveal_[std::size_t(y) * width_ + x]; }
        bool HasChanged() const { return changed_; }
        std::uint32_t GetWidth() const { return width_; }
        std::uint32_t GetHeight() const { return height_; }
        const std::wstring& GetPath() const { return path_; }

    private:
        std::uint32_t width_;
        std::uint32_t height_;
        std::wstring path_;
        std::vector<float> reveal_;
        bool changed_ = false;
    };
}
