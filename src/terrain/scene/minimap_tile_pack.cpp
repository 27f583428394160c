/*
 * Reads, builds and looks up minimap tile packs: textures that hold the pictures of many terrain
 * tiles, with a placement for each. A pack comes from a binary file that names its texture, or is
 * assembled by BuildMinimapTilePack. Assembly runs in a fixed order: collect and size the tiles
 * whose picture the cache finds, lay out the rectangles, create a blank DXT1 texture of the
 * resulting size, then copy the pictures in. Widths are counted in columns of 40 pixels, heights
 * in pixels. Collecting and copying share one MinimapTileCache, so the copy reuses what collecting
 * found.
 */
#include "terrain/scene/minimap_tile_pack.h"

#include "file/file_system.h"
#include "file/pack_file.h"
#include "renderer/byte_reader.h"
#include "renderer/d3d_error.h"
#include "renderer/minimap_view.h"
#include "renderer/device_resource_loader.h"
#include "renderer/texture_resource.h"
#include "terrain/scene/tile_mesh.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace Client
{
    namespace
    {
        // Eight fields of four bytes, as read in ReadMinimapTilePack: name offset, rotation,
        // height, width, two origin and two position floats. The size check there relies on this
        // matching the reads.
        constexpr std::size_t kRecordSize = 32;

        // Cuts toward zero, so 2.9 gives 2 and -2.9 gives -2. The clamp is needed because
        // converting a float outside the integer's range is undefined; infinities and NaN give 0.
        std::int32_t Truncate(float value)
        {
            return std::isfinite(value) ? std::int32_t(std::clamp(value, -1.0e9f, 1.0e9f)) : 0;
        }
    }

    // The stored position is that of the picture's origin, not its corner. A picture at column 2
    // with originX 60 has x = 140, and its left edge is 140 - 60 = 80.
    std::int32_t MinimapTilePlacement::Left() const { return Truncate(x - originX); }
    std::int32_t MinimapTilePlacement::Top() const { return Truncate(y - originY); }

    // The layout is the texture name's offset, the record count, the records, the length of the
    // name table and the table itself. Records refer to names by offset, so names can be resolved
    // only after everything has been read. Without a loader the placements keep empty tiles.
    MinimapTilePack ReadMinimapTilePack(const std::wstring& path, std::span<const std::uint8_t> bytes, const MinimapTileLoader& loadTile)
    {
        Renderer::ByteReader in(path, bytes);
        const std::uint32_t textureAt = in.U32();
        const std::uint32_t count = in.U32();
        // Checked before the vector is sized from the count. The product needs 64 bits: 0x08000000
        // records of 32 bytes would wrap to 0 in 32.
        if (std::uint64_t(count) * kRecordSize > in.Remaining())
            throw in.Fail(L"Placement records run past the end of the file");
        // Keeps the name offset beside its placement until the table is available.
        struct Raw
        {
            std::uint32_t tileAt;
            MinimapTilePlacement placement;
        };
        std::vector<Raw> raws(count);
        for (Raw& raw : raws)
        {
            raw.tileAt = in.U32();
            raw.placement.rotation = std::int32_t(in.U32());
            // The file stores height before width.
            raw.placement.height = in.U32();
            raw.placement.width = in.U32();
            raw.placement.originX = in.F32();
            raw.placement.originY = in.F32();
            raw.placement.x = in.F32();
            raw.placement.y = in.F32();
        }
        const std::uint32_t units = in.U32();
        if (std::uint64_t(units) * 2 > in.Remaining())
            throw in.Fail(L"Name table runs past the end of the file");
        const auto table = in.Take(std::uint64_t(units) * 2);
        // Offsets count 16-bit units, so offset 3 starts at byte 6. A name ends where both bytes
        // of a unit are zero; testing one byte would cut Latin text short, since its high bytes
        // are zero in UTF-16LE.
        const auto name = [&](std::uint32_t offset) {
            if (offset >= units)
                throw in.Fail(L"Name offset outside the name table");
            std::uint32_t end = offset;
            while (end < units && (table[2 * end] | table[2 * end + 1]) != 0)
                ++end;
            if (end == units)
                throw in.Fail(L"Name in the name table is not terminated");
            return Utility::FromUtf16LE(table.data() + 2 * std::size_t(offset), 2 * std::size_t(end - offset));
        };
        MinimapTilePack pack;
        pack.textureFileName = name(textureAt);
        // CreateTexture takes an empty file name as a request for a blank texture, so a pack read
        // from a file must name one.
        if (pack.textureFileName.empty())
            throw in.Fail(L"The pack names no texture");
        for (Raw& raw : raws)
        {
            // Resolved even without a loader, so a bad offset fails either way.
            const std::wstring tilePath = name(raw.tileAt);
            if (loadTile)
                raw.placement.tile = loadTile(tilePath);
            pack.placements.push_back(std::move(raw.placement));
        }
        return pack;
    }

    // Finds the first place where count neighbouring columns each have at least height free rows,
    // or returns end. With free rows 10, 4, 10, 10, a count of 2 and a height of 8 the result is
    // the third column.
    const std::uint32_t* FindMinimapColumnRun(const std::uint32_t* first, std::int32_t count, const std::uint32_t* end, std::uint32_t height)
    {
        if (count <= 0)
            return first;
        if (end - first < count)
            return end;
        // Comparing the distance left avoids forming a pointer beyond the end of the array.
        for (const std::uint32_t* p = first; end - p >= count; ++p)
            if (std::all_of(p, p + count, [height](std::uint32_t free) { return free >= height; }))
                return p;
        return end;
    }

    MinimapTilePack::MinimapTilePack(std::span<const MinimapTileEntry> entries)
    {
        // A copy, because the span is read-only. The placements therefore come out in sorted
        // order, not in the caller's.
        std::vector<MinimapTileEntry> sorted(entries.begin(), entries.end());
        // Widest first; equal widths keep their order, which the packing does not rely on.
        std::stable_sort(sorted.begin(), sorted.end(), [](const MinimapTileEntry& a, const MinimapTileEntry& b) { return a.width > b.width; });
        Pack(sorted);
    }

    // Tries ever larger textures and keeps the first that holds every entry. Each 40-pixel column
    // remembers its free rows, and pictures are stacked from the top down. Without entries the
    // first size fits at once.
    void MinimapTilePack::Pack(std::span<const MinimapTileEntry> entries)
    {
        for (int i = 12; i <= 23; ++i)
        {
            // The two sides double in turn: 12 gives 64 by 64, 13 gives 64 by 128, 14 gives 128 by
            // 128, and 23 ends at 2048 by 4096.
            const std::uint32_t w = 1u << (i / 2), h = 1u << ((i + 1) / 2);
            // Only whole columns are usable: a width of 64 gives one, 128 gives three, and the
            // remaining pixels stay empty.
            std::vector<std::uint32_t> columns(w / 40, h);
            // Drops what a smaller size had placed before it ran out of room.
            placements.clear();
            bool fits = true;
            for (const MinimapTileEntry& entry : entries)
            {
                const std::uint32_t* begin = columns.data();
                const std::uint32_t* end = begin + columns.size();
                const std::uint32_t* run = end;
                // The cap keeps the signed count from turning negative; a width that large fits no
                // size anyway.
                const std::int32_t count = std::int32_t(std::min<std::uint32_t>(entry.width, 0x7FFFFFFF));
                // The start may reach end itself; the search then returns end and the loop stops.
                for (const std::uint32_t* from = begin; from <= end;)
                {
                    run = FindMinimapColumnRun(from, count, end, entry.height);
                    // The columns must also be level, because the top edge is taken from the first
                    // one alone. With free rows 100, 60, 60, a count of 2 and a height of 50, the
                    // first pair has room but would overlap the second column's content, so the
                    // next pair is taken.
                    if (run == end || count == 0 || std::all_of(run, run + count, [&](std::uint32_t free) { return free == *run; }))
                        break;
                    // Not level: look again from the next column.
                    from = run + 1;
                    run = end;
                }
                if (run == end || count == 0)
                {
                    // A picture of no columns has no place either.
                    fits = false;
                    break;
                }
                MinimapTilePlacement placement;
                static_cast<MinimapTileEntry&>(placement) = entry;
                // Stores where the origin lands; Left and Top subtract it again to get the corner.
                placement.x = float((run - begin) * 40) + entry.originX;
                // The height less the free rows is the number of rows already used: 128 - 100 puts
                // the top edge at row 28.
                placement.y = float(h - *run) + entry.originY;
                placements.push_back(std::move(placement));
                // Cannot wrap below zero, as the search accepted only columns with at least this
                // many free rows.
                for (std::uint32_t* c = columns.data() + (run - begin); c != columns.data() + (run - begin) + count; ++c)
                    *c -= entry.height;
            }
            if (fits)
            {
                // Set only on success; CreateTexture uses this size for the blank texture.
                width = w, height = h;
                return;
            }
        }
        placements.clear();
        throw std::runtime_error("Can not pack minimap tiles");
    }

    // Without a file name this makes an empty DXT1 texture of the packed size, to be filled by
    // CopyMinimapTileImages. With one it loads the file's pixels into system memory, where the
    // copy can read them.
    void MinimapTilePack::CreateTexture(Platform::GraphicsDevice& device)
    {
        // Released first, so a failure below leaves no texture rather than an outdated one.
        texture.reset();
        std::shared_ptr<Platform::Texture> created;
        Platform::HResult result;
        if (textureFileName.empty())
            result = device.CreateTexture(width, height, 1, 0, Platform::PixelFormat::Dxt1, Platform::Pool::Managed, created);
        else
        {
            const std::vector<std::uint8_t> bytes = Renderer::ReadResourceFile(textureFileName);
            result = ::Resource::CreateTextureFromMemoryAsStored(device, bytes, Platform::Pool::SystemMemory, created);
        }
        // Negative HRESULT values are failures.
        if (result < 0 || !created)
            throw std::runtime_error("Unable to create texture. " + Renderer::DescribeHResult(result));
        texture = std::move(created);
    }

    MinimapTilePackResource::MinimapTilePackResource(const std::wstring& path, ::Resource::Manager& manager) : Resource(path, manager)
    {
        const std::vector<std::uint8_t> bytes = Renderer::ReadResourceFile(path);
        // Only placements are read here; the texture waits for the device's Create event. A
        // missing tile file costs just its own placement, while other errors leave the
        // constructor.
        pack = ReadMinimapTilePack(path, bytes, [](const std::wstring& tilePath) -> Terrain::TileDataHandle {
            try
            {
                return Terrain::GetTileData(tilePath);
            }
            catch (const File::FileNotFound&)
            {
                return {};  // a placement without a tile matches no key
            }
        });
    }

    bool MinimapTilePackResource::OnDeviceEvent(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device)
    {
        // The cast relies on this handler being registered for this type alone, as
        // GetMinimapTilePack does.
        auto& self = static_cast<MinimapTilePackResource&>(resource);
        switch (event)
        {
        case ::Resource::DeviceEvent::Create:
            if (device)
                self.pack.CreateTexture(*device);
            return true;
        case ::Resource::DeviceEvent::Reset:
        // Nothing to do: CreateTexture uses the managed and system memory pools, whose contents
        // survive a device reset in Direct3D 9.
        case ::Resource::DeviceEvent::Lost: return true;
        case ::Resource::DeviceEvent::Destroy: self.pack.texture.reset(); return true;
        default: return false;
        }
    }

    ::Resource::Handle<MinimapTilePackResource> GetMinimapTilePack(const std::wstring& path, ::Resource::DeviceResourceManager& manager)
    {
        return Renderer::GetDeviceResource<MinimapTilePackResource>(path, manager, &MinimapTilePackResource::OnDeviceEvent);
    }

    MinimapTileRef MakeMinimapTileRef(const ::Resource::Handle<MinimapTilePackResource>& pack, const MinimapTilePlacement* placement)
    {
        // The pointer leads into the pack's own placements, so it travels with the handle of the
        // pack that owns them.
        return {pack, placement};
    }

    // Tiles of one folder share one pack: "Tiles/Cave/a.x" gives "Minimap/Tiles_Cave.mtp".
    std::wstring MinimapPackPath(const std::wstring& tilePath)
    {
        const std::size_t cut = tilePath.find_last_of(L"/\\");
        std::wstring folder = cut == std::wstring::npos ? std::wstring() : tilePath.substr(0, cut);
        std::replace(folder.begin(), folder.end(), L'/', L'_');
        return L"Minimap/" + folder + L".mtp";
    }


    // The eight orientations share four rotations, and the second member is set for the upper
    // four. Orientation 5 gives rotation 2 and true. The mask wraps other values, so -1 counts as
    // 7 and gives rotation 0 and true.
    MinimapImageKey MinimapImageFor(std::int32_t orientation)
    {
        static constexpr std::int32_t kRotation[8] = {0, 1, 2, 3, 3, 2, 1, 0};
        return {kRotation[orientation & 7], (orientation & 7) >= 4};
    }

    // Answers from the remembered hits and misses first. Otherwise it loads the pack for the
    // tile's folder and records all placements that have a tile, so later requests for its
    // neighbours need no load. The result is empty when there is no picture.
    MinimapTileRef MinimapTileCache::Find(const Terrain::TileDataHandle& tile, std::int32_t rotation)
    {
        const MinimapTileKey key{tile.Get(), rotation};
        if (const auto found = m_found.find(key); found != m_found.end())
            return found->second;
        // The null test must precede the use of the tile's path below.
        if (!tile || m_missing.count(key))
            return {};
        const std::wstring path = MinimapPackPath(tile->Path());
        // Asked before loading, so a folder without a pack is an ordinary miss.
        if (!File::Exists(path, File::CurrentPack))
        {
            m_missing.insert(key);
            return {};
        }
        const auto pack = GetMinimapTilePack(path, *m_manager);
        // Iterates by reference because the address is stored; a copy's address would dangle after
        // the loop.
        for (const MinimapTilePlacement& placement : pack->pack.placements)
            if (placement.tile)
                m_found[{placement.tile.Get(), placement.rotation}] = MakeMinimapTileRef(pack, &placement);
        if (const auto found = m_found.find(key); found != m_found.end())
            return found->second;
        // The pack exists but lacks this tile or rotation. Remembering that saves walking the pack
        // again.
        m_missing.insert(key);
        return {};
    }

    // Works out a picture's size from the tile's footprint and the height range of its meshes,
    // seen through the minimap's view matrix. A null tile gets no measurements.
    MinimapTileEntry MakeMinimapTileEntry(const Terrain::TileDataHandle& tile, std::int32_t rotation, ::Resource::DeviceResourceManager& manager)
    {
        MinimapTileEntry entry;
        entry.tile = tile;
        entry.rotation = rotation;
        if (!tile)
            return entry;
        // Inverted infinities let the first mesh set both bounds. If no mesh was read, lowest
        // stays above highest, and the check after the loop turns that into flat ground at height
        // 0.
        float lowest = std::numeric_limits<float>::infinity(), highest = -std::numeric_limits<float>::infinity();
        for (const Terrain::TilePiece& piece : tile->pieces)
        {
            if (piece.name.empty())
                continue;
            ::Resource::Handle<Terrain::TileMesh> mesh;
            try
            {
                mesh = Terrain::GetTileMesh(piece.name, manager);
            }
            catch (const std::exception& error)
            {
                // The picture is only sized from the mesh: a cell whose mesh cannot be read
                // counts as flat ground rather than losing the whole minimap.
                Utility::LogException(error);
            }
            if (!mesh)
                continue;
            lowest = std::min(lowest, mesh->Bounds().minZ);
            highest = std::max(highest, mesh->Bounds().maxZ);
        }
        if (lowest > highest)
            lowest = highest = 0.0f;
        std::uint32_t w = std::uint32_t(std::max(tile->width, 0)), h = std::uint32_t(std::max(tile->height, 0));
        // Odd rotations are quarter turns, which exchange the sides.
        if (rotation & 1)
            std::swap(w, h);
        // Half the sum of the sides, rounded up: 3 by 2 cells give 3 columns, or 120 pixels, with
        // the origin at 2 * 0.5 * 40 = 40 pixels.
        entry.width = (w + h + 1) / 2;
        entry.originX = float(h) * 0.5f * 40.0f;
        // The origin at the greatest height and the far corner at the lowest bound the picture's
        // rows. A cell measures 250 units.
        const Renderer::Vector3 origin = Renderer::TransformCoord({0.0f, 0.0f, highest}, Renderer::MinimapViewMatrix);
        const Renderer::Vector3 corner = Renderer::TransformCoord({250.0f * float(w), 250.0f * float(h), lowest}, Renderer::MinimapViewMatrix);
        // Adding a half before truncating rounds positive values to the nearest row: 10.6 becomes
        // 11, 10.4 becomes 10.
        const float row = std::trunc(corner[1] / Renderer::MinimapPixelScale + 0.5f);
        const float height = std::trunc(row - origin[1] / Renderer::MinimapPixelScale + 0.5f);
        entry.originY = row;
        // A picture of no rows (a tile whose far corner stands above its origin) takes no room.
        entry.height = height > 0.0f ? std::uint32_t(std::min(height, 4096.0f)) : 0u;
        return entry;
    }

    void CollectMinimapTileEntries(std::span<const MinimapTileRequest> requests, MinimapTileCache& cache, std::vector<MinimapTileEntry>& entries)
    {
        for (const MinimapTileRequest& request : requests)
        {
            const MinimapTileRef ref = cache.Find(request.tile, request.rotation);
            // Without a source picture there is nothing to copy, so the tile takes no room in the
            // new pack.
            if (!ref.pack || !ref.placement)
                continue;
            entries.push_back(MakeMinimapTileEntry(request.tile, request.rotation, cache.Manager()));
        }
    }

    namespace
    {
        // A level's pixels as RGBA, decoded once per source texture.
        struct DecodedLevel
        {
            std::uint32_t width = 0, height = 0;
            std::vector<std::uint8_t> rgba;
        };

        // Decodes the top level only. For other formats it returns false with the buffer
        // zero-filled, so the caller has to discard it.
        bool Decode(const Platform::Texture& texture, DecodedLevel& out)
        {
            const Platform::TextureLevel& level = texture.Image(0, 0);
            out.width = level.width, out.height = level.height;
            out.rgba.assign(std::size_t(out.width) * out.height * 4, 0);
            switch (texture.GetFormat())
            {
            case Platform::PixelFormat::Dxt1:
                squish::DecompressImage(out.rgba.data(), int(out.width), int(out.height), level.bytes.data(), squish::kDxt1);
                return true;
            case Platform::PixelFormat::A8R8G8B8:
            case Platform::PixelFormat::X8R8G8B8:
                for (std::size_t i = 0; i < std::size_t(out.width) * out.height; ++i)
                {
                    // Memory order B, G, R, A.
                    out.rgba[4 * i] = level.bytes[4 * i + 2];
                    out.rgba[4 * i + 1] = level.bytes[4 * i + 1];
                    out.rgba[4 * i + 2] = level.bytes[4 * i];
                    // X8R8G8B8 carries no alpha, so its pixels count as opaque.
                    out.rgba[4 * i + 3] = texture.GetFormat() == Platform::PixelFormat::A8R8G8B8 ? level.bytes[4 * i + 3] : 255;
                }
                return true;
            default: return false;
            }
        }

        // Negative offsets are ruled out first, since the cast would turn them into huge numbers;
        // the sums are 64-bit so that they cannot wrap.
        bool Inside(std::int32_t left, std::int32_t top, std::uint32_t w, std::uint32_t h, const Platform::TextureLevel& level)
        {
            return left >= 0 && top >= 0 && std::uint64_t(left) + w <= level.width && std::uint64_t(top) + h <= level.height;
        }
    }

    // Fills the pack's texture from the source packs. Aligned DXT1 pictures are copied as
    // compressed blocks; others are decoded and merged into the blocks they touch. Placements
    // without a usable source are skipped.
    void CopyMinimapTileImages(std::span<const MinimapTilePlacement> placements, MinimapTileCache& cache, Platform::Texture& destination)
    {
        if (destination.GetFormat() != Platform::PixelFormat::Dxt1)
            throw std::runtime_error("Minimap tile packs are DXT1 textures");
        Platform::LockedRect target;
        if (destination.LockRect(0, target, nullptr, 0) < 0 || !target.bits)
            return;
        auto* out = static_cast<std::uint8_t*>(target.bits);
        const Platform::TextureLevel& destinationLevel = destination.Image(0, 0);
        // DXT1 stores 4 by 4 pixels in 8 bytes, and a partial block still takes a whole one: 64
        // pixels make 16 blocks, 66 make 17.
        const std::uint32_t blocksWide = (destinationLevel.width + 3) / 4;
        // Keyed by source texture, since many placements draw on the same pack, and filled only
        // when a picture cannot be copied as blocks.
        std::map<const Platform::Texture*, DecodedLevel> decoded;
        for (const MinimapTilePlacement& placement : placements)
        {
            const MinimapTileRef ref = cache.Find(placement.tile, placement.rotation);
            if (!ref.pack || !ref.placement || !ref.pack->pack.texture)
                continue;
            const Platform::Texture& source = *ref.pack->pack.texture;
            const Platform::TextureLevel& sourceLevel = source.Image(0, 0);
            const std::uint32_t w = ref.placement->width * 40, h = ref.placement->height;
            const std::int32_t sx = ref.placement->Left(), sy = ref.placement->Top();
            const std::int32_t dx = placement.Left(), dy = placement.Top();
            // The source picture may not exceed the room reserved by the packing, or it would
            // overwrite neighbouring pictures.
            if (w == 0 || h == 0 || !Inside(sx, sy, w, h, sourceLevel) || !Inside(dx, dy, w, h, destinationLevel) || w > placement.width * 40 ||
                h > placement.height)
                continue;
            // Whole blocks can move only if both corners and the height fall on multiples of 4.
            // The width needs no test, being a multiple of 40.
            const bool blocks = source.GetFormat() == Platform::PixelFormat::Dxt1 && sx % 4 == 0 && sy % 4 == 0 && dx % 4 == 0 && dy % 4 == 0 && h % 4 == 0;
            if (blocks)
            {
                // Rectangle for rectangle, block for block: exact.
                const std::uint32_t sourceBlocksWide = (sourceLevel.width + 3) / 4;
                // Offsets count blocks: a source corner at 80, 8 in a texture 64 blocks wide
                // starts at (2 * 64 + 20) * 8 = 1184 bytes.
                for (std::uint32_t row = 0; row < h / 4; ++row)
                    std::memcpy(out + (std::size_t(dy / 4 + row) * blocksWide + std::size_t(dx / 4)) * 8,
                                sourceLevel.bytes.data() + (std::size_t(sy / 4 + row) * sourceBlocksWide + std::size_t(sx / 4)) * 8, std::size_t(w / 4) * 8);
                continue;
            }
            auto [entry, fresh] = decoded.try_emplace(&source);
            // An empty buffer marks a source that cannot be decoded, so later placements from it
            // are skipped without another attempt.
            if (fresh && !Decode(source, entry->second))
                entry->second.rgba.clear();
            if (entry->second.rgba.empty())
                continue;
            const DecodedLevel& pixels = entry->second;
            // Every destination block the rectangle touches: decoded, overwritten inside the
            // rectangle, encoded again.
            for (std::int32_t by = dy / 4; by <= (dy + std::int32_t(h) - 1) / 4; ++by)
                for (std::int32_t bx = dx / 4; bx <= (dx + std::int32_t(w) - 1) / 4; ++bx)
                {
                    std::uint8_t* block = out + (std::size_t(by) * blocksWide + std::size_t(bx)) * 8;
                    std::uint8_t rgba[64];
                    // The block's present pixels are decoded first because those outside the
                    // rectangle may belong to a neighbour and have to be kept.
                    squish::Decompress(rgba, block, squish::kDxt1);
                    for (int py = 0; py < 4; ++py)
                        for (int px = 0; px < 4; ++px)
                        {
                            // Position relative to the picture's corner. With dx = 6, block 1
                            // starts at -2, so its first two pixels are left alone and the third
                            // takes the picture's column 0.
                            const std::int32_t x = bx * 4 + px - dx, y = by * 4 + py - dy;
                            if (x < 0 || y < 0 || x >= std::int32_t(w) || y >= std::int32_t(h))
                                continue;
                            std::memcpy(rgba + (py * 4 + px) * 4, pixels.rgba.data() + (std::size_t(sy + y) * pixels.width + std::size_t(sx + x)) * 4, 4);
                        }
                    squish::Compress(rgba, block, squish::kDxt1);
                }
        }
        destination.UnlockRect(0);
    }

    std::shared_ptr<MinimapTilePack> BuildMinimapTilePack(std::span<const MinimapTileRequest> requests, Platform::GraphicsDevice& device,
                                                          ::Resource::DeviceResourceManager& manager)
    {
        // One cache serves both collecting and copying, so the packs found in the first step
        // supply the pixels in the last.
        MinimapTileCache cache(manager);
        std::vector<MinimapTileEntry> entries;
        CollectMinimapTileEntries(requests, cache, entries);
        // Throws when the pictures do not fit the largest size. The pack has no texture file name,
        // so the next call creates a blank texture of the packed size.
        auto pack = std::make_shared<MinimapTilePack>(entries);
        pack->CreateTexture(device);
        CopyMinimapTileImages(pack->placements, cache, *pack->texture);
        return pack;
    }
}
