/*
 * Turns DDS and PNG bytes into device textures and shares the loaded 2D ones by path. The handle
 * loader looks a path up in the device-resource manager, otherwise adds a new resource, and falls
 * back to a replacement name when the file is not found. Create and Destroy events fill and drop
 * the texture: a Create event reads the file, decodes it by its content and copies or box filters
 * its levels. The quality setting, the PNG maker and the change counter are shared by the whole
 * process. Decoders answer with result codes and leave their output null on failure; the file
 * loaders above them turn a negative code into an exception.
 */
#include "renderer/texture_resource.h"

#include "file/file_exceptions.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "renderer/d3d_error.h"
#include "renderer/dds_file.h"
#include "resource/replaced_names.h"

#include <png.h>
#include <squish.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

namespace Resource
{
    using namespace Platform;

    namespace
    {
        // How many top levels LoadTexture2DForQuality leaves out. Storing a new value reloads
        // nothing here: it takes effect the next time a texture is loaded.
        std::atomic<int> textureQuality{0};
        const wchar_t* const kSourceFile = L"Resource\\TextureResource";

        bool IsPng(std::span<const std::uint8_t> bytes)
        {
            static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
            // The length is tested first, so memcmp does not read past the end of a shorter input.
            return bytes.size() >= 8 && std::memcmp(bytes.data(), signature, 8) == 0;
        }

