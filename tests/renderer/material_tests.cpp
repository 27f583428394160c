/*
 * Follows material files from text to bound render state. The fixture serves small textures from a
 * pack made current, writes material files to a temporary folder, and loads them through the
 * global device-resource manager, which caches them by path. The tests then check the reader's
 * errors, the parsed fields, textures that come and go with the device, and the samplers that
 * reach it. Later ones follow a material's effects to the draw calls linked to it and back off
 * again, and read both forms of atlas file.
 */
#include "dds_writer.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "platform/shader/shader_compiler.h"
#include "renderer/material.h"
#include "renderer/material_atlas.h"
#include "renderer/named_effects.h"
#include "renderer/render_system.h"
#include "scene_test_support.h"
#include "utility/string_conversion.h"

#include <filesystem>
#include <sys/stat.h>
#include <fstream>

#include <gtest/gtest.h>

using namespace Renderer;

namespace
{
    std::vector<std::uint8_t> Texture(std::uint32_t colour) { return DdsWriter::Chain(4, 4, 1, colour); }

    // A pack holding the textures and material files the tests name, made current, and a device
    // the global device-resource manager has seen created.
    class MaterialTest : public testing::Test
    {
    protected:
        // Static because the initialiser of pack calls it while the fixture is still being
        // constructed, and it needs nothing from the object.
        static std::vector<Fixtures::PackEntry> Files()
        {
            std::vector<Fixtures::PackEntry> files = {
                {L"Art/a.dds", Texture(0xFF0000FFu)}, {L"Art/b.dds", Texture(0xFF00FF00u)},  {L"Art/c.dds", Texture(0xFFFF0000u)},
                {L"Art/d.dds", Texture(0xFF808080u)}, {L"Art/n.dds", Texture(0xFF8080FFu)},
            };
            return files;
        }

        // Runs before each test body: texture names such as Art/a.dds are looked up in the current
        // pack, and textures are there only once the manager knows a device.
        void SetUp() override
        {
            reader = pack.Open();
            File::CurrentPack = reader.get();
            manager.OnDeviceCreated(device);
        }
        // The manager and the current pack pointer are global and outlive the fixture. Both have
        // to let go here, while device and reader still exist, or the next test would start with
        // pointers to destroyed objects.
        void TearDown() override
        {
            manager.OnDeviceDestroyed();
            File::CurrentPack = nullptr;
        }

