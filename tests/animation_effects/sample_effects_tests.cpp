#include "animation/particles/particle_effect.h"
#include "audio_test_support.h"
#include "particle_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

// The particle effects of the sample content (main preloads them, hits start the blood and impact
// ones) load from a pack with their materials, whose textures the content holds.
TEST(SampleParticleEffects, LoadWithTheirMaterials)
{
    const std::filesystem::path root(KESTRUNE_CONTENT_DIR);
    std::vector<Fixtures::PackEntry> entries;
    std::vector<std::wstring> effects;
    for (const auto& file : std::filesystem::recursive_directory_iterator(root))
    {
        const std::wstring relative = std::filesystem::relative(file.path(), root).wstring();
        const bool effect = file.path().extension() == ".pet";
        if (!effect && file.path().extension() != ".mat" && file.path().extension() != ".png")
            continue;
        std::ifstream in(file.path(), std::ios::binary);
        entries.push_back({relative, std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})});
        if (effect)
            effects.push_back(relative);
    }
    ASSERT_GE(effects.size(), 3u);
    ParticleTests::DeviceScope device;
    AudioTests::CurrentPack pack(entries);
    for (const std::wstring& path : effects)
    {
        SCOPED_TRACE(std::string(path.begin(), path.end()));
        const auto effect = Animation::GetParticleEffect(path);
        ASSERT_FALSE(effect->Templates().empty());
        // A material without a colour texture draws nothing the eye sees: each names one the
        // content holds.
        for (const auto& t : effect->Templates())
        {
            ASSERT_TRUE(t.material);
            const auto& textures = t.material->definition.colourTexturePaths;
            ASSERT_FALSE(textures.empty()) << std::string(t.materialPath.begin(), t.materialPath.end());
            for (const std::wstring& texture : textures)
                EXPECT_TRUE(std::filesystem::is_regular_file(root / texture)) << std::string(texture.begin(), texture.end());
        }
        // Half a second of the effect runs and draws.
        auto set = Animation::ParticleEffectSet::Create(effect, {{0, 0, 0}, {0, 0, 50}, {50, 0, 0}}, nullptr);
        for (int frame = 0; frame < 15; ++frame)
            set->Update({{0, 0, 0}, {0, 0, 50}, {50, 0, 0}}, Renderer::Identity(), 1.0f / 30.0f);
        std::uint32_t live = 0;
        for (const auto& emitter : set->Emitters())
            live += emitter->LiveCount();
        EXPECT_GT(live, 0u);
        std::vector<std::unique_ptr<Renderer::DrawCall>> drawCalls;
        set->AddToScene(drawCalls, {0, 0, 0, 1, 1, 1}, nullptr);
        EXPECT_EQ(drawCalls.size(), set->Emitters().size());
    }
}
