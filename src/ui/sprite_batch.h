#pragma once
// The batch every UI draw goes through: textured quads, glyphs and untextured polygons become
// triangles, drawn with a small shader pair. A run of triangles ends where the texture, the blending
// or the text state changes (text of one atlas after text merges into one run, and a fill joins the
// run of whatever texture is bound); an ended run waits in the frame's list and joins an earlier run
// of the same state when nothing drawn between them overlaps it, so pictures and glyphs that
// alternate control by control still draw once per texture. The list is drawn from one dynamic
// vertex buffer of 3000 vertices at the end of the frame, when it is full, and before a clip change
// or a line (lines take an immediate path), so draw order holds wherever draws overlap. Results of
// device calls are returned, never thrown.

#include "platform/device/graphics_device.h"
#include "platform/device/line.h"
#include "platform/shader/constant_table.h"
#include "platform/text/text_font.h"
#include "ui/ui_geometry.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace UI
{
    // 28 bytes as the vertex declaration reads them.
    struct SpriteVertex
    {
        float x = 0.0f, y = 0.0f;
        float untextured = 0.0f;  // 1: the texture reads white (a fill drawn in any texture's run)
        float u = 0.0f, v = 0.0f;
        std::uint32_t colour = 0xFFFFFFFFu;
        float saturation = 1.0f;
    };
    static_assert(sizeof(SpriteVertex) == 28);

    struct PolygonPoint
    {
        float x = 0.0f, y = 0.0f;
        std::uint32_t colour = 0;
    };

    class SpriteBatch : private Platform::GlyphSink
    {
    public:
        static constexpr std::uint32_t kVertexCapacity = 3000;
        static constexpr std::uint32_t kStride = 28;
        static constexpr std::uint32_t kMaxPolygonPoints = 512;

        SpriteBatch();
        ~SpriteBatch() override;
        SpriteBatch(const SpriteBatch&) = delete;
        SpriteBatch& operator=(const SpriteBatch&) = delete;

        // Device life.
        Platform::HResult CreateDeviceObjects(Platform::GraphicsDevice& device);
        Platform::HResult OnResetDevice(Platform::GraphicsDevice& device, const Platform::SurfaceDescription& backBuffer);
        void OnLostDevice();
        void DestroyDeviceObjects();

        // A frame's drawing lies between Begin and End.
        Platform::HResult Begin();
        void End();
        // Draws what is pending (whoever draws past the batch calls it first); returns the number of
        // vertices drawn.
        std::uint32_t Flush();

        // The texture of the triangles added next. Taken by the texture's own type too, so that a
        // call with an unchanged texture copies no shared pointer.
        void SetTexture(const std::shared_ptr<Platform::BaseTexture>& texture) { SetTextureOf(texture); }
        void SetTexture(const std::shared_ptr<Platform::Texture>& texture) { SetTextureOf(texture); }
        const std::shared_ptr<Platform::BaseTexture>& GetTexture() const { return m_texture; }
        // Colour and saturation of the vertices are replaced by the batch's.
        void AddTriangle(const SpriteVertex& a, const SpriteVertex& b, const SpriteVertex& c);

        // Text through the font with the immediate-path colour (no linear conversion). count -1 is
        // the whole text. Returns the text's height in pixels (0 when nothing was drawn).
        std::int32_t DrawFontText(Platform::TextFont* font, std::wstring_view text, FloatRect rect, std::uint32_t format, std::uint32_t colour);
        // Text laid out earlier, drawn as DrawFontText draws it: between BeginText and EndText,
        // each run of glyphs of one atlas with the immediate-path colour of the given colour.
        void BeginText();
        void AddTextGlyphs(const std::shared_ptr<Platform::Texture>& atlas, std::span<const Platform::GlyphQuad> quads, std::uint32_t colour)
        {
            DrawGlyphs(atlas, quads, ImmediatePathColour(colour));
        }
        void EndText() { EndTextGroup(); }
        // Glyph quads taken from a font earlier, with the immediate-path colour; they join the
        // glyphs before them when those share their atlas and blending.
        void DrawGlyphQuads(const std::shared_ptr<Platform::Texture>& atlas, std::span<const Platform::GlyphQuad> quads, std::uint32_t colour);
        void DrawLine(float fromX, float fromY, float toX, float toY, std::uint32_t colour);
        // A triangle strip through the points (3 to 512 of them), each in its own colour blended by
        // its alpha. Outside Begin and End it is drawn at once.
        void DrawPolygon(const PolygonPoint* points, std::uint32_t count, std::uint32_t colour);

        // Clipping: the pushed rectangle cut by the one on top, in pixels; returned for the caller's
        // children.
        FloatRect PushScissor(const FloatRect& rect);
        void PopScissor();
        std::size_t ScissorDepth() const { return m_scissors.size(); }
        // The clip in force, none when nothing is pushed.
        const FloatRect* TopScissor() const { return m_scissors.empty() ? nullptr : &m_scissors.back(); }

        // Colours: the vertex colour of the shader path and the colour an immediate path draws with.
        std::uint32_t ShaderPathColour() const;
        std::uint32_t ImmediatePathColour(std::uint32_t colour) const;

        void PushTint(std::uint32_t colour) { m_tints.push_back(m_tint); m_tint = colour; }
        void PopTint();
        std::uint32_t GetTint() const { return m_tint; }
        void SetControlColour(std::uint32_t colour) { m_controlColour = colour; }
        std::uint32_t GetControlColour() const { return m_controlColour; }
        void PushSaturation(float saturation) { m_saturations.push_back(m_saturation); m_saturation = saturation; }
        void PopSaturation();
        float GetSaturation() const { return m_saturation; }
        // 0 alpha blending, 1 additive; read at every flush.
        void SetBlendMode(std::int32_t mode) { m_blendMode = mode; }
        std::int32_t GetBlendMode() const { return m_blendMode; }
        // Grouped text: the nesting is raised around several texts (kept for callers that group).
        void BeginTextGroup() { ++m_textNesting; }
        void EndTextGroup() { if (m_textNesting > 0) --m_textNesting; }

        // Between a successful Begin and End.
        bool IsDrawing() const { return m_drawing; }
        // Vertices waiting to be drawn, and the draws they will take.
        std::uint32_t VertexCount() const { return m_vertexCount; }
        std::size_t PendingDraws() const { return m_draws.size() + (HasPending() ? 1 : 0); }
        float BackBufferWidth() const { return m_width; }
        float BackBufferHeight() const { return m_height; }
        Platform::GraphicsDevice* GetDevice() const { return m_device; }

    private:
        // What the open run's vertices are drawn with. Triangles added through AddTriangle leave the
        // blending open: it is the one in force when the run ends, as a text group begun over them
        // applies to them. Glyphs fix theirs (sealed) when they are written.
        // A run of fills alone samples no texture: the next glyphs or triangles of its blending
        // give it theirs.
        struct Run
        {
            std::shared_ptr<Platform::BaseTexture> texture;
            bool sealed = false;
            bool text = false;
            bool anyTexture = false;
            std::int32_t blendMode = 0;
        };
        // Screen pixels a draw may touch.
        struct Bounds
        {
            float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
        };
        // A range of the frame's vertices; the ranges of one draw are chained in drawing order.
        struct Segment
        {
            std::uint32_t first = 0, count = 0, next = 0;
        };
        // An ended run, or several of one state joined, waiting to be drawn.
        struct PendingDraw
        {
            std::shared_ptr<Platform::BaseTexture> texture;
            bool text = false;
            bool anyTexture = false;
            std::int32_t blendMode = 0;
            Bounds bounds;
            std::uint32_t firstSegment = 0, lastSegment = 0;
            std::uint32_t vertexCount = 0;
        };
        // How far back an ended run looks for a draw to join.
        static constexpr std::size_t kJoinReach = 32;

        template <typename T>
        void SetTextureOf(const std::shared_ptr<T>& texture)
        {
            if (texture.get() == m_texture.get())
                return;
            if (m_drawing && HasPending() && texture.get() != m_run.texture.get() && !m_run.anyTexture)
                EndRun();
            m_texture = texture;
        }
        bool HasPending() const { return m_vertexCount != m_firstPending; }
        void DrawGlyphs(const std::shared_ptr<Platform::Texture>& atlas, std::span<const Platform::GlyphQuad> quads, std::uint32_t colour) override;
        // Ends the open run with the state it is drawn with and files it with the frame's draws.
        void EndRun();
        // Writes the frame's draws into the vertex buffer and draws them in order.
        std::uint32_t DrawPending();
        void WriteVertices(const SpriteVertex* vertices, std::uint32_t count, std::uint32_t colour, float saturation);
        void DrawPolygonImmediately(const PolygonPoint* points, std::uint32_t count);
        void DropPending();

        Platform::ConstantTable m_vertexConstants;
        std::shared_ptr<Platform::Shader> m_vertexShader;
        Platform::ConstantTable m_pixelConstants;
        std::shared_ptr<Platform::Shader> m_pixelShader;
        std::shared_ptr<Platform::VertexDeclaration> m_declaration;
        std::shared_ptr<Platform::VertexBuffer> m_vertexBuffer;
        Platform::ConstantHandle m_textureHandle = 0;
        Platform::ConstantHandle m_transformHandle = 0;
        std::int32_t m_blendMode = 0;
        Platform::GraphicsDevice* m_device = nullptr;
        float m_width = 0.0f;
        float m_height = 0.0f;
        std::shared_ptr<Platform::BaseTexture> m_texture;
        Run m_run;
        std::unique_ptr<Platform::Line> m_line;
        bool m_drawing = false;
        // The frame's vertices in the order written; the open run is [m_firstPending, m_vertexCount).
        std::vector<SpriteVertex> m_vertices;
        std::uint32_t m_firstPending = 0;
        std::uint32_t m_vertexCount = 0;
        std::vector<PendingDraw> m_draws;
        std::vector<Segment> m_segments;
        // Where the next draws go in the vertex buffer (it is discarded when they do not fit).
        std::uint32_t m_bufferUsed = 0;
        float m_transform[16] = {};
        std::uint32_t m_tint = 0xFFFFFFFFu;
        std::uint32_t m_controlColour = 0xFFFFFFFFu;
        float m_saturation = 1.0f;
        std::int32_t m_textNesting = 0;
        std::vector<std::uint32_t> m_tints;
        std::vector<float> m_saturations;
        std::vector<FloatRect> m_scissors;
        std::vector<std::uint8_t> m_polygon;
    };
}