        // Writes a material file to disk under the test folder (the pack is fixed at start).
        std::wstring Write(const std::wstring& name, const std::wstring& text)
        {
            const std::wstring path = folder.File(name);
            const auto bytes = Fixtures::Utf16Text(text);
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the path is handed to a reader. Writing the same name again
            // replaces the old content.
            std::ofstream(std::filesystem::path(path), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            return path;
        }

        // Turns a failed load into its message, so that a table of cases can compare strings. A
        // successful load gives "(loaded)", which matches none of the expected messages and shows
        // up plainly in the failure. Other exception types pass through and fail the test.
        std::string LoadError(const std::wstring& path)
        {
            try
            {
                Materials::GetMaterial(path, manager);
            }
            catch (const Resource::Exception& e)
            {
                EXPECT_EQ(e.Name(), path);
                return Utility::ToNarrowString(e.Message());
            }
            return "(loaded)";
        }

        // Members are destroyed in reverse order, so the reader goes before the pack it was opened
        // from.
        Fixtures::TestPack pack{Files()};
        std::unique_ptr<File::PackFile> reader;
        Fixtures::TemporaryFolder folder;
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        Resource::DeviceResourceManager& manager = Resource::GetDeviceResourceManager();
    };
}

TEST_F(MaterialTest, EveryReaderErrorNamesItsCaseAndLeavesNothingCached)
{
    struct Case
    {
        const wchar_t* text;
        std::string message;
    };
    // Messages are compared whole, so a change of wording in the reader shows up here. A texture
    // name without quotes reads as empty, which is why that message ends after the colon. Flipbook
    // takes two numbers, so a lone "3" fails. The combined normal and specular texture excludes
    // the separate ones, and a separate pair has to agree in number: one normal before any
    // specular is already refused when the lists stand at one and one here.
    const Case cases[] = {
        {L"", "Expected version"},
        {L"Versio 3", "Expected version"},
        {L"Version 4", "Expected version 2 or 3 but got 4"},
        {L"Version 3 Shiny", "Error: Unexpected token Shiny."},
        {L"Version 3 BlendMode Glowing", "Error: Invalid blend mode"},
        {L"Version 3 ShaderType plain", "Error: Couldn't extract shader type"},
        {L"Version 3 ColourTexture \"Art/missing.dds\"", "Error: File does not exist: Art/missing.dds"},
        {L"Version 3 ColourTexture Art/a.dds", "Error: File does not exist: "},
        {L"Version 3 MinimapColour red 1", "Error: Unable to read MinimapColour line"},
        {L"Version 3 Effect \"Sparkle\" \"\"", "Error: Sparkle effect does not exist."},
        {L"Version 3 Effect \"Flipbook\" \"3\"", "Failed to read float draw data"},
        {L"Version 3 AddressU Sideways", "Error: Unrecognised address mode: Sideways"},
        {L"Version 3 AddressU invalid", "Error: Unrecognised address mode: invalid"},
        {L"Version 3 AddressW Clamp", "Error: Unrecognised addressing axis. AddressW"},
        {L"Version 3 NormalTexture \"Art/n.dds\" SpecularTexture \"Art/a.dds\"", "Error SpecularTexture and NormalTexture specified seperately"},
        {L"Version 3 NormalSpecularTexture \"Art/n.dds\" NormalTexture \"Art/a.dds\"",
         "Error NormalSpecularTexture specified at the same time as SpecularTexture or NormalTexture"},
        {L"Version 3 SpecularExponent bright", "Error: Unable to read SpecularExponent"},
    };
    // A material whose ChangeMat effect names the material itself is refused, not read forever.
    const std::wstring self = folder.File(L"self.mat");
    // The file has to contain its own path, so the path is formed before anything is written. The
    // single quotes belong to the ChangeMat parameter, the escaped double quotes to the material
    // line.
    Write(L"self.mat", L"Version 3 Effect \"ChangeMat\" \"'" + self + L"'\"");
    EXPECT_EQ(LoadError(self), "Error: material refers to itself through its effects");
    // A failed load must not leave a half-read material behind, or the next request for the path
    // would be answered with it.
    EXPECT_EQ(manager.Find(self), nullptr);
    // Numbers the files so that each case has its own path and cannot be answered by an entry
    // cached for an earlier one.
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Utility::ToNarrowString(c.text));
        const std::wstring path = Write(L"bad" + std::to_wstring(n++) + L".mat", c.text);
        EXPECT_EQ(LoadError(path), c.message);
        EXPECT_EQ(manager.Find(path), nullptr);
    }
    // The machine's own odd files: a folder and a FIFO in place of a material file.
    const std::wstring fifo = folder.File(L"pipe.mat");
    // Nothing ever opens the other end, and a plain blocking open for reading waits for a writer,
    // so a reader that did not turn the FIFO away would hang the test here.
    ASSERT_EQ(mkfifo(Utility::ToNarrowString(fifo).c_str(), 0600), 0);
    for (const std::wstring& odd : {folder.Path(), fifo})
    {
        // Only the base exception type is asked for, since the kind of failure may differ between
        // a folder and a FIFO.
        EXPECT_THROW(Materials::GetMaterial(odd, manager), std::exception) << Utility::ToNarrowString(odd);
        EXPECT_EQ(manager.Find(odd), nullptr);
    }
    // A path with no file behind it gets a message of its own, with the path in it, unlike an
    // empty file, which fails on the version.
    const std::wstring missing = folder.File(L"none.mat");
    EXPECT_EQ(LoadError(missing), "Error: Unexpected End of File or file \"" + Utility::ToNarrowString(missing) +
                                      "\" wasn't found. Expected texture type tag.");
}

