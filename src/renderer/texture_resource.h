#pragma once
// Texture resources read from the content pack or disk (DDS or PNG), managed by the device-resource
// manager so that they follow the device and reload when the texture quality changes; and the
// loaders of plain 2D, cube and volume textures that other resources use.

#include "platform/device/graphics_device.h"
#include "renderer/device_resource_manager.h"
#include "resource/handle.h"
#include "resource/resource.h"

#include <memory>
#include <span>
#include <string>
#include <utility>

namespace Resource
{
    // Published by the display settings: the 2D texture-resource loader skips this many top mip
    // levels of a file (bits 0-4).
    void SetTextureQuality(int quality);
    int GetTextureQuality();

    // How the 2D loaders make a texture of a PNG file's bytes (fullChain: a whole box-filtered
    // chain, else its one level): by default DecodePngTexture. A program that loads the same
    // pictures on many devices may set its own maker, say one that hands out decodings it keeps,
    // provided it makes what DecodePngTexture makes; null restores the default.
    using PngTextureMaker = Platform::HResult (*)(Platform::GraphicsDevice& device, std::span<const std::uint8_t> bytes, bool fullChain,
                                                  Platform::Pool pool, std::shared_ptr<Platform::Texture>& out);
    void SetPngTextureMaker(PngTextureMaker maker);
    // Decodes a PNG as one A8R8G8B8 level (little-endian 0xAARRGGBB words) into a new texture, box
    // filtered into a whole chain when fullChain; anything libpng refuses is invalid data, and out
    // is left empty on failure.
    Platform::HResult DecodePngTexture(Platform::GraphicsDevice& device, std::span<const std::uint8_t> bytes, bool fullChain,
                                       Platform::Pool pool, std::shared_ptr<Platform::Texture>& out);

    class TextureResource : public Resource
    {
    public:
        TextureResource(DeviceResourceManager& manager, const std::wstring& fileName);

        const std::wstring& FileName() const { return Path(); }
        const std::shared_ptr<Platform::Texture>& GetTexture() const { return m_texture; }
        // Counts the textures of 2D texture resources made or released, over all of them: what was
        // drawn with one holds while the count does.
        static std::uint64_t Changes();
        // A cube map kept in a texture resource (the environment's irradiance maps); null for 2D.
        const std::shared_ptr<Platform::CubeTexture>& GetCubeTexture() const { return m_cube; }

        // The device-resource handler: create loads the file; destroy releases the texture; the
        // other events do nothing, and the quality question answers yes.
        static bool Handle(DeviceEvent event, Resource& resource, Platform::GraphicsDevice* device);

        // The fallback for a missing texture file: while the replacement table is active and names a
        // replacement, a new texture resource for that file (not yet added to the manager) and true;
        // otherwise false and none.
        static std::pair<bool, std::unique_ptr<TextureResource>> LoadReplacement(const std::wstring& missingFileName,
                                                                                 DeviceResourceManager& manager);

        // The handler of cube maps: create loads the file as a cube texture, destroy releases it;
        // the texture quality does not change them.
        static bool HandleCube(DeviceEvent event, Resource& resource, Platform::GraphicsDevice* device);

    private:
        std::shared_ptr<Platform::Texture> m_texture;
        std::shared_ptr<Platform::CubeTexture> m_cube;
    };

    // Get-or-load of a texture through the device-resource manager (the manager given must be one):
    // the cached resource of the path, or a new one added to the manager, which loads it at once
    // when a device exists. A missing file is tried again under its replacement name; without one
    // File::FileNotFound passes on. Failures are reported once through the error-report hook.
    template <>
    Handle<TextureResource> Handle<TextureResource>::Load(std::wstring_view path, Manager& manager);

    // Each reads the file through the pack-or-disk stream and does nothing for an empty name.
    // Failures throw Resource::D3DError naming "Resource\TextureResource", the loader's line and the
    // resource's name.
    std::shared_ptr<Platform::Texture> LoadTexture2DForQuality(Platform::GraphicsDevice& device, const std::wstring& fileName);
    std::shared_ptr<Platform::Texture> LoadTexture2D(Platform::GraphicsDevice& device, const std::wstring& fileName);
    std::shared_ptr<Platform::CubeTexture> LoadCubeTexture(Platform::GraphicsDevice& device, const std::wstring& fileName);
    std::shared_ptr<Platform::VolumeTexture> LoadVolumeTexture(Platform::GraphicsDevice& device, const std::wstring& fileName);

    // The same from bytes in memory; skipLevels top levels of the file are left out (never all).
    // Failures return the result and leave out empty.
    Platform::HResult CreateTextureFromMemory(Platform::GraphicsDevice& device, std::span<const std::uint8_t> bytes, std::uint32_t skipLevels,
                                              std::shared_ptr<Platform::Texture>& out);
    // The same with the levels the file holds (a PNG has one; none are made) in the given pool.
    Platform::HResult CreateTextureFromMemoryAsStored(Platform::GraphicsDevice& device, std::span<const std::uint8_t> bytes, Platform::Pool pool,
                                                      std::shared_ptr<Platform::Texture>& out);
    Platform::HResult CreateCubeTextureFromMemory(Platform::GraphicsDevice& device, std::span<const std::uint8_t> bytes,
                                                  std::shared_ptr<Platform::CubeTexture>& out);
    Platform::HResult CreateVolumeTextureFromMemory(Platform::GraphicsDevice& device, std::span<const std::uint8_t> bytes,
                                                    std::shared_ptr<Platform::VolumeTexture>& out);
}
