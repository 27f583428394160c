/*
 * Paints a tile map into an RGB buffer in memory, then writes the buffer out as a PNG through
 * libpng. Ground blocks go in first and doodad dots second, so a dot shows over its ground. A map
 * without cells is refused before the file is opened, so no file is created for it.
 */
#include "tile_grid_image.h"

#include <png.h>

#include <cstdio>
#include <memory>

#include "tile_map/tile_map.h"

namespace TerrainTest
{
    namespace
    {
        constexpr int Scale = 4;

        // Hashes the name, so a ground type keeps its colour from run to run without a colour
        // table. A channel is 64 plus seven hash bits, 64 to 191, so it never looks like the black
        // of an empty cell or the white of a doodad.
        std::array<std::uint8_t, 3> ColourOf(const Terrain::GroundTypeHandle& ground)
        {
            if (!ground)
                return {96, 96, 96};
            std::uint32_t h = 2166136261u;
            for (const wchar_t c : ground->name)
                h = (h ^ static_cast<std::uint32_t>(c)) * 16777619u;
            return {static_cast<std::uint8_t>(64 + (h & 0x7F)), static_cast<std::uint8_t>(64 + ((h >> 8) & 0x7F)),
                    static_cast<std::uint8_t>(64 + ((h >> 16) & 0x7F))};
        }
    }

    bool WriteTileGridImage(const Terrain::TileMap& map, const std::vector<Utility::Point>& doodads, const std::string& path)
    {
        const std::uint32_t width = map.GetWidth() * Scale;
        const std::uint32_t height = map.GetHeight() * Scale;
        if (width == 0 || height == 0)
            return false;
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, 0);
        for (std::uint32_t y = 0; y < map.GetHeight(); ++y)
            for (std::uint32_t x = 0; x < map.GetWidth(); ++x)
            {
                const auto& cell = map.GetCell(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
                if (cell.piece == nullptr)
                    continue;
                const auto colour = ColourOf(map.GetCornerGroundType(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)));
                for (int j = 0; j < Scale; ++j)
                    for (int i = 0; i < Scale; ++i)
                    {
                        const std::size_t at = ((static_cast<std::size_t>(y) * Scale + j) * width + x * Scale + i) * 3;
                        pixels[at] = colour[0];
                        pixels[at + 1] = colour[1];
                        pixels[at + 2] = colour[2];
                    }
            }
        for (const Utility::Point p : doodads)
        {
            if (p.x < 0 || p.y < 0)
                continue;
            // Multiplying before dividing keeps the place inside the cell: sub-tile 45 gives 180 /
            // 23 = 7, the last pixel column of cell 1.
            const std::uint32_t x = static_cast<std::uint32_t>(p.x) * Scale / 23;
            const std::uint32_t y = static_cast<std::uint32_t>(p.y) * Scale / 23;
            if (x >= width || y >= height)
                continue;
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
            pixels[at] = pixels[at + 1] = pixels[at + 2] = 255;
        }

        std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
        if (!file)
            return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
        if (info == nullptr)
        {
            png_destroy_write_struct(&png, nullptr);
            return false;
        }
        // A libpng error in the calls below jumps back here without running destructors, so
        // anything that owns a resource must be created above this line, as the buffer and the
        // file are.
        if (setjmp(png_jmpbuf(png)))
        {
            png_destroy_write_struct(&png, &info);
            return false;
        }
        png_init_io(png, file.get());
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (std::uint32_t y = 0; y < height; ++y)
            png_write_row(png, pixels.data() + static_cast<std::size_t>(y) * width * 3);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        // The file's deleter discards the result of fclose, so this flush is what reports a late
        // write error, such as a full disk.
        return std::fflush(file.get()) == 0;
    }
}
