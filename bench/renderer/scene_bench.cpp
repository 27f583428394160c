// The scene's frame and its visibility.
//
// Frame: 10,000 draw calls over 50 chains and 200 textures filed in the scene grid, seen by a
// panning camera; every frame 1 % of them are disabled and enabled again (a change of what they
// look like), then the frame draws the camera's queue pass by pass on the null device, and the
// allocations of a frame are counted. The baseline submits the same draws with the same state
// changes (program switches with the scene's constants, textures with their sampler states,
// buffers, world matrices) straight to the device layer from a list made beforehand, with nothing
// to sort, diff or cull. Goal: at most 1.3 times, no allocation in a frame.
//
// Visibility: UpdateView of a panning camera over 100,000 boxes filed in the grid, against a flat
// loop that tests every box against the same frustum each frame. Goal: at most 0.25 times.

#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "platform/shader/shader_compiler.h"
#include "renderer/camera.h"
#include "renderer/draw_call.h"
#include "renderer/scene.h"
#include "renderer/scene_frame.h"
#include "renderer/shader_library.h"
#include "renderer/shader_program.h"
#include "renderer/standard_chains.h"
#include "utility/string_conversion.h"

#include "allocation_counter.h"
#include "bench_run.h"
#include "shader_test_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>
#include <algorithm>
#include <thread>

using namespace Renderer;

namespace
{
    // Dealt out by i % kChains, the 10,000 draw calls give each of the 50 chains 200 of them.
    constexpr int kDrawCalls = 10000;
    constexpr int kChains = 50;
    constexpr int kTextures = 200;
    constexpr float kArea = 2000.0f;
    // Frames of one round of the camera's pan.
    constexpr int kPanPeriod = 126;

    // One real vertex and pixel shader (with a sampler and the world and view-projection
    // matrices) for every request: fifty programs without fifty compiles.
    class SharedShaderCompiler final : public ShaderCompilerBackend
    {
    public:
        // Both shaders are compiled here once, and BuildTable hands out copies of them for
        // whatever is requested later.
        SharedShaderCompiler()
        {
            // The position is multiplied by time so that the vertex shader really uses it: an
            // unused uniform gets no register, and setting the time would then cost nothing in
            // either frame.
            const std::string source =
                "float4x4 world_transform; float4x4 view_projection_transform; float time;\n"
                "sampler2D basic_texture_map;\n"
                "void V(float3 p : POSITION, out float4 o : POSITION) { o = mul(mul(float4(p, 1), world_transform), view_projection_transform) * time; }\n"
                "void P(out float4 c : COLOR0) { c = tex2D(basic_texture_map, float2(0.5, 0.5)); }\n";
            std::string errors;
            Platform::CompileShader(source, "V", "vs_3_0", m_vertex, errors);
            Platform::CompileShader(source, "P", "ps_3_0", m_pixel, errors);
        }
        // The "code" is just the text of the profile, such as "ps_3_0". It carries the one thing
        // BuildTable needs to know, which is the kind of shader.
        Platform::HResult Compile(const std::string&, const std::string&, const ShaderMacros&, const std::string& profile,
                                  std::vector<std::uint8_t>& code, std::string&) override
        {
            code.assign(profile.begin(), profile.end());
            return Platform::kOk;
        }
        bool BuildTable(std::span<const std::uint8_t> code, ShaderTable& out) override
        {
            // A first byte of 'p' selects the pixel shader; anything else selects the vertex
            // shader. The test for empty code must come first, as code[0] may not be read then.
            out = !code.empty() && code[0] == 'p' ? m_pixel : m_vertex;
            return true;
        }

    private:
        Platform::CompiledShader m_vertex, m_pixel;
    };

