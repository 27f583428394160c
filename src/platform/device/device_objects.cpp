/*
 * Keeps the contents of buffers, textures and surfaces in system memory and tracks what has
 * changed in them. Lock calls check a request and hand out a pointer; the matching unlock widens a
 * dirty range or raises version counters, unless the lock was read-only. A texture owns one image
 * per face and level, and a surface either owns its bytes or stands for one of those images. Fills
 * on surfaces are only noted, then written when Surface::Bytes is called. Objects register with
 * their device on construction and unregister on destruction if they still have one.
 */
#include "platform/device/device_objects.h"

#include "platform/device/graphics_device.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Platform
{
    ZeroedBytes::ZeroedBytes(std::size_t size)
    {
        if (size == 0)
            return;
        m_bytes.reset(static_cast<std::uint8_t*>(std::calloc(size, 1)));
        if (!m_bytes)
            throw std::bad_alloc();
        m_size = size;
    }

    ZeroedBytes ZeroedBytes::Share(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes)
    {
        ZeroedBytes shared;
        if (bytes.empty())
            return shared;
        // The aliasing constructor: the pointer refers to the bytes while the count belongs to
        // owner, so the owner lives at least as long as this reference. The bytes must lie in
        // memory that owner keeps alive; nothing is copied here.
        shared.m_shared = std::shared_ptr<const std::uint8_t>(std::move(owner), bytes.data());
        shared.m_size = bytes.size();
        return shared;
    }

    // Replaces the shared bytes by a private copy. m_shared is released only after the copy, as
    // that may free the source. When malloc fails, the exception leaves the shared state as it
    // was.
    void ZeroedBytes::Detach()
    {
        std::unique_ptr<std::uint8_t[], Free> own(static_cast<std::uint8_t*>(std::malloc(m_size)));
        if (!own)
            throw std::bad_alloc();
        std::memcpy(own.get(), m_shared.get(), m_size);
        m_bytes = std::move(own);
        m_shared.reset();
    }

    DeviceObject::DeviceObject(GraphicsDevice& device, Pool pool, std::uint32_t usage) : m_device(&device), m_pool(pool), m_usage(usage)
    {
        device.Register(*this);
    }

    DeviceObject::~DeviceObject()
    {
        if (m_device)
            m_device->Unregister(*this);
    }

    Buffer::Buffer(GraphicsDevice& device, std::uint32_t length, std::uint32_t usage, Pool pool)
        : DeviceObject(device, pool, usage), m_data(length)
    {
        dirtyEnd = length;
    }

    HResult Buffer::Lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags)
    {
        if (data == nullptr || m_locked)
            return kInvalidCall;
        if ((flags & (kLockDiscard | kLockNoOverwrite)) != 0 && (GetUsage() & kUsageDynamic) == 0)
            return kInvalidCall;
        if ((flags & kLockDiscard) && (flags & kLockNoOverwrite))
            return kInvalidCall;
        const std::uint64_t length = m_data.size();
        if (offset > length)
            return kInvalidCall;
        // Size 0 means up to the end. The sum is taken in 64 bits: with length 100, offset 16 and
        // size 4294967288 it is 4294967304 and is refused, where 32 bits would wrap to 8 and pass.
        const std::uint64_t end = size == 0 ? length : std::uint64_t(offset) + size;
        if (end > length)
            return kInvalidCall;
        // Nothing fails past this point, so a refused call leaves the lock state untouched. Unlock
        // takes no arguments and relies on the range and kind of access stored here.
        m_locked = true;
        m_lockWrites = (flags & kLockReadOnly) == 0;
        // A discarded buffer's old contents are gone: the whole buffer is new.
        m_lockBegin = (flags & kLockDiscard) ? 0 : offset;
        m_lockEnd = (flags & kLockDiscard) ? std::uint32_t(length) : std::uint32_t(end);
        *data = m_data.data() + offset;
        return kOk;
    }

    HResult Buffer::Unlock()
    {
        if (!m_locked)
            return kInvalidCall;
        m_locked = false;
        if (m_lockWrites && m_lockEnd > m_lockBegin)
        {
            // An empty dirty range is replaced, since merging with its old bounds could widen the
            // result. Otherwise one range covers both: 0 to 16 and 64 to 80 become 0 to 80, with
            // the unchanged gap included.
            if (dirtyBegin >= dirtyEnd)
            {
                dirtyBegin = m_lockBegin;
                dirtyEnd = m_lockEnd;
            }
            else
            {
                dirtyBegin = std::min(dirtyBegin, m_lockBegin);
                dirtyEnd = std::max(dirtyEnd, m_lockEnd);
            }
            ++m_version;
        }
        return kOk;
    }

    BaseTexture::BaseTexture(GraphicsDevice& device, TextureType type, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                             std::uint32_t levels, std::uint32_t usage, PixelFormat format, Pool pool)
        : DeviceObject(device, pool, usage), m_type(type), m_width(width), m_height(height), m_depth(depth), m_levelCount(levels),
          m_format(format)
    {
        const std::uint32_t faces = FaceCount();
        m_images.resize(std::size_t(faces) * levels);
        m_surfaces.resize(m_images.size());
        for (std::uint32_t face = 0; face < faces; ++face)
        {
            std::uint32_t w = width, h = height, d = depth;
            for (std::uint32_t level = 0; level < levels; ++level)
            {
                TextureLevel& image = Image(face, level);
                image.width = w;
                image.height = h;
                image.depth = d;
                image.bytes = ZeroedBytes(LevelByteSize(format, w, h) * d);
                // Each side halves, rounding down, and stops at 1: 8 by 2 is followed by 4 by 1, 2
                // by 1 and 1 by 1.
                w = std::max(1u, w / 2);
                h = std::max(1u, h / 2);
                d = std::max(1u, d / 2);
            }
        }
    }

    HResult BaseTexture::GetLevelDescription(std::uint32_t level, SurfaceDescription& out) const
    {
        if (level >= m_levelCount)
            return kInvalidCall;
        const TextureLevel& image = Image(0, level);
        out = {m_format, image.width, image.height, 0, GetUsage(), GetPool()};
        return kOk;
    }

    HResult BaseTexture::LockImage(std::uint32_t face, std::uint32_t level, const Rect* rect, std::uint32_t flags, LockedRect& out)
    {
        if (face >= FaceCount() || level >= m_levelCount)
            return kInvalidCall;
        // Render targets and depth surfaces live on the device; a default-pool texture only when dynamic.
        if ((GetUsage() & (kUsageRenderTarget | kUsageDepthStencil)) != 0)
            return kInvalidCall;
        if (GetPool() == Pool::Default && (GetUsage() & kUsageDynamic) == 0)
            return kInvalidCall;
        if ((flags & kLockDiscard) && (GetUsage() & kUsageDynamic) == 0)
            return kInvalidCall;
        TextureLevel& image = Image(face, level);
        if (image.locked)
            return kInvalidCall;
        const std::uint32_t pitch = RowPitch(m_format, image.width);
        std::size_t offset = 0;
        if (rect)
        {
            // right and bottom are exclusive, so they may equal the image size. Negative values
            // are ruled out first, as the casts to unsigned would turn them into huge numbers.
            if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
                std::uint32_t(rect->right) > image.width || std::uint32_t(rect->bottom) > image.height)
                return kInvalidCall;
            if (IsCompressed(m_format))
            {
                // Blocks are locked whole.
                if ((rect->left | rect->top) % 4 != 0)
                    return kInvalidCall;
                // Compressed formats store blocks of 4 by 4 pixels, and the pitch covers one row
                // of blocks. For Dxt1 with pitch 32, left 8 and top 4 give 1 * 32 + 2 * 8 = 48.
                offset = std::size_t(rect->top / 4) * pitch + std::size_t(rect->left / 4) * (m_format == PixelFormat::Dxt1 ? 8 : 16);
            }
            else
                offset = std::size_t(rect->top) * pitch + std::size_t(rect->left) * BytesPerPixel(m_format);
        }
        image.locked = true;
        image.lockedReadOnly = (flags & kLockReadOnly) != 0;
        out.pitch = std::int32_t(pitch);
        out.bits = image.bytes.data() + offset;
        return kOk;
    }

    HResult BaseTexture::UnlockImage(std::uint32_t face, std::uint32_t level)
    {
        if (face >= FaceCount() || level >= m_levelCount)
            return kInvalidCall;
        TextureLevel& image = Image(face, level);
        if (!image.locked)
            return kInvalidCall;
        image.locked = false;
        if (image.lockedReadOnly)
            return kOk;
        ++image.version;
        ++m_version;
        return kOk;
    }

    std::shared_ptr<Surface> BaseTexture::SurfaceOf(std::uint32_t face, std::uint32_t level)
    {
        if (face >= FaceCount() || level >= m_levelCount || m_type == TextureType::Volume || !GetDevice())
            return nullptr;
        // The slot is weak because the surface holds its texture strongly, and a strong pointer
        // back would keep both alive for ever. While somebody holds the surface, callers get that
        // same object; afterwards a new one is made. shared_from_this needs the texture to be
        // owned by a shared_ptr.
        std::weak_ptr<Surface>& slot = m_surfaces[face * m_levelCount + level];
        std::shared_ptr<Surface> surface = slot.lock();
        if (!surface)
        {
            surface = std::make_shared<Surface>(shared_from_this(), face, level);
            slot = surface;
        }
        return surface;
    }

    HResult CubeTexture::LockRect(std::uint32_t face, std::uint32_t level, LockedRect& out, const Rect* rect, std::uint32_t flags)
    {
        return LockImage(face, level, rect, flags, out);
    }

    HResult CubeTexture::UnlockRect(std::uint32_t face, std::uint32_t level) { return UnlockImage(face, level); }

    std::shared_ptr<Surface> CubeTexture::GetCubeMapSurface(std::uint32_t face, std::uint32_t level) { return SurfaceOf(face, level); }

    HResult VolumeTexture::LockBox(std::uint32_t level, LockedBox& out, std::uint32_t flags)
    {
        LockedRect rect;
        const HResult result = LockImage(0, level, nullptr, flags, rect);
        if (result < 0)
            return result;
        const TextureLevel& image = Image(0, level);
        out.rowPitch = rect.pitch;
        out.slicePitch = std::int32_t(LevelByteSize(GetFormat(), image.width, image.height));
        out.bits = rect.bits;
        return kOk;
    }

    Surface::Surface(GraphicsDevice& device, const SurfaceDescription& description)
        : DeviceObject(device, description.pool, description.usage), m_description(description)
    {
        m_bytes = ZeroedBytes(LevelByteSize(description.format, description.width, description.height));
        // A new depth surface reads as cleared (depth 1, stencil 0) on every backend alike; like a
        // clear, that is written when the pixels are first read.
        if (description.format == PixelFormat::D24S8)
        {
            m_pendingFill.pixelSize = 4;
            m_pendingFill.pattern = {0x00, 0xFF, 0xFF, 0xFF};
            m_pendingFill.mask = {0xFF, 0xFF, 0xFF, 0xFF};
        }
    }

    Surface::Surface(std::shared_ptr<BaseTexture> texture, std::uint32_t face, std::uint32_t level)
        : DeviceObject(*texture->GetDevice(), texture->GetPool(), texture->GetUsage()), m_texture(std::move(texture)), m_face(face),
          m_level(level)
    {
        // The base is built before m_texture, so it still reads the parameter before that is moved
        // from; here only m_texture may be used. No bytes are allocated, as the pixels stay in the
        // texture's image.
        m_texture->GetLevelDescription(level, m_description);
    }

    void PixelFill::Add(const PixelFill& later)
    {
        if (!*this)
        {
            *this = later;
            return;
        }
        for (std::size_t i = 0; i < pattern.size(); ++i)
        {
            // Bits under the later mask win and the others stay: 0x12 with later pattern 0x30 and
            // mask 0xF0 gives 0x32. The masks are joined, so one write equals both fills in order.
            // pixelSize is not changed, so both fills must be for pixels of the same size.
            pattern[i] = std::uint8_t((pattern[i] & ~later.mask[i]) | (later.pattern[i] & later.mask[i]));
            mask[i] |= later.mask[i];
        }
    }

    void PixelFill::WriteTo(ZeroedBytes& bytes)
    {
        const std::size_t size = pixelSize;
        // Cleared at once, so that a second call returns early and the fill is not laid over
        // pixels written since.
        pixelSize = 0;
        if (size == 0 || size > pattern.size() || bytes.size() < size)
            return;
        const bool whole = std::all_of(mask.begin(), mask.begin() + std::ptrdiff_t(size), [](std::uint8_t m) { return m == 0xFF; });
        if (!whole)
        {
            std::uint8_t* const pixels = bytes.data();
            for (std::size_t at = 0; at + size <= bytes.size(); at += size)
                for (std::size_t i = 0; i < size; ++i)
                    pixels[at + i] = std::uint8_t((pixels[at + i] & ~mask[i]) | (pattern[i] & mask[i]));
            return;
        }
        // One pixel, then the filled part copied onto the rest in doubling steps.
        const std::size_t length = bytes.size() - bytes.size() % size;
        std::memcpy(bytes.data(), pattern.data(), size);
        // With 4-byte pixels and 40 bytes, done goes 4, 8, 16, 32, 40. A step is never longer than
        // the part already filled, so source and target do not overlap, as memcpy requires.
        for (std::size_t done = size; done < length;)
        {
            const std::size_t step = std::min(done, length - done);
            std::memcpy(bytes.data() + done, bytes.data(), step);
            done += step;
        }
    }

    // A waiting fill is written before the bytes are handed out; reading m_bytes or the image
    // directly would show the pixels from before it.
    ZeroedBytes& Surface::Bytes()
    {
        if (m_texture)
        {
            TextureLevel& image = m_texture->Image(m_face, m_level);
            if (image.pendingFill)
                image.pendingFill.WriteTo(image.bytes);
            return image.bytes;
        }
        if (m_pendingFill)
            m_pendingFill.WriteTo(m_bytes);
        return m_bytes;
    }

    void Surface::Fill(const PixelFill& fill)
    {
        (m_texture ? m_texture->Image(m_face, m_level).pendingFill : m_pendingFill).Add(fill);
    }

    void Surface::Touch()
    {
        if (m_texture)
        {
            ++m_texture->Image(m_face, m_level).version;
            m_texture->Touch();
        }
        ++m_version;
    }

    // A texture's surface reports the texture's counter, so changes made through UnlockImage or
    // another of its surfaces show here too.
    std::uint64_t Surface::Version() const { return m_texture ? m_texture->Version() : m_version; }

    std::uint32_t VertexDeclaration::StrideOf(std::uint16_t stream) const
    {
        std::uint32_t stride = 0;
        // Takes the furthest end, not the sum, so the order of elements does not matter and gaps
        // count: 12 bytes at 0 and 4 bytes at 16 give 20. A stream without elements gives 0.
        for (const VertexElement& element : m_elements)
            if (element.stream == stream)
                stride = std::max(stride, std::uint32_t(element.offset) + DeclTypeSize(element.type));
        return stride;
    }
}
