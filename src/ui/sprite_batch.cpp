/*
 * Gathers the UI's triangles, glyphs, fills and lines between Begin and End and draws them in few
 * device calls. Vertices are appended to one array as the open run; EndRun files that run as a
 * pending draw, or joins it to an earlier one of the same state, and DrawPending copies the filed
 * vertices to the dynamic buffer and draws them. Begin succeeds only with a device and a vertex
 * buffer, so creation and reset come first. An open BatchRecording also receives the finished
 * vertices and commands, which Replay sends down the same path while the batch's state matches the
 * recording's start.
 */
#include "ui/sprite_batch.h"

#include "platform/shader/shader_compiler.h"
#include "platform/text/text_font.h"
#include "renderer/texture_resource.h"
#include "platform/window/window.h"
#include "ui/colour.h"
#include "ui/float_to_int.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace UI
{
    using namespace Platform;

    namespace
    {
        // The position is multiplied as a row vector, on the left of the matrix, which is why
        // OnResetDevice puts the translation in the last row. The other fields pass through
        // unchanged for the pixel shader.
        const char* const kVertexShaderSource =
            "float4x4 transform;\n"
            "struct VS_INPUT { float2 position : POSITION; float2 texture_uv : TEXCOORD0; float4 colour : COLOR0; float saturation : TEXCOORD1; float untextured : TEXCOORD2; };\n"
            "struct VS_OUTPUT { float4 position : POSITION; float2 texture_uv : TEXCOORD0; float4 colour : COLOR0; float saturation : TEXCOORD1; float untextured : TEXCOORD2; };\n"
            "VS_OUTPUT VShad(VS_INPUT input)\n"
            "{\n"
            "    VS_OUTPUT output;\n"
            "    output.position = mul(float4(input.position, 0.0, 1.0), transform);\n"
            "    output.texture_uv = input.texture_uv;\n"
            "    output.colour = input.colour;\n"
            "    output.saturation = input.saturation;\n"
            "    output.untextured = input.untextured;\n"
            "    return output;\n"
            "}\n";

        // Saturation blends between grey and the full colour: pure red (1, 0, 0) at saturation 0
        // becomes 0.30 in all three channels, and at 1 stays as it is. Vertices whose saturation
        // is already worked into their colour therefore carry 1.
        const char* const kPixelShaderSource =
            "sampler2D tex;\n"
            "float4 PShad(float2 texture_uv : TEXCOORD0, float4 colour : COLOR0, float saturation : TEXCOORD1, float untextured : TEXCOORD2) : COLOR0\n"
            "{\n"
            "    // A fill reads white from whatever texture its run samples.\n"
            "    float4 texel = max(tex2D(tex, texture_uv), step(0.5, untextured).xxxx);\n"
            "    float4 final_colour = colour * texel;\n"
            "    float greyscale = dot(final_colour.rgb, float3(0.30, 0.59, 0.11));\n"
            "    final_colour.rgb = lerp(float3(greyscale, greyscale, greyscale), final_colour.rgb, saturation);\n"
            "    return final_colour;\n"
            "}\n";

        // truncate(value), held to the range of a pixel coordinate so that no conversion overflows.

        HResult Compile(GraphicsDevice& device, const char* source, const char* entry, const char* profile, const char* title,
                        CompiledShader& compiled, std::shared_ptr<Shader>& out)
        {
            std::string errors;
            const HResult result = CompileShader(source, entry, profile, compiled, errors);
            // Shown whenever the compiler wrote something, so a message can appear even though the
            // result is kOk and the shader is then created.
            if (!errors.empty())
                ShowMessageBox(title, errors);
            if (result != kOk)
                return result;
            return compiled.code.stage == ShaderStage::Vertex ? device.CreateVertexShader(compiled.code, out)
                                                              : device.CreatePixelShader(compiled.code, out);
        }

        // The corners' extent (their least and greatest x and y) grown by more corners. A corner
        // that is not a number could land anywhere: the extent is then the whole plane.
        template <typename Bounds>
        void Extend(Bounds& extent, const SpriteVertex* vertices, std::uint32_t count)
        {
            constexpr float kInfinity = std::numeric_limits<float>::infinity();
            for (std::uint32_t i = 0; i < count; ++i)
            {
                const float x = vertices[i].x, y = vertices[i].y;
                // Tested explicitly because std::min and std::max return their first argument when
                // the second is not a number: the corner would leave no trace in the extent. Once
                // the extent is infinite no later corner can widen it, hence the early return.
                if (std::isnan(x) || std::isnan(y))
                {
                    extent = {-kInfinity, -kInfinity, kInfinity, kInfinity};
                    return;
                }
                extent.left = std::min(extent.left, x);
                extent.top = std::min(extent.top, y);
                extent.right = std::max(extent.right, x);
                extent.bottom = std::max(extent.bottom, y);
            }
        }

        // Every pixel the triangles of an extent may touch, a pixel wider each way than their
        // corners: how the device places a pixel centre on an edge does not matter.
        template <typename Bounds>
        Bounds Widened(const Bounds& extent)
        {
            return {extent.left - 1.0f, extent.top - 1.0f, extent.right + 1.0f, extent.bottom + 1.0f};
        }

        template <typename Bounds>
        bool Overlap(const Bounds& a, const Bounds& b)
        {
            // Edges that merely touch count as an overlap. That errs towards keeping the drawing
            // order, at the cost of a join now and then.
            return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
        }
    }

    SpriteBatch::SpriteBatch()
    {
        // Sized in full once, since Append copies straight into this array by index and never
        // grows it. The other containers only reserve, to spare allocations in the first frames.
        m_vertices.resize(kVertexCapacity);
        m_draws.reserve(64);
        m_held.reserve(32);
        m_lines.reserve(16);
        m_segments.reserve(256);
        m_tints.reserve(50);
        m_saturations.reserve(50);
        m_scissors.reserve(50);
        m_polygon.reserve(kMaxPolygonPoints * 20);
    }

    SpriteBatch::~SpriteBatch()
    {
        // Each Unlink moves the head of the list on, so the loop ends. A recording that outlives
        // the batch is left with no batch, and its own destructor then finds nothing to do.
        while (m_recordings != nullptr)
            m_recordings->Unlink();
    }

    // The batch holds plain pointers to its recordings, so one must leave the list before its
    // memory goes.
    BatchRecording::~BatchRecording() { Unlink(); }

    void BatchRecording::Clear()
    {
        // The link to the batch and m_grown are kept. Clearing a vector keeps its capacity too, so
        // a recording made again reuses the memory of the last one.
        m_replayable = false;
        m_commands.clear();
        m_vertices.clear();
        m_textures.clear();
        m_startTexture.reset();
    }

    void BatchRecording::Unlink()
    {
        if (m_batch == nullptr)
            return;
        // A recording that goes away while it is open hands over to the one it interrupted.
        // Without this the batch would go on writing through a dead pointer.
        if (m_batch->m_recording == this)
        {
            m_batch->m_recording = nullptr;
            if (!m_batch->m_outerRecordings.empty())
            {
                m_batch->m_recording = m_batch->m_outerRecordings.back();
                m_batch->m_outerRecordings.pop_back();
            }
        }
        // It may also be waiting beneath a nested recording, so it is taken from that stack as
        // well. The list is doubly linked: with no previous entry, it is the batch's head that
        // moves on.
        std::erase(m_batch->m_outerRecordings, this);
        (m_previous != nullptr ? m_previous->m_next : m_batch->m_recordings) = m_next;
        if (m_next != nullptr)
            m_next->m_previous = m_previous;
        m_batch = nullptr;
        m_previous = m_next = nullptr;
        Clear();
    }

    BatchRecording::Start SpriteBatch::CurrentStart() const
    {
        // Everything outside the recorded calls that shaped their vertices: the tint, control
        // colour and saturation worked into them, the blending and text nesting they were filed
        // under, the current texture, and the counters that tell of a lost device or a remade
        // texture or atlas.
        return {m_tint, m_controlColour, m_saturation, m_blendMode, m_textNesting, m_texture.get(), m_deviceLife,
                Resource::TextureResource::Changes(), TextFont::AtlasChanges()};
    }

    void SpriteBatch::BeginRecording(BatchRecording& recording)
    {
        // A recording belongs to one batch at a time and enters the list once, however often it is
        // made again. The list is how OnLostDevice reaches each of them.
        if (recording.m_batch != this)
        {
            recording.Unlink();
            recording.m_batch = this;
            recording.m_next = m_recordings;
            if (m_recordings != nullptr)
                m_recordings->m_previous = &recording;
            m_recordings = &recording;
        }
        recording.Clear();
        // Outside Begin and End the vertices would be dropped, so the recording stays empty and
        // not replayable, and is not made the open one.
        if (!m_drawing)
            return;
        recording.m_start = CurrentStart();
        // Held, so that the address the start is compared by is not another texture's later.
        recording.m_startTexture = m_texture;
        recording.m_replayable = true;
        // Recordings nest. The outer one is set aside and takes over the inner one's commands when
        // the inner one ends.
        if (m_recording != nullptr)
            m_outerRecordings.push_back(m_recording);
        m_recording = &recording;
    }

    void SpriteBatch::EndRecording()
    {
        if (m_recording == nullptr)
            return;
        // Glyphs the draw added made their atlas page again: what it drew first may be of the old
        // page, so it is drawn afresh next time.
        const BatchRecording::Start now = CurrentStart();
        if (now.textures != m_recording->m_start.textures || now.atlases != m_recording->m_start.atlases)
            m_recording->m_replayable = false;
        BatchRecording& recording = *m_recording;
        // Measured once here so that Replay can hand Append a ready extent instead of visiting the
        // vertices every time. Fills are left out because AppendFillTriangle passes no extent and
        // has them measured as they are appended.
        for (BatchRecording::Command& command : recording.m_commands)
            if (command.op == Op::Glyphs || command.op == Op::Triangles)
            {
                command.extent = kNoBounds;
                Extend(command.extent, recording.m_vertices.data() + command.first, command.count);
            }
        // Room beyond the first draw, made while it allocates anyway: a draw made again with a few
        // more glyphs (a timer passing from 9 to 10) allocates nothing.
        if (!recording.m_grown)
        {
            // Done once for each recording: Clear leaves the flag set. The 36 vertices are room
            // for six more glyphs at six vertices each.
            recording.m_grown = true;
            recording.m_vertices.reserve(recording.m_vertices.size() + 36);
            recording.m_commands.reserve(recording.m_commands.size() + 8);
            recording.m_textures.reserve(recording.m_textures.size() + 4);
        }
        m_recording = nullptr;
        if (!m_outerRecordings.empty())
        {
            // The outer recording is made the open one again before it takes the inner one's
            // content, so that whatever is drawn next lands after it.
            m_recording = m_outerRecordings.back();
            m_outerRecordings.pop_back();
            Append(*m_recording, recording);
        }
    }

    void SpriteBatch::Append(BatchRecording& to, const BatchRecording& from)
    {
        // An outer recording is only as good as its parts: one inner recording that cannot be
        // replayed makes the whole unfit.
        if (!from.m_replayable)
            to.m_replayable = false;
        const std::uint32_t vertices = std::uint32_t(to.m_vertices.size()), textures = std::uint32_t(to.m_textures.size());
        to.m_vertices.insert(to.m_vertices.end(), from.m_vertices.begin(), from.m_vertices.end());
        to.m_textures.insert(to.m_textures.end(), from.m_textures.begin(), from.m_textures.end());
        // Each command is copied and its indices moved past what the outer recording already
        // holds. With 12 vertices and 2 textures there, a Glyphs command with first 0 and value 0
        // becomes first 12 and value 2. Commands without an index, such as PopTint, go over as
        // they are.
        for (BatchRecording::Command command : from.m_commands)
        {
            switch (command.op)
            {
            case Op::Texture:
                command.first += textures;
                break;
            case Op::Glyphs:
                command.value += textures;
                command.first += vertices;
                break;
            case Op::Triangles:
            case Op::Fill:
                command.first += vertices;
                break;
            default:
                break;
            }
            to.m_commands.push_back(command);
        }
    }

    bool SpriteBatch::CanReplay(const BatchRecording& recording) const
    {
        // The recorded colours are final, so a change of state cannot be applied to them
        // afterwards. A recording made under a white tint is refused once the tint is half
        // transparent, and the caller has to draw afresh.
        return recording.m_batch == this && recording.m_replayable && m_drawing && recording.m_start == CurrentStart();
    }

    void SpriteBatch::Replay(const BatchRecording& recording)
    {
        // The caller must have asked CanReplay first, as nothing is checked here. The commands go
        // through the same methods that drew them, so their runs join and overlap with this
        // frame's draws rather than those of the frame they were recorded in.
        ++m_replays;
        // Taken into the open recording as it is; its calls below then record nothing again.
        BatchRecording* const open = std::exchange(m_recording, nullptr);
        if (open != nullptr)
            Append(*open, recording);
        const SpriteVertex* vertices = recording.m_vertices.data();
        // Pushes, pops and colour or blending changes are carried out as well as the vertices.
        // Later commands depend on them, and the batch must end in the state the original draw
        // would have left.
        for (const BatchRecording::Command& command : recording.m_commands)
            switch (command.op)
            {
            case Op::Texture:
                SetTextureOf(recording.m_textures[command.first]);
                break;
            case Op::Triangles:
                // Each triangle after the first finds the run as the first leaves it, a full
                // buffer drawn between them too: one start serves them all.
                StartTriangles();
                Append(vertices + command.first, command.count, &command.extent);
                break;
            case Op::Glyphs:
                StartGlyphs(recording.m_textures[command.value]);
                Append(vertices + command.first, command.count, &command.extent);
                break;
            case Op::Fill:
                // One triangle at a time, since AppendFillTriangle checks the open run before
                // each: a buffer that filled up in between has been drawn, and the next triangle
                // must set up a run of fills again.
                for (std::uint32_t i = 0; i < command.count; i += 3)
                    AppendFillTriangle(vertices + command.first + i);
                break;
            case Op::BeginText:
                BeginText();
                break;
            case Op::BeginTextGroup:
                BeginTextGroup();
                break;
            case Op::EndTextGroup:
                EndTextGroup();
                break;
            case Op::EndUnsealedRun:
                EndUnsealedRun();
                break;
            case Op::PushTint:
                PushTint(command.value);
                break;
            case Op::PopTint:
                PopTint();
                break;
            case Op::BlendMode:
                SetBlendMode(std::int32_t(command.value));
                break;
            case Op::ControlColour:
                SetControlColour(command.value);
                break;
            }
        // Recording goes on only now. Reopened earlier, the open recording would get the commands
        // twice, once from Append and once from the calls above.
        m_recording = open;
    }

    void SpriteBatch::RecordTexture(Op op, const std::shared_ptr<BaseTexture>& texture)
    {
        // The recording shares ownership of the texture, so it stays alive until the recording is
        // cleared. The index goes into the command's first field; DrawGlyphs moves it to value
        // afterwards.
        auto& textures = m_recording->m_textures;
        const std::uint32_t index = std::uint32_t(textures.size());
        textures.push_back(texture);
        m_recording->m_commands.push_back({op, index, 0, 0, {}});
    }

    void SpriteBatch::RecordVertices(Op op, const SpriteVertex* vertices, std::uint32_t count)
    {
        auto& kept = m_recording->m_vertices;
        auto& commands = m_recording->m_commands;
        const std::uint32_t first = std::uint32_t(kept.size());
        kept.insert(kept.end(), vertices, vertices + count);
        // Neighbouring commands of one kind become a single one: two triangles added in a row are
        // one Triangles command with a count of 6. This works because their vertices also lie next
        // to each other. Glyphs are kept apart, as each command names its own atlas.
        if (!commands.empty() && commands.back().op == op && op != Op::Glyphs)
            commands.back().count += count;
        else
            commands.push_back({op, first, count, 0, {}});
    }

    HResult SpriteBatch::CreateDeviceObjects(GraphicsDevice& device)
    {
        // Makes what does not depend on the back buffer. The vertex buffer lives in the default
        // pool, which a reset empties, so OnResetDevice creates it. A failure returns at once and
        // leaves the objects made before it in place.
        m_device = &device;
        CompiledShader vertex, pixel;
        HResult result = Compile(device, kVertexShaderSource, "VShad", "vs_2_0", "Vertex Shader", vertex, m_vertexShader);
        if (result != kOk)
            return result;
        m_vertexConstants = vertex.constants;
        m_transformHandle = m_vertexConstants.GetConstantByName("transform");
        result = Compile(device, kPixelShaderSource, "PShad", "ps_2_0", "Pixel Shader", pixel, m_pixelShader);
        if (result != kOk)
            return result;
        m_pixelConstants = pixel.constants;
        m_textureHandle = m_pixelConstants.GetConstantByName("tex");
        // The second number is the byte offset in SpriteVertex: position at 0, the untextured flag
        // at 8, texture coordinates at 12, colour at 20 and saturation at 24. The last is the
        // usage index, which must match TEXCOORD0 to TEXCOORD2 in the shaders. A change to the
        // vertex's fields has to be made here too.
        const std::vector<VertexElement> elements = {
            {0, 0, DeclType::Float2, 0, DeclUsage::Position, 0},
            {0, 12, DeclType::Float2, 0, DeclUsage::TexCoord, 0},
            {0, 20, DeclType::Colour, 0, DeclUsage::Colour, 0},
            {0, 24, DeclType::Float1, 0, DeclUsage::TexCoord, 1},
            {0, 8, DeclType::Float1, 0, DeclUsage::TexCoord, 2},
        };
        result = device.CreateVertexDeclaration(elements, m_declaration);
        if (result != kOk)
            return result;
        m_line = std::make_unique<Line>(device);
        return kOk;
    }

    HResult SpriteBatch::OnResetDevice(GraphicsDevice& device, const SurfaceDescription& backBuffer)
    {
        m_device = &device;
        const HResult result = device.CreateVertexBuffer(kVertexCapacity * kStride, kUsageDynamic | kUsageWriteOnly, 0, Pool::Default, m_vertexBuffer);
        if (result != kOk)
            return result;
        // Nothing of the new buffer is in use, so the first lock discards instead of appending.
        m_bufferUsed = 0;
        m_width = float(backBuffer.width);
        m_height = float(backBuffer.height);
        // Pixel (0, 0) to the top-left of clip space, (width, height) to the bottom-right; rows of a
        // row-vector matrix: scaling then translation.
        const float transform[16] = {
            2.0f / m_width, 0.0f, 0.0f, 0.0f,  //
            0.0f, -2.0f / m_height, 0.0f, 0.0f, //
            0.0f, 0.0f, 1.0f, 0.0f,             //
            -1.0f, 1.0f, 0.0f, 1.0f,
        };
        // On a back buffer of 800 by 600 the point (400, 150) becomes (400 * 2 / 800 - 1, 1 - 150
        // * 2 / 600), which is (0, 0.5): centred across, halfway up the upper half.
        std::memcpy(m_transform, transform, sizeof transform);
        return m_line ? m_line->OnResetDevice() : kOk;
    }

    void SpriteBatch::OnLostDevice()
    {
        // Recordings hold textures of this device and vertices of its atlases.
        ++m_deviceLife;
        // The recordings stay linked and can be made again. Clearing them lets go of their
        // textures and makes CanReplay refuse them. With the open one and the outer ones
        // forgotten, an EndRecording still to come does nothing.
        for (BatchRecording* recording = m_recordings; recording != nullptr; recording = recording->m_next)
            recording->Clear();
        m_recording = nullptr;
        m_outerRecordings.clear();
        DropPending();
        m_drawing = false;
        m_bufferUsed = 0;
        m_vertexBuffer.reset();
        // DropPending keeps the open run's texture held. The run is reset here and the list
        // emptied after it, so that no texture stays alive through the batch's draws.
        m_run = {};
        m_held.clear();
        if (m_line)
            m_line->OnLostDevice();
    }

    void SpriteBatch::DestroyDeviceObjects()
    {
        // The loss is handled first, while the line object still exists to be told. Clearing
        // m_device at the end makes Begin fail until the device objects are created again.
        OnLostDevice();
        m_pixelShader.reset();
        m_vertexShader.reset();
        m_vertexConstants = {};
        m_pixelConstants = {};
        m_declaration.reset();
        m_line.reset();
        m_texture.reset();
        m_device = nullptr;
    }

    HResult SpriteBatch::Begin()
    {
        // Both are needed: the device is set on creation or reset, but the buffer exists only
        // between a reset and the next loss.
        if (m_device == nullptr || !m_vertexBuffer)
            return kInvalidCall;
        HResult result = m_vertexConstants.SetMatrix(*m_device, m_transformHandle, m_transform);
        if (result != kOk)
            return result;
        // One and inverse source alpha blend premultiplied colour, the usual case. DrawPending
        // changes the source factor for text and puts it back, and sets the destination factor for
        // each draw, so the values here are its starting point.
        const std::pair<std::uint32_t, std::uint32_t> states[] = {
            {kRsCullMode, kCullNone},      {kRsLighting, 0},         {kRsZEnable, 1},
            {kRsAlphaBlendEnable, 1},      {kRsSrcBlend, kBlendOne}, {kRsDestBlend, kBlendInvSrcAlpha},
        };
        for (const auto& [state, value] : states)
            if ((result = m_device->SetRenderState(state, value)) != kOk)
                return result;
        // Set last, after the transform and all states were accepted. While it is false, added
        // triangles and glyphs are dropped, and lines and polygons are drawn at once.
        m_drawing = true;
        return kOk;
    }

    void SpriteBatch::End()
    {
        // What is pending must be drawn before the held textures are let go, because filed draws
        // refer to them by index.
        Flush();
        // Textures only made runs that drew nothing are not held into the next frame.
        ReleaseHeld();
        m_drawing = false;
        // The shaders stay bound from one draw of the frame to the next; whatever draws after the
        // UI finds none, as before it.
        if (m_device != nullptr)
        {
            m_device->SetPixelShader(nullptr);
            m_device->SetVertexShader(nullptr);
        }
    }

    std::uint32_t SpriteBatch::Flush()
    {
        // For callers about to change something no command records, such as the scissor. The place
        // of the flush in the drawing order would be lost in a replay, so the open recording is
        // given up. A buffer that is merely full goes through FlushFull and leaves the recording
        // fit.
        RefuseReplay();
        return FlushFull();
    }

    std::uint32_t SpriteBatch::FlushFull()
    {
        // The open run has to be filed first, as DrawPending sees only filed draws. The result is
        // the number of vertices drawn, 0 when there were none or the lock failed.
        EndRun();
        return DrawPending();
    }

    SpriteBatch::Sampled SpriteBatch::Hold(const std::shared_ptr<BaseTexture>& texture)
    {
        if (!texture)
            return {};
        // A texture is held once however many runs sample it, and found by its address. Holding it
        // keeps it alive until the pending draws are done, even if its owner lets go in the
        // meantime, and keeps its address from being taken by another texture.
        for (std::size_t i = 0; i < m_held.size(); ++i)
            if (m_held[i].get() == texture.get())
                return {texture.get(), std::uint32_t(i)};
        m_held.push_back(texture);
        return {texture.get(), std::uint32_t(m_held.size() - 1)};
    }

    const std::shared_ptr<BaseTexture>& SpriteBatch::HeldTexture(const Sampled& sampled) const
    {
        // A lasting empty pointer, because the method returns a reference and must not return one
        // to a temporary.
        static const std::shared_ptr<BaseTexture> none;
        return sampled.held == kNotHeld ? none : m_held[sampled.held];
    }

    void SpriteBatch::ReleaseHeld()
    {
        // The open run keeps its texture (a fill that starts the next run samples it): it stays
        // held, alone.
        if (m_run.texture.held != kNotHeld)
        {
            // Moved out before the list is cleared, then put back as its one entry: a run whose
            // texture was at index 3 finds it at 0. Indices in filed draws mean nothing after
            // this, so End calls it after flushing and DropPending empties the draws right after.
            std::shared_ptr<BaseTexture> kept = std::move(m_held[m_run.texture.held]);
            m_held.clear();
            m_held.push_back(std::move(kept));
            m_run.texture.held = 0;
        }
        else
            m_held.clear();
    }

    void SpriteBatch::DropPending()
    {
        // Used both after a draw and when drawing is impossible. Resetting both vertex counts
        // throws away an open run's vertices too, but m_run keeps its state, so the drawing method
        // in progress can go on appending under the same settings.
        ReleaseHeld();
        m_draws.clear();
        m_lines.clear();
        m_segments.clear();
        m_firstPending = m_vertexCount = 0;
        m_openExtent = kNoBounds;
    }

    void SpriteBatch::EndRun()
    {
        if (!HasPending())
            return;
        // The run's state in locals, not in the record filed below: compared with each earlier
        // draw's, fields just written one by one were read back as one word, a stalled load each.
        const bool text = m_run.sealed ? m_run.text : m_textNesting > 0;
        // A sealed run carries the state it was started with. An unsealed one takes the state in
        // force now, so whatever changes the text nesting or the blending must end it beforehand,
        // as BeginText does.
        const std::int32_t blendMode = m_run.sealed ? m_run.blendMode : m_blendMode;
        const bool anyTexture = m_run.anyTexture;
        const Bounds bounds = Widened(m_openExtent);
        m_openExtent = kNoBounds;
        const std::uint32_t first = m_firstPending, count = m_vertexCount - m_firstPending;
        // The vertices stay where they are; the segment filed below remembers their place. The
        // next run begins right behind them.
        m_firstPending = m_vertexCount;

        // Drawn earlier, at the end of a draw of its state, the run changes no pixel when nothing
        // drawn after that draw overlaps it. A fill reads white from any texture.
        std::size_t reach = 0;
        // Searches backwards from the latest draw, at most kJoinReach of them. Matching comes
        // before the overlap test: a run may overlap the draw it joins, since it is placed at that
        // draw's end. With draws A in one texture and B in another, a run in A's texture joins A
        // if it lies clear of B.
        for (std::size_t i = m_draws.size(); i-- > 0 && reach++ < kJoinReach;)
        {
            PendingDraw& draw = m_draws[i];
            const bool sameTexture = draw.texture.texture == m_run.texture.texture || draw.anyTexture || anyTexture;
            if (draw.line == kNoLine && sameTexture && draw.text == text && draw.blendMode == blendMode)
            {
                // A draw made of fills alone had no texture that mattered, so it takes the run's.
                // When the draw already has a real texture and the run is fills, the draw keeps
                // its own.
                if (draw.anyTexture && !anyTexture)
                {
                    draw.texture = m_run.texture;
                    draw.anyTexture = false;
                }
                // The joined bounds also cover the gap between the two parts. A later run lying in
                // that gap counts as overlapping, which costs a join but cannot upset the order.
                draw.bounds = {std::min(draw.bounds.left, bounds.left), std::min(draw.bounds.top, bounds.top), std::max(draw.bounds.right, bounds.right),
                               std::max(draw.bounds.bottom, bounds.bottom)};
                draw.vertexCount += count;
                Segment& last = m_segments[draw.lastSegment];
                // A draw's vertices form a chain of stretches in m_vertices. A last stretch of 0
                // to 5 and a run starting at 6 simply become one; a run starting at 18 needs a
                // stretch of its own.
                if (last.first + last.count == first)
                    last.count += count;
                else
                {
                    // The link is written before the push, which may move the array and leave the
                    // reference to the last segment dangling.
                    last.next = std::uint32_t(m_segments.size());
                    draw.lastSegment = last.next;
                    m_segments.push_back({first, count, 0});
                }
                return;
            }
            // Going further back would put the run beneath something it overlaps and should cover,
            // so the search ends here.
            if (Overlap(draw.bounds, bounds))
                break;
        }
        // No earlier draw could take the run, so it becomes a draw of its own with a chain of a
        // single segment.
        PendingDraw ended;
        ended.text = text;
        ended.blendMode = blendMode;
        ended.anyTexture = anyTexture;
        ended.bounds = bounds;
        ended.texture = m_run.texture;
        ended.firstSegment = ended.lastSegment = std::uint32_t(m_segments.size());
        ended.vertexCount = count;
        m_segments.push_back({first, count, 0});
        m_draws.push_back(std::move(ended));
    }

    std::uint32_t SpriteBatch::DrawPending()
    {
        if (m_draws.empty())
            return 0;
        // With nothing to draw to, the pending draws are discarded rather than kept for a later
        // device.
        if (m_device == nullptr || !m_vertexBuffer)
        {
            DropPending();
            return 0;
        }
        // Appended after the frame's earlier draws while they fit, else over a discarded buffer.
        const std::uint32_t total = m_vertexCount;
        if (m_bufferUsed + total > kVertexCapacity)
            m_bufferUsed = 0;
        // Lines alone have no vertices here (a lock of none would take the whole buffer).
        if (total > 0)
        {
            void* data = nullptr;
            // Locking without overwriting promises to leave alone the vertices of earlier draws,
            // which the device may still be reading. At offset 0 the old content is discarded
            // instead, and the driver can supply fresh memory.
            if (m_vertexBuffer->Lock(m_bufferUsed * kStride, total * kStride, &data, m_bufferUsed > 0 ? kLockNoOverwrite : kLockDiscard) != kOk)
            {
                // The frame loses these draws, but the counts return to 0, so Append has room
                // again and its loop can go on.
                DropPending();
                return 0;
            }
            auto* write = static_cast<std::uint8_t*>(data);
            // Written in the order of the draws, not the order in which the vertices came, so that
            // each draw's scattered segments end up side by side and take one device call. The
            // chain ends at lastSegment and not at a next of 0, which is also a valid index. Line
            // draws have no vertices and are skipped.
            for (const PendingDraw& draw : m_draws)
                for (std::uint32_t s = draw.firstSegment; draw.line == kNoLine; s = m_segments[s].next)
                {
                    const Segment& segment = m_segments[s];
                    std::memcpy(write, m_vertices.data() + segment.first, std::size_t(segment.count) * kStride);
                    write += std::size_t(segment.count) * kStride;
                    if (s == draw.lastSegment)
                        break;
                }
            m_vertexBuffer->Unlock();
        }

        GraphicsDevice& device = *m_device;
        // A negative index means the compiled shader has no such sampler; its states and textures
        // are then left unset.
        const int sampler = m_pixelConstants.GetSamplerIndex(m_textureHandle);
        if (sampler >= 0)
        {
            device.SetSamplerState(std::uint32_t(sampler), kSampMagFilter, kFilterLinear);
            device.SetSamplerState(std::uint32_t(sampler), kSampMinFilter, kFilterLinear);
            device.SetSamplerState(std::uint32_t(sampler), kSampMipFilter, kFilterLinear);
            device.SetSamplerState(std::uint32_t(sampler), kSampSrgbTexture, 1);
        }
        // Common to all the draws, so set once. Inside the loop only the texture and the blend
        // factors differ.
        device.SetVertexDeclaration(m_declaration);
        device.SetPixelShader(m_pixelShader);
        device.SetVertexShader(m_vertexShader);
        device.SetStreamSource(0, m_vertexBuffer, 0, kStride);
        device.SetIndices(nullptr);
        std::uint32_t start = m_bufferUsed;
        for (std::size_t d = 0; d < m_draws.size(); ++d)
        {
            const PendingDraw& draw = m_draws[d];
            if (draw.line != kNoLine)
            {
                // Lines are filed in the order they came, so the lines in a row of draws are a
                // row of m_lines too.
                std::size_t lines = 1;
                while (d + lines < m_draws.size() && m_draws[d + lines].line != kNoLine)
                    ++lines;
                DrawLinesNow(&m_lines[draw.line], lines);
                // The loop's own step passes the last of these lines. For three lines from draw 4
                // on, d becomes 6 and then 7.
                d += lines - 1;
                // The line puts back the states it changes, but not the vertex stream.
                device.SetStreamSource(0, m_vertexBuffer, 0, kStride);
                continue;
            }
            if (sampler >= 0)
                device.SetTexture(std::uint32_t(sampler), HeldTexture(draw.texture));
            // Mode 0 lays the draw over what is behind it, mode 1 adds to it. Any other value
            // leaves the factor of the draw before.
            if (draw.blendMode == 0)
                device.SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
            else if (draw.blendMode == 1)
                device.SetRenderState(kRsDestBlend, kBlendOne);
            // Glyphs carry straight (not premultiplied) colour, blended by their alpha as a sprite
            // draws text; everything else is premultiplied.
            if (draw.text)
                device.SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
            // A triangle list: 12 vertices are 4 triangles. The source factor is put back right
            // afterwards because the other draws rely on Begin's value and never set it.
            device.DrawPrimitive(PrimitiveType::TriangleList, start, draw.vertexCount / 3);
            if (draw.text)
                device.SetRenderState(kRsSrcBlend, kBlendOne);
            // Advances in step with the copy above, which wrote the draws in this same order.
            start += draw.vertexCount;
        }
        // The frame's transform and render states stay as Begin set them (whoever draws past the
        // batch in the middle of a frame calls Begin again).
        m_bufferUsed += total;
        DropPending();
        return total;
    }

    std::uint32_t SpriteBatch::ShaderPathColour() const
    {
        // With both colours white the product is white and needs no conversion, which spares the
        // work for plain images. Saturation is not part of this colour: AddTriangle stores it in
        // the vertex, and the shader applies it after the texture.
        if (m_tint == 0xFFFFFFFFu && m_controlColour == 0xFFFFFFFFu)
            return 0xFFFFFFFFu;
        return Colour::FromArgb(PremultiplyColour(MultiplyColours(m_tint, m_controlColour)));
    }

    std::uint32_t SpriteBatch::ImmediatePathColour(std::uint32_t colour) const
    {
        // Here saturation is worked into the colour itself, so the vertices that use it must carry
        // a saturation of 1 or it would be applied twice.
        return SaturateColour(MultiplyColours(MultiplyColours(m_tint, m_controlColour), colour), m_saturation);
    }

    static_assert(SpriteBatch::kVertexCapacity % 3 == 0, "the buffer holds whole triangles");

    void SpriteBatch::Append(const SpriteVertex* vertices, std::uint32_t count, const Bounds* extent)
    {
        // Whole triangles (the capacity is one of them too): a full buffer is drawn between two.
        while (count > 0)
        {
            // Given 6 vertices and room for 3, the first 3 are copied, the buffer is drawn and the
            // other 3 start it anew. There is room on entry because a full buffer is drawn as soon
            // as it fills, and the loop ends because that flush brings m_vertexCount back to 0.
            const std::uint32_t n = std::min(count, kVertexCapacity - m_vertexCount);
            // The extent known is of all the vertices: a part that a full buffer splits off is
            // measured.
            if (extent != nullptr && n == count)
                m_openExtent = {std::min(m_openExtent.left, extent->left), std::min(m_openExtent.top, extent->top),
                                std::max(m_openExtent.right, extent->right), std::max(m_openExtent.bottom, extent->bottom)};
            else
                Extend(m_openExtent, vertices, n);
            std::memcpy(m_vertices.data() + m_vertexCount, vertices, std::size_t(n) * sizeof(SpriteVertex));
            m_vertexCount += n;
            vertices += n;
            count -= n;
            if (m_vertexCount >= kVertexCapacity)
                FlushFull();
        }
    }

    void SpriteBatch::StartTriangles()
    {
        // Triangles go on in the open run only if it is unsealed and samples the current texture.
        // A sealed run holds glyphs or fills with their own blending.
        if (HasPending() && (m_run.sealed || m_run.texture.texture != m_texture.get()))
            EndRun();
        if (!HasPending())
        {
            if (m_run.texture.texture != m_texture.get())
                m_run.texture = Hold(m_texture);
            // Left unsealed, the run stores neither text nor blending; EndRun reads both from the
            // batch when it files the run.
            m_run.sealed = false;
            m_run.anyTexture = false;
        }
    }

    void SpriteBatch::AddTriangle(const SpriteVertex& a, const SpriteVertex& b, const SpriteVertex& c)
    {
        // Outside Begin/End there is no frame to draw them in: the vertices are dropped.
        if (!m_drawing)
            return;
        const std::uint32_t colour = ShaderPathColour();
        // The colour and saturation passed in are overwritten with the batch's own. The vertices
        // are recorded afterwards, in their final form, so a replay can copy them without working
        // anything out.
        SpriteVertex vertices[3] = {a, b, c};
        for (SpriteVertex& v : vertices)
        {
            v.colour = colour;
            v.saturation = m_saturation;
        }
        if (m_recording != nullptr)
            RecordVertices(Op::Triangles, vertices, 3);
        StartTriangles();
        Append(vertices, 3);
    }

    void SpriteBatch::StartGlyphs(const std::shared_ptr<BaseTexture>& atlas)
    {
        // Glyphs are drawn with the blending in force now, whenever the run is drawn.
        const bool text = m_textNesting > 0;
        // The open run goes on if it is sealed under the same text state and blending and either
        // samples this atlas or holds nothing but fills, which read white from any texture.
        if (HasPending() && !(m_run.sealed && (m_run.texture.texture == atlas.get() || m_run.anyTexture) && m_run.text == text && m_run.blendMode == m_blendMode))
            EndRun();
        if (!HasPending())
        {
            m_run.sealed = true;
            m_run.text = text;
            m_run.blendMode = m_blendMode;
        }
        // A run of fills so far takes the atlas as its texture here. From then on it is bound to
        // that atlas, so anyTexture is cleared.
        if (m_run.texture.texture != atlas.get())
            m_run.texture = Hold(atlas);
        m_run.anyTexture = false;
    }

    void SpriteBatch::DrawGlyphs(const std::shared_ptr<Texture>& atlas, std::span<const GlyphQuad> quads, std::uint32_t colour)
    {
        if (!m_drawing || quads.empty())
            return;
        const std::shared_ptr<BaseTexture>& base = atlas;
        StartGlyphs(base);
        std::uint32_t first = 0;
        if (m_recording != nullptr)
        {
            RecordTexture(Op::Glyphs, base);
            BatchRecording::Command& command = m_recording->m_commands.back();
            // RecordTexture left the texture's index in first. It moves to value, because first
            // must tell where the glyphs' vertices begin, which is what Append and Replay expect.
            command.value = command.first;
            first = command.first = std::uint32_t(m_recording->m_vertices.size());
        }
        // Each glyph is two triangles, top-left, top-right, bottom-left and top-right,
        // bottom-right, bottom-left. If the buffer fills between two glyphs it is drawn and m_run
        // keeps its state, so the rest goes on with the same atlas and blending.
        for (const GlyphQuad& q : quads)
        {
            // The colour is the immediate path's, saturation already applied: no linear conversion.
            const SpriteVertex v[6] = {
                {q.left, q.top, 0.0f, q.u0, q.v0, colour, 1.0f},     {q.right, q.top, 0.0f, q.u1, q.v0, colour, 1.0f},
                {q.left, q.bottom, 0.0f, q.u0, q.v1, colour, 1.0f},  {q.right, q.top, 0.0f, q.u1, q.v0, colour, 1.0f},
                {q.right, q.bottom, 0.0f, q.u1, q.v1, colour, 1.0f}, {q.left, q.bottom, 0.0f, q.u0, q.v1, colour, 1.0f},
            };
            if (m_recording != nullptr)
                m_recording->m_vertices.insert(m_recording->m_vertices.end(), v, v + 6);
            Append(v, 6);
        }
        // The count is known only now, and covers all the quads: 5 glyphs give 30 vertices. It can
        // be set on the last command because nothing in the loop adds another.
        if (m_recording != nullptr)
            m_recording->m_commands.back().count = std::uint32_t(m_recording->m_vertices.size()) - first;
    }

    std::int32_t SpriteBatch::DrawFontText(TextFont* font, std::wstring_view text, FloatRect rect, std::uint32_t format, std::uint32_t colour)
    {
        if (font == nullptr)
            return 0;
        BeginText();
        // The edges lose their fraction: a left edge of 10.7 becomes 10. The rectangle is a local
        // copy, so of a measurement the caller receives only the height.
        Rect pixels{TruncatePixel(rect.left), TruncatePixel(rect.top), TruncatePixel(rect.right), TruncatePixel(rect.bottom)};
        // A call that only measures gets no batch to draw into, but is bracketed as text like any
        // other.
        const std::int32_t height = font->DrawText((format & kTextCalcRect) ? nullptr : this, text, pixels, format, ImmediatePathColour(colour));
        EndText();
        return height;
    }

    void SpriteBatch::BeginText()
    {
        Record(Op::BeginText);
        // Triangles pending before the text are drawn with the blending in force at its start.
        if (!m_run.sealed)
            EndRun();
        // Raised only after the pending triangles are filed, since EndRun reads the nesting for an
        // unsealed run and would blend them as text. A sealed run may stay open, and glyphs that
        // match it join it.
        ++m_textNesting;
    }

    void SpriteBatch::DrawGlyphQuads(const std::shared_ptr<Texture>& atlas, std::span<const GlyphQuad> quads, std::uint32_t colour)
    {
        if (quads.empty())
            return;
        EndUnsealedRun();
        DrawGlyphs(atlas, quads, ImmediatePathColour(colour));
    }

    void SpriteBatch::DrawLine(float fromX, float fromY, float toX, float toY, std::uint32_t colour)
    {
        // A colour of 0 draws nothing, and neither does a batch whose device objects were not
        // created.
        if (colour == 0 || !m_line)
            return;
        // There is no recorded command for a line, so a replay would leave it out. The open
        // recording is given up instead.
        RefuseReplay();
        const PendingLine line{{fromX, fromY}, {toX, toY}, Colour::FromArgb(ImmediatePathColour(colour))};
        // Without a frame to file it in, the line is drawn at once, after anything still pending.
        if (!m_drawing)
        {
            Flush();
            DrawLinesNow(&line, 1);
            return;
        }
        // Filed with the frame's draws after what is open: a run may still join a draw before it
        // that it does not overlap, as past any draw.
        EndRun();
        // These vertices serve only to measure the line. Its bounds keep a later run that crosses
        // it from being moved to a draw beneath it.
        const SpriteVertex ends[2] = {{fromX, fromY}, {toX, toY}};
        PendingDraw draw;
        Bounds extent = kNoBounds;
        Extend(extent, ends, 2);
        draw.bounds = Widened(extent);
        // Having a line index, the draw is never joined by a run, and DrawPending takes its points
        // from m_lines instead of the vertex buffer.
        draw.line = std::uint32_t(m_lines.size());
        m_lines.push_back(line);
        m_draws.push_back(std::move(draw));
    }

    void SpriteBatch::DrawLinesNow(const PendingLine* lines, std::size_t count)
    {
        // One pixel wide, with all bits of the pattern set for an unbroken line. Set each time,
        // and one Begin and End enclose the whole row of lines.
        m_line->SetWidth(1.0f);
        m_line->SetPattern(0xFFFFFFFFu);
        m_line->SetPatternScale(1.0f);
        m_line->Begin();
        for (std::size_t i = 0; i < count; ++i)
        {
            const Point2 points[2] = {lines[i].from, lines[i].to};
            m_line->Draw(points, 2, lines[i].colour);
        }
        m_line->End();
    }

    void SpriteBatch::DrawPolygon(const PolygonPoint* points, std::uint32_t count, std::uint32_t colour)
    {
        // The colour argument decides only whether to draw at all; the colours that appear are
        // those of the points. Points beyond kMaxPolygonPoints are ignored.
        if (colour == 0 || m_device == nullptr || points == nullptr || count < 3)
            return;
        count = std::min(count, kMaxPolygonPoints);
        if (!m_drawing)
        {
            DrawPolygonImmediately(points, count);
            return;
        }
        // Holds the last three points of the strip, each in the slot of its number modulo 3. At
        // point 3, slot 0 is overwritten and slots 1 and 2 still hold points 1 and 2, giving the
        // triangle 1, 2, 3 after 0, 1, 2. The winding alternates, which does not matter as Begin
        // turns culling off.
        SpriteVertex strip[3];
        // Points of a fill mostly share one colour: it is converted once for a run of them.
        std::uint32_t lastColour = points[0].colour;
        std::uint32_t converted = FillColour(lastColour);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            SpriteVertex& v = strip[i % 3];
            v.x = points[i].x;
            v.y = points[i].y;
            v.untextured = 1.0f;
            if (points[i].colour != lastColour)
            {
                lastColour = points[i].colour;
                converted = FillColour(lastColour);
            }
            v.colour = converted;
            v.saturation = 1.0f;
            if (i < 2)
                continue;
            // The strip's triangle ending at point i: its two points before it.
            const SpriteVertex triangle[3] = {strip[(i - 2) % 3], strip[(i - 1) % 3], v};
            if (m_recording != nullptr)
                RecordVertices(Op::Fill, triangle, 3);
            AppendFillTriangle(triangle);
        }
    }

    void SpriteBatch::DrawFilledTriangles(const PolygonPoint* points, std::uint32_t count)
    {
        if (m_device == nullptr || points == nullptr)
            return;
        // Points that do not complete a triangle are dropped: 7 points are drawn as 6.
        count -= count % 3;
        if (!m_drawing)
        {
            for (std::uint32_t i = 0; i < count; i += 3)
                DrawPolygonImmediately(points + i, 3);
            return;
        }
        // Must come before points[0] is read below, as the array may have no element at all.
        if (count == 0)
            return;
        std::uint32_t lastColour = points[0].colour;
        std::uint32_t converted = FillColour(lastColour);
        for (std::uint32_t i = 0; i < count; i += 3)
        {
            SpriteVertex triangle[3];
            for (std::uint32_t k = 0; k < 3; ++k)
            {
                const PolygonPoint& p = points[i + k];
                if (p.colour != lastColour)
                {
                    lastColour = p.colour;
                    converted = FillColour(lastColour);
                }
                // The 1 after the position marks the vertex as untextured, so its texture
                // coordinates can be 0. The final 1 is the saturation, already contained in the
                // converted colour.
                triangle[k] = {p.x, p.y, 1.0f, 0.0f, 0.0f, converted, 1.0f};
            }
            if (m_recording != nullptr)
                RecordVertices(Op::Fill, triangle, 3);
            AppendFillTriangle(triangle);
        }
    }

    // Unlike the glyphs' colour, which is passed on as it is, a fill's goes through FromArgb as
    // well.
    std::uint32_t SpriteBatch::FillColour(std::uint32_t colour) const { return Colour::FromArgb(ImmediatePathColour(colour)); }

    void SpriteBatch::AppendFillTriangle(const SpriteVertex* vertices)
    {
        // Straight colour blended by its alpha, as glyphs of the plain blending are: a fill joins
        // their run, whatever its texture. A run begun anew (after a full buffer was drawn too)
        // takes that blending.
        if (HasPending() && !(m_run.sealed && m_run.text && m_run.blendMode == 0))
            EndRun();
        if (!HasPending())
        {
            m_run.sealed = true;
            m_run.text = true;
            m_run.blendMode = 0;
            // The run keeps whatever texture the last one had, and ReleaseHeld keeps that one held
            // for this case. Glyphs that follow may replace it with their atlas.
            m_run.anyTexture = true;
        }
        Append(vertices, 3);
    }

    void SpriteBatch::DrawPolygonImmediately(const PolygonPoint* points, std::uint32_t count)
    {
        // Draws outside a frame with the fixed pipeline and puts the states it changes back
        // afterwards. Callers must have checked the device and passed at least three points.
        // Anything pending goes first, to stay beneath the polygon.
        Flush();
        GraphicsDevice& device = *m_device;
        // Each point takes 20 bytes, four floats of position and a 4-byte colour, the layout that
        // the FVF below declares. The position is already in pixels, so no transform applies.
        m_polygon.resize(std::size_t(count) * 20);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const float xyzw[4] = {points[i].x, points[i].y, 0.0f, 1.0f};
            const std::uint32_t diffuse = Colour::FromArgb(ImmediatePathColour(points[i].colour));
            std::memcpy(&m_polygon[std::size_t(i) * 20], xyzw, 16);
            std::memcpy(&m_polygon[std::size_t(i) * 20 + 16], &diffuse, 4);
        }
        const DeviceState& state = device.State();
        // Copied before the calls below replace them.
        const auto declaration = state.declaration;
        const auto vertexShader = state.vertexShader;
        const auto pixelShader = state.pixelShader;
        const std::uint32_t fvf = state.fvf;
        const std::uint32_t savedStates[] = {kRsZEnable, kRsAlphaBlendEnable, kRsBlendOp, kRsSrcBlend, kRsDestBlend};
        std::uint32_t saved[5] = {};
        for (int i = 0; i < 5; ++i)
            device.GetRenderState(savedStates[i], saved[i]);
        const std::uint32_t colourOp = state.stageStates[0][kTssColourOp], alphaOp = state.stageStates[0][kTssAlphaOp];

        device.SetFVF(kFvfXyzRhw | kFvfDiffuse);
        device.SetVertexShader(nullptr);
        device.SetPixelShader(nullptr);
        device.SetRenderState(kRsZEnable, 0);
        device.SetRenderState(kRsAlphaBlendEnable, 1);
        device.SetRenderState(kRsBlendOp, kBlendOpAdd);
        device.SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
        device.SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
        device.SetTextureStageState(0, kTssColourOp, kTopDisable);
        device.SetTextureStageState(0, kTssAlphaOp, kTopDisable);
        // A strip of count points has count - 2 triangles: 5 points make 3.
        device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, count - 2, m_polygon.data(), 20);

        // A declaration and an FVF replace one another, so only the one that was in force is set
        // back.
        if (declaration)
            device.SetVertexDeclaration(declaration);
        else
            device.SetFVF(fvf);
        device.SetVertexShader(vertexShader);
        device.SetPixelShader(pixelShader);
        for (int i = 0; i < 5; ++i)
            device.SetRenderState(savedStates[i], saved[i]);
        device.SetTextureStageState(0, kTssColourOp, colourOp);
        device.SetTextureStageState(0, kTssAlphaOp, alphaOp);
    }

    FloatRect SpriteBatch::PushScissor(const FloatRect& r)
    {
        // The scissor acts when the device draws, so what was added under the former rectangle is
        // drawn before it changes.
        Flush();
        FloatRect result = r;
        if (m_scissors.empty())
        {
            // The test is switched on with the first rectangle and off when PopScissor removes the
            // last.
            if (m_device != nullptr)
                m_device->SetRenderState(kRsScissorTestEnable, 1);
        }
        else
        {
            const FloatRect& top = m_scissors.back();
            // A nested rectangle can only narrow the outer one: inside (0, 0, 100, 100), a push of
            // (50, 50, 200, 80) gives (50, 50, 100, 80). Rectangles that do not meet give an empty
            // one, so nothing shows.
            if (r.left < top.right && r.top < top.bottom && r.right >= top.left && r.bottom >= top.top)
                result = {std::max(r.left, top.left), std::max(r.top, top.top), std::min(r.right, top.right), std::min(r.bottom, top.bottom)};
            else
                result = {};
        }
        // Adding 0.5 before truncating rounds to the nearest pixel: 10.6 becomes 11.1 and then 11.
        if (m_device != nullptr)
            m_device->SetScissorRect({TruncatePixel(result.left + 0.5f), TruncatePixel(result.top + 0.5f), TruncatePixel(result.right + 0.5f),
                                      TruncatePixel(result.bottom + 0.5f)});
        // The narrowed rectangle is kept, not the one passed in, so the next push need look only
        // at the top. It is pushed without a device too, which keeps pushes and pops paired.
        m_scissors.push_back(result);
        return result;
    }

    void SpriteBatch::PopScissor()
    {
        // The pending draws still belong to the rectangle being removed, so they go out first. A
        // pop with nothing pushed is harmless and leaves the test off.
        Flush();
        if (!m_scissors.empty())
            m_scissors.pop_back();
        if (m_device == nullptr)
            return;
        if (m_scissors.empty())
            m_device->SetRenderState(kRsScissorTestEnable, 0);
        else
        {
            const FloatRect& top = m_scissors.back();
            m_device->SetScissorRect({TruncatePixel(top.left), TruncatePixel(top.top), TruncatePixel(top.right), TruncatePixel(top.bottom)});
        }
    }

    void SpriteBatch::PopTint()
    {
        // Recorded even if the stack turns out to be empty, where it leaves the tint alone.
        // m_tints holds the tints that were set aside, while the one in force is in m_tint.
        Record(Op::PopTint);
        if (m_tints.empty())
            return;
        m_tint = m_tints.back();
        m_tints.pop_back();
    }

    void SpriteBatch::PopSaturation()
    {
        // No command exists for a change of saturation, so a recording that contains one cannot be
        // replayed.
        RefuseReplay();
        if (m_saturations.empty())
            return;
        m_saturation = m_saturations.back();
        m_saturations.pop_back();
    }
}
