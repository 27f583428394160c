// The lit frame's CPU cost: the scene of 10,000 draw calls over 50 chains lit by a shadow-casting
// directional light, 3 shadow-casting spot lights and 16 point lights that all move every frame,
// with variance shadows, their blur and post-processing on, on the null device; against the same
// scene with shadowType 0, post-processing off and no local lights, in the same run. The shaders
// read what the real ones read (the lit ones every light block's data, shadow matrix and shadow
// map, the shadow ones the shadow projection), so that setting lights costs what it costs. Goal:
// the lit frame per draw at most 1.5 times the plain frame per draw (ns/draw). The shadow passes
// (step 5 of the frame) and the light churn (moving the 19 local lights through the grids) are
// reported apart as counters of the lit frame, with the shadow maps drawn anew per frame (a map in
// which nothing moved is kept). LitStillFrameOnNullDevice is the lit scene with the camera and the
// lights still, where every map is kept. Both worlds are first run until their frames are steady
// (every light combination met has its program), and the allocations of a frame are counted: a
// steady frame allocates nothing.
//
// LitFrameOnGl draws both frames at 800 x 600 on the GL backend (headless, llvmpipe) when a GL
// context can be made.

#include "pack/pack_builder.h"
#include "platform/device/gl/gl_device.h"
#include "platform/device/null_device.h"
#include "platform/shader/shader_compiler.h"
#include "renderer/camera.h"
#include "renderer/draw_call.h"
#include "renderer/light_kinds.h"
#include "renderer/lit_scene_frame.h"
#include "renderer/scene.h"
#include "renderer/shader_library.h"
#include "renderer/shader_program.h"
#include "renderer/standard_chains.h"
#include "utility/string_conversion.h"

#include "allocation_counter.h"
#include "bench_run.h"
#include "post_processing_test_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

using namespace Renderer;

namespace
{
    constexpr int kDrawCalls = 10000;
    constexpr int kChains = 50;
    constexpr int kTextures = 200;
    constexpr float kArea = 2000.0f;

