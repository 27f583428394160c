// Every fragment the named effects add is in the sample fragment files and compiles: each type's
// chain appended to the "fixed" chain (and the particle chain for "OmniLight", which defines
// PARTICLE for it), lit and shadow programs, both shader models, reflections on so that the
// lighting-stage fragments are linked too.

#include "folder/test_folder.h"
#include "platform/device/null_device.h"
#include "renderer/named_effects.h"
#include "renderer/render_system.h"
#include "renderer/shader_program.h"
#include "renderer/standard_chains.h"
#include "shader_test_support.h"
#include "tests/fixtures/log/captured_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Renderer;

TEST(NamedEffects, EveryTypesFragmentsCompileOnTheChainItIsMeantFor)
{
    for (const bool shaderModel3 : {true, false})
    {
        SCOPED_TRACE(shaderModel3 ? "model 3" : "model 2");
        // Locals are destroyed in reverse order, so the program set goes before the library it
        // refers to, and the library before the pack reader it was given as a plain pointer.
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        TestFolder folder;
        Fixtures::TestPack pack(ShaderTest::SampleFragmentFiles());
        auto reader = pack.Open();
        ShaderLibrary::Options options;
        options.pack = reader.get();
        options.cacheFolder = (folder.Path() / "ShaderCache").string();
        ShaderLibrary library(std::move(options));
        library.LoadFragmentFiles();
        DisplaySettings settings;
        settings.shaderModel3 = shaderModel3;
        settings.reflections = 1;
        Fixtures::CapturedLog log;
        ShaderProgramSet set(settings, library);
        set.BuildAll(device, nullptr);
        static const MatrixObject world;
        const std::vector<Binding> bindings = {{82, &world}};
        std::vector<ShaderProgramEntry*> entries;
        for (const std::string& name : NamedEffectTypeNames())
        {
            const auto effect = CreateEffect(GetEffectRegistry(), name);
            ASSERT_TRUE(effect) << name;
            // The chain is a copy, so appending to it leaves the shared standard chain as it was
            // for the next type.
            FragmentChain chain = name == "OmniLight" ? ParticleChain(0, false) : *FindStandardChain("fixed");
            chain.Append(*effect->chain);
            // An override that came in with the effect picks the variant, such as 9 for "Shimmer";
            // otherwise the opaque one is built.
            const int variant = chain.variantOverride ? chain.overrideVariant : kOpaque;
            // The address is kept while later types are added, so the set must not move its
            // entries as it grows.
            entries.push_back(&set.GetEntry(chain, std::uint8_t(variant), bindings));
        }
        // One deadline covers all types of a shader model. Running out does not fail by itself;
        // the readiness checks below report what is still unfinished.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(600);
        while (library.PendingCount() > 0 && std::chrono::steady_clock::now() < until)
        {
            library.DeliverFinishedShaders();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        library.DeliverFinishedShaders();
        // Any captured line counts as a failure, whatever its level, which puts the logged text
        // into the test output.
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