        // The rounded means of four pixels' byte channels, each in its own byte: the even and the odd
        // bytes are summed in 16-bit lanes, which cannot carry into each other (4 x 255 + 2 < 2^16).
        std::uint32_t MeanOfFour(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
        {
            // Example for one channel: 10, 11, 12 and 14 sum to 47, the added 2 makes 49, and 49
            // >> 2 gives 12, the rounded 11.75.
            constexpr std::uint32_t kLanes = 0x00FF00FFu, kHalves = 0x00020002u;
            const std::uint32_t even = (a & kLanes) + (b & kLanes) + (c & kLanes) + (d & kLanes) + kHalves;
            // The odd bytes are shifted down before masking, so they use the same lanes as the
            // even ones and the top byte has room for its sum.
            const std::uint32_t odd = (a >> 8 & kLanes) + (b >> 8 & kLanes) + (c >> 8 & kLanes) + (d >> 8 & kLanes) + kHalves;
            // The shift by 2 drops the low bits of the upper lane into the top of the lower one;
            // masking again removes them before the two halves are joined.
            return (even >> 2 & kLanes) | (odd >> 2 & kLanes) << 8;
        }

        // Copies the bytes because a row pointer need not be aligned for a word. The byte order
        // does not matter, as the mean is written back in the same order.
        std::uint32_t Load32(const std::uint8_t* p)
        {
            std::uint32_t value;
            std::memcpy(&value, p, 4);
            return value;
        }

        // The next smaller level of an image of byte channels, each pixel the rounded mean of a 2 x 2
        // block (an edge of one pixel averages with itself), written to out. Pixels of four
        // channels are read and averaged a word at a time.
        void HalveImage(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::uint32_t channels, std::uint8_t* out)
        {
            // Sizes round down but stay at least 1. A 5 x 1 image gives 2 x 1: the output pixels
            // read columns 0-1 and 2-3, and column 4 is left out.
            const std::uint32_t w = std::max(1u, width / 2), h = std::max(1u, height / 2);
            const std::size_t rowBytes = std::size_t(width) * channels;
            for (std::uint32_t y = 0; y < h; ++y)
            {
                const std::uint8_t* row0 = pixels + std::size_t(y * 2) * rowBytes;
                // The clamp keeps the second row inside the image: with a height of 1 it is row 0
                // again. The right column below is clamped the same way.
                const std::uint8_t* row1 = pixels + std::size_t(std::min(height - 1, y * 2 + 1)) * rowBytes;
                for (std::uint32_t x = 0; x < w; ++x)
                {
                    const std::size_t left = std::size_t(x * 2) * channels;
                    const std::size_t right = std::size_t(std::min(width - 1, x * 2 + 1)) * channels;
                    if (channels == 4)
                    {
                        const std::uint32_t mean = MeanOfFour(Load32(row0 + left), Load32(row0 + right), Load32(row1 + left), Load32(row1 + right));
                        std::memcpy(out, &mean, 4);
                        out += 4;
                        continue;
                    }
                    for (std::uint32_t c = 0; c < channels; ++c)
                    {
                        // The same rounding as MeanOfFour, so both paths give equal results for
                        // equal bytes.
                        const unsigned sum = unsigned(row0[left + c]) + row0[right + c] + row1[left + c] + row1[right + c];
                        *out++ = std::uint8_t((sum + 2) / 4);
                    }
                }
            }
        }

        // Byte channels of a format whose smaller levels can be made by averaging (compressed
        // formats through their decoded RGBA pixels); 0 for the rest.
        std::uint32_t AveragedChannels(PixelFormat format)
        {
            // Channel order plays no part, since each byte is averaged on its own. A caller must
            // test for 0 before asking for generated levels, because with no channels HalveImage
            // would write nothing.
            switch (format)
            {
            case PixelFormat::A8R8G8B8:
            case PixelFormat::X8R8G8B8:
            case PixelFormat::A8B8G8R8:
            case PixelFormat::Dxt1:
            case PixelFormat::Dxt3:
            case PixelFormat::Dxt5: return 4;
            case PixelFormat::A8:
            case PixelFormat::L8: return 1;
            default: return 0;
            }
        }

        // Anything other than Dxt1 and Dxt3 is taken as Dxt5, so call this only for formats that
        // AveragedChannels accepts and IsCompressed confirms.
        int SquishFlags(PixelFormat format)
        {
            return format == PixelFormat::Dxt1 ? squish::kDxt1 : format == PixelFormat::Dxt3 ? squish::kDxt3 : squish::kDxt5;
        }

        // Box filters a level of an uncompressed texture from the one above it.
        void HalveLevel(Texture& texture, std::uint32_t level, std::uint32_t channels)
        {
            // The level must be 1 or more, and the one above must already be filled, so callers go
            // from the top down. Only the level's own version is raised here; the caller touches
            // the texture once after the last level.
            const TextureLevel& above = texture.Image(0, level - 1);
            TextureLevel& image = texture.Image(0, level);
            HalveImage(above.bytes.data(), above.width, above.height, channels, image.bytes.data());
            ++image.version;
        }

        // Fills levels 1 and below of a texture whose level 0 is loaded, each box filtered from the
        // one above, as the loaders do for a file without mip levels.
        void GenerateLevels(Texture& texture)
        {
            const PixelFormat format = texture.GetFormat();
            const std::uint32_t channels = AveragedChannels(format);
            if (!IsCompressed(format))
            {
                for (std::uint32_t level = 1; level < texture.GetLevelCount(); ++level)
                    HalveLevel(texture, level, channels);
                texture.Touch();
                return;
            }
            // Compressed levels are averaged through their decoded pixels.
            const TextureLevel& top = texture.Image(0, 0);
            // This buffer holds the decoded pixels of the level above the one being made. The top
            // is decoded once and later levels are averaged from these pixels, not from
            // recompressed blocks, so compression loss does not add up from level to level.
            std::vector<std::uint8_t> pixels(std::size_t(top.width) * top.height * 4);
            squish::DecompressImage(pixels.data(), int(top.width), int(top.height), top.bytes.data(), SquishFlags(format));
            std::vector<std::uint8_t> smaller;
            for (std::uint32_t level = 1; level < texture.GetLevelCount(); ++level)
            {
                const TextureLevel& above = texture.Image(0, level - 1);
                TextureLevel& image = texture.Image(0, level);
                smaller.resize(std::size_t(image.width) * image.height * 4);
                HalveImage(pixels.data(), above.width, above.height, 4, smaller.data());
                // After the swap, pixels holds the level just made, ready to be compressed now and
                // to be the source of the next pass. The old, larger buffer is reused for the next
                // result.
                pixels.swap(smaller);
                squish::CompressImage(pixels.data(), int(image.width), int(image.height), image.bytes.data(), SquishFlags(format));
                ++image.version;
            }
            texture.Touch();
        }

        HResult CopyLevel(BaseTexture& texture, std::uint32_t face, std::uint32_t level, std::span<const std::uint8_t> bytes)
        {
            // The sizes must match exactly, and they are compared before anything is written, so a
            // mismatch leaves the level and its version as they were.
            TextureLevel& image = texture.Image(face, level);
            if (image.bytes.size() != bytes.size())
                return kInvalidData;
            std::copy(bytes.begin(), bytes.end(), image.bytes.begin());
            ++image.version;
            texture.Touch();
            return kOk;
        }

        // Returns a copy, because the stream that supplies the bytes ends with this function.
        std::vector<std::uint8_t> ReadFile(const std::wstring& fileName)
        {
            File::InputFileStream stream(fileName, File::CurrentPack);
            const auto bytes = stream.Bytes();
            return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        }
    }

