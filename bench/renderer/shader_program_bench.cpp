// Program switching and shader compiling.
//
// Switches: a frame walks 2,000 draw items over 50 programs, every item on another program than
// the one before, each switch applying the scene's bindings and the chain's entry and exit
// bindings and the item's world transform. The baseline sets the same shaders, declaration,
// constants and render state on the device directly, from handles looked up beforehand. Both on
// the null device, so that only the client's work is measured.
//
// Compiles: one program (its vertex and pixel shader) from the sample fragment files, cold (an
// empty cache folder: linked and compiled) against warm (found in the cache folder), each through
// a new library as a new run of the client would.

#include "folder/test_folder.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "renderer/scene.h"
#include "renderer/shader_program.h"
#include "renderer/standard_chains.h"
#include "utility/string_conversion.h"

#include "bench_run.h"
#include "shader_test_support.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

using namespace Renderer;

namespace
{
    // Item i runs program i % kPrograms, so neighbouring items differ as long as this is above 1.
    // With 50 programs and 2,000 items each program comes up 40 times a frame.
    constexpr int kPrograms = 50;
    constexpr int kItems = 2000;

    // Hands out one real vertex and one real pixel shader (compiled once) for every request, so
    // that fifty programs exist without fifty compiles.
    class SharedShaderCompiler final : public ShaderCompilerBackend
    {
    public:
        // Both shaders are compiled here, once per instance. Their bodies read the uniforms they
        // declare, because a shader compiler drops an unread uniform from the constant table and
        // its binding would then cost nothing in the benchmark.
        SharedShaderCompiler()
        {
            const std::string source =
                "float4x4 world_transform; float4x4 view_projection_transform; float4 ambient; float time; bool fog_enable; float4 water_colour;\n"
                "sampler2D basic_texture_map;\n"
                "void V(float3 p : POSITION, out float4 o : POSITION) { o = mul(mul(float4(p, 1), world_transform), view_projection_transform) * time; }\n"
                "void P(out float4 c : COLOR0) { c = ambient * (fog_enable ? 1 : 0) + water_colour + tex2D(basic_texture_map, ambient.xy); }\n";
            std::string errors;
            Platform::CompileShader(source, "V", "vs_3_0", m_vertex, errors);
            Platform::CompileShader(source, "P", "ps_3_0", m_pixel, errors);
        }
        // Ignores source, entry point and macros and returns the profile's own characters as the
        // byte code, which is all BuildTable needs to tell the two stages apart.
        Platform::HResult Compile(const std::string&, const std::string&, const ShaderMacros&, const std::string& profile,
                                  std::vector<std::uint8_t>& code, std::string&) override
        {
            code.assign(profile.begin(), profile.end());
            return Platform::kOk;
        }
        bool BuildTable(std::span<const std::uint8_t> code, ShaderTable& out) override
        {
            // "ps_3_0" begins with 'p' and gets the pixel shader. "vs_3_0", and empty code too,
            // gets the vertex shader.
            out = !code.empty() && code[0] == 'p' ? m_pixel : m_vertex;
            return true;
        }

    private:
        Platform::CompiledShader m_vertex, m_pixel;
    };

    // Member order matters: reader comes from pack, library keeps using reader through a raw
    // pointer, and set works on library, so each is declared after what it depends on and
    // destroyed before it.
    struct SwitchWorld
    {
        Platform::NullDevice device{{64, 64, Platform::PixelFormat::X8R8G8B8, true}};
        TestFolder folder;
        Fixtures::TestPack pack{ShaderTest::SampleFragmentFiles()};
        std::unique_ptr<File::PackFile> reader = pack.Open();
        DisplaySettings settings;
        std::unique_ptr<ShaderLibrary> library;
        std::unique_ptr<ShaderProgramSet> set;
        Scene scene;
        VectorObject ambient;
        MatrixObject viewProjection;
        std::vector<FragmentChain> chains;
        std::vector<std::unique_ptr<MatrixObject>> worlds;
        // Borrowed from set, so they are valid only while set lives.
        std::vector<ShaderProgramEntry*> entries;
        std::vector<const char*> macroNames;

