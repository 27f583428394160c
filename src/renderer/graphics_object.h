#pragma once
// Graphics objects: a piece of device state (a shader constant, a texture, a render state, a vertex
// or index buffer) bound under a parameter id. Draw calls sort and compare their bindings through
// them, and instanced drawing packs per-instance values through them.

#include "platform/device/graphics_device.h"
#include "platform/shader/constant_table.h"
#include "renderer/texture_resource.h"
#include "resource/handle.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Renderer
{
    struct DisplaySettings;
    class RenderSystem;
    class Scene;
    struct ShaderProgramEntry;

    inline constexpr std::uint32_t kParameterCount = 147;

    // What a shader program gives Apply: its two constant tables and, per parameter id, the handle
    // of that parameter's constant in each (0 when absent). A ShaderProgram holds one.
    struct ProgramConstants
    {
        Platform::ConstantTable vertexTable;
        Platform::ConstantTable pixelTable;
        std::array<Platform::ConstantHandle, kParameterCount> vertexHandles{};
        std::array<Platform::ConstantHandle, kParameterCount> pixelHandles{};
    };

    // The state of one pass of drawing, handed to every graphics object's Apply.
    struct DrawState
    {
        std::uint32_t primitiveCount = 0;
        std::uint32_t vertexCount = 0;
        std::uint32_t startIndex = 0;
        std::uint32_t stride = 0;
        // The buffer stream 0 was last given in this range: a vertex-declaration binding comes
        // after the stream's record in id order, and rebinds it when it changes the stride.
        const std::shared_ptr<Platform::VertexBuffer>* streamBuffer = nullptr;
        Platform::PrimitiveType primitiveType = Platform::PrimitiveType::TriangleList;
        Platform::GraphicsDevice* device = nullptr;
        std::array<float, 3> cameraPosition{};
        bool shadowPass = false;
        bool ready = false;
        const DisplaySettings* settings = nullptr;
        RenderSystem* renderSystem = nullptr;
        int drawCount = 0;
        Scene* scene = nullptr;
        ShaderProgramEntry* currentEntry = nullptr;
        // The constants of the current program (its lit or shadow-map program).
        const ProgramConstants* currentProgram = nullptr;
    };

    class GraphicsObject
    {
    public:
        virtual ~GraphicsObject() = default;
        virtual void Apply(DrawState& state, std::uint32_t parameterId) const = 0;
        // Bytes of per-instance data the object writes.
        virtual std::uint32_t GetDataSize() const { return 0; }
        // Copies the value at the cursor and advances it by GetDataSize().
        virtual void WriteData(std::uint8_t*& cursor) const { (void)cursor; }
        virtual bool Less(const GraphicsObject& other) const { return this < &other; }
        virtual bool Equal(const GraphicsObject& other) const { return this == &other; }
    };

    // A 4 x 4 matrix, rows first (row vectors multiply from the left).
    class MatrixObject final : public GraphicsObject
    {
    public:
        std::array<float, 16> value{};
        void Apply(DrawState& state, std::uint32_t parameterId) const override;
        // Three float4 rows of the transposed matrix: its first three columns.
        std::uint32_t GetDataSize() const override { return 48; }
        void WriteData(std::uint8_t*& cursor) const override;
    };

    class VectorObject final : public GraphicsObject
    {
    public:
        std::array<float, 4> value{};
        void Apply(DrawState& state, std::uint32_t parameterId) const override;
        std::uint32_t GetDataSize() const override { return 16; }
        void WriteData(std::uint8_t*& cursor) const override;
    };

    class FloatObject final : public GraphicsObject
    {
    public:
        explicit FloatObject(float v = 0.0f) : value(v) {}
        float value;
        void Apply(DrawState& state, std::uint32_t parameterId) const override;
        bool Less(const GraphicsObject& other) const override;
        // Values closer than 0.0001 are the same.
        bool Equal(const GraphicsObject& other) const override;
    };

    class BoolObject final : public GraphicsObject
    {
    public:
        explicit BoolObject(bool v = false) : value(v) {}
        bool value;
        void Apply(DrawState& state, std::uint32_t parameterId) const override;
        bool Less(const GraphicsObject& other) const override;
        bool Equal(const GraphicsObject& other) const override;
    };

    // 0xAARRGGBB, set as the float4 (red, green, blue, alpha) / 255.
    class ColourObject final : public GraphicsObject
    {
    public:
        explicit ColourObject(std::uint32_t v = 0) : value(v) {}
        std::uint32_t value;
        void Apply(DrawState& state, std::uint32_t parameterId) const override;
        std::uint32_t GetDataSize() const override { return 4; }
        void WriteData(std::uint8_t*& cursor) const override;
    };

    class RenderStateObject final : public GraphicsObject
    {
    public:
        RenderStateObject(std::uint32_t s, std::uint32_t v) : state(s), value(v) {}
        std::uint32_t state;
        std::uint32_t value;
        void Apply(DrawState& drawState, std::uint32_t parameterId) const override;
        // By value only: the state is not compared.
        bool Less(const GraphicsObject& other) const override;
        bool Equal(const GraphicsObject& other) const override;
    };

    class StreamSourceObject final : public GraphicsObject
    {
    public:
        std::shared_ptr<Platform::VertexBuffer> buffer;
        std::uint32_t vertexCount = 0;
        void Apply(DrawState& state, std::uint32_t parameterId) const override;
        bool Less(const GraphicsObject& other) const override;
        bool Equal(const GraphicsObject& other) const override;
    };

    class IndexBufferObject : public GraphicsObject
    {
    public:
        std::shared_ptr<Platform::IndexBuffer> buffer;
        std::uint32_t indexCount = 0;
        std::uint32_t primitiveCount = 0;
        std::uint32_t startIndex = 0;
        Platform::PrimitiveType primitiveType = Platform::PrimitiveType::TriangleList;
        void Apply(DrawState& state, std::uint32_t parameterId) const override;
        // By buffer, then index count, then start index.
        bool Less(const GraphicsObject& other) const override;
        bool Equal(const GraphicsObject& other) const override;
    };

    // An index buffer that only ever equals itself: bindings that must not be merged with another
    // draw's buffer of the same range.
    class UniqueIndexBufferObject final : public IndexBufferObject
    {
    public:
        bool Less(const GraphicsObject& other) const override { return GraphicsObject::Less(other); }
        bool Equal(const GraphicsObject& other) const override { return GraphicsObject::Equal(other); }
    };

    // How a texture binding samples: sRGB decoding and filter for pixel-shader samplers, and the
    // addressing of both kinds of sampler. Filter 3 is anisotropic when the settings allow more than
    // 1; filter 9 is always anisotropic (at least 2).
    struct SamplerValues
    {
        std::uint8_t srgb = 1;
        std::int32_t filter = 2;
        std::int32_t addressU = 1;
        std::int32_t addressV = 1;
    };
    // Binds the texture to the vertex sampler and the pixel sampler of the parameter in the current
    // program (each where the program has one) with the sampler states the values give.
    void ApplyTextureSampler(DrawState& state, std::uint32_t parameterId, const SamplerValues& sampler,
                             const std::shared_ptr<Platform::BaseTexture>& texture);

    // A texture resource bound to a sampler; nothing is bound while it holds no texture.
    class TextureSamplerObject final : public GraphicsObject
    {
    public:
        SamplerValues sampler;
        ::Resource::Handle<::Resource::TextureResource> texture;
        void Apply(DrawState& state, std::uint32_t parameterId) const override;
        // By the held texture.
        bool Less(const GraphicsObject& other) const override;
        bool Equal(const GraphicsObject& other) const override;
    };

    // A device texture bound to a sampler, also when there is none (which unbinds the sampler).
    class RawTextureObject final : public GraphicsObject
    {
    public:
        SamplerValues sampler;
        std::shared_ptr<Platform::BaseTexture> texture;
        void Apply(DrawState& state, std::uint32_t parameterId) const override;
        bool Less(const GraphicsObject& other) const override;
        bool Equal(const GraphicsObject& other) const override;
    };

    // Arrays kept by their owner (bone palettes and the like), set on the vertex shader only.
    class MatrixArrayObject final : public GraphicsObject
    {
    public:
        const float* matrices = nullptr;  // count x 16 floats, rows first
        std::uint32_t count = 0;
        void Apply(DrawState& state, std::uint32_t parameterId) const override;
        bool Less(const GraphicsObject& other) const override;
        bool Equal(const GraphicsObject& other) const override;
    };

    class VectorArrayObject final : public GraphicsObject
    {
    public:
        const float (*vectors)[4] = nullptr;
        std::uint32_t count = 0;
        void Apply(DrawState& state, std::uint32_t parameterId) const override;
        bool Less(const GraphicsObject& other) const override;
        bool Equal(const GraphicsObject& other) const override;
    };
}