    void SetTextureQuality(int quality) { textureQuality = quality; }
    int GetTextureQuality() { return textureQuality; }

    namespace
    {
        std::atomic<PngTextureMaker> pngTextureMaker{nullptr};
    }

    // Replaces the decoder CreateTexture2D uses for PNG data; null brings back DecodePngTexture.
    void SetPngTextureMaker(PngTextureMaker maker) { pngTextureMaker = maker; }

    // Reads the header first to learn the size, creates the texture, then decodes straight into
    // its level 0 without a buffer between. The output is set only after all levels are filled.
    HResult DecodePngTexture(GraphicsDevice& device, std::span<const std::uint8_t> bytes, bool fullChain, Pool pool, std::shared_ptr<Texture>& out)
    {
        out.reset();
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
            return kInvalidData;
        // Bounds the size before memory is requested: at 16384 x 16384 the top level alone takes 1
        // GiB at four bytes a pixel. From here on, each early return must free the reader state
        // opened above.
        if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384)
        {
            png_image_free(&image);
            return kInvalidData;
        }
        // Set after the header is read, since that step fills in the file's own format. libpng
        // converts to the bytes B, G, R, A, which is how A8R8G8B8 lies in little-endian memory.
        image.format = PNG_FORMAT_BGRA;
        std::shared_ptr<Texture> texture;
        // A level count of 0 asks the device for the whole chain down to 1 x 1.
        const HResult result = device.CreateTexture(image.width, image.height, fullChain ? 0 : 1, 0, PixelFormat::A8R8G8B8, pool, texture);
        if (result < 0)
        {
            png_image_free(&image);
            return result;
        }
        TextureLevel& top = texture->Image(0, 0);
        // A row stride of 0 means tightly packed rows, which the level's bytes must match. On
        // success this call also releases the reader state, so the normal path has no free.
        if (!png_image_finish_read(&image, nullptr, top.bytes.data(), 0, nullptr))
        {
            png_image_free(&image);
            return kInvalidData;
        }
        ++top.version;
        for (std::uint32_t level = 1; level < texture->GetLevelCount(); ++level)
            HalveLevel(*texture, level, 4);
        texture->Touch();
        out = std::move(texture);
        return kOk;
    }

