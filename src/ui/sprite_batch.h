#pragma once
// The batch every UI draw goes through: textured quads, glyphs and untextured polygons become
// triangles, drawn with a small shader pair. A run of triangles ends where the texture, the blending
// or the text state changes (text of one atlas after text merges into one run, and a fill joins the
// run of whatever texture is bound); an ended run waits in the frame's list and joins an earlier run
// of the same state when nothing drawn between them overlaps it, so pictures and glyphs that
// alternate control by control still draw once per texture. The list is drawn from one dynamic
// vertex buffer of 3000 vertices at the end of the frame, when it is full, and before a clip change
// or a line (lines take an immediate path), so draw order holds wherever draws overlap. A control's
// calls of one draw can be recorded and replayed while nothing they were made from changed. Results
// of device calls are returned, never thrown.

#include "platform/device/graphics_device.h"
#include "platform/device/line.h"
#include "platform/shader/constant_table.h"
#include "platform/text/text_font.h"
#include "ui/ui_geometry.h"

#include <cstdint>
#include <limits>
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

    class SpriteBatch;

    // A control's calls into the batch during one draw, with the vertices they wrote, kept so that
    // a later draw from the same inputs appends the same vertices without building them again.
    // It holds its textures while the device lives: the batch empties every recording made in it
    // when the device is lost or destroyed.
    class BatchRecording
    {
    public:
        BatchRecording() = default;
        ~BatchRecording();
        BatchRecording(const BatchRecording&) = delete;
        BatchRecording& operator=(const BatchRecording&) = delete;

        // Nothing drawn into it since it began made it unfit to replay.
        bool Replayable() const { return m_replayable; }

        // The batch state a replay must begin in, and what the vertices were built from outside
        // the control (the device's life, texture resources, glyph atlases).
        struct Start
        {
            std::uint32_t tint = 0, controlColour = 0;
            float saturation = 0.0f;
            std::int32_t blendMode = 0, textNesting = 0;
            const Platform::BaseTexture* texture = nullptr;
            std::uint64_t deviceLife = 0, textures = 0, atlases = 0;
            friend bool operator==(const Start&, const Start&) = default;
        };

    private:
        friend class SpriteBatch;
        // A rectangle of the screen: the pixels a draw may touch, or its corners' extent.
        struct Bounds
        {
            float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
        };
        enum class Op : std::uint8_t
        {
            Texture,
            Triangles,
            Glyphs,
            Fill,
            BeginText,
            BeginTextGroup,
            EndTextGroup,
            EndUnsealedRun,
            PushTint,
            PopTint,
            BlendMode,
            ControlColour,
        };
        struct Command
        {
            Op op = Op::Texture;
            // The vertices (the texture's index for Texture), and a tint, a blending or the
            // atlas's index for Glyphs.
            std::uint32_t first = 0, count = 0;
            std::uint32_t value = 0;
            // The corners' extent of Glyphs and Triangles, made when the recording ends, so that a
            // replay measures no vertex.
            Bounds extent;
        };
        void Clear();
        void Unlink();

        SpriteBatch* m_batch = nullptr;
        BatchRecording* m_previous = nullptr;
        BatchRecording* m_next = nullptr;
        bool m_replayable = false;
        // Room was made beyond the first recording (EndRecording).
        bool m_grown = false;
        Start m_start;
        std::vector<Command> m_commands;
        std::vector<SpriteVertex> m_vertices;
        std::vector<std::shared_ptr<Platform::BaseTexture>> m_textures;
        std::shared_ptr<Platform::BaseTexture> m_startTexture;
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
        // Separate triangles, three points each (a count short of a whole triangle drops the rest),
        // each drawn as DrawPolygon draws three points, whatever its points' colours: a fan of
        // several triangles in one call, its colour converted once for a run of points sharing it.
        void DrawFilledTriangles(const PolygonPoint* points, std::uint32_t count);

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

        void PushTint(std::uint32_t colour)
        {
            Record(BatchRecording::Op::PushTint, 0, 0, colour);
            m_tints.push_back(m_tint);
            m_tint = colour;
        }
        void PopTint();
        std::uint32_t GetTint() const { return m_tint; }
        void SetControlColour(std::uint32_t colour)
        {
            if (colour == m_controlColour)
                return;
            Record(BatchRecording::Op::ControlColour, 0, 0, colour);
            m_controlColour = colour;
        }
        std::uint32_t GetControlColour() const { return m_controlColour; }
        void PushSaturation(float saturation)
        {
            RefuseReplay();
            m_saturations.push_back(m_saturation);
            m_saturation = saturation;
        }
        void PopSaturation();
        float GetSaturation() const { return m_saturation; }
        // 0 alpha blending, 1 additive. Each draw keeps the blending it was made in: open
        // triangles, which take the blending in force when their run ends, end first.
        void SetBlendMode(std::int32_t mode)
        {
            Record(BatchRecording::Op::BlendMode, 0, 0, std::uint32_t(mode));
            if (mode != m_blendMode && !m_run.sealed)
                EndRun();
            m_blendMode = mode;
        }
        std::int32_t GetBlendMode() const { return m_blendMode; }
        // Grouped text: the nesting is raised around several texts (kept for callers that group).
        void BeginTextGroup()
        {
            Record(BatchRecording::Op::BeginTextGroup);
            ++m_textNesting;
        }
        void EndTextGroup()
        {
            Record(BatchRecording::Op::EndTextGroup);
            if (m_textNesting > 0)
                --m_textNesting;
        }

        // A control's draw recorded between BeginRecording and EndRecording replays as the same
        // calls with the same vertices, while the batch begins it in the state it was recorded in
        // and no texture or atlas was made again since. Only texture, triangle, glyph, fill, text,
        // tint, blending and control colour calls are kept: any other call during a recording (a
        // line, a clip, a flush, a saturation change) leaves it unable to replay, as does
        // RefuseReplay (a text whose font has not loaded yet draws nothing now, but will).
        // Recordings nest: what an inner one holds when it ends, and what is replayed while one is
        // open, is taken into the one around it too, which replays only if all of it can.
        void BeginRecording(BatchRecording& recording);
        void EndRecording();
        bool CanReplay(const BatchRecording& recording) const;
        void Replay(const BatchRecording& recording);
        void RefuseReplay()
        {
            if (m_recording != nullptr)
                m_recording->m_replayable = false;
        }
        // A draw is being recorded.
        bool IsRecording() const { return m_recording != nullptr; }
        // Recordings replayed since the batch was made.
        std::uint64_t Replays() const { return m_replays; }

        // Between a successful Begin and End.
        bool IsDrawing() const { return m_drawing; }
        // Vertices waiting to be drawn, and the draws they will take.
        std::uint32_t VertexCount() const { return m_vertexCount; }
        std::size_t PendingDraws() const { return m_draws.size() + (HasPending() ? 1 : 0); }
        float BackBufferWidth() const { return m_width; }
        float BackBufferHeight() const { return m_height; }
        Platform::GraphicsDevice* GetDevice() const { return m_device; }

    private:
        friend class BatchRecording;
        // A texture a run or a waiting draw samples, and its place among the held textures.
        static constexpr std::uint32_t kNotHeld = 0xFFFFFFFFu;
        struct Sampled
        {
            const Platform::BaseTexture* texture = nullptr;
            std::uint32_t held = kNotHeld;
        };
        // What the open run's vertices are drawn with. Triangles added through AddTriangle leave the
        // blending open: it is the one in force when the run ends, as a text group begun over them
        // applies to them. Glyphs fix theirs (sealed) when they are written.
        // A run of fills alone samples no texture: the next glyphs or triangles of its blending
        // give it theirs.
        struct Run
        {
            Sampled texture;
            bool sealed = false;
            bool text = false;
            bool anyTexture = false;
            std::int32_t blendMode = 0;
        };
        using Bounds = BatchRecording::Bounds;
        static constexpr float kInfinity = std::numeric_limits<float>::infinity();
        // The extent of no vertices: any extent joined to it is itself.
        static constexpr Bounds kNoBounds{kInfinity, kInfinity, -kInfinity, -kInfinity};
        // A range of the frame's vertices; the ranges of one draw are chained in drawing order.
        struct Segment
        {
            std::uint32_t first = 0, count = 0, next = 0;
        };
        static constexpr std::uint32_t kNoLine = 0xFFFFFFFFu;
        // A line waiting among the frame's draws, with the colour it is drawn in.
        struct PendingLine
        {
            Platform::Point2 from, to;
            std::uint32_t colour = 0;
        };
        // An ended run, or several of one state joined, or a line, waiting to be drawn.
        struct PendingDraw
        {
            Sampled texture;
            bool text = false;
            bool anyTexture = false;
            std::int32_t blendMode = 0;
            Bounds bounds;
            std::uint32_t firstSegment = 0, lastSegment = 0;
            std::uint32_t vertexCount = 0;
            // The line's place in m_lines: a line joins nothing and has no vertices here.
            std::uint32_t line = kNoLine;
        };
        // How far back an ended run looks for a draw to join.
        static constexpr std::size_t kJoinReach = 32;

        template <typename T>
        void SetTextureOf(const std::shared_ptr<T>& texture)
        {
            if (texture.get() == m_texture.get())
                return;
            if (m_recording != nullptr)
                RecordTexture(Op::Texture, texture);
            if (m_drawing && HasPending() && texture.get() != m_run.texture.texture && !m_run.anyTexture)
                EndRun();
            m_texture = texture;
        }
        using Op = BatchRecording::Op;
        void Record(Op op, std::uint32_t first = 0, std::uint32_t count = 0, std::uint32_t value = 0)
        {
            if (m_recording != nullptr)
                m_recording->m_commands.push_back({op, first, count, value, {}});
        }
        void RecordTexture(Op op, const std::shared_ptr<Platform::BaseTexture>& texture);
        // Keeps written vertices in the recording as the command of the given kind, joined to the
        // one before when that is of the kind too.
        void RecordVertices(Op op, const SpriteVertex* vertices, std::uint32_t count);
        BatchRecording::Start CurrentStart() const;
        // The commands, vertices and textures of one recording added to the end of another.
        static void Append(BatchRecording& to, const BatchRecording& from);
        bool HasPending() const { return m_vertexCount != m_firstPending; }
        // The run logic of each kind of draw, then its vertices as they are.
        void StartTriangles();
        void StartGlyphs(const std::shared_ptr<Platform::BaseTexture>& atlas);
        void AppendFillTriangle(const SpriteVertex* vertices);
        // A fill's vertex colour: the immediate path's, made linear.
        std::uint32_t FillColour(std::uint32_t colour) const;
        // The extent, when given, is that of all the vertices, known beforehand.
        void Append(const SpriteVertex* vertices, std::uint32_t count, const Bounds* extent = nullptr);
        // Draws what is pending, as Flush does, for a batch that is full.
        std::uint32_t FlushFull();
        void DrawGlyphs(const std::shared_ptr<Platform::Texture>& atlas, std::span<const Platform::GlyphQuad> quads, std::uint32_t colour) override;
        void EndUnsealedRun()
        {
            Record(Op::EndUnsealedRun);
            if (!m_run.sealed)
                EndRun();
        }
        // Ends the open run with the state it is drawn with and files it with the frame's draws.
        void EndRun();
        // Writes the frame's draws into the vertex buffer and draws them in order.
        std::uint32_t DrawPending();
        void DrawPolygonImmediately(const PolygonPoint* points, std::uint32_t count);
        // Through the line object, with its own states (it ignores the clip, as it always has);
        // lines in a row share one setting of those states.
        void DrawLinesNow(const PendingLine* lines, std::size_t count);
        void DropPending();
        // The texture as a run's, held until the draws that sample it are drawn: each texture once
        // among the held, so that a frame counts references per texture, not per run or draw.
        Sampled Hold(const std::shared_ptr<Platform::BaseTexture>& texture);
        const std::shared_ptr<Platform::BaseTexture>& HeldTexture(const Sampled& sampled) const;
        // Holds the open run's texture alone.
        void ReleaseHeld();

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
        // The open run's corners' extent, grown as its vertices are appended.
        Bounds m_openExtent = kNoBounds;
        std::vector<PendingDraw> m_draws;
        // The textures the open run and the waiting draws sample (Hold).
        std::vector<std::shared_ptr<Platform::BaseTexture>> m_held;
        std::vector<PendingLine> m_lines;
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
        // The recording in progress, those open around it (innermost last), and every recording
        // made in this batch (a list through them).
        BatchRecording* m_recording = nullptr;
        std::vector<BatchRecording*> m_outerRecordings;
        BatchRecording* m_recordings = nullptr;
        // Counts the device's lives: recordings of an earlier one never replay.
        std::uint64_t m_deviceLife = 0;
        std::uint64_t m_replays = 0;
    };
}