    // Real shaders shared by every request, so that fifty chains need not be compiled: the lit
    // pair reads what the lit programs read (the world and view-projection matrices, the texture,
    // and per light block its position, direction and colour data, its shadow matrix and shadow
    // map), the shadow pair what the shadow-map programs read (the world matrix and the shadow
    // map's view-projection). A request is told apart by the fragment the shadow programs end on.
    class SharedShaderCompiler final : public ShaderCompilerBackend
    {
    public:
        SharedShaderCompiler()
        {
            const std::string lit =
                "float4x4 world_transform; float4x4 view_projection_transform; float time;\n"
                "sampler2D basic_texture_map;\n"
                "float4 light_position_data_0; float4 light_position_data_1; float4 light_position_data_2;\n"
                "float4 light_direction_data_0; float4 light_direction_data_1; float4 light_direction_data_2; float4 light_direction_data_3;\n"
                "float4 light_colour_data_0; float4 light_colour_data_1; float4 light_colour_data_2; float4 light_colour_data_3;\n"
                "float4x4 light_matrices_0; float4x4 light_matrices_1; float4x4 light_matrices_2; float4x4 light_matrices_3;\n"
                "sampler2D shadow_map_0; sampler2D shadow_map_1; sampler2D shadow_map_2; sampler2D shadow_map_3;\n"
                "float Shadow(sampler2D map, float4x4 m, float3 w) { float4 p = mul(float4(w, 1), m); return tex2D(map, p.xy / p.w).x + 0.01 >= p.z / p.w ? 1.0 : 0.5; }\n"
                "float3 Local(float4 position, float4 direction, float4 colour, float3 w) {\n"
                "  float3 l = position.xyz - w; float d = length(l);\n"
                "  return colour.rgb * saturate(1 - d / max(colour.w, 0.001)) * saturate(dot(l / max(d, 0.001), -direction.xyz)); }\n"
                "void V(float3 p : POSITION, out float4 o : POSITION, out float3 w : TEXCOORD4) {\n"
                "  float4 world = mul(float4(p, 1), world_transform); w = world.xyz; o = mul(world, view_projection_transform) * time; }\n"
                "void P(float3 w : TEXCOORD4, out float4 c : COLOR0) {\n"
                "  float3 light = light_colour_data_3.rgb * saturate(-light_direction_data_3.z) * Shadow(shadow_map_3, light_matrices_3, w);\n"
                "  light += Local(light_position_data_0, light_direction_data_0, light_colour_data_0, w) * Shadow(shadow_map_0, light_matrices_0, w);\n"
                "  light += Local(light_position_data_1, light_direction_data_1, light_colour_data_1, w) * Shadow(shadow_map_1, light_matrices_1, w);\n"
                "  light += Local(light_position_data_2, light_direction_data_2, light_colour_data_2, w) * Shadow(shadow_map_2, light_matrices_2, w);\n"
                "  c = tex2D(basic_texture_map, float2(0.5, 0.5)) * float4(light, 1); }\n";
            const std::string shadow =
                "float4x4 world_transform; float4x4 shadow_map_view_projection;\n"
                "void V(float3 p : POSITION, out float4 o : POSITION, out float2 d : TEXCOORD7) {\n"
                "  o = mul(mul(float4(p, 1), world_transform), shadow_map_view_projection); d = o.zw; }\n"
                "void P(float2 d : TEXCOORD7, out float4 c : COLOR0) { float z = d.x / d.y; c = float4(z, z * z, 0, 1); }\n";
            for (const auto& [source, shaders] : {std::pair{&lit, &m_lit}, std::pair{&shadow, &m_shadow}})
            {
                std::string errors;
                if (Platform::CompileShader(*source, "V", "vs_3_0", shaders->first, errors) < 0 ||
                    Platform::CompileShader(*source, "P", "ps_3_0", shaders->second, errors) < 0)
                    error += errors;
            }
        }
        Platform::HResult Compile(const std::string& source, const std::string&, const ShaderMacros&, const std::string& profile,
                                  std::vector<std::uint8_t>& code, std::string&) override
        {
            const bool shadowProgram = source.find("shadow_map_projection") != std::string::npos || source.find("shadow_map_output") != std::string::npos;
            code.assign(profile.begin(), profile.end());
            code.push_back(shadowProgram ? 's' : 'l');
            return Platform::kOk;
        }
        bool BuildTable(std::span<const std::uint8_t> code, ShaderTable& out) override
        {
            if (code.empty())
                return false;
            const auto& shaders = code.back() == 's' ? m_shadow : m_lit;
            out = code[0] == 'p' ? shaders.second : shaders.first;
            return true;
        }
        // What the shaders' compiles said, when they failed.
        std::string error;