TEST_F(MaterialTest, LinesSetTheirFieldsAndTheLastBlendLineWins)
{
    {
        // A file with nothing but its version shows the defaults that the other lines override.
        const auto m = Materials::GetMaterial(Write(L"plain.mat", L"Version 3"), manager);
        EXPECT_EQ(m->renderObject.GetVariant(), kOpaque);
        EXPECT_FLOAT_EQ(m->renderObject.specularExponent.value, 5.0f);
        EXPECT_FALSE(m->renderObject.normalMappingEnabled.value);
        EXPECT_FALSE(m->renderObject.glossMapEnabled.value);
        EXPECT_TRUE(m->renderObject.colourSamplers.empty());
        EXPECT_EQ(m->definition.filter, 3);
        EXPECT_EQ(m->definition.minimapColour, 0xFFFFFFFFu);
    }
    const auto m = Materials::GetMaterial(
        Write(L"full.mat", L"Version 2\nBlendMode Additive\nAlphaBlend\nTiled\nSpecularExponent 12.5\nFormatOverride 7\n"
                           L"MinimapColour 4278190335 0.25\nShaderType \"water shader\"\nAddressU Clamp\nAddressUV Mirror\nRoofSection_3\n"
                           L"SourceTextures \"Art/x.png;Art/y.png;Other/z.png;Art/w.png\"\n"),
        manager);
    // The file names Additive first and AlphaBlend after it. The blend.mat case below has them the
    // other way round and ends as additive, so order decides and neither form outranks the other.
    EXPECT_EQ(m->renderObject.variant, kAlphaBlend);
    EXPECT_TRUE(m->renderObject.tiled.value);
    EXPECT_FLOAT_EQ(m->renderObject.specularExponent.value, 12.5f);
    EXPECT_EQ(m->definition.formatOverride, 7);
    // This is 0xFF0000FF, too large for a signed 32-bit integer, so the value has to be read as
    // unsigned.
    EXPECT_EQ(m->definition.minimapColour, 4278190335u);
    EXPECT_FLOAT_EQ(m->definition.minimapValue, 0.25f);
    EXPECT_EQ(m->definition.shaderType, L"water shader");
    // Clamp is stored as 3 and Mirror as 2. The later AddressUV line leaves U at 3, so it changes
    // V alone.
    EXPECT_EQ(m->definition.addressU, 3);
    EXPECT_EQ(m->definition.addressV, 2) << "AddressUV ends in V";
    // The line was RoofSection_3, yet the stored value is 1: the number in the token is not copied
    // as it stands.
    EXPECT_EQ(m->definition.roofSection, 1);
    // The prefix is removed from each entry of the list, not just from the first, and a path under
    // another folder stays whole. Version 3 lists, checked next, are kept as written.
    EXPECT_EQ(m->definition.sourceTextures, L"x.png;y.png;Other/z.png;w.png") << "version 2 lists lost their Art/";
    const auto v3 = Materials::GetMaterial(Write(L"v3.mat", L"Version 3 SourceTextures \"Art/x.png;Art/y.png\""), manager);
    EXPECT_EQ(v3->definition.sourceTextures, L"Art/x.png;Art/y.png");
    const auto blend = Materials::GetMaterial(Write(L"blend.mat", L"Version 3 AlphaBlend BlendMode Additive"), manager);
    EXPECT_EQ(blend->renderObject.variant, kAdditive);
}