        SwitchWorld()
        {
            ShaderLibrary::Options options;
            options.pack = reader.get();
            options.cacheFolder = "";
            options.compiler = std::make_unique<SharedShaderCompiler>();
            library = std::make_unique<ShaderLibrary>(std::move(options));
            library->LoadFragmentFiles();
            set = std::make_unique<ShaderProgramSet>(settings, *library);
            set->AddGlobalChain(DirectionalLightChain(), false);
            scene.AddBinding(139, ambient);
            scene.AddBinding(83, viewProjection);
            // Static, so the strings outlive the constructor whose chains take c_str() from them.
            // The clear() ends the strings of any earlier SwitchWorld, so only one may be in use
            // at a time.
            static std::vector<std::string> names;
            names.clear();
            // All names are in place before the next loop takes pointers to them: a push_back that
            // reallocates would invalidate pointers taken earlier.
            for (int i = 0; i < kPrograms; ++i)
                names.push_back("VARIANT_" + std::to_string(i));
            for (int i = 0; i < kPrograms; ++i)
            {
                // Each copy needs its own name, a hash recomputed from that name and its own
                // macro. For i = 7 these are "fixed7", its hash and "VARIANT_7". With the hash
                // left as copied, all fifty chains would carry the same one.
                FragmentChain chain = FixedChain();
                chain.name = "fixed" + std::to_string(i);
                chain.hash = HashChainName(chain.name);
                chain.macros.push_back(names[std::size_t(i)].c_str());
                chains.push_back(chain);
            }
            set->BuildAll(device, nullptr);
            // Static because the binding holds its address, which must stay good after the
            // constructor returns. Its value doesn't matter here, as the items apply their own
            // matrices under the same id 82.
            static const MatrixObject bound;
            const std::vector<Binding> bindings = {{82, &bound}};
            // The address of each entry is kept while further ones are requested, so the set must
            // not move its entries when it grows.
            for (const FragmentChain& chain : chains)
                entries.push_back(&set->GetEntry(chain, 1, bindings));
            // Ends when nothing is pending, which is not the same as every program having built.
            // ProgramSwitches therefore checks IsReady before it measures.
            while (library->PendingCount() > 0)
            {
                library->DeliverFinishedShaders();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // One matrix per item, each with a different first element (item 7 holds 7), so that
            // successive items never apply equal transforms.
            for (int i = 0; i < kItems; ++i)
            {
                worlds.push_back(std::make_unique<MatrixObject>());
                worlds.back()->value[0] = float(i);
            }
        }
        // Members are destroyed in reverse order, so without this the entries, worlds, chains and
        // scene would go before the set. The reset makes the set go first, while all of them still
        // exist.
        ~SwitchWorld() { set.reset(); }
    };

    void ProgramSwitches(benchmark::State& state)
    {
        SwitchWorld world;
        for (ShaderProgramEntry* entry : world.entries)
            if (!entry->lit->IsReady())
            {
                state.SkipWithError("programs not ready");
                return;
            }
        for (auto _ : state)
        {
            // A new state each frame, so item 0 starts with no program selected and every frame
            // does the same work.
            DrawState draw;
            draw.device = &world.device;
            draw.scene = &world.scene;
            for (int i = 0; i < kItems; ++i)
            {
                // Item 49 selects program 49 and item 50 wraps round to program 0. The world
                // transform has to follow the selection, since its handles belong to the selected
                // program.
                DrawContext::SelectProgram(draw, *world.entries[std::size_t(i % kPrograms)]);
                world.worlds[std::size_t(i)]->Apply(draw, 82);
            }
            DrawContext::DeselectProgram(draw);
            benchmark::DoNotOptimize(draw.ready);
        }
        // kIsRate divides the total by the elapsed time: 1,000 frames in one second would show as
        // 2,000,000 switches/s.
        state.counters["switches/s"] = benchmark::Counter(double(state.iterations()) * kItems, benchmark::Counter::kIsRate);
    }
    BENCHMARK(ProgramSwitches)->Unit(benchmark::kMicrosecond);

