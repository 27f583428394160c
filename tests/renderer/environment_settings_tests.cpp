/*
 * Writes small environment settings files into a temporary folder, reads them through
 * EnvironmentSettings and checks the errors, the defaults and the values read. The sections come
 * in a fixed order, from the directional light to the effect spawners, and the word false or none
 * can stand for many of them. Further tests apply the settings to a scene owned by a render
 * system, whose post-processing receives its share too, and then replace them with another area's.
 * The last test needs no file: it computes the directional light from the settings and a running
 * time, outside and during a flash.
 */
#include "dds_writer.h"
#include "pack/pack_builder.h"
#include "renderer/environment_settings.h"
#include "renderer/lit_scene_frame.h"
#include "renderer/render_system.h"
#include "renderer/scene.h"
#include "renderer/shader_library.h"
#include "renderer/shader_program.h"
#include "renderer/named_effects.h"
#include "shader_test_support.h"
#include "tests/fixtures/log/captured_log.h"
#include "utility/string_conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Renderer;

namespace
{
    // The test framework builds a fresh fixture for each test, so the folder and the file counter
    // start anew every time.
    class EnvironmentTest : public testing::Test
    {
    protected:
        // Binary mode matters because the text is already encoded as UTF-16 bytes, which newline
        // translation would damage. The stream is a temporary, so the file is closed before the
        // path is returned.
        std::wstring Write(const std::wstring& name, const std::wstring& text)
        {
            const std::wstring path = folder.File(name);
            const auto bytes = Fixtures::Utf16Text(text);
            std::ofstream(std::filesystem::path(path), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            return path;
        }
        // The counter gives each call its own file name, so settings loaded earlier in the same
        // test keep their file. A read error is not caught here and fails the test.
        std::unique_ptr<EnvironmentSettings> Load(const std::wstring& text)
        {
            return std::make_unique<EnvironmentSettings>(Write(L"area" + std::to_wstring(files++) + L".env", text), Resource::Manager::GetGlobal());
        }
        // Returns the part of the error message that differs between sections. It checks on the
        // way that the exception names the file and that the message ends with the common closing
        // line, then cuts that line off.
        std::wstring ErrorOf(const std::wstring& text)
        {
            const std::wstring path = Write(L"bad" + std::to_wstring(files++) + L".env", text);
            try
            {
                EnvironmentSettings settings(path, Resource::Manager::GetGlobal());
            }
            catch (const Resource::Exception& e)
            {
                EXPECT_EQ(e.Name(), path);
                const std::wstring suffix = L"\nWhile reading environment settings file";
                const std::wstring message = e.Message();
                // The length is compared first because the subtraction is unsigned and would wrap
                // for a message shorter than the suffix. The min below guards the cut in the same
                // way, since a failed EXPECT does not stop the function.
                EXPECT_TRUE(message.size() >= suffix.size() && message.compare(message.size() - suffix.size(), suffix.size(), suffix) == 0)
                    << Utility::ToNarrowString(message);
                return message.substr(0, message.size() - std::min(message.size(), suffix.size()));
            }
            // Matches none of the expected messages, so a malformed file that is accepted shows up
            // as a failed comparison.
            return L"(read)";
        }

        Fixtures::TemporaryFolder folder;
        int files = 0;
        // Two false bools, the post-processing block: the least a file holds.
        const std::wstring head = L"false false { 0.5 3.0 0.3 } none ";
    };
}

TEST_F(EnvironmentTest, EverySectionsMessage)
{
    struct Case
    {
        std::wstring text;
        std::wstring message;
    };
    const std::wstring h = head;
    // Each text is sound up to the section it breaks, because reading stops at the first error.
    // The directional light block shows how counts are checked: four, seven and ten floats after
    // the flag are refused, while the five in EverySectionRead are accepted. For the spawners, the
    // number after the first value says how many names follow, so a count of 1 with two names
    // fails at the closing brace.
    const Case cases[] = {
        {L"", L"Expected bool"},
        {L"maybe", L"Expected bool"},
        {L"false 1", L"Expected bool"},
        {L"true ( false 1 2 3 4 5 )", L"Expected { to open Directional Light Settings"},
        {L"true { false 1 2 3 4 }", L"Failed to read directional light settings"},
        {L"true { false 1 2 3 4 5 6 7 }", L"Failed to read directional light settings"},
        {L"true { false 1 2 3 4 5 6 7 8 9 10 }", L"Failed to read directional light settings"},
        {L"false true [ true 1 ]", L"Expected { to open Player Light Settings"},
        {L"false true { yes 1 }", L"Failed to read Player light settings"},
        {L"false true { true 1 2 3 }", L"Failed to read Player light settings"},
        {L"false false 0.5 3.0 0.3", L"Expected { to open PostProcessingSettings"},
        {L"false false { 0.5 3.0 }", L"Failed to read PostProcessingSettings"},
        {L"false false { 0.5 3.0 0.3 } { diffuse.dds 1", L"Expected string for diffuse cube map"},
        {L"false false { 0.5 3.0 0.3 } { \"\" 1 specular 1 }", L"Expected string for specular cube map"},
        {L"false false { 0.5 3.0 0.3 } { \"\" 1 \"\" 1 2 }", L"Failed to read Irradience Settings"},
        {h + L"true [ 0 1 0 0 0 ]", L"Expected { to open Fog settings"},
        {h + L"true { 0 1 0 0 }", L"Failed to read fog settings"},
        {h + L"false 0.005 \"\" 1 \"ForceAlpha\"", L"Unable to read global effect"},
        {h + L"false 0.005 \"\" 1 \"Sparkle\" \"\"", L"Unable to create effect named Sparkle"},
        {h + L"false 0.005 \"\" 1 \"Flipbook\" \"4\"", L"Failed to read float draw data"},
        {h + L"false 0.005 \"\" 0 false { 0 0 0 0.3 }", L"Failed to read Water Settings"},
        {h + L"false 0.005 \"\" 0 false { 0 0 0 0.3 0.3 1 2 3 }", L"Failed to read Water Settings"},
        {h + L"false 0.005 \"\" 0 false none { 100 }", L"Failed to read Camera Settings"},
        {h + L"false 0.005 \"\" 0 false none none { true tint.dds }", L"Failed to read PostTransform settings"},
        {h + L"false 0.005 \"\" 0 false none none none { 1 }", L"Failed to read number of effect spawner objects"},
        {h + L"false 0.005 \"\" 0 false none none none { 1 2 \"a.ao\" b.ao }", L"Failed to get effect spawner object name"},
        {h + L"false 0.005 \"\" 0 false none none none { 1 1 \"a.ao\" \"b.ao\" }", L"Failed to read Effect Spawner settings"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Utility::ToNarrowString(c.text));
        EXPECT_EQ(ErrorOf(c.text), c.message);
    }
}

TEST_F(EnvironmentTest, MissingFilesAndShortFilesKeepTheDefaults)
{
    Fixtures::CapturedLog log;
    // A missing file does not throw: it leaves one log line and an object filled with defaults.
    EnvironmentSettings missing(folder.File(L"none.env"), Resource::Manager::GetGlobal());
    ASSERT_EQ(log.lines.size(), 1u) << "the missing file is logged";
    EXPECT_FLOAT_EQ(missing.postProcessing.brightPassThreshold, 0.3f);

    // The text ends right after the fog flag, so the sections behind it keep the values they were
    // constructed with.
    const auto s = Load(head + L"false");
    EXPECT_FALSE(s->directionalLightPresent);
    // This is 3/4 pi, the angle the light direction test below relies on.
    EXPECT_FLOAT_EQ(s->directionalLight.polarAngle, 2.3561945f);
    EXPECT_TRUE(s->playerLight.flag);
    EXPECT_FLOAT_EQ(s->playerLight.b, 0.6283185f);
    // These two were read from head; they are not evidence of the defaults.
    EXPECT_FLOAT_EQ(s->postProcessing.bloomWeightScale, 0.5f);
    EXPECT_FLOAT_EQ(s->postProcessing.bloomDeviation, 3.0f);
    EXPECT_FALSE(s->irradiance.diffuseCube);
    EXPECT_FLOAT_EQ(s->irradiance.specularBrightness, 1.0f);
    EXPECT_FLOAT_EQ(s->water.alpha, 0.3f);
    EXPECT_FLOAT_EQ(s->water.speed2, 0.36f);
    EXPECT_FALSE(s->fogEnabled);
    EXPECT_FLOAT_EQ(s->fog.end, 200.0f);
    EXPECT_FLOAT_EQ(s->groundScale, 0.005f);
    EXPECT_TRUE(s->globalEffects.empty());
    EXPECT_FALSE(s->lightning);
    EXPECT_FLOAT_EQ(s->camera.first, 75.0f);
    EXPECT_FLOAT_EQ(s->camera.second, 3000.0f);
    EXPECT_FALSE(s->postTransform.enabled);
    EXPECT_FLOAT_EQ(s->effectSpawners.value, 1.0f);
    EXPECT_TRUE(s->effectSpawners.types.empty());
    // A file may also stop right after the post-processing block and irradiance word.
    EXPECT_NO_THROW(Load(head));
}

TEST_F(EnvironmentTest, EverySectionRead)
{
    const std::wstring cube = folder.File(L"cube.dds");
    {
        const auto bytes = DdsWriter::Chain(4, 4, 1, 0xFF102030u, 6);
        std::ofstream(std::filesystem::path(cube), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The number before the effects is their count, and each effect is a name followed by its
    // parameter string. The water block holds eleven floats: four for the colour, one for the
    // specular value, then scales, directions and speeds in pairs.
    const auto s = Load(L"true { true 1.5 2.5 0.1 0.2 0.3 }\n"
                        L"true { false 2 3 4 5 6 }\n"
                        L"{ 0.7 2.0 0.4 }\n"
                        L"{ \"" + cube + L"\" 0.5 \"" + cube + L"\" 0.25 }\n"
                        L"true { 10 300 0.1 0.2 0.3 }\n"
                        L"0.01 \"Metadata/Particles/rain.pet\"\n"
                        L"2 \"ForceAlpha\" \"\" \"Flipbook\" \"6 12\"\n"
                        L"true\n"
                        L"{ 0.1 0.2 0.3 0.4 0.5 1 2 3 4 5 6 }\n"
                        L"{ 350 4000 }\n"
                        L"{ true \"Art/tint.dds\" }\n"
                        L"{ 2.5 2 \"a.ao\" \"b.ao\" }\n");
    EXPECT_TRUE(s->directionalLightPresent);
    EXPECT_TRUE(s->directionalLight.flag);
    EXPECT_FLOAT_EQ(s->directionalLight.azimuth, 2.5f);
    EXPECT_FLOAT_EQ(s->directionalLight.intensity, 1.0f) << "the block ended after five floats";
    EXPECT_EQ(s->directionalLight.further, (std::array<float, 3>{1.0f, 0.0f, 1000.0f}));
    // The five floats after the flag are not stored in alphabetical order: 2 goes to a, 3 to c, 5
    // to e and the final 6 to b.
    EXPECT_FLOAT_EQ(s->playerLight.a, 2.0f);
    EXPECT_FLOAT_EQ(s->playerLight.c, 3.0f);
    EXPECT_FLOAT_EQ(s->playerLight.e, 5.0f);
    EXPECT_FLOAT_EQ(s->playerLight.b, 6.0f) << "b comes last";
    EXPECT_FLOAT_EQ(s->postProcessing.brightPassThreshold, 0.4f);
    ASSERT_TRUE(s->irradiance.diffuseCube);
    // Both paths name the same file, and comparing the raw pointers shows that the second request
    // was answered with the resource already loaded.
    EXPECT_EQ(s->irradiance.diffuseCube.Get(), s->irradiance.specularCube.Get()) << "one cached cube";
    EXPECT_FLOAT_EQ(s->irradiance.specularBrightness, 0.25f);
    EXPECT_TRUE(s->fogEnabled);
    EXPECT_FLOAT_EQ(s->fog.end, 300.0f);
    EXPECT_FLOAT_EQ(s->fog.blue, 0.3f);
    EXPECT_FLOAT_EQ(s->groundScale, 0.01f);
    EXPECT_EQ(s->particleEffectPath, L"Metadata/Particles/rain.pet");
    ASSERT_EQ(s->globalEffects.size(), 2u);
    EXPECT_EQ(s->globalEffects[0]->chain->name, "ForceAlpha");
    // Writing the parameters back shows that both floats reached the effect. The writer puts a
    // space after each value, so the trailing one belongs to the expected text.
    EXPECT_EQ(WriteEffectParameters(*s->globalEffects[1]), "6 12 ");
    EXPECT_TRUE(s->lightning) << "the flag is read after the directional light block";
    EXPECT_FLOAT_EQ(s->water.speed2, 6.0f);
    // The first camera value is capped at 200 on reading, while the 4000 beside it passes
    // unchanged.
    EXPECT_FLOAT_EQ(s->camera.first, 200.0f) << "350 is limited";
    EXPECT_FLOAT_EQ(s->camera.second, 4000.0f);
    EXPECT_TRUE(s->postTransform.enabled);
    ASSERT_TRUE(s->postTransform.texture);
    EXPECT_EQ(s->postTransform.texture->Path(), L"Art/tint.dds") << "filed with the device resources, loaded with a device";
    EXPECT_FLOAT_EQ(s->effectSpawners.value, 2.5f);
    EXPECT_EQ(s->effectSpawners.typePaths, (std::vector<std::wstring>{L"a.ao", L"b.ao"}));

    // The animation layer's loaders make the handles.
    std::vector<std::wstring> asked;
    SetEnvironmentResourceLoaders({[&](const std::wstring& p) { asked.push_back(L"particle " + p); return Resource::Handle<Resource::Resource>(); },
                                   [&](const std::wstring& p) { asked.push_back(L"type " + p); return Resource::Handle<Resource::Resource>(); }});
    Load(head + L"false 0.005 \"rain.pet\" 0 true none none none { 1 1 \"a.ao\" }");
    // The loaders are global and hold a reference to the local list, so they must be cleared
    // before the test ends, or a later load would write to a list that is gone.
    SetEnvironmentResourceLoaders({});
    EXPECT_EQ(asked, (std::vector<std::wstring>{L"particle rain.pet", L"type a.ao"}));
}

TEST_F(EnvironmentTest, AppliedSettingsReachPostProcessingAndTheScene)
{
    const std::wstring cube = folder.File(L"cube.dds");
    {
        const auto bytes = DdsWriter::Chain(4, 4, 1, 0xFF102030u, 6);
        std::ofstream(std::filesystem::path(cube), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const auto area = Load(L"false false { 0.7 2.0 0.4 } { \"" + cube + L"\" 0.5 \"\" 0.25 } true { 10 300 0.1 0.2 0.3 } 0.01 \"\" "
                           L"1 \"ForceAlpha\" \"\" false { 0.1 0.2 0.3 0.4 0.5 1 2 3 4 5 6 } none { true \"Art/tint.dds\" }");
    // The transform is switched off but still names a texture. That texture must not reach
    // post-processing when these settings are applied.
    const auto plain = Load(head + L"false 0.005 \"\" 0 false none none { false \"Art/tint.dds\" }");

    // The library options carry a raw pointer to the reader, so the reader has to outlive the
    // render system. Static storage keeps it and the pack until the program ends.
    static auto pack = ShaderTest::MakePack({});
    static auto reader = pack->Open();
    ShaderLibrary::Options options = ShaderTest::WithPack(reader.get());
    auto parts = std::make_unique<LitSceneFrame>();
    // The reference is taken before ownership moves into the render system. The object itself
    // stays where it is on the heap, so the reference is good for as long as rs lives.
    LitSceneFrame& frame = *parts;
    RenderSystem rs(std::move(parts), std::make_unique<ShaderLibrary>(std::move(options)));
    Scene& scene = rs.GetScene();
    // Counts matches instead of looking for one, so a parameter bound twice would fail the
    // comparison with 1.
    const auto bound = [&](std::int32_t id) {
        return std::count_if(scene.bindings.begin(), scene.bindings.end(), [&](const Binding& b) { return b.parameterId == id; });
    };

    ApplyEnvironmentSettings(*area, scene);
    // The scene's environment event reaches the render system's post-processing.
    EXPECT_EQ(frame.postProcessing.bloomBlur.weightScale, 0.7f);
    EXPECT_EQ(frame.postProcessing.bloomBlur.deviation, 2.0f);
    EXPECT_EQ(frame.postProcessing.brightPassThreshold, 0.4f);
    ASSERT_TRUE(area->postTransform.texture);
    EXPECT_EQ(frame.postProcessing.postTransform, area->postTransform.texture);
    // Cube maps, fog and the values every shader shares.
    EXPECT_EQ(scene.diffuseCube.texture, area->irradiance.diffuseCube);
    EXPECT_EQ(bound(105), 1);
    EXPECT_EQ(bound(106), 0) << "no specular cube";
    // Both brightness values share one vector, diffuse first. The specular 0.25 is passed on even
    // though no specular cube is bound.
    EXPECT_EQ(scene.cubeBrightness.value, (std::array<float, 4>{0.5f, 0.25f, 0.0f, 0.0f}));
    EXPECT_TRUE(scene.fogEnable.value);
    EXPECT_EQ(scene.fogValues.value, (std::array<float, 4>{10.0f, 300.0f, 0.0f, 0.0f}));
    EXPECT_EQ(scene.fogColour.value, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.0f}));
    EXPECT_EQ(bound(113), 1);
    EXPECT_FLOAT_EQ(scene.groundScale.value, 0.01f);
    // The eleven water values are spread over several parameters. The first four form the colour,
    // the fifth is the specular value, and the scales 1 and 2 are each written twice.
    EXPECT_EQ(scene.waterColour.value, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_FLOAT_EQ(scene.waterSpec.value, 0.5f);
    EXPECT_EQ(scene.waterScale.value, (std::array<float, 4>{1.0f, 1.0f, 2.0f, 2.0f}));
    // Direction and speed become a movement vector: angle 3 with speed 5 gives sin(3) x 5, about
    // 0.71, in the first component, and angle 4 with speed 6 gives cos(4) x 6, about -3.92, in the
    // last.
    EXPECT_FLOAT_EQ(scene.waterMovement.value[0], std::sin(3.0f) * 5.0f);
    EXPECT_FLOAT_EQ(scene.waterMovement.value[3], std::cos(4.0f) * 6.0f);
    ASSERT_EQ(rs.GetPrograms().GlobalChains().size(), 1u);
    EXPECT_EQ(rs.GetPrograms().GlobalChains()[0].chain, area->globalEffects[0]->chain);

    // The next area: no cubes, no fog, a disabled transform clears the one before.
    RemoveEnvironmentSettings(*area, scene);
    EXPECT_TRUE(rs.GetPrograms().GlobalChains().empty());
    ApplyEnvironmentSettings(*plain, scene);
    EXPECT_EQ(frame.postProcessing.brightPassThreshold, 0.3f);
    EXPECT_FALSE(frame.postProcessing.postTransform);
    // Counts cannot be negative, so a sum of zero proves that each of the four parameters is
    // unbound.
    EXPECT_EQ(bound(105) + bound(109) + bound(113) + bound(114), 0);
    EXPECT_FALSE(scene.fogEnable.value);
    EXPECT_FLOAT_EQ(scene.groundScale.value, 0.005f);
    EXPECT_EQ(scene.waterColour.value, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.3f})) << "the default water";
}

TEST(EnvironmentLight, DirectionAndColourOutsideAndDuringAFlash)
{
    // The angles are left at their defaults, so the directions expected below follow from 3/4 pi
    // and 7/4 pi.
    DirectionalLightSettings s;
    s.red = 0.5f;
    s.green = 0.25f;
    s.blue = 1.0f;
    s.intensity = 2.0f;
    const auto calm = ComputeDirectionalLight(s, 0.0);
    // Outside a flash each channel is multiplied by the intensity: 0.5 x 2 = 1, 0.25 x 2 = 0.5 and
    // 1 x 2 = 2.
    EXPECT_EQ(calm.colour, (std::array<float, 3>{1.0f, 0.5f, 2.0f}));
    // Polar 3/4 pi and azimuth 7/4 pi: sin polar = cos(7/4 pi) = sqrt(1/2), sin(7/4 pi) = -sqrt(1/2).
    EXPECT_NEAR(calm.direction[0], -0.5f, 1e-6f);
    // The direction is the negated spherical vector. Here -(sin azimuth x sin polar) = -(-0.7071 x
    // 0.7071) = 0.5, and the third component is -cos(3/4 pi) = 0.7071.
    EXPECT_NEAR(calm.direction[1], 0.5f, 1e-6f);
    EXPECT_NEAR(calm.direction[2], std::sqrt(0.5f), 1e-6f);

    // At t = 0.765: u = 1.53, e = sin(4.743) sin(1.53) cos(1.989) cos(6.12) = 0.40020..., n = 1,
    // azimuth = 923 x 0.15915507.
    const double e = std::sin(3.1 * 1.53) * std::sin(1.53) * std::cos(1.3 * 1.53) * std::cos(4.0 * 1.53);
    // The sample time gives a value only just above 0.4, so the test stops here if the product
    // comes out lower, because the flash results below would not apply.
    ASSERT_GE(e, 0.4);
    const auto flash = ComputeDirectionalLight(s, 0.765);
    const float c = float(8.0 * e);
    // During a flash the settings' colour and intensity play no part: all three channels get 8 x
    // 0.4002, about 3.2.
    EXPECT_EQ(flash.colour, (std::array<float, 3>{c, c, c}));
    const float a = 923.0f * 0.15915507f;
    // The flash replaces the azimuth alone. The factor sqrt(1/2) is still the sine of the polar
    // angle from the settings.
    EXPECT_NEAR(flash.direction[0], -(std::cos(a) * std::sqrt(0.5f)), 1e-5f);
    EXPECT_NEAR(flash.direction[1], -(std::sin(a) * std::sqrt(0.5f)), 1e-5f);
    // A running time far beyond 32-bit flash numbers stays defined.
    const auto late = ComputeDirectionalLight(s, 1e12);
    EXPECT_TRUE(std::isfinite(late.direction[0]));
}