    namespace
    {
        // skipLevels top levels of a DDS are left out (never all); a PNG gets a whole box-filtered
        // chain when fullChain, else its one level.
        HResult CreateTexture2D(GraphicsDevice& device, std::span<const std::uint8_t> bytes, std::uint32_t skipLevels, bool fullChain,
                                Pool pool, std::shared_ptr<Texture>& out)
    {
        out.reset();
        std::string error;
        if (Renderer::IsDds(bytes))
        {
            Renderer::DdsImage dds;
            // Cube maps and volumes are refused here; they have their own functions below.
            if (!Renderer::ReadDds(bytes, dds, error) || dds.cube || dds.depth != 1)
                return kInvalidData;
            // At least the smallest level remains: a 256 x 256 file of 9 levels with a skip of 2
            // becomes 64 x 64 with 7 levels, while a skip of 31 is cut to 8 and leaves 1 x 1.
            const std::uint32_t skip = std::min(skipLevels, dds.levels - 1);
            const std::uint32_t width = std::max(1u, dds.width >> skip), height = std::max(1u, dds.height >> skip);
            std::shared_ptr<Texture> texture;
            // Compressed levels below a whole block keep the block's size in the file.
            const std::uint32_t w = IsCompressed(dds.format) ? std::max(4u, (width + 3) & ~3u) : width;
            // Rounds up to whole 4 x 4 blocks: 10 becomes 12, and 2 becomes 4. When rounding
            // changes either side, no chain is generated.
            const std::uint32_t h = IsCompressed(dds.format) ? std::max(4u, (height + 3) & ~3u) : height;
            // A file of one level gets a whole chain, box filtered, where its format allows.
            const bool generate = fullChain && dds.levels == 1 && AveragedChannels(dds.format) != 0 && w == width && h == height;
            // A generated chain implies a file of one level, so skip is 0 and the file's own top
            // level is its source.
            HResult result = device.CreateTexture(w, h, generate ? 0 : dds.levels - skip, 0, dds.format, pool, texture);
            if (result < 0)
                return result;
            // Texture level 0 takes file level skip, and so on down. When a chain is to be
            // generated this copies just the top, which GenerateLevels then needs in place.
            for (std::uint32_t level = 0; level + skip < dds.levels && level < texture->GetLevelCount(); ++level)
                if ((result = CopyLevel(*texture, 0, level, dds.images[level + skip])) < 0)
                    return result;
            if (generate)
                GenerateLevels(*texture);
            out = std::move(texture);
            return kOk;
        }
        if (IsPng(bytes))
        {
            // Read once into a local, so a maker changed by another thread cannot turn null
            // between the test and the call.
            const PngTextureMaker maker = pngTextureMaker;
            return (maker ? maker : DecodePngTexture)(device, bytes, fullChain, pool, out);
        }
        return kInvalidData;
    }
    }

    HResult CreateTextureFromMemory(GraphicsDevice& device, std::span<const std::uint8_t> bytes, std::uint32_t skipLevels,
                                    std::shared_ptr<Texture>& out)
    {
        return CreateTexture2D(device, bytes, skipLevels, true, Pool::Managed, out);
    }

    // Unlike CreateTextureFromMemory, this skips nothing and generates nothing: a file of one
    // level stays at one level, in the pool the caller names.
    HResult CreateTextureFromMemoryAsStored(GraphicsDevice& device, std::span<const std::uint8_t> bytes, Pool pool, std::shared_ptr<Texture>& out)
    {
        return CreateTexture2D(device, bytes, 0, false, pool, out);
    }

    HResult CreateCubeTextureFromMemory(GraphicsDevice& device, std::span<const std::uint8_t> bytes, std::shared_ptr<CubeTexture>& out)
    {
        out.reset();
        Renderer::DdsImage dds;
        std::string error;
        if (!Renderer::ReadDds(bytes, dds, error) || !dds.cube)
            return kInvalidData;
        std::shared_ptr<CubeTexture> texture;
        HResult result = device.CreateCubeTexture(dds.width, dds.levels, 0, dds.format, Pool::Managed, texture);
        if (result < 0)
            return result;
        // The images lie face by face, each face with its whole chain: with 4 levels, level 1 of
        // face 2 is image 2 x 4 + 1 = 9.
        for (std::uint32_t face = 0; face < 6; ++face)
            for (std::uint32_t level = 0; level < dds.levels; ++level)
                if ((result = CopyLevel(*texture, face, level, dds.images[face * dds.levels + level])) < 0)
                    return result;
        out = std::move(texture);
        return kOk;
    }

