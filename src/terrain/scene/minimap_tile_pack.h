#pragma once
// Minimap tile packs: one texture holding a picture of every tile of a folder in each of the four
// turns, with the place of each picture. Pack files are read into device resources whose textures
// are copy sources in system memory; the minimap builds one new pack for an area, packing the
// pictures its tiles need into the smallest texture of a fixed series and copying their pixels.

#include "platform/device/graphics_device.h"
#include "renderer/device_resource_manager.h"
#include "resource/handle.h"
#include "resource/resource.h"
#include "tile_map/tile_data.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace Client
{
    struct MinimapTileEntry
    {
        Terrain::TileDataHandle tile;
        std::int32_t rotation = 0;
        std::uint32_t height = 0;
        // In columns of 40 pixels.
        std::uint32_t width = 0;
        float originX = 0.0f, originY = 0.0f;
    };

    struct MinimapTilePlacement : MinimapTileEntry
    {
        // column x 40 + origin x; row + origin y.
        float x = 0.0f, y = 0.0f;

        // The picture's rectangle: left and top truncated from x - origin x and y - origin y.
        std::int32_t Left() const;
        std::int32_t Top() const;
    };

    struct MinimapTilePack
    {
        std::uint32_t width = 0, height = 0;
        std::vector<MinimapTilePlacement> placements;
        // Packs read from files: the texture file; built packs: empty.
        std::wstring textureFileName;
        std::shared_ptr<Platform::Texture> texture;

        MinimapTilePack() = default;
        // Builds a packed pack over the entries (widest first); throws std::runtime_error
        // "Can not pack minimap tiles" when they fit no size up to 2048 x 4096.
        explicit MinimapTilePack(std::span<const MinimapTileEntry> entries);

        // Places the entries (sorted widest first) in the first size that takes them all.
        void Pack(std::span<const MinimapTileEntry> entries);
        // Built packs: a DXT1 managed texture of the pack's size; packs from files: the file's
        // texture in system memory. Throws std::runtime_error "Unable to create texture. ...".
        void CreateTexture(Platform::GraphicsDevice& device);
    };

    // The tile a pack names by path; none when the tile file is missing.
    using MinimapTileLoader = std::function<Terrain::TileDataHandle(const std::wstring& path)>;

    // Reads a pack file's bytes: counts, offsets and names are checked against the file first.
    // Throws Resource::Exception named by the path.
    MinimapTilePack ReadMinimapTilePack(const std::wstring& path, std::span<const std::uint8_t> bytes, const MinimapTileLoader& loadTile);

    class MinimapTilePackResource final : public ::Resource::Resource
    {
    public:
        // Reads the pack file (content pack, else disk); tiles through the global manager.
        MinimapTilePackResource(const std::wstring& path, ::Resource::Manager& manager);

        // 0 created: texture; 1 reset, 2 lost: nothing; 3 destroyed: texture released. True for
        // those four, false for every other event.
        static bool OnDeviceEvent(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device);

        MinimapTilePack pack;
    };

    ::Resource::Handle<MinimapTilePackResource> GetMinimapTilePack(const std::wstring& path, ::Resource::DeviceResourceManager& manager);

    // The first position from first where count adjacent columns each have at least height free;
    // end when none. Count 0 answers first.
    const std::uint32_t* FindMinimapColumnRun(const std::uint32_t* first, std::int32_t count, const std::uint32_t* end, std::uint32_t height);

    struct MinimapTileRef
    {
        ::Resource::Handle<MinimapTilePackResource> pack;
        const MinimapTilePlacement* placement = nullptr;
    };
    MinimapTileRef MakeMinimapTileRef(const ::Resource::Handle<MinimapTilePackResource>& pack, const MinimapTilePlacement* placement);

    struct MinimapTileKey
    {
        const ::Resource::Resource* tile = nullptr;
        std::int32_t rotation = 0;
        friend auto operator<=>(const MinimapTileKey&, const MinimapTileKey&) = default;
    };

    // "Minimap/" + the tile's folder with '/' turned into '_' + ".mtp".
    std::wstring MinimapPackPath(const std::wstring& tilePath);
    // The picture an orientation 0-7 draws with: rotations 0, 1, 2, 3, 3, 2, 1, 0, mirrored from 4.
    struct MinimapImageKey
    {
        std::int32_t rotation = 0;
        bool mirrored = false;
    };
    MinimapImageKey MinimapImageFor(std::int32_t orientation);

    // The builder's look-up from {tile, rotation} to the pack holding its picture.
    class MinimapTileCache
    {
    public:
        explicit MinimapTileCache(::Resource::DeviceResourceManager& manager) : m_manager(&manager) {}
        MinimapTileRef Find(const Terrain::TileDataHandle& tile, std::int32_t rotation);
        ::Resource::DeviceResourceManager& Manager() const { return *m_manager; }

    private:
        ::Resource::DeviceResourceManager* m_manager;
        std::map<MinimapTileKey, MinimapTileRef> m_found;
        std::set<MinimapTileKey> m_missing;
    };

    struct MinimapTileRequest
    {
        Terrain::TileDataHandle tile;
        std::int32_t rotation = 0;
    };

    // The picture a tile needs in a rotation 0-3, measured from its cells' tile meshes (loaded
    // through the manager; a cell whose mesh has not been read counts as flat ground): w x h cells
    // (exchanged for odd rotations) make (w + h + 1) / 2 columns and origin x = h x 20; the origin
    // row and the height come from the corners (0, 0, highest) and (250 w, 250 h, lowest) seen
    // through the minimap's view.
    MinimapTileEntry MakeMinimapTileEntry(const Terrain::TileDataHandle& tile, std::int32_t rotation,
                                          ::Resource::DeviceResourceManager& manager = ::Resource::GetDeviceResourceManager());

    // The entry of every request a pack provides a picture for, measured from the request's tile.
    void CollectMinimapTileEntries(std::span<const MinimapTileRequest> requests, MinimapTileCache& cache, std::vector<MinimapTileEntry>& entries);
    // Copies each placement's picture from its source pack into the destination texture (level
    // 0). A rectangle outside its source or destination is not copied. DXT1 blocks are copied as
    // they are where both rectangles fall on 4 x 4 blocks of the same format, else decoded and
    // encoded again.
    void CopyMinimapTileImages(std::span<const MinimapTilePlacement> placements, MinimapTileCache& cache, Platform::Texture& destination);

    // The whole build: collect, pack, create the texture, copy.
    std::shared_ptr<MinimapTilePack> BuildMinimapTilePack(std::span<const MinimapTileRequest> requests, Platform::GraphicsDevice& device,
                                                          ::Resource::DeviceResourceManager& manager);
}