    // A draw call with four bindings: texture, indices, vertices and its own world matrix. The
    // first three point at objects owned by FrameWorld, which have to outlive it. The fourth
    // points into the draw call itself, so it must stay at one address, which is why Content holds
    // it by unique_ptr.
    class BoxDrawCall final : public DrawCall
    {
    public:
        BoxDrawCall(const FragmentChain& chain, const GraphicsObject& texture, const GraphicsObject& indices, const GraphicsObject& vertices)
            : DrawCall(chain)
        {
            textureRecord.object = &texture;
            indexRecord.object = &indices;
            vertexRecord.object = &vertices;
            worldRecord.object = &world;
            world.value = Identity();
            // The links are of two different types, so each is cast to the shared base to let the
            // braced list have a single element type.
            for (GraphicsObjectProvider* r : {static_cast<GraphicsObjectProvider*>(&textureRecord), static_cast<GraphicsObjectProvider*>(&indexRecord),
                                              static_cast<GraphicsObjectProvider*>(&vertexRecord), static_cast<GraphicsObjectProvider*>(&worldRecord)})
                LinkBinding(*r);
        }
        // The entry leaves the grid before the draw call's storage goes, so that no grid is left
        // holding an entry of a dead draw call.
        ~BoxDrawCall() override { gridEntry.Remove(); }
        MatrixObject world;
        // The first number is the parameter id under which the binding turns up in the camera's
        // queue. DirectFrame's switch uses the same 1, 80, 81 and 82, so the two must be changed
        // together.
        GraphicsObjectLink textureRecord{1, false}, indexRecord{80, false}, vertexRecord{81, false};
        WorldTransformLink worldRecord{82, true};
    };

    class Content final : public SceneContent
    {
    public:
        std::pair<float, float> Extent() const override { return {kArea, kArea}; }
        std::pair<float, float> Origin() const override { return {0, 0}; }
        float CellSize() const override { return 50.0f; }
        // Nothing to do for the device here: FrameWorld creates the textures and buffers itself.
        void CreateDeviceResources(Platform::GraphicsDevice&) override {}
        void ReleaseDeviceResources() override {}
        // Files every draw call in the first of the two grids. The bounds must be set by then,
        // which FrameWorld does before it hands over the content.
        void Attach(SceneGrid& grid, SceneGrid&, Scene&) override
        {
            for (auto& d : drawCalls)
                d->gridEntry.Insert(grid);
        }
        void Detach(SceneGrid&, SceneGrid&, Scene&) override
        {
            for (auto& d : drawCalls)
                d->gridEntry.Remove();
        }
        std::vector<std::unique_ptr<BoxDrawCall>> drawCalls;
    };

    // The order of the members matters, since they are destroyed in reverse. The draw calls in
    // content go before the buffers, textures and chains they refer to, the render system goes
    // before the pack reader its library was given, and the device goes last.
    struct FrameWorld
    {
        Platform::NullDevice device{{64, 64, Platform::PixelFormat::A8R8G8B8, true}};
        Fixtures::TestPack pack{ShaderTest::SampleFragmentFiles()};
        std::unique_ptr<File::PackFile> reader = pack.Open();
        std::unique_ptr<RenderSystem> rs;
        std::vector<FragmentChain> chains;
        std::vector<std::string> macroNames;
        // Each texture object is allocated by itself, so its address holds while the vector grows.
        std::vector<std::unique_ptr<RawTextureObject>> textures;
        IndexBufferObject indices;
        StreamSourceObject vertices;
        Content content;
        Camera camera{{kArea / 2, kArea / 2, 0}};
        int frame = 0;
        // Why the frame cannot be measured (empty when it can).
        std::string error;