TEST_F(MaterialTest, TexturesFollowTheDeviceAndNormalListsChooseTheFlags)
{
    // The address line stands before the textures, and its Clamp is expected in both the colour
    // and the normal samplers below. The same normal file is named three times on purpose: each
    // line adds a sampler, duplicates included.
    const auto m = Materials::GetMaterial(Write(L"tex.mat", L"Version 3 AddressU Clamp ColourTexture \"Art/a.dds\" ColourTexture \"Art/b.dds\" "
                                                             L"NormalTexture \"Art/n.dds\" NormalTexture \"Art/n.dds\" NormalTexture \"Art/n.dds\""),
                                          manager);
    ASSERT_EQ(m->renderObject.colourSamplers.size(), 2u);
    ASSERT_EQ(m->renderObject.normalSamplers.size(), 3u);
    const auto& colour = m->renderObject.colourSamplers[1];
    EXPECT_EQ(colour.texture->FileName(), L"Art/b.dds");
    // Colour maps are sampled as sRGB and normal maps are not, since normals are plain numbers
    // that a gamma conversion would bend.
    EXPECT_EQ(colour.sampler.srgb, 1);
    EXPECT_EQ(colour.sampler.filter, 3);
    EXPECT_EQ(colour.sampler.addressU, 3);
    EXPECT_EQ(m->renderObject.normalSamplers[0].sampler.srgb, 0);
    EXPECT_EQ(m->renderObject.normalSamplers[1].sampler.addressV, 1);
    EXPECT_EQ(m->renderObject.normalSamplers[2].sampler.addressU, 3);
    EXPECT_EQ(m->renderObject.normalSamplers[2].sampler.addressV, 1) << "the third normal sampler always wraps in V";
    EXPECT_TRUE(m->renderObject.normalMappingEnabled.value);
    EXPECT_FALSE(m->renderObject.glossMapEnabled.value);
    ASSERT_TRUE(colour.texture->GetTexture());

    // The material itself stays alive through this. Its sampler entries keep their places and
    // settings while their textures are dropped, so the same indices can be checked before, during
    // and after the loss of the device.
    manager.OnDeviceDestroyed();
    EXPECT_FALSE(m->renderObject.colourSamplers[0].texture) << "textures live only while the device does";
    EXPECT_FALSE(m->renderObject.normalSamplers[2].texture);
    // The textures come back into the existing material without another GetMaterial call.
    manager.OnDeviceCreated(device);
    EXPECT_TRUE(m->renderObject.colourSamplers[0].texture);

    // A specular map is stored in the normal sampler list too, so the size of that list alone does
    // not tell whether normal mapping is on.
    const auto specular = Materials::GetMaterial(Write(L"specular.mat", L"Version 3 SpecularTexture \"Art/n.dds\""), manager);
    EXPECT_EQ(specular->renderObject.normalSamplers.size(), 1u);
    EXPECT_FALSE(specular->renderObject.normalMappingEnabled.value) << "specular maps alone leave normal mapping off";
    const auto both = Materials::GetMaterial(Write(L"ns.mat", L"Version 3 NormalSpecularTexture \"Art/n.dds\""), manager);
    EXPECT_TRUE(both->renderObject.normalMappingEnabled.value);
    EXPECT_TRUE(both->renderObject.glossMapEnabled.value);

    // The same path answers the cached material.
    const auto again = Materials::GetMaterial(m->Path(), manager);
    // Compares the objects' addresses, not their contents: a second material read from the same
    // file would not do.
    EXPECT_EQ(again.Get(), m.Get());
}

