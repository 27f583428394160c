// The DDS reader, the texture loaders over memory and the raw mesh reader on arbitrary bytes: each
// either builds its object or refuses the input with its documented failure, and never reads
// outside the input. The first byte picks the reader.

#include "platform/device/null_device.h"
#include "renderer/animated_mesh_raw_data.h"
#include "renderer/dds_file.h"
#include "renderer/texture_resource.h"
#include "resource/exception.h"

#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // A fresh device per input: nothing is carried from one input to the next.
    Platform::NullDevice device({4, 4, Platform::PixelFormat::X8R8G8B8, true});
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    switch (data[0] % 4)
    {
    case 0:
    {
        Renderer::DdsImage image;
        std::string error;
        if (Renderer::ReadDds(bytes, image, error))
            for (const auto& level : image.images)
                if (level.data() < bytes.data() || level.data() + level.size() > bytes.data() + bytes.size())
                    __builtin_trap();
        break;
    }
    case 1:
    {
        std::shared_ptr<Platform::Texture> texture;
        Resource::CreateTextureFromMemory(device, bytes, data[0] >> 2, texture);
        break;
    }
    case 2:
    {
        std::shared_ptr<Platform::CubeTexture> cube;
        Resource::CreateCubeTextureFromMemory(device, bytes, cube);
        std::shared_ptr<Platform::VolumeTexture> volume;
        Resource::CreateVolumeTextureFromMemory(device, bytes, volume);
        break;
    }
    default:
        try
        {
            Mesh::AnimatedMeshRawData mesh(L"fuzz.amd", bytes, device);
        }
        catch (const Resource::Exception&)
        {
        }
        break;
    }
    return 0;
}