    HResult CreateVolumeTextureFromMemory(GraphicsDevice& device, std::span<const std::uint8_t> bytes, std::shared_ptr<VolumeTexture>& out)
    {
        out.reset();
        Renderer::DdsImage dds;
        std::string error;
        // Only cube maps are refused, so a plain DDS of depth 1 is accepted and gives a volume one
        // slice deep.
        if (!Renderer::ReadDds(bytes, dds, error) || dds.cube)
            return kInvalidData;
        std::shared_ptr<VolumeTexture> texture;
        HResult result = device.CreateVolumeTexture(dds.width, dds.height, dds.depth, dds.levels, 0, dds.format, Pool::Managed, texture);
        if (result < 0)
            return result;
        for (std::uint32_t level = 0; level < dds.levels; ++level)
            if ((result = CopyLevel(*texture, 0, level, dds.images[level])) < 0)
                return result;
        out = std::move(texture);
        return kOk;
    }

    namespace
    {
        // Shared by the file loaders: an empty name gives null without touching a file, exceptions
        // from reading pass through unchanged, and a negative result from create is thrown as a
        // D3DError. Each caller passes its own number, so the error tells which loader failed.
        template <typename T, typename Create>
        std::shared_ptr<T> Load(GraphicsDevice& device, const std::wstring& fileName, int line, Create create)
        {
            if (fileName.empty())
                return nullptr;
            const std::vector<std::uint8_t> bytes = ReadFile(fileName);
            std::shared_ptr<T> texture;
            const HResult result = create(device, bytes, texture);
            if (result < 0)
                throw D3DError(result, kSourceFile, line, fileName);
            return texture;
        }
    }

    std::shared_ptr<Texture> LoadTexture2DForQuality(GraphicsDevice& device, const std::wstring& fileName)
    {
        // The mask keeps the count within 0 to 31, so 33 acts as 1 and -1 as 31; CreateTexture2D
        // then limits it to the levels the file has.
        const std::uint32_t skip = std::uint32_t(GetTextureQuality()) & 31;
        return Load<Texture>(device, fileName, 37, [skip](GraphicsDevice& d, std::span<const std::uint8_t> b, std::shared_ptr<Texture>& t) {
            return CreateTextureFromMemory(d, b, skip, t);
        });
    }

    // Ignores the quality setting and starts from the file's top level.
    std::shared_ptr<Texture> LoadTexture2D(GraphicsDevice& device, const std::wstring& fileName)
    {
        return Load<Texture>(device, fileName, 59, [](GraphicsDevice& d, std::span<const std::uint8_t> b, std::shared_ptr<Texture>& t) {
            return CreateTextureFromMemory(d, b, 0, t);
        });
    }

    std::shared_ptr<CubeTexture> LoadCubeTexture(GraphicsDevice& device, const std::wstring& fileName)
    {
        return Load<CubeTexture>(device, fileName, 79, CreateCubeTextureFromMemory);
    }

    std::shared_ptr<VolumeTexture> LoadVolumeTexture(GraphicsDevice& device, const std::wstring& fileName)
    {
        return Load<VolumeTexture>(device, fileName, 163, CreateVolumeTextureFromMemory);
    }

    // Loads no texture itself; m_texture is filled when Handle receives a Create event with a
    // device.
    TextureResource::TextureResource(DeviceResourceManager& manager, const std::wstring& fileName) : Resource(fileName, manager) {}

    // The flag tells whether a replacement name exists. The resource returned with it is not yet
    // added to the manager; that is left to the caller.
    std::pair<bool, std::unique_ptr<TextureResource>> TextureResource::LoadReplacement(const std::wstring& missingFileName,
                                                                                       DeviceResourceManager& manager)
    {
        // No replacement is no resource: an empty name would load nothing and hide the missing file.
        const std::wstring replacement = ResolveReplacedName(missingFileName);
        if (replacement.empty())
            return {false, nullptr};
        return {true, std::make_unique<TextureResource>(manager, replacement)};
    }