TEST_F(MaterialTest, FourColourTexturesLoadAndThreeAreBound)
{
    const auto m = Materials::GetMaterial(Write(L"four.mat", L"Version 3 ColourTexture \"Art/a.dds\" ColourTexture \"Art/b.dds\" "
                                                              L"ColourTexture \"Art/c.dds\" ColourTexture \"Art/d.dds\""),
                                          manager);
    ASSERT_EQ(m->renderObject.colourSamplers.size(), 4u);
    // The shader reads all four samplers, so each one has a use that keeps it in the constant
    // table, where the handles below are looked up by name.
    constexpr const char* kSource = R"(
sampler2D T0 : register(s0);
sampler2D T1 : register(s1);
sampler2D T2 : register(s2);
sampler2D T3 : register(s3);
float4 PsMain(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(T0, uv) + tex2D(T1, uv) + tex2D(T2, uv) + tex2D(T3, uv); }
)";
    Platform::CompiledShader ps;
    std::string errors;
    ASSERT_EQ(Platform::CompileShader(kSource, "PsMain", "ps_3_0", ps, errors), Platform::kOk) << errors;
    ProgramConstants program;
    program.pixelTable = ps.constants;
    // Ids 1 to 3 are the three colour maps; id 4 (normal mapping enabled) gets the fourth sampler
    // here only to see that nothing is put into it.
    for (int i = 0; i < 4; ++i)
        program.pixelHandles[std::size_t(1 + i)] = ps.constants.GetConstantByName(("T" + std::to_string(i)).c_str());
    // Apply gets everything through the draw state: the device to bind on, the program whose
    // handles say where each sampler goes, and the settings. All three are locals here and have to
    // outlive the call.
    DisplaySettings settings;
    DrawState state;
    state.device = &device;
    state.currentProgram = &program;
    state.settings = &settings;
    m->renderObject.Apply(state, 0);
    // Stages 0 to 2 are expected to hold the material's own texture objects. Stage 3 has to stay
    // empty although the fourth texture was loaded and the shader has a sampler for it.
    for (std::uint32_t s = 0; s < 4; ++s)
    {
        std::shared_ptr<Platform::BaseTexture> bound;
        device.GetTexture(s, bound);
        if (s < 3)
            EXPECT_EQ(bound, m->renderObject.colourSamplers[s].texture->GetTexture()) << s;
        else
            EXPECT_EQ(bound, nullptr) << "the fourth colour texture is never bound";
    }
}

TEST_F(MaterialTest, MinimapIconsAreKnownByTheirExactPaths)
{
    // The fixture's pack holds only textures, so this test builds one with the material files
    // inside. The icons are recognised by their full names, which a path in the temporary folder
    // could not have.
    std::vector<Fixtures::PackEntry> files;
    const std::wstring icons[] = {L"Art/Textures/Misc/mapc.mat", L"Art/Textures/Misc/map_areatransitionc.mat",
                                  L"Art/Textures/Misc/map_waypointc.mat", L"Art/Textures/Misc/map_questc.mat"};
    for (const auto& icon : icons)
        files.emplace_back(icon, Fixtures::Utf16Text(L"Version 3"));
    // Differs from the first icon by a single letter, so a match on the folder or on a prefix
    // would wrongly set its flag.
    files.emplace_back(L"Art/Textures/Misc/mapd.mat", Fixtures::Utf16Text(L"Version 3"));
    Fixtures::TestPack iconPack(files);
    const auto iconReader = iconPack.Open();
    File::CurrentPack = iconReader.get();
    for (const auto& icon : icons)
        EXPECT_EQ(Materials::GetMaterial(icon, manager)->definition.minimapIconFlag, 1) << Utility::ToNarrowString(icon);
    EXPECT_EQ(Materials::GetMaterial(L"Art/Textures/Misc/mapd.mat", manager)->definition.minimapIconFlag, 0);
    // The icon reader is a local and goes at the end of this test, before TearDown runs, so the
    // global pointer is moved off it first.
    File::CurrentPack = reader.get();
}

TEST_F(MaterialTest, EffectLinesGiveTheMaterialItsEffectsAndPass)
{
    const auto m = Materials::GetMaterial(
        Write(L"fx.mat", L"Version 3 Effect \"Flipbook\" \"6 12\" Effect \"ForceAdditive\" \"ignored text\""), manager);
    ASSERT_EQ(m->effects.size(), 2u);
    EXPECT_EQ(m->effects[0]->chain->name, "Flipbook");
    // Each value is written with a space after it, so the text ends in one.
    EXPECT_EQ(WriteEffectParameters(*m->effects[0]), "6 12 ");
    // The file has no blend line, so the additive variant comes from the ForceAdditive effect
    // alone.
    EXPECT_EQ(m->renderObject.GetVariant(), kAdditive);

    // A draw call binding the material gets its effects; letting go takes them away.
    DrawCall call(SceneTest::Kept("matcall"));
    // The link is what gets registered, not the draw call. Its owner receives the effects and its
    // object is the render object that gives them, so both are set before AddDrawCall.
    GraphicsObjectLink link(0, false);
    link.owner = &call;
    link.object = &m->renderObject;
    m->renderObject.AddDrawCall(link);
    // One attached list for each of the material's two effects.
    EXPECT_EQ(call.AttachedLists().size(), 2u);
    m->renderObject.RemoveDrawCall(link);
    EXPECT_TRUE(call.AttachedLists().empty());
}

