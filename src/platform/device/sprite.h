#pragma once
// Screen-space textured quads batched between Begin and End: the object that text and the UI's
// immediate paths draw through. Each Draw queues one rectangle of a texture; Flush (and End) draws
// the queue as pre-transformed, diffuse-tinted quads, one draw call per run of the same texture.
// Begin sets the states sprites need and, unless told not to, End puts back what it changed.

#include "platform/device/graphics_device.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Platform
{
    enum SpriteFlags : std::uint32_t
    {
        kSpriteDoNotSaveState = 0x01,
        kSpriteDoNotModifyRenderState = 0x02,
        kSpriteObjectSpace = 0x04,
        kSpriteBillboard = 0x08,
        kSpriteAlphaBlend = 0x10,
        kSpriteSortTexture = 0x20,
        kSpriteSortDepthFrontToBack = 0x40,
        kSpriteSortDepthBackToFront = 0x80,
    };

    struct SpriteVector
    {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
    };

    // Row vectors times the matrix, stored row after row; identity by default.
    using SpriteMatrix = std::array<float, 16>;

    class Sprite
    {
    public:
        explicit Sprite(GraphicsDevice& device);

        GraphicsDevice& GetDevice() const { return m_device; }
        // Screen-space sprites only: object-space and billboard batches are refused (not offered).
        HResult Begin(std::uint32_t flags);
        // Queues the source rectangle of level 0 (the whole level when null) so that its point
        // `centre` (relative to the rectangle's top-left, origin when null) lands on `position`
        // (origin when null), through the transform; colour (0xAARRGGBB) multiplies the texels.
        // Texels map one to one onto pixels under an identity transform.
        HResult Draw(const std::shared_ptr<Texture>& texture, const Rect* source, const SpriteVector* centre, const SpriteVector* position,
                     std::uint32_t colour);
        // Draws what is queued (in the order the Begin flags ask for) and empties the queue.
        HResult Flush();
        // Flush, then the saved states come back.
        HResult End();
        HResult SetTransform(const SpriteMatrix& transform);
        HResult GetTransform(SpriteMatrix& out) const;
        // A lost device ends any open batch without drawing it; Begin is refused until the reset.
        HResult OnLostDevice();
        HResult OnResetDevice();

        bool IsBegun() const { return m_begun; }
        std::size_t QueuedCount() const { return m_queue.size(); }

    private:
        struct Vertex
        {
            float x, y, z, rhw;
            std::uint32_t colour;
            float u, v;
        };
        static_assert(sizeof(Vertex) == 28, "the pre-transformed, diffuse, one-texture layout");
        struct Quad
        {
            std::shared_ptr<Texture> texture;
            float depth;
            std::array<Vertex, 4> corners;  // top-left, top-right, bottom-left, bottom-right
        };
        void SaveState();
        void RestoreState();
        HResult SetSpriteStates();

        GraphicsDevice& m_device;
        SpriteMatrix m_transform;
        std::uint32_t m_flags = 0;
        bool m_begun = false;
        bool m_lost = false;
        std::vector<Quad> m_queue;
        std::vector<Vertex> m_vertices;

        // What Begin changes and End restores.
        struct Saved
        {
            std::vector<std::array<std::uint32_t, 2>> renderStates;
            std::vector<std::array<std::uint32_t, 2>> stageStates;
            std::vector<std::array<std::uint32_t, 2>> samplerStates;
            std::shared_ptr<BaseTexture> texture;
            std::shared_ptr<VertexDeclaration> declaration;
            std::uint32_t fvf = 0;
            std::shared_ptr<Shader> vertexShader;
            std::shared_ptr<Shader> pixelShader;
            bool valid = false;
        } m_saved;
    };
}