        FrameWorld()
        {
            ShaderLibrary::Options options;
            options.pack = reader.get();
            options.cacheFolder = "";
            options.compiler = std::make_unique<SharedShaderCompiler>();
            rs = std::make_unique<RenderSystem>(std::make_unique<SceneFrame>(), std::make_unique<ShaderLibrary>(std::move(options)));
            rs->GetShaderLibrary().LoadFragmentFiles();
            rs->OnDeviceCreated(device);
            rs->OnDeviceReset(device);
            // All names are made before the first c_str() is taken below: growing the vector moves
            // its strings, and a short one such as "VARIANT_7" may keep its characters inside the
            // string object, so earlier pointers would dangle.
            for (int i = 0; i < kChains; ++i)
                macroNames.push_back("VARIANT_" + std::to_string(i));
            for (int i = 0; i < kChains; ++i)
            {
                FragmentChain chain = FixedChain();
                chain.name = "fixed" + std::to_string(i);
                // The copy still has FixedChain's hash, so it is worked out again from the new
                // name. Together with the macro this tells the fifty chains apart although they
                // share one pair of shaders.
                chain.hash = HashChainName(chain.name);
                chain.macros.push_back(macroNames[std::size_t(i)].c_str());
                chains.push_back(chain);
            }
            for (int i = 0; i < kTextures; ++i)
            {
                std::shared_ptr<Platform::Texture> texture;
                device.CreateTexture(4, 4, 1, 0, Platform::PixelFormat::A8R8G8B8, Platform::Pool::Managed, texture);
                textures.push_back(std::make_unique<RawTextureObject>());
                textures.back()->texture = texture;
            }
            // 36 indices of 2 bytes make 12 triangles, and 8 vertices of 48 bytes make the box.
            // DirectFrame::Draw repeats the 8, 12 and 48 as literals and has to follow a change
            // made here.
            device.CreateIndexBuffer(36 * 2, 0, Platform::PixelFormat::Index16, Platform::Pool::Managed, indices.buffer);
            device.CreateVertexBuffer(8 * 48, 0, 0, Platform::Pool::Managed, vertices.buffer);
            indices.indexCount = 36;
            indices.primitiveCount = 12;
            vertices.vertexCount = 8;
            // The fixed seed gives the same scene on each run, so that timings can be compared.
            std::mt19937 random(5);
            std::uniform_real_distribution<float> place(0.0f, kArea - 10.0f);
            // Neighbours in creation order have different chains and random textures, so the draw
            // calls do not arrive grouped by state. The chains vector is complete by now, as the
            // draw calls are built on references to its elements.
            for (int i = 0; i < kDrawCalls; ++i)
            {
                auto d = std::make_unique<BoxDrawCall>(chains[std::size_t(i % kChains)], *textures[std::size_t(random() % kTextures)], indices, vertices);
                const float x = place(random), y = place(random);
                // The position is drawn from 0 to 1990, so a box 10 wide stays inside the area of
                // 2000.
                d->gridEntry.bounds = {x, y, 0, x + 10, y + 10, 10};
                // Elements 12 and 13 are the translation in a matrix that is multiplied by row
                // vectors, as the vertex shader does. A box at x = 100 thus has bounds from 100 to
                // 110 and a world matrix that moves it by 100.
                d->world.value[12] = x;
                d->world.value[13] = y;
                content.drawCalls.push_back(std::move(d));
            }
            camera.SetViewport(768, 1024);
            Pan();
            rs->GetScene().SetContent(&content);
            rs->GetScene().SetCamera(&camera);
            // Programs compile in the background: draw until every draw call is drawn.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            // Goes on while a program is pending or nothing has been drawn, but for at most 120
            // seconds, so that a compile that never ends cannot hang the run.
            do
            {
                Frame();
                rs->GetShaderLibrary().DeliverFinishedShaders();
                // Leaves the background compiles some time between two frames.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } while ((rs->GetShaderLibrary().PendingCount() > 0 || rs->FrameDrawCount() == 0) && std::chrono::steady_clock::now() < until);
            // The error is kept instead of reported, because no benchmark state exists here. Each
            // benchmark that uses this world looks at it before measuring.
            if (rs->FrameDrawCount() == 0)
            {
                error = "the frame draws nothing";
                return;
            }
            // Two rounds of the pan: every draw call the camera reaches has been filed once (the
            // first filing of a draw call sizes its binding array and registrations).
            for (int i = 0; i < 20 * kPanPeriod; ++i)
                Frame();
        }
        // The scene lets go of the camera and the content while both still exist: they are
        // declared after the render system and so are destroyed before it.
        ~FrameWorld()
        {
            rs->GetScene().SetCamera(nullptr);
            rs->GetScene().SetContent(nullptr);
        }

        void Pan()
        {
            // Each frame adds 0.05 radians, so 126 frames add 6.3, just over a full turn of 6.283.
            // The target runs on an ellipse around the middle of the area: frame 0 looks at (1000,
            // 1150).
            const float t = float(frame) * 0.05f;
            const Vector3 target{kArea / 2 + 250.0f * std::sin(t), kArea / 2 + 150.0f * std::cos(t), 0};
            camera.Update(target, {0, -10, 2400}, 0.016f);
        }

        void Frame()
        {
            ++frame;
            // The camera moves before RenderFrame, so the frame is drawn from the new position.
            Pan();
            // One in a hundred draw calls changes what it looks like.
            for (int i = 0; i < kDrawCalls / 100; ++i)
                content.drawCalls[std::size_t((frame * 37 + i * 100) % kDrawCalls)]->Disable(0);
            // The same indices as above, so exactly the draw calls just disabled come back and
            // none is missing when the frame is drawn. Frame 1 takes 37, 137, 237 up to 9937. As
            // 37 and 100 have no common factor, 100 frames in a row touch each of the 10,000 once.
            for (int i = 0; i < kDrawCalls / 100; ++i)
                content.drawCalls[std::size_t((frame * 37 + i * 100) % kDrawCalls)]->Enable(0);
            device.BeginScene();
            rs->RenderFrame(0.016f);
            device.EndScene();
        }
    };

