// The lit frame's CPU cost: the scene of 10,000 draw calls over 50 chains lit by a shadow-casting
// directional light, 3 shadow-casting spot lights and 16 point lights that all move every frame,
// with variance shadows, their blur and post-processing on, on the null device; against the same
// scene with shadowType 0, post-processing off and no local lights, in the same run. Goal: at
// most 3 times. The shadow passes (step 5 of the frame) and the light churn (moving the 19 local
// lights through the grids) are reported apart as counters of the lit frame.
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

    // One real vertex and pixel shader (with a sampler and the world and view-projection
    // matrices) for every request: fifty programs without fifty compiles.
    class SharedShaderCompiler final : public ShaderCompilerBackend
    {
    public:
        SharedShaderCompiler()
        {
            const std::string source =
                "float4x4 world_transform; float4x4 view_projection_transform; float time;\n"
                "sampler2D basic_texture_map;\n"
                "void V(float3 p : POSITION, out float4 o : POSITION) { o = mul(mul(float4(p, 1), world_transform), view_projection_transform) * time; }\n"
                "void P(out float4 c : COLOR0) { c = tex2D(basic_texture_map, float2(0.5, 0.5)); }\n";
            std::string errors;
            Platform::CompileShader(source, "V", "vs_3_0", m_vertex, errors);
            Platform::CompileShader(source, "P", "ps_3_0", m_pixel, errors);
        }
        Platform::HResult Compile(const std::string&, const std::string&, const ShaderMacros&, const std::string& profile,
                                  std::vector<std::uint8_t>& code, std::string&) override
        {
            code.assign(profile.begin(), profile.end());
            return Platform::kOk;
        }
        bool BuildTable(std::span<const std::uint8_t> code, ShaderTable& out) override
        {
            out = !code.empty() && code[0] == 'p' ? m_pixel : m_vertex;
            return true;
        }

    private:
        Platform::CompiledShader m_vertex, m_pixel;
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
        }
        double shadowSeconds = 0.0;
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
        double churnSeconds = 0.0;

        LitWorld(bool lit, std::unique_ptr<Platform::GraphicsDevice> withDevice)
        {
            device = withDevice ? std::move(withDevice)
                                : std::make_unique<Platform::NullDevice>(Platform::PresentParameters{800, 600, Platform::PixelFormat::A8R8G8B8, true});
            ShaderLibrary::Options options;
            options.pack = content.reader.get();
            options.cacheFolder = "";
            options.compiler = std::make_unique<SharedShaderCompiler>();
            auto frameParts = std::make_unique<TimedFrame>();
            parts = frameParts.get();
            rs = std::make_unique<RenderSystem>(std::move(frameParts), std::make_unique<ShaderLibrary>(std::move(options)));
            rs->GetShaderLibrary().LoadFragmentFiles();
            DisplaySettings settings;
            settings.shadowType = lit ? 2 : 0;
            settings.blurShadows = lit;
            settings.postProcessing = lit;
            rs->ApplyDisplaySettings(settings);
            rs->OnDeviceCreated(*device);
            rs->OnDeviceReset(*device);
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

        void Frame()
        {
            ++frame;
            Pan();
            if (!spots.empty() || !points.empty())
                MoveLights();
            device->BeginScene();
            rs->RenderFrame(0.016f);
            device->EndScene();
        }
    };

    LitWorld& Lit()
    {
        static LitWorld world(true, nullptr);
        return world;
    }

    LitWorld& Plain()
    {
        static LitWorld world(false, nullptr);
        return world;
    }

    void Measure(benchmark::State& state, LitWorld& world)
    {
        std::uint64_t draws = 0;
        world.parts->shadowSeconds = 0.0;
        world.churnSeconds = 0.0;
        for (auto _ : state)
        {
            world.Frame();
            draws += world.rs->FrameDrawCount();
        }
        const double n = double(state.iterations());
        state.counters["draws/frame"] = double(draws) / n;
        state.counters["shadow ms/frame"] = world.parts->shadowSeconds * 1000.0 / n;
        state.counters["light churn ms/frame"] = world.churnSeconds * 1000.0 / n;
    }

    void LitFrameOnNullDevice(benchmark::State& state) { Measure(state, Lit()); }
    BENCHMARK(LitFrameOnNullDevice)->Unit(benchmark::kMillisecond);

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
