/*
 * Writes and reads PNG files, with pictures held in memory as 0xAARRGGBB words. Saving uses
 * libpng's row interface, whose errors come back through setjmp. Loading uses its simplified
 * png_image interface: DecodePng and LoadPng differ only in how they begin the read, and
 * FinishRead checks the size, decodes and fills the result.
 */
#include "platform/device/png_file.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace Platform
{
    namespace
    {
        struct FileCloser
        {
            // unique_ptr calls its deleter only for a non-null pointer, so fclose never receives
            // null.
            void operator()(std::FILE* file) const { std::fclose(file); }
        };
        using FilePointer = std::unique_ptr<std::FILE, FileCloser>;
    }

    bool SavePng(const std::string& path, const Image& image, bool withAlpha)
    {
        // The pixel count must match the size, since the loop below reads width * height pixels.
        if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t(image.width) * image.height)
            return false;
        FilePointer file(std::fopen(path.c_str(), "wb"));
        if (!file)
            return false;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        if (!png)
            return false;
        png_infop info = png_create_info_struct(png);
        if (!info)
        {
            png_destroy_write_struct(&png, nullptr);
            return false;
        }
        const std::size_t channels = withAlpha ? 4 : 3;
        // Created before setjmp on purpose: an error jumps back there without running destructors,
        // so an object made later that owns memory could not be released properly.
        std::vector<png_byte> row(std::size_t(image.width) * channels);
        // Returns 0 when first called; a libpng error in any call below lands here again with a
        // non-zero value.
        if (setjmp(png_jmpbuf(png)))
        {
            png_destroy_write_struct(&png, &info);
            // Closed before the removal, because some systems refuse to delete an open file. No
            // half-written picture is left under the name.
            file.reset();
            std::remove(path.c_str());
            return false;
        }
        png_init_io(png, file.get());
        png_set_IHDR(png, info, image.width, image.height, 8, withAlpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (std::uint32_t y = 0; y < image.height; ++y)
        {
            for (std::uint32_t x = 0; x < image.width; ++x)
            {
                // PNG wants red, green, blue, alpha: 0x80FF4020 is stored as FF 40 20 80, or as FF
                // 40 20 without alpha.
                const std::uint32_t pixel = image.At(x, y);
                row[x * channels + 0] = png_byte(pixel >> 16);
                row[x * channels + 1] = png_byte(pixel >> 8);
                row[x * channels + 2] = png_byte(pixel);
                if (withAlpha)
                    row[x * channels + 3] = png_byte(pixel >> 24);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        // Flushed here because the last buffered bytes may still fail to reach the disk, and the
        // deleter ignores what fclose returns.
        return std::fflush(file.get()) == 0;
    }

    namespace
    {
        // Decodes a begun read into out; refuses sizes no texture of ours has, so a hostile
        // header cannot make us allocate gigabytes.
        bool FinishRead(png_image& image, Image& out)
        {
            constexpr std::uint32_t largest = 4096;
            // Checked after the header is read but before the pixels are allocated. 4096 itself
            // passes, so the buffer is at most 4096 * 4096 * 4 bytes, or 64 MiB.
            if (image.width == 0 || image.height == 0 || image.width > largest || image.height > largest)
            {
                // A begun read owns libpng memory that finishing would release; leaving early must
                // free it here.
                png_image_free(&image);
                return false;
            }
            image.format = PNG_FORMAT_BGRA;  // little-endian 0xAARRGGBB words
            std::vector<std::uint32_t> pixels(std::size_t(image.width) * image.height);
            // A row stride of 0 means rows packed without gaps, which is how the vector is laid
            // out.
            if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
            {
                png_image_free(&image);
                return false;
            }
            // out is touched only after a full decode, so a failed read keeps the caller's
            // picture.
            out.width = image.width;
            out.height = image.height;
            out.pixels = std::move(pixels);
            return true;
        }
    }

    bool DecodePng(std::span<const std::uint8_t> bytes, Image& out)
    {
        if (bytes.empty())
            return false;
        png_image image{};
        // libpng requires the structure to be zeroed and its version set before a read begins.
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
            return false;
        return FinishRead(image, out);
    }

    bool LoadPng(const std::string& path, Image& out)
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str()))
            return false;
        return FinishRead(image, out);
    }
}