    // Built at the first call and then shared, so both benchmarks measure the same scene and the
    // set-up stays outside their timed loops. The frame number runs on from one benchmark call to
    // the next.
    FrameWorld& World()
    {
        static FrameWorld world;
        return world;
    }

    void SceneFrameOnNullDevice(benchmark::State& state)
    {
        FrameWorld& world = World();
        if (!world.error.empty())
        {
            state.SkipWithError(world.error.c_str());
            return;
        }
        std::uint64_t draws = 0;
        // Taken after the world is built, so that its set-up is not counted.
        const std::uint64_t allocationsBefore = Bench::ThreadAllocations();
        for (auto _ : state)
        {
            world.Frame();
            draws += world.rs->FrameDrawCount();
        }
        // Read before the first counter is written: the counters' map allocates its entries.
        const std::uint64_t allocations = Bench::ThreadAllocations() - allocationsBefore;
        state.counters["draws/frame"] = double(draws) / double(state.iterations());
        // Filing and drawing reuse their storage: a steady frame allocates nothing.
        state.counters["allocations/frame"] = double(allocations) / double(state.iterations());
    }
    BENCHMARK(SceneFrameOnNullDevice)->Unit(benchmark::kMillisecond);

    // The same draws straight to the device: the camera queue's state changes, looked up once.
    class DirectFrame
    {
    public:
        // The draws of the queue as the scene's last frame left it.
        explicit DirectFrame(FrameWorld& world) : m_world(world)
        {
            // Turns the queue's commands, in their order, into a flat list of device work. A
            // command's parameterId is either a binding's id or one of the special commands for a
            // new draw call type and for a draw; ids without a case are dropped.
            for (const QueueCommand& c : world.camera.queue.Commands())
            {
                switch (c.parameterId)
                {
                case kChangeDrawCallType:
                {
                    // The program is looked up from the draw call's composed chain and its full
                    // list of bindings. This happens once per command here, so that Draw has no
                    // lookup to pay for.
                    std::vector<Binding> bindings;
                    for (DrawCall::BindingCursor cursor(*c.drawCall); cursor.Current(); cursor.Next())
                        bindings.push_back({cursor.Current()->parameterId, cursor.Current()->Object()});
                    ShaderProgramEntry& entry = world.rs->GetPrograms().GetEntry(c.drawCall->ComposeFragmentChain(), 1, bindings);
                    // A plain pointer: the op does not keep the program alive, so the list is only
                    // good while the program's entry still holds it.
                    m_ops.push_back({Op::Program, entry.lit.Get(), nullptr, nullptr});
                    break;
                }
                // The cast relies on BoxDrawCall binding only RawTextureObjects under id 1. The
                // same goes for MatrixObject under 82 below.
                case 1: m_ops.push_back({Op::Texture, nullptr, static_cast<const RawTextureObject*>(c.object), nullptr}); break;
                // Indices and vertices carry no object, since the whole world shares one buffer of
                // each, which Draw takes from m_world.
                case 80: m_ops.push_back({Op::Indices, nullptr, nullptr, nullptr}); break;
                case 81: m_ops.push_back({Op::Vertices, nullptr, nullptr, nullptr}); break;
                case 82: m_ops.push_back({Op::World, nullptr, nullptr, static_cast<const MatrixObject*>(c.object)}); break;
                case kPerformDraw: m_ops.push_back({Op::Draw, nullptr, nullptr, nullptr}); break;
                default: break;
                }
            }
        }

