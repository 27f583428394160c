/*
 * Draws an area's tiles as one batch of textured quads and remembers which of them have been
 * explored. The constructor gives each cell a draw slot, and that slot indexes the explored
 * values, the quads in the tile buffer, the visibility stream and the bits of the state file.
 * Device creation packs the tile pictures and builds the fixed geometry, and device reset adds the
 * visibility buffer, so the map is drawn only after both. Exploring a tile sets one value and a
 * changed flag; the next map draw uploads the values, draws the tiles centred on the player and
 * puts the markers on top.
 */
#include "ui/ingame/hud/minimap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "file/file_system.h"
#include "renderer/call_wrappers.h"
#include "renderer/matrix_maths.h"
#include "renderer/minimap_view.h"
#include "renderer/device_resource_manager.h"
#include "terrain/scene/minimap_tile_pack.h"
#include "tile_map/tile_map.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace Client
{
    namespace
    {
        // The visibility value is 0 or 1. At 0 the four corners of a quad all land on the
        // picture-space origin, so its triangles have no area and produce no pixels; at 1 the
        // position is unchanged. Hidden tiles therefore need no change to the tile or index
        // buffer.
        const char* const kMinimapTileShader =
            "float4x4 transform;\n"
            "struct VOut { float4 position : POSITION; float2 uv : TEXCOORD0; };\n"
            "VOut VShad(float2 position : POSITION, float2 uv : TEXCOORD0, float visibility : TEXCOORD1)\n"
            "{\n"
            "    VOut o;\n"
            "    o.position = mul(float4(position * visibility, 0.0, 1.0), transform);\n"
            "    o.uv = uv;\n"
            "    return o;\n"
            "}\n";
        // Takes no visibility input, as markers do not depend on exploration. DrawMap writes the
        // transform once, through the tile shader's constant table, and does not set it again for
        // the markers, so both vertex shaders must keep that constant in the same register.
        const char* const kMinimapMarkerShader =
            "float4x4 transform;\n"
            "struct VOut { float4 position : POSITION; float2 uv : TEXCOORD0; };\n"
            "VOut VShad(float2 position : POSITION, float2 uv : TEXCOORD0)\n"
            "{\n"
            "    VOut o;\n"
            "    o.position = mul(float4(position, 0.0, 1.0), transform);\n"
            "    o.uv = uv;\n"
            "    return o;\n"
            "}\n";
        // The cut-out tests the texture's own alpha before the map's opacity is applied. A texel
        // of alpha 0.6 at opacity 0.7 is kept and blended at 0.42; with the two steps swapped it
        // would be clipped, and any opacity below 0.5 would hide the whole map.
        const char* const kMinimapPixelShader =
            "sampler2D tex;\n"
            "float alpha;\n"
            "float4 PShad(float2 uv : TEXCOORD0) : COLOR0\n"
            "{\n"
            "    float4 colour = tex2D(tex, uv);\n"
            "    clip(colour.a - 0.5);\n"
            "    colour.a *= alpha;\n"
            "    return colour;\n"
            "}\n";

        using TileVertex = MinimapVertex;

        // Opens only a regular file, without waiting on a FIFO or device; -1 otherwise.
        int OpenRegularForReading(const std::string& path)
        {
            const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                return -1;
            struct stat st{};
            // The check is made on the open descriptor rather than on the path, so the file
            // examined is the very one that will be read.
            if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            {
                ::close(fd);
                return -1;
            }
            return fd;
        }
    }

    std::wstring MinimapStatePath(const std::wstring& fileName)
    {
        return File::GetDocumentsFolder() + L"/My Games/Kestrune/Minimap/" + fileName;
    }

    // ---- grids and atlas

    std::uint32_t TileMapMinimapGrid::GetWidth() const { return map_.GetWidth(); }
    std::uint32_t TileMapMinimapGrid::GetHeight() const { return map_.GetHeight(); }

    MinimapGrid::Cell TileMapMinimapGrid::GetCell(std::uint32_t x, std::uint32_t y) const
    {
        const Terrain::TileMap::Cell& cell = map_.GetCell(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        Cell out;
        out.tile = cell.tile.Get();
        // The handle travels with the raw pointer because they serve different ends: the pointer
        // is the identity used as a map key, the handle is what an atlas request carries to the
        // tile pack.
        out.handle = cell.tile;
        out.orientation = cell.rotation;
        out.originX = cell.originX;
        out.originY = cell.originY;
        out.height = cell.heightLevel;
        return out;
    }

    // Uses the same orientation-to-image mapping as BuildMinimapAtlas, so lookup and packing agree
    // on keys. A picture that was not packed gives a null entry, which the caller has to test; the
    // mirrored flag is filled in either way.
    std::pair<const MinimapTilePlacement*, bool> MinimapAtlas::Find(const void* tile, std::int32_t orientation) const
    {
        const MinimapImageKey key = MinimapImageFor(orientation);
        const auto found = entries.find({tile, key.rotation});
        return {found != entries.end() ? found->second : nullptr, key.mirrored};
    }

    std::shared_ptr<MinimapAtlas> BuildMinimapAtlas(const MinimapGrid& grid, Platform::GraphicsDevice& device)
    {
        std::vector<MinimapTileRequest> requests;
        std::set<std::pair<const void*, std::int32_t>> seen;
        for (std::uint32_t y = 0; y < grid.GetHeight(); ++y)
            for (std::uint32_t x = 0; x < grid.GetWidth(); ++x)
            {
                const MinimapGrid::Cell cell = grid.GetCell(x, y);
                if (cell.tile == nullptr || !cell.handle)
                    continue;
                // Only the rotation goes into the key, not the mirrored flag. A tile used both
                // plainly and mirrored with the same rotation is requested once, and
                // BuildTileBuffer flips the picture through its texture coordinates.
                const std::int32_t key = MinimapImageFor(cell.orientation).rotation;
                if (seen.insert({cell.tile, key}).second)
                    requests.push_back({cell.handle, key});
            }
        auto atlas = std::make_shared<MinimapAtlas>();
        atlas->pack = BuildMinimapTilePack(requests, device, ::Resource::GetDeviceResourceManager());
        // The entries point into the pack's own placement list. They stay valid because the atlas
        // holds the pack, and only as long as that list is not resized or replaced afterwards.
        for (const MinimapTilePlacement& placement : atlas->pack->placements)
            if (placement.tile)
                atlas->entries[{placement.tile.Get(), placement.rotation}] = &placement;
        return atlas;
    }

    // ---- the map

    Minimap::Minimap(std::uint32_t width, std::uint32_t height, std::wstring path)
        : Minimap(std::make_shared<EmptyMinimapGrid>(width, height), std::move(path))
    {
    }

    // The width and height are read through the grid member, which works because that member is
    // declared before them in the class. The grid must not be null.
    Minimap::Minimap(std::shared_ptr<const MinimapGrid> grid, std::wstring path)
        : grid_(std::move(grid)), width_(grid_->GetWidth()), height_(grid_->GetHeight()), path_(std::move(path))
    {
        const std::size_t cells = std::size_t(width_) * height_;
        slotOfCell_.assign(cells, 0);
        explored_.assign(cells, 0.0f);
        AssignSlots();
        // Slot 0 belongs to the cell at (width - 1, height - 1), which thus counts as explored
        // from the start. Loading only ever sets values to 1, so a state file cannot clear it.
        if (!explored_.empty())
            explored_[0] = 1.0f;
        // The images of one cell step in x, one in y and one height level are worked out once
        // here, so Project needs no matrix and is a plain weighted sum of three 2D vectors.
        const Renderer::Matrix4& view = Renderer::MinimapViewMatrix;
        const Renderer::Vector3 x = Renderer::TransformCoord({kCellSize, 0.0f, 0.0f}, view);
        const Renderer::Vector3 y = Renderer::TransformCoord({0.0f, kCellSize, 0.0f}, view);
        const Renderer::Vector3 h = Renderer::TransformCoord({0.0f, 0.0f, kHeightStep}, view);
        xAxis_[0] = x[0], xAxis_[1] = x[1];
        yAxis_[0] = y[0], yAxis_[1] = y[1];
        heightAxis_[0] = h[0], heightAxis_[1] = -h[1];
        // Loading comes last because it needs the explored list at its final size; the bits it
        // reads are stored by slot.
        Load();
    }

    Minimap::~Minimap()
    {
        Save();
        OnDeviceLost();
        OnDeviceDestroyed();
    }

    // Numbers each cell once, along diagonals of constant x + y. For a 3 by 2 grid the first
    // diagonal, 4, holds no cell; then (2,1) gets slot 0, (2,0) 1, (1,1) 2, (1,0) 3, (0,1) 4 and
    // (0,0) 5. The state file is indexed by these numbers too, so another order would make
    // existing files reveal the wrong tiles.
    void Minimap::AssignSlots()
    {
        // Anti-diagonals from the far corner to the near one, so nearer tiles draw over farther.
        std::uint32_t slot = 0;
        if (width_ == 0 || height_ == 0)
            return;
        // The counter is signed and 64 bits wide so that it can go below zero and end the loop,
        // and so that the sum of width and height cannot wrap.
        for (std::int64_t d = std::int64_t(width_) + height_ - 1; d >= 0; --d)
        {
            std::int64_t x = std::min<std::int64_t>(std::int64_t(width_) - 1, d);
            std::int64_t y = d - x;
            for (; y < std::int64_t(height_) && x >= 0; --x, ++y)
                slotOfCell_[std::size_t(y) * width_ + std::size_t(x)] = slot++;
        }
    }

    std::pair<float, float> Minimap::Project(float x, float y, float h) const
    {
        return {x * xAxis_[0] + y * yAxis_[0] + h * heightAxis_[0], x * xAxis_[1] + y * yAxis_[1] + h * heightAxis_[1]};
    }

    // A tile may cover several cells but has a single quad, stored at its origin cell, so the mark
    // goes there: for a tile with origin (4,6), marking (5,7) sets the slot of (4,6). A cell
    // without a tile, or with an origin outside the grid, uses its own slot. Coordinates outside
    // the grid are ignored.
    void Minimap::MarkExplored(std::uint32_t x, std::uint32_t y)
    {
        if (x >= width_ || y >= height_)
            return;
        const MinimapGrid::Cell cell = grid_->GetCell(x, y);
        std::uint32_t ox = x, oy = y;
        if (cell.tile != nullptr && cell.originX >= 0 && cell.originY >= 0 && std::uint32_t(cell.originX) < width_ && std::uint32_t(cell.originY) < height_)
            ox = std::uint32_t(cell.originX), oy = std::uint32_t(cell.originY);
        float& value = explored_[slotOfCell_[std::size_t(oy) * width_ + ox]];
        // The flag is raised only on the first visit, so calling this again for a known tile costs
        // no upload.
        if (value == 0.0f)
        {
            value = 1.0f;
            changed_ = true;
        }
    }

    float Minimap::GetReveal(std::uint32_t x, std::uint32_t y) const
    {
        if (x >= width_ || y >= height_)
            return 0.0f;
        // The origin is resolved exactly as in MarkExplored. The two must stay alike, or a tile
        // could be marked in one slot and asked for in another.
        const MinimapGrid::Cell cell = grid_->GetCell(x, y);
        std::uint32_t ox = x, oy = y;
        if (cell.tile != nullptr && cell.originX >= 0 && cell.originY >= 0 && std::uint32_t(cell.originX) < width_ && std::uint32_t(cell.originY) < height_)
            ox = std::uint32_t(cell.originX), oy = std::uint32_t(cell.originY);
        return explored_[slotOfCell_[std::size_t(oy) * width_ + ox]];
    }

    // ---- state file

    void Minimap::Load()
    {
        if (path_.empty() || explored_.empty())
            return;
        // A file that cannot be opened is not an error: the map simply keeps its starting state,
        // as on the first visit to an area.
        const int fd = OpenRegularForReading(Utility::ToNarrowString(path_));
        if (fd < 0)
            return;
        // At most the bytes the grid needs; a longer file's tail is not ours.
        std::vector<std::uint8_t> bytes((explored_.size() + 7) / 8);
        std::size_t got = 0;
        while (got < bytes.size())
        {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        ::close(fd);
        // A short file is used as far as it goes, and the remaining slots stay unexplored. Bits
        // run from the lowest up, so slot 10 is bit 2 of byte 1.
        const std::size_t bits = std::min(explored_.size(), got * 8);
        for (std::size_t slot = 0; slot < bits; ++slot)
            if ((bytes[slot / 8] >> (slot % 8)) & 1u)
                explored_[slot] = 1.0f;
        if (bits == explored_.size())
            changed_ = true;
    }

    // Packs the values in the same bit order that Load reads. The changed flag is left alone,
    // since it tells whether the visibility stream needs an upload, not whether the file is out of
    // date.
    bool Minimap::Save() const
    {
        if (path_.empty())
            return false;
        std::vector<std::uint8_t> bytes((explored_.size() + 7) / 8, 0);
        for (std::size_t slot = 0; slot < explored_.size(); ++slot)
            if (explored_[slot] > 0.0f)
                bytes[slot / 8] = static_cast<std::uint8_t>(bytes[slot / 8] | (1u << (slot % 8)));
        const std::string path = Utility::ToNarrowString(path_);
        const std::size_t slash = path.find_last_of('/');
        // A path without a slash, or with its only slash at the start, has no folder to create.
        if (slash != std::string::npos && slash > 0)
            File::CreateDirectories(Utility::ToWideString(path.substr(0, slash)));
        // A new file renamed over the old: a crash never leaves half a file, and a link at the path
        // is replaced rather than followed.
        const std::string temporary = path + ".tmp";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        bool ok = fd >= 0;
        std::size_t written = 0;
        while (ok && written < bytes.size())
        {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            // A write may take only part of the data, so the loop goes on from where it stopped. A
            // result of zero counts as failure, which keeps the loop from spinning without
            // progress.
            ok = n > 0;
            if (ok)
                written += std::size_t(n);
        }
        if (fd >= 0)
            ok = ::close(fd) == 0 && ok;
        ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
        if (!ok)
        {
            // The temporary file is removed only if this call opened it; when the open failed,
            // whatever lies at that path is left in place.
            if (fd >= 0)
                ::unlink(temporary.c_str());
            LOG_WARN(L"The minimap state could not be written to " << path_ << L": " << Utility::ToWideString(std::strerror(errno)));
        }
        return ok;
    }

    // ---- device

    void Minimap::OnDeviceCreated(Platform::GraphicsDevice& device)
    {
        using namespace Platform;
        // Releasing first lets this be called again for a new device without mixing old and new
        // objects.
        OnDeviceDestroyed();
        try
        {
            // The device pointer and the atlas must be set before BuildTileBuffer, which creates
            // its buffer through the one and takes picture sizes and positions from the other.
            device_ = &device;
            atlas_ = atlasBuilder ? atlasBuilder(*grid_, device) : BuildMinimapAtlas(*grid_, device);
            BuildTileBuffer();
            const std::uint32_t cells = width_ * height_;
            // Four vertices per cell: 16-bit indices only while they stay below 256.
            const bool small = std::uint64_t(cells) * 4 <= 255;
            // The same flag picks the buffer's format here and the width of the values written
            // below, so the two have to change together. With 63 cells there are 252 vertices and
            // 16-bit indices; with 64 there are 256 and the indices are 32-bit.
            indexBuffer_ = Renderer::CreateIndexBuffer(device, cells * 6, small ? PixelFormat::Index16 : PixelFormat::Index32, Pool::Managed);
            if (cells != 0)
            {
                void* data = nullptr;
                Renderer::ThrowIfFailed(indexBuffer_->Lock(0, 0, &data, 0), "Unable to lock index buffer. ");
                for (std::uint32_t i = 0; i < cells; ++i)
                {
                    // Two triangles share the diagonal from corner 0 to corner 2; quad 1 gives 4,
                    // 5, 6 and 4, 6, 7. Quads are listed in slot order, which makes slot order the
                    // drawing order.
                    const std::uint32_t q[6] = {4 * i, 4 * i + 1, 4 * i + 2, 4 * i, 4 * i + 2, 4 * i + 3};
                    for (int k = 0; k < 6; ++k)
                    {
                        if (small)
                            static_cast<std::uint16_t*>(data)[6 * i + k] = static_cast<std::uint16_t>(q[k]);
                        else
                            static_cast<std::uint32_t*>(data)[6 * i + k] = q[k];
                    }
                }
                indexBuffer_->Unlock();
            }
            // Stream 0 matches MinimapVertex, with the position at byte 0 and the texture
            // coordinates at byte 8. Stream 1 holds one float for each vertex, the tile shader's
            // visibility.
            tileDeclaration_ = Renderer::CreateVertexDeclaration(
                device, {{0, 0, DeclType::Float2, 0, DeclUsage::Position, 0}, {0, 8, DeclType::Float2, 0, DeclUsage::TexCoord, 0},
                         {1, 0, DeclType::Float1, 0, DeclUsage::TexCoord, 1}});
            markerDeclaration_ = Renderer::CreateVertexDeclaration(
                device, {{0, 0, DeclType::Float2, 0, DeclUsage::Position, 0}, {0, 8, DeclType::Float2, 0, DeclUsage::TexCoord, 0}});
            CompiledShader tile = Renderer::CompileShader(kMinimapTileShader, "VShad", "vs_3_0");
            tileShader_ = Renderer::CreateVertexShader(device, tile.code);
            tileConstants_ = tile.constants;
            CompiledShader marker = Renderer::CompileShader(kMinimapMarkerShader, "VShad", "vs_3_0");
            markerShader_ = Renderer::CreateVertexShader(device, marker.code);
            CompiledShader pixel = Renderer::CompileShader(kMinimapPixelShader, "PShad", "ps_3_0");
            pixelShader_ = Renderer::CreatePixelShader(device, pixel.code);
            pixelConstants_ = pixel.constants;
            transform_ = tileConstants_.GetConstantByName("transform");
            alpha_ = pixelConstants_.GetConstantByName("alpha");
            const ConstantHandle tex = pixelConstants_.GetConstantByName("tex");
            if (transform_ == 0 || alpha_ == 0 || tex == 0 || pixelConstants_.GetSamplerIndex(tex) < 0)
                throw std::runtime_error("Failed to get handles to shader constants");
            textureStage_ = static_cast<std::uint32_t>(pixelConstants_.GetSamplerIndex(tex));
            markerTexture_ = Renderer::CreateTextureFromFile(markerTexturePath, device, Pool::Managed, true);
        }
        catch (...)
        {
            // A failure halfway drops what was built and clears the device pointer, so
            // HasDeviceObjects reports false and Draw skips the map.
            OnDeviceDestroyed();
            throw;
        }
    }

    void Minimap::BuildTileBuffer()
    {
        using namespace Platform;
        const std::uint32_t cells = width_ * height_;
        tileBuffer_ = Renderer::CreateVertexBuffer(*device_, std::max(cells, 1u) * 4 * sizeof(TileVertex), kUsageWriteOnly, Pool::Managed);
        if (cells == 0)
            return;
        void* data = nullptr;
        Renderer::ThrowIfFailed(tileBuffer_->Lock(0, 0, &data, 0), "Unable to lock vertex buffer. ");
        auto* out = static_cast<TileVertex*>(data);
        const float atlasWidth = atlas_ && atlas_->pack ? float(atlas_->pack->width) : 1.0f;
        const float atlasHeight = atlas_ && atlas_->pack ? float(atlas_->pack->height) : 1.0f;
        for (std::uint32_t y = 0; y < height_; ++y)
            for (std::uint32_t x = 0; x < width_; ++x)
            {
                // The quad's place in the buffer is its slot, not its row and column, so that it
                // lines up with the visibility stream and the drawing order.
                TileVertex* quad = out + std::size_t(slotOfCell_[std::size_t(y) * width_ + x]) * 4;
                // Cells without a picture, and cells of a larger tile other than its origin, keep
                // this zero-sized quad. The slot must still be filled, because the draw call
                // covers all cells and a fresh buffer has no defined contents.
                std::fill(quad, quad + 4, TileVertex{0.0f, 0.0f, 0.0f, 0.0f});
                const MinimapGrid::Cell cell = grid_->GetCell(x, y);
                if (cell.tile == nullptr || cell.originX != std::int32_t(x) || cell.originY != std::int32_t(y) || !atlas_)
                    continue;
                const auto [entry, mirrored] = atlas_->Find(cell.tile, cell.orientation);
                if (entry == nullptr || atlasWidth <= 0.0f || atlasHeight <= 0.0f)
                    continue;
                // An entry's width counts units of 40 texels, while its height is in texels. Its
                // origin is the point of the picture that sits on the projected grid position:
                // with width 2 and origin 30, the picture reaches from -30 to 50.
                const float width = 40.0f * float(entry->width);
                float left = -entry->originX, right = width - entry->originX;
                const float top = -entry->originY, bottom = float(entry->height) - entry->originY;
                // Mirroring is about the origin point, not the middle of the picture, so the
                // extents trade places: -30 to 50 becomes -50 to 30. The swap of the u values
                // below then flips the image itself.
                if (mirrored)
                    left = -(width - entry->originX), right = entry->originX;
                // The entry's x and y give the position of the origin point in the atlas, so the
                // picture's left edge lies one origin offset before it. For x 130, origin 30 and
                // width 80 the columns are 100 to 180.
                float uLeft = (entry->x - entry->originX) / atlasWidth, uRight = (entry->x + width - entry->originX) / atlasWidth;
                if (mirrored)
                    std::swap(uLeft, uRight);
                const float vTop = (entry->y - entry->originY) / atlasHeight, vBottom = (entry->y + float(entry->height) - entry->originY) / atlasHeight;
                const auto [px, py] = Project(float(x), float(y), float(cell.height));
                const float s = kPixelScale;
                // The projected y is negated because offsets in a picture grow downwards. DrawMap
                // adds the player's y and scales by a negative factor, which turns the result
                // upright again; these signs and those in MarkerQuad belong together.
                quad[0] = {px + left * s, -py + top * s, uLeft, vTop};
                quad[1] = {px + right * s, -py + top * s, uRight, vTop};
                quad[2] = {px + right * s, -py + bottom * s, uRight, vBottom};
                quad[3] = {px + left * s, -py + bottom * s, uLeft, vBottom};
            }
        tileBuffer_->Unlock();
    }

    void Minimap::OnDeviceReset(std::uint32_t backBufferWidth, std::uint32_t backBufferHeight, Platform::GraphicsDevice& device)
    {
        using namespace Platform;
        // At least 1, since DrawMap divides by both sizes.
        backBufferWidth_ = std::max(1u, backBufferWidth);
        backBufferHeight_ = std::max(1u, backBufferHeight);
        // Sixteen bytes a cell are four floats, one for each corner. The new buffer has no defined
        // contents, so the changed flag is raised to force a full upload before the next map draw.
        visibilityBuffer_ = Renderer::CreateVertexBuffer(device, std::max(width_ * height_, 1u) * 16, kUsageDynamic | kUsageWriteOnly, Pool::Default);
        changed_ = true;
    }

    // Only the visibility buffer is in the default pool, which has to be released before the
    // device can be reset; the buffers in the managed pool are kept. Until OnDeviceReset makes a
    // new one, Draw leaves the map out.
    void Minimap::OnDeviceLost() { visibilityBuffer_.reset(); }

    void Minimap::OnDeviceDestroyed()
    {
        markerTexture_.reset();
        tileBuffer_.reset();
        indexBuffer_.reset();
        atlas_.reset();
        tileDeclaration_.reset();
        markerDeclaration_.reset();
        tileConstants_ = {};
        pixelConstants_ = {};
        tileShader_.reset();
        markerShader_.reset();
        pixelShader_.reset();
        transform_ = alpha_ = 0;
        device_ = nullptr;
    }

    // Writes all slots even if one changed, because a discarding lock hands back memory without
    // the old contents. The flag is cleared only at the end, so a failed lock is tried again on
    // the next draw.
    void Minimap::UploadVisibility()
    {
        using namespace Platform;
        if (!visibilityBuffer_ || explored_.empty())
            return;
        void* data = nullptr;
        Renderer::ThrowIfFailed(visibilityBuffer_->Lock(0, 0, &data, kLockDiscard), "Unable to lock vertex buffer. ");
        auto* out = static_cast<float*>(data);
        for (std::size_t slot = 0; slot < explored_.size(); ++slot)
            std::fill(out + slot * 4, out + slot * 4 + 4, explored_[slot]);
        visibilityBuffer_->Unlock();
        changed_ = false;
    }

    // ---- drawing

    std::array<MinimapVertex, 4> Minimap::MarkerQuad(const MinimapMarker& marker) const
    {
        // The factor 0.004 is 1 / 250, which turns world units into cells, and the height is
        // divided into levels: x 500 is cell position 2 and height 250 is level 2, the units
        // Project expects.
        const auto [mx, my] = Project(marker.x * 0.004f, marker.y * 0.004f, marker.height / kHeightStep);
        // A frame outside the strip would sample past its end.
        const float u0 = float(std::clamp(marker.kind, 0, 4)) * 0.2f;
        return {{{mx - 52.0f, -my - 40.0f, u0, 0.0f},
                 {mx + 52.0f, -my - 40.0f, u0 + 0.2f, 0.0f},
                 {mx + 52.0f, -my + 40.0f, u0 + 0.2f, 1.0f},
                 {mx - 52.0f, -my + 40.0f, u0, 1.0f}}};
    }

    void Minimap::Draw(const MinimapMarker& player, float centreX, float centreY, float zoom, const std::vector<MinimapMarker>& markers)
    {
        last.player = player;
        last.centreX = centreX;
        last.centreY = centreY;
        last.zoom = zoom;
        last.opacity = opacity;
        last.markers.assign(markers.begin(), markers.end());
        ++draws;
        // The call is recorded and counted before this test, and the callback below follows even
        // when the map itself is skipped. The player only sets the centre; a marker for it appears
        // only if the list contains one.
        if (device_ != nullptr && tileBuffer_ && visibilityBuffer_)
            DrawMap(player, centreX, centreY, zoom, markers);
        if (onDraw)
            onDraw();
    }

    void Minimap::DrawMap(const MinimapMarker& player, float centreX, float centreY, float zoom, const std::vector<MinimapMarker>& markers)
    {
        using namespace Platform;
        GraphicsDevice& device = *device_;
        const float aspect = float(backBufferHeight_) / float(backBufferWidth_);
        // The horizontal scale also gets height / width, so a picture unit covers as many pixels
        // across as down. At a height of 1080 and zoom 1 that is 0.0003 * 540 = 0.162 pixels,
        // making a 104-unit marker about 17 pixels wide.
        const float k = 0.0003f * zoom;
        const auto [px, py] = Project(player.x * 0.004f, player.y * 0.004f, player.height / kHeightStep);
        if (changed_)
            UploadVisibility();
        // The order matters: the player's point moves to the origin, is scaled there, and is then
        // shifted to the requested place, so zooming keeps the player fixed. Clip space is 2 units
        // wide, so a centre x of 480 on a 1920 buffer shifts by 0.5; y is negated because pixels
        // count downwards.
        const Renderer::Matrix4 transform = Renderer::Multiply(
            Renderer::Multiply(Renderer::Translation(-px, py, 0.0f), Renderer::Scaling(k * aspect, -k, 0.0f)),
            Renderer::Translation(2.0f * centreX / float(backBufferWidth_), -2.0f * centreY / float(backBufferHeight_), 0.0f));
        Renderer::ThrowIfFailed(tileConstants_.SetMatrix(device, transform_, transform.data()), "Unable to set the minimap transform. ");
        Renderer::ThrowIfFailed(pixelConstants_.SetFloat(device, alpha_, opacity), "Unable to set the minimap alpha. ");

        // Saved here and put back in reverse order, also when a step throws.
        Renderer::ScopedRenderState blend(device, kRsAlphaBlendEnable), depth(device, kRsZEnable), alphaTest(device, kRsAlphaTestEnable),
            alphaFunc(device, kRsAlphaFunc), alphaRef(device, kRsAlphaRef), source(device, kRsSrcBlend), destination(device, kRsDestBlend),
            operation(device, kRsBlendOp);
        // Declared after the scoped render states and so undone before them. The constructor reads
        // the four sampler values before anything below changes them, and the destructor also runs
        // when a draw throws.
        struct SamplerRestore
        {
            GraphicsDevice& device;
            std::uint32_t stage;
            std::uint32_t saved[4] = {};
            const std::uint32_t states[4] = {kSampMagFilter, kSampMinFilter, kSampMipFilter, kSampSrgbTexture};
            SamplerRestore(GraphicsDevice& d, std::uint32_t s) : device(d), stage(s)
            {
                for (int i = 0; i < 4; ++i)
                    device.GetSamplerState(stage, states[i], saved[i]);
            }
            ~SamplerRestore()
            {
                for (int i = 3; i >= 0; --i)
                    device.SetSamplerState(stage, states[i], saved[i]);
            }
        } samplers(device, textureStage_);
        device.SetRenderState(kRsAlphaBlendEnable, 1);
        // With the depth test off, overlap is settled by drawing order alone, which is why the
        // quads are stored by slot and the markers come after the tiles.
        device.SetRenderState(kRsZEnable, 0);
        device.SetRenderState(kRsAlphaTestEnable, 1);
        device.SetRenderState(kRsAlphaFunc, kCmpGreaterEqual);
        // Greater-or-equal against 0 lets each pixel through, so the cut-out is left to the clip
        // in the pixel shader.
        device.SetRenderState(kRsAlphaRef, 0);
        device.SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
        device.SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
        device.SetRenderState(kRsBlendOp, kBlendOpAdd);
        device.SetSamplerState(textureStage_, kSampMagFilter, kFilterLinear);
        device.SetSamplerState(textureStage_, kSampMinFilter, kFilterLinear);
        device.SetSamplerState(textureStage_, kSampMipFilter, kFilterLinear);
        device.SetSamplerState(textureStage_, kSampSrgbTexture, 1);

        const std::uint32_t cells = width_ * height_;
        // An empty grid or an atlas without a texture skips only the tiles; the markers are still
        // drawn.
        if (cells != 0 && atlas_ && atlas_->pack && atlas_->pack->texture)
        {
            device.SetTexture(textureStage_, atlas_->pack->texture);
            device.SetVertexDeclaration(tileDeclaration_);
            device.SetVertexShader(tileShader_);
            device.SetPixelShader(pixelShader_);
            device.SetStreamSource(0, tileBuffer_, 0, 16);
            device.SetStreamSource(1, visibilityBuffer_, 0, 4);
            device.SetIndices(indexBuffer_);
            // One call covers the whole grid, explored or not: 100 cells are 400 vertices and 200
            // triangles.
            Renderer::ThrowIfFailed(device.DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4 * cells, 0, 2 * cells), "Unable to draw the minimap. ");
            // The marker declaration reads stream 0 only, so the visibility buffer is unbound
            // before the markers.
            device.SetStreamSource(1, nullptr, 0, 0);
        }

        device.SetTexture(textureStage_, markerTexture_);
        device.SetVertexDeclaration(markerDeclaration_);
        device.SetVertexShader(markerShader_);
        device.SetPixelShader(pixelShader_);
        static const std::uint16_t kQuad[6] = {0, 1, 2, 0, 2, 3};
        // Markers are drawn in list order, so a later one covers an earlier one where they
        // overlap.
        for (const MinimapMarker& marker : markers)
        {
            const std::array<MinimapVertex, 4> quad = MarkerQuad(marker);
            Renderer::ThrowIfFailed(device.DrawIndexedPrimitiveUP(PrimitiveType::TriangleList, 0, 4, 2, kQuad, PixelFormat::Index16, quad.data(), sizeof(MinimapVertex)),
                                    "Unable to draw a minimap marker. ");
        }
        device.SetTexture(textureStage_, nullptr);
    }
}