    void DirectDeviceCalls(benchmark::State& state)
    {
        // The same world as in ProgramSwitches, so both benchmarks use the same shaders, bound
        // objects and item matrices. The tables and values collected below are borrowed from it
        // and must not outlive it.
        SwitchWorld world;
        // What each switch ends up setting, looked up once: per program its shaders and a flat
        // list of (table, handle, value) for the scene's constants.
        struct Constant
        {
            const Platform::ConstantTable* table;
            Platform::ConstantHandle handle;
            int kind;  // 0 float, 1 vector, 2 matrix, 3 bool
            const void* value;
        };
        struct Direct
        {
            const ShaderProgram* program = nullptr;
            std::vector<Constant> scene;
            // Kept apart from the scene's constants because the value changes with the item, not
            // with the program, so only table and handle can be stored.
            std::vector<std::pair<const Platform::ConstantTable*, Platform::ConstantHandle>> world;
        };
        std::vector<Direct> direct(kPrograms);
        for (int p = 0; p < kPrograms; ++p)
        {
            Direct& d = direct[std::size_t(p)];
            d.program = world.entries[std::size_t(p)]->lit.Get();
            const ProgramConstants& c = d.program->Constants();
            for (const Binding& b : world.scene.bindings)
            {
                // Stays -1 for an object of another type. The switch in the measured loop has no
                // case for it, so such a constant is passed over and its null value never read.
                int kind = -1;
                const void* value = nullptr;
                if (const auto* f = dynamic_cast<const FloatObject*>(b.object))
                    kind = 0, value = &f->value;
                else if (const auto* v = dynamic_cast<const VectorObject*>(b.object))
                    kind = 1, value = v->value.data();
                else if (const auto* m = dynamic_cast<const MatrixObject*>(b.object))
                    kind = 2, value = m->value.data();
                else if (const auto* o = dynamic_cast<const BoolObject*>(b.object))
                    kind = 3, value = &o->value;
                const auto id = std::size_t(b.parameterId);
                // A false handle means that the stage has no such parameter. One that both stages
                // use is listed twice, since each stage has its own table and handle.
                if (c.vertexHandles[id])
                    d.scene.push_back({&c.vertexTable, c.vertexHandles[id], kind, value});
                if (c.pixelHandles[id])
                    d.scene.push_back({&c.pixelTable, c.pixelHandles[id], kind, value});
            }
            if (c.vertexHandles[82])
                d.world.emplace_back(&c.vertexTable, c.vertexHandles[82]);
            if (c.pixelHandles[82])
                d.world.emplace_back(&c.pixelTable, c.pixelHandles[82]);
        }
        Platform::GraphicsDevice& device = world.device;
        for (auto _ : state)
        {
            for (int i = 0; i < kItems; ++i)
            {
                const Direct& d = direct[std::size_t(i % kPrograms)];
                device.SetRenderState(Platform::kRsCullMode, 3);  // the previous chain's exit binding
                device.SetVertexDeclaration(d.program->VertexDeclaration());
                device.SetVertexShader(d.program->VertexShader());
                device.SetPixelShader(d.program->PixelShader());
                for (const Constant& c : d.scene)
                    switch (c.kind)
                    {
                    case 0:
                        c.table->SetFloat(device, c.handle, *static_cast<const float*>(c.value));
                        break;
                    case 1:
                    {
                        // Kind 1 always reads four floats, so only a value with at least four may
                        // be listed under it.
                        const float* v = static_cast<const float*>(c.value);
                        const float vector[4] = {v[0], v[1], v[2], v[3]};
                        c.table->SetVector(device, c.handle, vector);
                        break;
                    }
                    case 2:
                        c.table->SetMatrix(device, c.handle, static_cast<const float*>(c.value));
                        break;
                    case 3:
                        c.table->SetBool(device, c.handle, *static_cast<const bool*>(c.value));
                        break;
                    }
                // Indexed by item and not by program: item 57 runs program 7 but takes matrix 57.
                for (const auto& [table, handle] : d.world)
                    table->SetMatrix(device, handle, world.worlds[std::size_t(i)]->value.data());
            }
            // The counterpart of DeselectProgram at the end of a frame in ProgramSwitches.
            device.SetRenderState(Platform::kRsCullMode, 3);
        }
        state.counters["switches/s"] = benchmark::Counter(double(state.iterations()) * kItems, benchmark::Counter::kIsRate);
    }
    BENCHMARK(DirectDeviceCalls)->Unit(benchmark::kMicrosecond);