        // Replays the list and returns the number of draws. It moves neither the camera nor the
        // draw calls, so each call submits the same frame again.
        std::uint64_t Draw()
        {
            Platform::GraphicsDevice& device = m_world.device;
            const MatrixObject& viewProjection = m_world.camera.viewProjection;
            const FloatObject& time = m_world.rs->GetScene().time;
            std::uint64_t draws = 0;
            device.BeginScene();
            device.Clear(Platform::kClearTarget | Platform::kClearZBuffer | Platform::kClearStencil, 0, 1.0f, 0);
            device.SetRenderState(Platform::kRsSrgbWriteEnable, 1);
            ApplyBlendModeRenderStates(device, kOpaque);
            // Null until the first Program op. A World op reads through it, so the list must have
            // a program change ahead of its first world matrix.
            const ShaderProgram* program = nullptr;
            for (const Op& op : m_ops)
            {
                switch (op.kind)
                {
                case Op::Program:
                    program = op.program;
                    device.SetVertexDeclaration(program->VertexDeclaration());
                    device.SetVertexShader(program->VertexShader());
                    device.SetPixelShader(program->PixelShader());
                    // The scene's constants the program reads: the view-projection and the time.
                    if (const auto h = program->Constants().vertexHandles[83])
                        program->Constants().vertexTable.SetMatrix(device, h, viewProjection.value.data());
                    // The handles are indexed by parameter id, and a handle of zero means that the
                    // program does not read that constant, which is then not set.
                    if (const auto h = program->Constants().vertexHandles[91])
                        program->Constants().vertexTable.SetFloat(device, h, time.value);
                    break;
                case Op::Texture:
                {
                    // The sampler states go with each texture change, without a check of whether
                    // they are already set, since the work compared in DirectDraws includes them.
                    device.SetTexture(0, op.texture->texture);
                    device.SetSamplerState(0, Platform::kSampMipFilter, Platform::kFilterLinear);
                    device.SetSamplerState(0, Platform::kSampMagFilter, Platform::kFilterLinear);
                    device.SetSamplerState(0, Platform::kSampMinFilter, Platform::kFilterLinear);
                    device.SetSamplerState(0, Platform::kSampSrgbTexture, 1);
                    device.SetSamplerState(0, Platform::kSampAddressU, 1);
                    device.SetSamplerState(0, Platform::kSampAddressV, 1);
                    device.SetSamplerState(0, Platform::kSampMipMapLodBias, 0xBF000000u);
                    break;
                }
                case Op::Indices: device.SetIndices(m_world.indices.buffer); break;
                case Op::Vertices: device.SetStreamSource(0, m_world.vertices.buffer, 0, 48); break;
                case Op::World:
                    if (const auto h = program->Constants().vertexHandles[82])
                        program->Constants().vertexTable.SetMatrix(device, h, op.matrix->value.data());
                    break;
                case Op::Draw:
                    device.DrawIndexedPrimitive(Platform::PrimitiveType::TriangleList, 0, 0, 8, 0, 12);
                    ++draws;
                }
            }
            // Undoes the opaque state set at the start, so that the next frame on this shared
            // device starts from the default state set.
            ApplyBlendModeRenderStates(device, kDefaultStateSet);
            device.EndScene();
            return draws;
        }

