// Every draw-call chain, alone and with each chain its users append, builds its lit and shadow
// programs from the sample fragment files with the real compiler in both shader models. Its own
// executable: it takes half a minute under the sanitizers.

#include "folder/test_folder.h"
#include "platform/device/null_device.h"
#include "renderer/shader_program.h"
#include "renderer/standard_chains.h"
#include "shader_test_support.h"
#include "tests/fixtures/log/captured_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Renderer;

// Crosses the base chains with the extras, asks one program set for an entry per pair, then polls
// the library until nothing is pending and checks both programs of each entry. With 12 ground
// chains the bases are 7 + 12 + 2 + 6 = 27, so 27 x 11 - 1 = 296 entries are requested for either
// shader model.
TEST(StandardChains, EveryDrawCallChainCompilesInBothShaderModels)
{
    std::vector<const FragmentChain*> drawCallChains;
    for (const char* name : {"trail", "animated", "animateduvalpha", "fixed", "doodad", "terrain", "decal"})
        drawCallChains.push_back(FindStandardChain(name));
    for (const FragmentChain* c : GroundChains())
        drawCallChains.push_back(c);
    drawCallChains.push_back(&OceanWaterChain());
    drawCallChains.push_back(&DeepOceanWaterChain());
    for (int kind = 0; kind < 3; ++kind)
        for (const bool locked : {false, true})
            drawCallChains.push_back(&ParticleChain(kind, locked));
    // The null extra stands for the base chain alone.
    std::vector<const FragmentChain*> extras = {nullptr, FindStandardChain("d"), FindStandardChain("sd"), FindStandardChain("s"),
                                                FindStandardChain("ss"), FindStandardChain("p"), &AlphaTestShadowChain(), &GetOutlineChain(),
                                                &GetOutlinedChain(), FindStandardChain("grass"), FindStandardChain("wind")};

    for (const bool shaderModel3 : {true, false})
    {
        SCOPED_TRACE(shaderModel3 ? "model 3" : "model 2");
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        // The folder, pack, library and set are made afresh for either model, so the second round
        // finds no shaders cached by the first.
        TestFolder folder;
        Fixtures::TestPack pack(ShaderTest::SampleFragmentFiles());
        auto reader = pack.Open();
        ShaderLibrary::Options options;
        // The options take a bare pointer, so the reader is declared before the library and
        // outlives it.
        options.pack = reader.get();
        options.cacheFolder = (folder.Path() / "ShaderCache").string();
        ShaderLibrary library(std::move(options));
        library.LoadFragmentFiles();
        DisplaySettings settings;
        settings.shaderModel3 = shaderModel3;
        Fixtures::CapturedLog log;
        ShaderProgramSet set(settings, library);
        set.BuildAll(device, nullptr);
        static const MatrixObject world;
        const std::vector<Binding> bindings = {{82, &world}};
        std::vector<ShaderProgramEntry*> entries;
        for (const FragmentChain* base : drawCallChains)
            for (const FragmentChain* extra : extras)
            {
                // Trails are never outlined: they have no normals to inflate along.
                if (extra == &GetOutlineChain() && base->name == "trail")
                    continue;
                // Append changes the chain it is called on, and the base chains are shared, so it
                // works on a copy.
                FragmentChain chain = *base;
                if (extra)
                    chain.Append(*extra);
                entries.push_back(&set.GetEntry(chain, 1, bindings));
            }
        // A compile that hangs ends the wait after ten minutes, and the checks below then report
        // the programs that are not ready.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(600);
        while (library.PendingCount() > 0 && std::chrono::steady_clock::now() < until)
        {
            library.DeliverFinishedShaders();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Hands over results that finished around the loop's last look at the count.
        library.DeliverFinishedShaders();
        // A captured line fails the test whatever its level, so a program that becomes ready but
        // logs something still counts as a failure.
        for (const auto& [level, line] : log.lines)
            ADD_FAILURE() << Utility::ToNarrowString(line);
        for (const ShaderProgramEntry* e : entries)
        {
            EXPECT_TRUE(e->lit && e->lit->IsReady()) << e->chain.name << " lit";
            EXPECT_TRUE(e->shadow && e->shadow->IsReady()) << e->chain.name << " shadow";
        }
        set.OnDeviceDestroyed();
    }
}
