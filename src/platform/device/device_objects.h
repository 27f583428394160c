#pragma once
// The objects a graphics device creates: vertex and index buffers, textures (2D, cube, volume) and
// their surfaces, standalone render-target and depth-stencil surfaces, vertex declarations and
// shaders. Every object keeps its contents in memory so that any backend can check locks and
// ranges the same way; a backend keeps its own copy (a GL name) in the object's backend slot and
// refreshes it when the object's version moves.

#include "platform/device/device_types.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace Platform
{
    class GraphicsDevice;

    // What a backend keeps for an object; destroyed while the device still exists.
    struct BackendObject
    {
        virtual ~BackendObject() = default;
    };

    // The fixed-size memory of a buffer, texture level or surface, zero from the start. It comes
    // from the allocator already zeroed: large stores are fresh pages of the system's, so memory
    // that nothing writes or reads costs neither a pass of zeros nor its page faults.
    //
    // Bytes may also be shared with an owner that never changes them (many textures made from one
    // kept decoding): readers through a const reference read them in place, and the first access
    // that may write (the non-const data(), begin(), end() or operator[]) copies them into bytes of
    // their own, so that no writer can reach what others read.
    class ZeroedBytes
    {
    public:
        ZeroedBytes() = default;
        explicit ZeroedBytes(std::size_t size);
        // Reads as `bytes` until first written; `owner` keeps them alive and unchanged meanwhile.
        static ZeroedBytes Share(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes);

        std::uint8_t* data()
        {
            if (m_shared) [[unlikely]]
                Detach();
            return m_bytes.get();
        }
        const std::uint8_t* data() const { return m_shared ? m_shared.get() : m_bytes.get(); }
        std::size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        // True while the bytes are still the owner's.
        std::uint8_t* begin() { return data(); }
        std::uint8_t* end() { return data() + m_size; }
        const std::uint8_t* begin() const { return data(); }
        const std::uint8_t* end() const { return data() + m_size; }
        std::uint8_t& operator[](std::size_t i) { return data()[i]; }
        std::uint8_t operator[](std::size_t i) const { return data()[i]; }

    private:
        // Copies shared bytes into bytes of our own.
        void Detach();

        struct Free
        {
            void operator()(std::uint8_t* bytes) const { std::free(bytes); }
        };
        std::unique_ptr<std::uint8_t[], Free> m_bytes;
        // Set while the bytes are shared; aliases the owner.
        std::shared_ptr<const std::uint8_t> m_shared;
        std::size_t m_size = 0;
    };

    class DeviceObject
    {
    public:
        DeviceObject(const DeviceObject&) = delete;
        DeviceObject& operator=(const DeviceObject&) = delete;
        virtual ~DeviceObject();

        Pool GetPool() const { return m_pool; }
        std::uint32_t GetUsage() const { return m_usage; }
        // Null once the device that made the object is gone.
        GraphicsDevice* GetDevice() const { return m_device; }

        std::unique_ptr<BackendObject> backend;

    protected:
        DeviceObject(GraphicsDevice& device, Pool pool, std::uint32_t usage);

    private:
        friend class GraphicsDevice;
        GraphicsDevice* m_device;
        Pool m_pool;
        std::uint32_t m_usage;
    };

    class Buffer : public DeviceObject
    {
    public:
        // size 0 locks from offset to the end. DISCARD and NOOVERWRITE need a dynamic buffer.
        HResult Lock(std::uint32_t offset, std::uint32_t size, void** data, std::uint32_t flags);
        HResult Unlock();

        std::uint32_t GetLength() const { return std::uint32_t(m_data.size()); }
        bool IsLocked() const { return m_locked; }
        const std::uint8_t* Data() const { return m_data.data(); }
        // Moves on every unlock that may have written, so that a backend knows to upload.
        std::uint64_t Version() const { return m_version; }
        // The bytes written since the backend last took them: [dirtyBegin, dirtyEnd).
        std::uint32_t dirtyBegin = 0;
        std::uint32_t dirtyEnd = 0;

    protected:
        Buffer(GraphicsDevice& device, std::uint32_t length, std::uint32_t usage, Pool pool);

    private:
        ZeroedBytes m_data;
        bool m_locked = false;
        bool m_lockWrites = false;
        std::uint32_t m_lockBegin = 0;
        std::uint32_t m_lockEnd = 0;
        std::uint64_t m_version = 0;
    };

    class VertexBuffer final : public Buffer
    {
    public:
        VertexBuffer(GraphicsDevice& device, std::uint32_t length, std::uint32_t usage, Pool pool)
            : Buffer(device, length, usage, pool)
        {
        }
    };

    class IndexBuffer final : public Buffer
    {
    public:
        IndexBuffer(GraphicsDevice& device, std::uint32_t length, std::uint32_t usage, PixelFormat format, Pool pool)
            : Buffer(device, length, usage, pool), m_format(format)
        {
        }
        PixelFormat GetFormat() const { return m_format; }
        std::uint32_t IndexSize() const { return m_format == PixelFormat::Index32 ? 4 : 2; }

    private:
        PixelFormat m_format;
    };

    struct SurfaceDescription
    {
        PixelFormat format = PixelFormat::X8R8G8B8;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t multisampleType = 0;
        std::uint32_t usage = 0;
        Pool pool = Pool::Default;
    };

    struct LockedRect
    {
        std::int32_t pitch = 0;
        void* bits = nullptr;
    };

    struct LockedBox
    {
        std::int32_t rowPitch = 0;
        std::int32_t slicePitch = 0;
        void* bits = nullptr;
    };

    enum class TextureType : std::uint8_t
    {
        Texture2D,
        Cube,
        Volume,
    };

    class Surface;

    // A fill of every pixel that a backend has recorded but not yet written to memory: each pixel
    // takes the pattern's bytes where the mask is set and keeps its own elsewhere. A device whose
    // clears happen away from the processor (the null device) records its whole-surface clears this
    // way, so that a clear costs about what it costs a real device until someone reads the pixels.
    struct PixelFill
    {
        std::array<std::uint8_t, 8> pattern{};
        std::array<std::uint8_t, 8> mask{};
        // Bytes per pixel; 0 while nothing is pending.
        std::uint32_t pixelSize = 0;

        explicit operator bool() const { return pixelSize != 0; }
        // Records a later fill on top of this one (of the same pixel size).
        void Add(const PixelFill& later);
        // Writes the fill into the pixels and leaves nothing pending.
        void WriteTo(ZeroedBytes& bytes);
    };

    // One image of a texture: a (face, level) pair; volumes keep every slice of a level in one.
    // The bytes of a render-target level are read through its Surface, which writes a pending fill
    // into them first.
    struct TextureLevel
    {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t depth = 1;
        ZeroedBytes bytes;
        PixelFill pendingFill;
        std::uint64_t version = 0;
        bool locked = false;
        // Locked only to be read: unlocking it changes nothing a backend must upload again.
        bool lockedReadOnly = false;
    };

    class BaseTexture : public DeviceObject, public std::enable_shared_from_this<BaseTexture>
    {
    public:
        TextureType GetType() const { return m_type; }
        PixelFormat GetFormat() const { return m_format; }
        std::uint32_t GetLevelCount() const { return m_levelCount; }
        std::uint32_t GetWidth() const { return m_width; }
        std::uint32_t GetHeight() const { return m_height; }
        std::uint32_t GetDepth() const { return m_depth; }
        std::uint32_t FaceCount() const { return m_type == TextureType::Cube ? 6 : 1; }
        HResult GetLevelDescription(std::uint32_t level, SurfaceDescription& out) const;

        // Images in face-major order (face * levels + level).
        const TextureLevel& Image(std::uint32_t face, std::uint32_t level) const { return m_images[face * m_levelCount + level]; }
        TextureLevel& Image(std::uint32_t face, std::uint32_t level) { return m_images[face * m_levelCount + level]; }
        // Moves with every change of any image (unlock after a writing lock, render, copy), so that a
        // backend re-uploads.
        std::uint64_t Version() const { return m_version; }
        void Touch() { ++m_version; }

        // A render target drawn by a backend holds its pixels there; the memory copy is stale.
        bool IsRenderTarget() const { return (GetUsage() & kUsageRenderTarget) != 0; }

    protected:
        BaseTexture(GraphicsDevice& device, TextureType type, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                    std::uint32_t levels, std::uint32_t usage, PixelFormat format, Pool pool);
        HResult LockImage(std::uint32_t face, std::uint32_t level, const Rect* rect, std::uint32_t flags, LockedRect& out);
        HResult UnlockImage(std::uint32_t face, std::uint32_t level);
        std::shared_ptr<Surface> SurfaceOf(std::uint32_t face, std::uint32_t level);

        friend class Surface;

    private:
        TextureType m_type;
        std::uint32_t m_width;
        std::uint32_t m_height;
        std::uint32_t m_depth;
        std::uint32_t m_levelCount;
        PixelFormat m_format;
        std::vector<TextureLevel> m_images;
        std::vector<std::weak_ptr<Surface>> m_surfaces;
        std::uint64_t m_version = 1;
    };

    class Texture final : public BaseTexture
    {
    public:
        Texture(GraphicsDevice& device, std::uint32_t width, std::uint32_t height, std::uint32_t levels, std::uint32_t usage,
                PixelFormat format, Pool pool)
            : BaseTexture(device, TextureType::Texture2D, width, height, 1, levels, usage, format, pool)
        {
        }
        HResult LockRect(std::uint32_t level, LockedRect& out, const Rect* rect, std::uint32_t flags)
        {
            return LockImage(0, level, rect, flags, out);
        }
        HResult UnlockRect(std::uint32_t level) { return UnlockImage(0, level); }
        // The level as a surface (a render target of a render-target texture); null past the levels.
        std::shared_ptr<Surface> GetSurfaceLevel(std::uint32_t level) { return SurfaceOf(0, level); }
    };

    class CubeTexture final : public BaseTexture
    {
    public:
        CubeTexture(GraphicsDevice& device, std::uint32_t edge, std::uint32_t levels, std::uint32_t usage, PixelFormat format, Pool pool)
            : BaseTexture(device, TextureType::Cube, edge, edge, 1, levels, usage, format, pool)
        {
        }
        // Faces in the order +X, -X, +Y, -Y, +Z, -Z.
        HResult LockRect(std::uint32_t face, std::uint32_t level, LockedRect& out, const Rect* rect, std::uint32_t flags);
        HResult UnlockRect(std::uint32_t face, std::uint32_t level);
        std::shared_ptr<Surface> GetCubeMapSurface(std::uint32_t face, std::uint32_t level);
    };

    class VolumeTexture final : public BaseTexture
    {
    public:
        VolumeTexture(GraphicsDevice& device, std::uint32_t width, std::uint32_t height, std::uint32_t depth, std::uint32_t levels,
                      std::uint32_t usage, PixelFormat format, Pool pool)
            : BaseTexture(device, TextureType::Volume, width, height, depth, levels, usage, format, pool)
        {
        }
        HResult LockBox(std::uint32_t level, LockedBox& out, std::uint32_t flags);
        HResult UnlockBox(std::uint32_t level) { return UnlockImage(0, level); }
    };

    // A surface is a level of a texture, or standalone: the back buffer, a render target or a
    // depth-stencil surface with its own pixels.
    class Surface final : public DeviceObject
    {
    public:
        // Standalone.
        Surface(GraphicsDevice& device, const SurfaceDescription& description);
        // A level of a texture; the surface keeps the texture alive.
        Surface(std::shared_ptr<BaseTexture> texture, std::uint32_t face, std::uint32_t level);

        const SurfaceDescription& GetDescription() const { return m_description; }
        const std::shared_ptr<BaseTexture>& GetTexture() const { return m_texture; }
        std::uint32_t GetFace() const { return m_face; }
        std::uint32_t GetLevel() const { return m_level; }
        bool IsDepthStencil() const { return m_description.format == PixelFormat::D24S8; }
        bool IsRenderTarget() const { return (m_description.usage & kUsageRenderTarget) != 0; }

        // The pixels of a standalone surface, or of the texture level, with any pending fill written.
        ZeroedBytes& Bytes();
        // Fills every pixel, now or whenever the pixels are next read.
        void Fill(const PixelFill& fill);
        void Touch();
        std::uint64_t Version() const;

    private:
        SurfaceDescription m_description;
        std::shared_ptr<BaseTexture> m_texture;
        std::uint32_t m_face = 0;
        std::uint32_t m_level = 0;
        ZeroedBytes m_bytes;
        PixelFill m_pendingFill;
        std::uint64_t m_version = 1;
    };

    class VertexDeclaration final : public DeviceObject
    {
    public:
        VertexDeclaration(GraphicsDevice& device, std::vector<VertexElement> elements)
            : DeviceObject(device, Pool::Managed, 0), m_elements(std::move(elements))
        {
        }
        const std::vector<VertexElement>& Elements() const { return m_elements; }
        // Bytes of one vertex of the stream: the end of its furthest element.
        std::uint32_t StrideOf(std::uint16_t stream) const;

    private:
        std::vector<VertexElement> m_elements;
    };

    enum class ShaderStage : std::uint8_t
    {
        Vertex,
        Pixel,
    };

    // What a compiled shader gives the device: GLSL text, where each constant is read from the
    // stage's float4 register file, and the samplers it reads by register.
    struct ShaderCode
    {
        // A uniform of the GLSL text and where its value lies in the register file.
        struct Uniform
        {
            enum class Kind : std::uint8_t
            {
                Float,
                Int,
                Unsigned,
            };
            std::string glslName;
            Kind kind = Kind::Float;
            std::uint32_t byteOffset = 0;
            std::uint32_t rows = 1;          // rows of a matrix in the source, 1 for vectors
            std::uint32_t columns = 1;       // components of a vector, columns of a matrix
            bool columnMajor = true;         // a matrix's registers hold its columns
            std::uint32_t elements = 1;
            std::uint32_t elementStride = 16;
        };
        ShaderStage stage = ShaderStage::Vertex;
        std::string glsl;
        std::uint32_t registerCount = 0;     // registers the constants reach
        std::vector<Uniform> uniforms;
        struct Sampler
        {
            std::string glslName;
            std::uint32_t index = 0;  // sampler register (kVertexSampler0 + n for vertex samplers)
        };
        std::vector<Sampler> samplers;
        // What passes between the stages: a vertex shader's outputs or a pixel shader's inputs, by
        // register slot (the vertex input slot of the same semantic) and float component count. A
        // fixed-function stage put beside the shader writes or reads these.
        struct Varying
        {
            std::string glslName;
            int slot = 0;
            std::uint32_t components = 4;
        };
        std::vector<Varying> varyings;
    };

    class Shader final : public DeviceObject
    {
    public:
        Shader(GraphicsDevice& device, ShaderCode code) : DeviceObject(device, Pool::Managed, 0), m_code(std::move(code)) {}
        const ShaderCode& Code() const { return m_code; }
        ShaderStage Stage() const { return m_code.stage; }

    private:
        ShaderCode m_code;
    };
    using VertexShader = Shader;
    using PixelShader = Shader;
}