    private:
        // One step of the list. The kind tells which of the three pointers is in use, if any; the
        // others are null.
        struct Op
        {
            enum Kind
            {
                Program,
                Texture,
                Indices,
                Vertices,
                World,
                Draw
            } kind;
            const ShaderProgram* program;
            const RawTextureObject* texture;
            const MatrixObject* matrix;
        };
        FrameWorld& m_world;
        std::vector<Op> m_ops;
    };

    // The draws (with the state each flushes) the device saw during a call, in order.
    template <typename Frame>
    std::vector<std::string> DeviceDraws(Platform::GraphicsDevice& device, Frame frame)
    {
        std::vector<Platform::CommandRecord> log;
        device.SetCommandLog(&log);
        frame();
        // The log is a local of this function, so the device must forget it before the function
        // returns.
        device.SetCommandLog(nullptr);
        std::vector<std::string> draws;
        // Searching backwards from position 0 can match only at the very start, so this keeps the
        // records that begin with "draw ".
        for (const Platform::CommandRecord& record : log)
            if (record.text.rfind("draw ", 0) == 0)
                draws.push_back(record.text);
        return draws;
    }

    void DirectDraws(benchmark::State& state)
    {
        FrameWorld& world = World();
        if (!world.error.empty())
        {
            state.SkipWithError(world.error.c_str());
            return;
        }
        // The baseline must do the frame's work: one frame of each, logged by the device, must
        // flush the same draws with the same state changes.
        const std::vector<std::string> sceneDraws = DeviceDraws(world.device, [&] { world.Frame(); });
        // Made right after the logged scene frame, because it reads the queue that this frame left
        // behind. Another scene frame in between would change the camera and the queue, and the
        // comparison would fail.
        DirectFrame direct(world);
        const std::vector<std::string> directDraws = DeviceDraws(world.device, [&] { direct.Draw(); });
        // With both ends given, mismatch stops at the end of the shorter list. If 500 draws meet
        // 498 that agree so far, the second iterator is at its end and the first is not, so the
        // test below sees a difference in length too.
        const auto differ = std::mismatch(sceneDraws.begin(), sceneDraws.end(), directDraws.begin(), directDraws.end());
        if (differ.first != sceneDraws.end() || differ.second != directDraws.end())
        {
            // Both iterators advance together, so this index holds for both lists. The message
            // prints "none" for a list that has already ended.
            const std::size_t at = std::size_t(differ.first - sceneDraws.begin());
            state.SkipWithError(("the baseline's draw " + std::to_string(at) + " of " + std::to_string(directDraws.size()) + " differs from the frame's (of " +
                                 std::to_string(sceneDraws.size()) + "): " + (differ.second != directDraws.end() ? *differ.second : "none") + " against " +
                                 (differ.first != sceneDraws.end() ? *differ.first : "none"))
                                    .c_str());
            return;
        }
        std::uint64_t draws = 0;
        for (auto _ : state)
            draws += direct.Draw();
        state.counters["draws/frame"] = double(draws) / double(state.iterations());
    }
    BENCHMARK(DirectDraws)->Unit(benchmark::kMillisecond);

    // ---------------------------------------------------------------------------------------
    // Visibility

    constexpr int kBoxes = 100000;
    // 100,000 boxes on 10,000 by 10,000 come to 2.5 for each square of 50 by 50.
    constexpr float kVisibilityArea = 10000.0f;

    // The grid is declared first and so outlives the entries and the view made on it. The counter
    // comes before the view, which is given its address.
    struct VisibilityWorld
    {
        SceneGrid grid{50.0f, 0.0f, 0.0f, kVisibilityArea, kVisibilityArea};
        std::vector<std::unique_ptr<SceneGridEntry>> entries;
        // One byte per box for the flat loop to pass to TestBox. It is kept between frames, and
        // index i belongs to entries[i].
        std::vector<std::uint8_t> hints;
        struct Counter final : SceneGridListener
        {
            // A running balance, not a recount: it goes up when a box comes into view and down
            // when one leaves, so it stands for the boxes visible after the latest update.
            std::int64_t visible = 0;
            void OnItemVisible(SceneGridView&, SceneGridEntry&) override { ++visible; }
            void OnItemHidden(SceneGridView&, SceneGridEntry&) override { --visible; }
        } counter;
        FrustumView view{grid, &counter};