    template <>
    Handle<TextureResource> Handle<TextureResource>::Load(std::wstring_view path, Manager& base)
    {
        // Find and AddTexture are called on the derived manager, so any other kind is reported and
        // refused before a resource is made.
        auto* manager = dynamic_cast<DeviceResourceManager*>(&base);
        if (!manager)
        {
            Exception error{std::wstring(path)};
            error << L"Textures are kept by the device-resource manager";
            ReportError(error);
            throw error;
        }
        // Gives an empty handle when the name is not loaded, and throws when it is loaded as
        // something other than a texture, so a wrong type is not mistaken for a missing entry.
        const auto found = [manager](std::wstring_view name) -> Handle<TextureResource> {
            Resource* resource = manager->Find(name);
            if (!resource)
                return {};
            Handle<Resource> held(resource);  // counted before anything can fail
            if (auto* texture = dynamic_cast<TextureResource*>(resource))
                return Handle<TextureResource>(texture);
            Exception error{std::wstring(name)};
            error << L"Resource is already loaded as another type";
            ReportError(error);
            throw error;
        };
        if (Handle<TextureResource> cached = found(path))
            return cached;
        // Owned by the unique pointer until the end, so an exception on the way frees it.
        auto created = std::make_unique<TextureResource>(*manager, std::wstring(path));
        try
        {
            // Adding reports a failing load itself before passing it on.
            manager->AddTexture(*created);
        }
        catch (const File::FileNotFound&)
        {
            // Only a file that is not found gets this second try; other failures leave at once.
            // Without a replacement, the original exception goes on to the caller.
            auto [replaced, replacement] = TextureResource::LoadReplacement(std::wstring(path), *manager);
            if (!replaced)
                throw;
            // The replacement may already be loaded under its own path, for instance after another
            // missing file resolved to it. The loaded one is then shared and the new object is
            // discarded.
            if (Handle<TextureResource> cached = found(replacement->Path()))
                return cached;
            created = std::move(replacement);
            // A failure here is not caught again, so a replacement that is missing too ends the
            // load instead of leading to another replacement.
            manager->AddTexture(*created);
        }
        // Ownership passes from the unique pointer to the returned handle.
        return Handle<TextureResource>(created.release());
    }

    namespace
    {
        std::uint64_t textureChanges = 0;
    }

    // A value that differs from one kept earlier means that Handle has seen Create or Destroy
    // events since. Cube textures do not count.
    std::uint64_t TextureResource::Changes() { return textureChanges; }

    bool TextureResource::Handle(DeviceEvent event, Resource& resource, GraphicsDevice* device)
    {
        auto& texture = static_cast<TextureResource&>(resource);
        // Counted before the work is done, so a Create that fails to load, or comes without a
        // device, still raises the number.
        if (event == DeviceEvent::Create || event == DeviceEvent::Destroy)
            ++textureChanges;
        if (event == DeviceEvent::Create && device)
            texture.m_texture = LoadTexture2DForQuality(*device, texture.FileName());
        else if (event == DeviceEvent::Destroy)
            texture.m_texture.reset();
        return true;
    }

    bool TextureResource::HandleCube(DeviceEvent event, Resource& resource, GraphicsDevice* device)
    {
        auto& texture = static_cast<TextureResource&>(resource);
        if (event == DeviceEvent::Create && device)
            texture.m_cube = LoadCubeTexture(*device, texture.FileName());
        else if (event == DeviceEvent::Destroy)
            texture.m_cube.reset();
        // Cube maps load whole whatever the quality, so this event is answered with false, while
        // Handle, whose textures skip levels by quality, answers true.
        return event != DeviceEvent::DependsOnTextureQuality;
    }
}