    // One program through a new library: requested, then delivered.
    double BuildOneProgram(const std::string& cacheFolder, File::PackFile* reader)
    {
        Platform::NullDevice device({8, 8, Platform::PixelFormat::X8R8G8B8, true});
        ShaderLibrary::Options options;
        options.pack = reader;
        options.cacheFolder = cacheFolder;
        ShaderLibrary library(std::move(options));
        library.LoadFragmentFiles();
        DisplaySettings settings;
        ShaderProgramSet set(settings, library);
        set.AddGlobalChain(DirectionalLightChain(), false);
        static const MatrixObject world;
        const std::vector<Binding> bindings = {{82, &world}};
        const auto start = std::chrono::steady_clock::now();
        set.BuildAll(device, nullptr);
        ShaderProgramEntry& entry = set.GetEntry(FixedChain(), 1, bindings);
        // Waits for both programs of the entry, but also stops once nothing is pending, so that
        // one which can't become ready doesn't hold the loop for ever. The sleep limits the
        // resolution: a result may be noticed 200 microseconds or more after it was finished,
        // which weighs most on short warm times.
        while (!(entry.lit->IsReady() && entry.shadow->IsReady()) && library.PendingCount() > 0)
        {
            library.DeliverFinishedShaders();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        library.DeliverFinishedShaders();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool ready = entry.lit->IsReady() && entry.shadow->IsReady();
        // Called after the clock was read, so teardown isn't timed, and while the device and
        // library still exist. The locals then go in reverse order: set, library, device.
        set.OnDeviceDestroyed();
        return ready ? seconds : -1.0;
    }

    void ColdCompile(benchmark::State& state)
    {
        Fixtures::TestPack pack(ShaderTest::SampleFragmentFiles());
        auto reader = pack.Open();
        for (auto _ : state)
        {
            // A new folder for every iteration keeps the runs cold. Declared outside the loop, it
            // would make every iteration after the first a warm one.
            TestFolder folder;
            const double seconds = BuildOneProgram((folder.Path() / "ShaderCache").string(), reader.get());
            // A negative time marks a failed build and must not reach SetIterationTime. After
            // SkipWithError the loop has to be left at once.
            if (seconds < 0)
            {
                state.SkipWithError("the program did not build");
                return;
            }
            state.SetIterationTime(seconds);
        }
    }
    // UseManualTime reports only what SetIterationTime was given, which leaves out creating the
    // folder and the untimed setup in BuildOneProgram.
    BENCHMARK(ColdCompile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(Bench::Iterations(5));

    void WarmCacheFolderHit(benchmark::State& state)
    {
        Fixtures::TestPack pack(ShaderTest::SampleFragmentFiles());
        auto reader = pack.Open();
        // Shared by all iterations, unlike in ColdCompile, so that what the first build stores is
        // there for the later ones. Each still has its own library, so only the files on disk
        // carry over.
        TestFolder folder;
        const std::string cache = (folder.Path() / "ShaderCache").string();
        BuildOneProgram(cache, reader.get());  // fills the folder
        for (auto _ : state)
        {
            const double seconds = BuildOneProgram(cache, reader.get());
            if (seconds < 0)
            {
                state.SkipWithError("the program did not build");
                return;
            }
            state.SetIterationTime(seconds);
        }
    }
    BENCHMARK(WarmCacheFolderHit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(Bench::Iterations(20));
}

BENCHMARK_MAIN();