        VisibilityWorld()
        {
            std::mt19937 random(9);
            std::uniform_real_distribution<float> place(0.0f, kVisibilityArea - 20.0f), size(2.0f, 20.0f);
            for (int i = 0; i < kBoxes; ++i)
            {
                entries.push_back(std::make_unique<SceneGridEntry>());
                const float x = place(random), y = place(random);
                // A braced list is evaluated from left to right, so the three random sizes are
                // drawn in a fixed order. Positions end at 9980 and sizes at 20, so no box reaches
                // beyond the area.
                entries.back()->bounds = {x, y, 0, x + size(random), y + size(random), size(random)};
                // The bounds are filled in first, as Insert files the entry by them.
                entries.back()->Insert(grid);
            }
            hints.assign(kBoxes, 0);
        }

        // The game camera's frustum for frame i, panning across the area.
        static Frustum FrustumAt(int i)
        {
            // Depends on i alone, so both visibility benchmarks follow the same path from frame 0.
            // The x swing repeats after about 628 frames and the y swing after about 898, so the
            // path does not soon close. The target stays between 2000 and 8000 on both axes.
            const float t = float(i) * 0.01f;
            const Vector3 target{kVisibilityArea / 2 + 3000.0f * std::sin(t), kVisibilityArea / 2 + 3000.0f * std::cos(t * 0.7f), 0};
            const Vector3 eye{target[0], target[1] - 500.0f, target[2] + 700.0f};
            // View times projection, the order for row vectors. The field of view is 45 degrees in
            // radians, the aspect 1.6, the near plane 75 and the far plane 3000. The eye is about
            // 860 from its target, the length of (500, 700).
            const Matrix4 vp = Multiply(LookAtLH(eye, target, {0, 0, 1}), PerspectiveFovLH(0.785398f, 1.6f, 75.0f, 3000.0f));
            Frustum f;
            Frustum::FromMatrix(vp, f);
            return f;
        }
    };

    VisibilityWorld& Visibility()
    {
        static VisibilityWorld world;
        return world;
    }

    void GridUpdateView(benchmark::State& state)
    {
        VisibilityWorld& world = Visibility();
        // Each call starts again at frame 0 while the view keeps what it saw last, so the first
        // update of a call can be a jump across the area; the later ones are small steps.
        int frame = 0;
        for (auto _ : state)
        {
            world.view.frustum = VisibilityWorld::FrustumAt(frame++);
            world.grid.UpdateView(world.view);
            benchmark::DoNotOptimize(world.counter.visible);
        }
        // The count after the last frame, not an average, so it depends on how many iterations
        // ran.
        state.counters["visible"] = double(world.counter.visible);
    }
    BENCHMARK(GridUpdateView)->Unit(benchmark::kMicrosecond);

    // Builds the frustum inside the timed loop just as GridUpdateView does, so that this cost is
    // in both timings and the difference lies in finding the visible boxes.
    void FlatBoxTests(benchmark::State& state)
    {
        VisibilityWorld& world = Visibility();
        int frame = 0;
        std::int64_t visible = 0;
        for (auto _ : state)
        {
            const Frustum frustum = VisibilityWorld::FrustumAt(frame++);
            // Counted afresh each frame, as this loop keeps no visible set to adjust.
            visible = 0;
            for (std::size_t i = 0; i < world.entries.size(); ++i)
                visible += frustum.TestBox(world.entries[i]->bounds, world.hints[i]) != 0;
            // Makes the count count as used; otherwise the compiler could drop the tests whose
            // result is overwritten in the next frame.
            benchmark::DoNotOptimize(visible);
        }
        state.counters["visible"] = double(visible);
    }
    BENCHMARK(FlatBoxTests)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