// A material that goes while a draw call still links it takes its effects back and leaves the link
// pointing at nothing, not at the freed render object.
TEST_F(MaterialTest, AMaterialThatGoesClearsTheLinksStillPointingAtIt)
{
    DrawCall call(SceneTest::Kept("orphan"));
    // Declared outside the inner block so that it outlives the material and can be examined
    // afterwards.
    GraphicsObjectLink link(0, false);
    link.owner = &call;
    {
        // Built directly instead of through GetMaterial, so no handle or cache entry can prolong
        // its life and it is destroyed at the closing brace.
        Materials::Material material(Write(L"gone.mat", L"Version 3 Effect \"ForceAlpha\" \"\""), manager);
        link.object = &material.renderObject;
        material.renderObject.AddDrawCall(link);
        ASSERT_EQ(call.AttachedLists().size(), 1u);
    }
    EXPECT_EQ(link.object, nullptr);
    EXPECT_TRUE(call.AttachedLists().empty());
}

TEST_F(MaterialTest, ChangeMatAttachesItsMaterialsEffectsToEveryMember)
{
    const std::wstring path = Write(L"change.mat", L"Version 3 Effect \"ForceAlpha\" \"\" Effect \"NoLighting\" \"\"");
    auto effect = CreateEffect(GetEffectRegistry(), "ChangeMat");
    ASSERT_TRUE(effect);
    DrawCall a(SceneTest::Kept("member_a")), b(SceneTest::Kept("member_b"));
    // Members are set first, because reading the parameters is what attaches the named material's
    // effects to them.
    effect->members = {&a, &b};
    ReadEffectParameters(*effect, "''");
    EXPECT_TRUE(a.AttachedLists().empty()) << "an empty name keeps the current material";
    ReadEffectParameters(*effect, "'" + Utility::ToNarrowString(path) + "'");
    for (DrawCall* member : {&a, &b})
    {
        // Each member gets both effects, in the order of the file's lines.
        ASSERT_EQ(member->AttachedLists().size(), 2u);
        EXPECT_EQ(member->AttachedLists()[0]->chain->name, "ForceAlpha");
    }
    // The written text has the quotes the reader asks for, so a saved parameter can be read back.
    EXPECT_EQ(WriteEffectParameters(*effect), "'" + Utility::ToNarrowString(path) + "' ");
    // The link binds the material's render object under id 0, and the effect suppresses the draw
    // call's own id 0 binding through its chain.
    auto& bound = static_cast<BoundEffect&>(*effect);
    EXPECT_EQ(bound.Record(0).Object(), &bound.material->renderObject);
    EXPECT_EQ(effect->chain->suppressedBindingIds, std::vector<std::int32_t>{0});
    // The name has to stand between two single quotes: both a bare name and one with only the
    // opening quote are refused.
    EXPECT_THROW(ReadEffectParameters(*effect, "change.mat"), std::runtime_error);
    EXPECT_THROW(ReadEffectParameters(*effect, "'change.mat"), std::runtime_error);

    // Destroying the effect detaches the link from the material.
    const auto material = bound.material;
    // From here on bound refers to a destroyed object. The material was copied out beforehand so
    // that its list of bindings can still be checked, and the draw calls are still alive to be
    // detached.
    effect.reset();
    for (DrawCall* member : {&a, &b})
        EXPECT_TRUE(member->AttachedLists().empty());
    EXPECT_TRUE(material->renderObject.drawCallBindings.empty());
}