    private:
        std::pair<Platform::CompiledShader, Platform::CompiledShader> m_lit, m_shadow;
    };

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
            for (GraphicsObjectProvider* r : {static_cast<GraphicsObjectProvider*>(&textureRecord), static_cast<GraphicsObjectProvider*>(&indexRecord),
                                              static_cast<GraphicsObjectProvider*>(&vertexRecord), static_cast<GraphicsObjectProvider*>(&worldRecord)})
                LinkBinding(*r);
        }
        ~BoxDrawCall() override { gridEntry.Remove(); }
        MatrixObject world;
        GraphicsObjectLink textureRecord{1, false}, indexRecord{80, false}, vertexRecord{81, false};
        WorldTransformLink worldRecord{82, true};
    };

    class Content final : public SceneContent
    {
    public:
        std::pair<float, float> Extent() const override { return {kArea, kArea}; }
        std::pair<float, float> Origin() const override { return {0, 0}; }
        float CellSize() const override { return 50.0f; }
        void CreateDeviceResources(Platform::GraphicsDevice&) override {}
        void ReleaseDeviceResources() override {}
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

    using Clock = std::chrono::steady_clock;

    // The lit frame's parts, timing the shadow-map step.
    class TimedFrame final : public LitSceneFrame
    {
    public:
        void DrawShadowMaps(Platform::GraphicsDevice& device, const DisplaySettings& settings) override
        {
            const auto start = Clock::now();
            LitSceneFrame::DrawShadowMaps(device, settings);
            shadowSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            shadowLights = ShadowLights().size();
            mapsDrawn += std::uint64_t(MapsDrawn());
        }
        double shadowSeconds = 0.0;
        std::uint64_t mapsDrawn = 0;
        // The lights given a shadow map in the last frame.
        std::size_t shadowLights = 0;
    };

    struct LitWorld
    {
        PostProcessingTest::CurrentContent content;
        std::unique_ptr<Platform::GraphicsDevice> device;
        std::unique_ptr<RenderSystem> rs;
        TimedFrame* parts = nullptr;
        std::vector<FragmentChain> chains;
        std::vector<std::string> macroNames;
        std::vector<std::unique_ptr<RawTextureObject>> textures;
        IndexBufferObject indices;
        StreamSourceObject vertices;
        Content sceneContent;
        Camera camera{{kArea / 2, kArea / 2, 0}};
        std::unique_ptr<DirectionalLight> sun;
        std::vector<std::unique_ptr<SpotLight>> spots;
        std::vector<std::unique_ptr<PointLight>> points;
        int frame = 0;
        // Whether the camera pans and the lights move from frame to frame.
        bool moving = true;
        double churnSeconds = 0.0;
        // Why the world cannot be measured (empty when it can).
        std::string error;

        LitWorld(bool lit, std::unique_ptr<Platform::GraphicsDevice> withDevice)
        {
            device = withDevice ? std::move(withDevice)
                                : std::make_unique<Platform::NullDevice>(Platform::PresentParameters{800, 600, Platform::PixelFormat::A8R8G8B8, true});
            ShaderLibrary::Options options;
            options.pack = content.reader.get();
            options.cacheFolder = "";
            auto compiler = std::make_unique<SharedShaderCompiler>();
            if (!compiler->error.empty())
                error = "the shared shaders do not compile: " + compiler->error;
            options.compiler = std::move(compiler);
            auto frameParts = std::make_unique<TimedFrame>();
            parts = frameParts.get();
            rs = std::make_unique<RenderSystem>(std::move(frameParts), std::make_unique<ShaderLibrary>(std::move(options)));
            rs->GetShaderLibrary().LoadFragmentFiles();
            DisplaySettings settings;
            settings.shadowType = lit ? 2 : 0;
            settings.blurShadows = lit;
            settings.postProcessing = lit;
            rs->ApplyDisplaySettings(settings);
            if (const Platform::HResult created = rs->OnDeviceCreated(*device); created < 0)
                error += "device creation failed: " + std::to_string(created) + " ";
            else if (const Platform::HResult reset = rs->OnDeviceReset(*device); reset < 0)
                error += "device reset failed: " + std::to_string(reset) + " ";
            if (!error.empty())
                return;
            for (int i = 0; i < kChains; ++i)
                macroNames.push_back("VARIANT_" + std::to_string(i));
            for (int i = 0; i < kChains; ++i)
            {
                FragmentChain chain = FixedChain();
                chain.name = "fixed" + std::to_string(i);
                chain.hash = HashChainName(chain.name);
                chain.macros.push_back(macroNames[std::size_t(i)].c_str());
                chains.push_back(chain);
            }
            for (int i = 0; i < kTextures; ++i)
            {
                std::shared_ptr<Platform::Texture> texture;
                device->CreateTexture(4, 4, 1, 0, Platform::PixelFormat::A8R8G8B8, Platform::Pool::Managed, texture);
                textures.push_back(std::make_unique<RawTextureObject>());
                textures.back()->texture = texture;
            }
            device->CreateIndexBuffer(36 * 2, 0, Platform::PixelFormat::Index16, Platform::Pool::Managed, indices.buffer);
            device->CreateVertexBuffer(8 * 48, 0, 0, Platform::Pool::Managed, vertices.buffer);
            indices.indexCount = 36;
            indices.primitiveCount = 12;
            vertices.vertexCount = 8;
            std::mt19937 random(5);
            std::uniform_real_distribution<float> place(0.0f, kArea - 10.0f);
            for (int i = 0; i < kDrawCalls; ++i)
            {
                auto d = std::make_unique<BoxDrawCall>(chains[std::size_t(i % kChains)], *textures[std::size_t(random() % kTextures)], indices, vertices);
                const float x = place(random), y = place(random);
                d->gridEntry.bounds = {x, y, 0, x + 10, y + 10, 10};
                d->world.value[12] = x;
                d->world.value[13] = y;
                sceneContent.drawCalls.push_back(std::move(d));
            }
            camera.SetViewport(600, 800);
            Pan();
            Scene& scene = rs->GetScene();
            scene.SetContent(&sceneContent);
            sun = std::make_unique<DirectionalLight>(true, Colour3{1, 1, 1}, Vector3{0.3f, 0.2f, -1.0f}, 1.0f, 0.0f, 300.0f);
            scene.SetDirectionalLight(sun.get());
            if (lit)
            {
                for (int i = 0; i < 3; ++i)
                    spots.push_back(std::make_unique<SpotLight>(Vector3{kArea / 2, kArea / 2, 300}, Vector3{0, 0, -1}, Colour3{1, 1, 1}, 600.0f, 0.3f,
                                                                0.6f, true));
                for (int i = 0; i < 16; ++i)
                    points.push_back(std::make_unique<PointLight>(Vector3{kArea / 2, kArea / 2, 50}, Colour3{1, 0.8f, 0.6f}, 150.0f, false));
                for (auto& s : spots)
                    scene.AddLight(*s);
                for (auto& p : points)
                    scene.AddLight(*p);
                MoveLights();
            }
            scene.SetCamera(&camera);
            const auto until = Clock::now() + std::chrono::seconds(120);
            do
            {
                Frame();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } while ((rs->GetShaderLibrary().PendingCount() > 0 || rs->FrameDrawCount() == 0) && Clock::now() < until);
            // The lit programs read the light blocks, the shadow programs the shadow projection.
            const ShaderProgramEntry* entry = camera.queue.Items().empty() ? nullptr : camera.queue.Items().front().entry;
            const auto reads = [](const ShaderProgramHandle& program, bool pixel, std::uint32_t id) {
                return program && (pixel ? program->Constants().pixelHandles[id] : program->Constants().vertexHandles[id]) != 0;
            };
            if (rs->FrameDrawCount() == 0)
                error = "the frame draws nothing";
            else if (!entry || !reads(entry->lit, true, 56) || !reads(entry->lit, true, 59) || !reads(entry->lit, true, 60) ||
                     !reads(entry->shadow, false, 98))
                error = "the programs do not read the light and shadow constants";
            else if (lit && parts->shadowLights == 0)
                error = "no light was given a shadow map";
            parts->shadowSeconds = 0.0;
            churnSeconds = 0.0;
        }
        ~LitWorld()
        {
            Scene& scene = rs->GetScene();
            scene.SetCamera(nullptr);
            scene.SetDirectionalLight(nullptr);
            for (auto& s : spots)
                scene.RemoveLight(*s);
            for (auto& p : points)
                scene.RemoveLight(*p);
            scene.SetContent(nullptr);
            rs->OnDeviceLost();
            rs->OnDeviceDestroyed();
        }

        // The camera pans over the area.
        void Pan()
        {
            const float t = float(frame) * 0.05f;
            const Vector3 target{kArea / 2 + 250.0f * std::sin(t), kArea / 2 + 150.0f * std::cos(t), 0};
            camera.Update(target, {0, -600, 1200}, 0.016f);
        }

        // Every local light moves around the camera's target.
        void MoveLights()
        {
            const auto start = Clock::now();
            const float t = float(frame) * 0.05f;
            const Vector3 c{kArea / 2 + 250.0f * std::sin(t), kArea / 2 + 150.0f * std::cos(t), 0};
            for (std::size_t i = 0; i < spots.size(); ++i)
            {
                const float a = t * 1.3f + float(i) * 2.1f;
                spots[i]->UpdateProjection({c[0] + 200.0f * std::cos(a), c[1] + 200.0f * std::sin(a), 300}, {-0.3f * std::cos(a), -0.3f * std::sin(a), -1},
                                           {1, 1, 1}, 600.0f, 0.3f, 0.6f);
            }
            for (std::size_t i = 0; i < points.size(); ++i)
            {
                const float a = t * 0.7f + float(i) * 0.39f;
                const float r = 100.0f + 20.0f * float(i);
                points[i]->Update({c[0] + r * std::cos(a), c[1] + r * std::sin(a), 50}, 150.0f);
            }
            churnSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        }

        // Draws frames until the frame is steady. While the lights move, draw calls meet
        // combinations of lights they never had (a lit program made on first use) and more shadow
        // queues at once than before (their registrations grow); a timed frame that still did that
        // would be charged for start-up work. Steady: a long stretch of frames allocates nothing.
        // A smoke run measures nothing and starts at once.
        void Settle()
        {
            constexpr int kQuietFrames = 1500, kMostFrames = 12000;
            if (!error.empty() || Bench::IsSmokeRun())
                return;
            int quiet = 0;
            for (int i = 0; i < kMostFrames && quiet < kQuietFrames; ++i)
            {
                const std::uint64_t before = Bench::ThreadAllocations();
                Frame();
                quiet = Bench::ThreadAllocations() == before ? quiet + 1 : 0;
            }
            parts->shadowSeconds = 0.0;
            churnSeconds = 0.0;
        }

        void Frame()
        {
            if (moving)
            {
                ++frame;
                Pan();
                if (!spots.empty() || !points.empty())
                    MoveLights();
            }
            device->BeginScene();
            rs->RenderFrame(0.016f);
            device->EndScene();
        }
    };

    LitWorld& Lit()
    {
        static LitWorld world(true, nullptr);
        static const bool settled = (world.Settle(), true);
        (void)settled;
        return world;
    }

    LitWorld& Plain()
    {
        static LitWorld world(false, nullptr);
        static const bool settled = (world.Settle(), true);
        (void)settled;
        return world;
    }

    void Measure(benchmark::State& state, LitWorld& world)
    {
        if (!world.error.empty())
        {
            state.SkipWithError(world.error.c_str());
            return;
        }
        std::uint64_t draws = 0;
        world.parts->shadowSeconds = 0.0;
        world.parts->mapsDrawn = 0;
        world.churnSeconds = 0.0;
        const std::uint64_t allocationsBefore = Bench::ThreadAllocations();
        const auto start = Clock::now();
        for (auto _ : state)
        {
            world.Frame();
            draws += world.rs->FrameDrawCount();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Read before the first counter is written: the counters' map allocates its entries.
        const std::uint64_t allocations = Bench::ThreadAllocations() - allocationsBefore;
        const double n = double(state.iterations());
        state.counters["allocations/frame"] = double(allocations) / n;
        state.counters["draws/frame"] = double(draws) / n;
        state.counters["ns/draw"] = draws ? seconds * 1e9 / double(draws) : 0.0;
        state.counters["shadow ms/frame"] = world.parts->shadowSeconds * 1000.0 / n;
        state.counters["light churn ms/frame"] = world.churnSeconds * 1000.0 / n;
        state.counters["maps drawn/frame"] = double(world.parts->mapsDrawn) / n;
    }

    void LitFrameOnNullDevice(benchmark::State& state) { Measure(state, Lit()); }
    BENCHMARK(LitFrameOnNullDevice)->Unit(benchmark::kMillisecond);

    // The lit scene standing still: its shadow maps are kept from frame to frame.
    void LitStillFrameOnNullDevice(benchmark::State& state)
    {
        LitWorld& world = Lit();
        world.moving = false;
        Measure(state, world);
        world.moving = true;
    }
    BENCHMARK(LitStillFrameOnNullDevice)->Unit(benchmark::kMillisecond);

    // The baseline: the same scene, no shadows, no post-processing, no local lights.
    void PlainFrameOnNullDevice(benchmark::State& state) { Measure(state, Plain()); }
    BENCHMARK(PlainFrameOnNullDevice)->Unit(benchmark::kMillisecond);

    // Both frames drawn for real at 800 x 600 on llvmpipe.
    void FrameOnGl(benchmark::State& state)
    {
        std::string error;
        auto context = Platform::CreateHeadlessGlContext(error);
        std::unique_ptr<Platform::GraphicsDevice> device =
            context ? Platform::GlDevice::Create(std::move(context), {800, 600, Platform::PixelFormat::A8R8G8B8, true}, error) : nullptr;
        if (!device)
        {
            state.SkipWithError(("no GL device: " + error).c_str());
            return;
        }
        LitWorld world(state.range(0) != 0, std::move(device));
        Measure(state, world);
    }
    BENCHMARK(FrameOnGl)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(Bench::Iterations(5));
}

BENCHMARK_MAIN();
