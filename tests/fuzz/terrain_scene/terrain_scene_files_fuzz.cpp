// The readers of the drawn terrain on arbitrary bytes: binary tile meshes of both versions, the
// older mesh a description names, tile mesh descriptions, doodad layer properties, materials
// lists, decal sets, critter sets and minimap tile packs. Each either reads its input or refuses it
// with Resource::Exception; none reads outside the input. The first byte picks the reader.

#include "platform/device/null_device.h"
#include "terrain/scene/decal_set.h"
#include "terrain/scene/doodad_layer.h"
#include "terrain/scene/materials_list.h"
#include "terrain/scene/minimap_tile_pack.h"
#include "terrain/scene/tile_mesh.h"
#include "utility/string_conversion.h"

#include <cstdint>
#include <span>
#include <sstream>
#include <string>

namespace
{
    // The bytes as UTF-16 text, as the readers' wide streams decode them.
    std::wistringstream TextOf(std::span<const std::uint8_t> bytes)
    {
        return std::wistringstream(Utility::FromUtf16LE(bytes.data(), bytes.size() & ~std::size_t(1)));
    }

    template <typename F>
    void Refusing(F&& read)
    {
        try
        {
            read();
        }
        catch (const Resource::Exception&)
        {
        }
        catch (const std::runtime_error&)
        {
            // Loaders of the files a text names (materials, atlases) report their own failures.
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    Resource::Manager manager;
    switch (data[0] % 8)
    {
    case 0: Refusing([&] { Terrain::ReadTileMeshFile(L"fuzz.tgm", bytes); }); break;
    case 1: Refusing([&] { Terrain::ReadOldTileMeshFile(L"fuzz.tgm", bytes); }); break;
    case 2:
    {
        // Buffers too: the null device checks every lock against the buffer's size.
        Resource::DeviceResourceManager devices;
        Platform::NullDevice device({4, 4, Platform::PixelFormat::X8R8G8B8, true});
        Terrain::TileMesh mesh(L"fuzz.tgm", devices);
        Refusing([&] { mesh.Load(bytes, device); });
        break;
    }
    case 3:
        Refusing([&] {
            auto text = TextOf(bytes);
            Terrain::ReadDoodadLayerProperties(text, L"fuzz.dlp");
        });
        break;
    case 4:
        Refusing([&] {
            auto text = TextOf(bytes);
            Terrain::Generation::MaterialsList list(L"fuzz.ml", manager, text);
        });
        break;
    case 5:
        Refusing([&] {
            auto text = TextOf(bytes);
            Terrain::Generation::DecalSet set(L"fuzz.ds", manager, text);
        });
        break;
    case 6:
        Refusing([&] {
            auto text = TextOf(bytes);
            Terrain::Generation::CritterSet set(L"fuzz.cs", manager, text);
        });
        break;
    default: Refusing([&] { Client::ReadMinimapTilePack(L"fuzz.mtp", bytes, {}); }); break;
    }
    return 0;
}