TEST_F(MaterialTest, AtlasesReadBothFormsAndFindEntries)
{
    const std::wstring material = Write(L"atlas.mat", L"Version 3");
    // The versioned form gives the material in quotes and the atlas size in pixels, then a name,
    // x, y and cell size for each entry. The second icon ends at 32 / 256 = 0.125 across, where
    // the first would end at 48 / 256 = 0.1875, which tells them apart below.
    const std::wstring v2 = Write(L"v2.atlas", L"version 2 \"" + material + L"\" 256 128\nicon 32 64 16\nother 0 0 8\nicon 0 0 32\n");
    const auto atlas = Resource::Handle<Materials::MaterialAtlas>::Load(v2);
    EXPECT_EQ(atlas->material->Path(), material);
    // Find answers with a pair, the atlas handle and a pointer to the entry; on a miss both are
    // empty.
    const auto [held, entry] = Materials::MaterialAtlas::Find(atlas, L"other");
    ASSERT_TRUE(entry);
    EXPECT_EQ(held.Get(), atlas.Get());
    EXPECT_EQ(entry->cellSize, 8u);
    // A later entry of the same name replaces the earlier one.
    EXPECT_FLOAT_EQ(Materials::MaterialAtlas::Find(atlas, L"icon").second->rectangle[2], 0.125f);
    const auto none = Materials::MaterialAtlas::Find(atlas, L"absent");
    EXPECT_FALSE(none.first);
    EXPECT_EQ(none.second, nullptr);

    // Here the entry follows the size on the same line, so a line break is not needed between
    // them.
    const auto data = Materials::ReadMaterialAtlas(Write(L"one.atlas", L"version 2 \"" + material + L"\" 256 128 icon 32 64 16"));
    const auto& rect = data.entries.at(L"icon");
    // Pixels become fractions of the atlas: 32 / 256 = 0.125 and 64 / 128 = 0.5 for one corner,
    // then 48 / 256 = 0.1875 and 80 / 128 = 0.625 for the corner 16 pixels further on.
    EXPECT_EQ(rect.rectangle, (std::array<float, 4>{0.125f, 0.5f, 0.1875f, 0.625f}));
    EXPECT_EQ(rect.cellSize, 16u);

    // The older form has no version word: its first line is the bare material path, and each entry
    // gives four fractions directly. With no pixel size to take, the cell size stays 0.
    const auto old = Materials::ReadMaterialAtlas(Write(L"old.atlas", material + L"\nleaf 0.25 0.5 0.75 1\nbad 0.1 x\n"));
    EXPECT_EQ(old.entries.at(L"leaf").rectangle, (std::array<float, 4>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(old.entries.at(L"leaf").cellSize, 0u);
    EXPECT_EQ(old.entries.at(L"bad").rectangle, (std::array<float, 4>{0.1f, 0.0f, 0.0f, 0.0f})) << "what did not parse is 0";

    struct Case
    {
        std::wstring text;
        std::string message;
    };
    // A missing height counts as unreadable, while a zero width is read and then refused, as the
    // pixel positions are turned into fractions of that size.
    const Case cases[] = {
        {L"", "Couldn't read from MaterialAtlas"},
        {L"version 3 \"" + material + L"\" 256 128", "Invalid version number detected"},
        {L"version 2 \"" + material + L"\" 256", "Couldn't read from MaterialAtlas"},
        {L"version 2 \"" + material + L"\" 0 128", "Material atlas width and height must not be 0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Utility::ToNarrowString(c.text));
        try
        {
            // The file name is the same for each case, so every call has to read the disk afresh
            // to give the message of its own text.
            Materials::ReadMaterialAtlas(Write(L"bad.atlas", c.text));
            // Reached only when nothing was thrown; without it a case that reads successfully
            // would pass unnoticed.
            ADD_FAILURE() << "read";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}
