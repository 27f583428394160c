// Fragment chains, shader programs and program switching, on the null device.

#include "folder/test_folder.h"
#include "platform/device/null_device.h"
#include "renderer/d3d_error.h"
#include "renderer/scene.h"
#include "renderer/shader_program.h"
#include "renderer/standard_chains.h"
#include "shader_test_support.h"
#include "tests/fixtures/log/captured_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Renderer;

TEST(FragmentChains, HashesAndCombinationsDependOnOrder)
{
    // The hashes are pinned as numbers, so a change to a chain's name or to the hash function
    // shows up here.
    EXPECT_EQ(FixedChain().hash, 0xd6b56b34u);
    EXPECT_EQ(DirectionalLightChain().hash, 0x9e7e5a47u);
    // Swapping the two arguments gives another result, so appending the same chains in another
    // order makes another key.
    EXPECT_EQ(CombineChainHashes(0xd6b56b34u, 0x9e7e5a47u), 0xcc488bc4u);
    EXPECT_EQ(CombineChainHashes(0x9e7e5a47u, 0xd6b56b34u), 0xac05be95u);
    EXPECT_EQ(ErrorFragmentChain().hash, 0xFFFFFFFFu);
    EXPECT_EQ(ErrorFragmentChain().name, "ERROR");

    // b and c overlap on purpose. Both have a fragment "x", both override the variant and their
    // flags are different bits, so each merge rule has a visible result.
    FragmentChain b("b"), c("c");
    b.fragments = {{3, "x"}};
    b.drawOrder = 2;
    b.variantOverride = 1;
    b.overrideVariant = 5;
    b.flags = 1;
    c.fragments = {{4, "y"}, {6, "x"}};
    // The removal list names a fragment that c also adds itself, to show that removal runs after
    // the fragments have been joined.
    c.removedFragments = {"x"};
    c.variantOverride = 1;
    c.overrideVariant = 7;
    c.flags = 4;
    c.macros = {"M"};

    FragmentChain bc(&FixedVertexFormat(), "a");
    bc.Append(b);
    bc.Append(c);
    FragmentChain cb(&FixedVertexFormat(), "a");
    cb.Append(c);
    cb.Append(b);
    EXPECT_EQ(bc.name, "a_b_c");
    // Each Append combines the hash so far with that of the added chain. The result is not the
    // hash of the joined name "a_b_c".
    EXPECT_EQ(bc.hash, CombineChainHashes(CombineChainHashes(HashChainName("a"), b.hash), c.hash));
    EXPECT_NE(bc.hash, cb.hash);
    // c removes "x", its own included.
    ASSERT_EQ(bc.fragments.size(), 1u);
    // After b the list is x. Appending c makes it x, y, x, and removing "x" then takes out both
    // copies and leaves y.
    EXPECT_STREQ(bc.fragments[0].name, "y");
    // Flags are joined as bits: 1 | 4 = 5.
    EXPECT_EQ(bc.flags, 5);
    EXPECT_EQ(bc.overrideVariant, 7) << "the later override wins";
    EXPECT_EQ(bc.drawOrder, 2) << "a later chain with draw order 4 leaves it";
    // b and c were made from a name alone, without a vertex declaration, and appending them does
    // not clear the one that is there.
    EXPECT_EQ(bc.vertexDeclaration, &FixedVertexFormat());
    EXPECT_EQ(bc.macros, std::vector<const char*>{"M"});
    // The removal is carried out during Append and not remembered, so a chain appended later may
    // bring "x" back.
    EXPECT_TRUE(bc.removedFragments.empty());

    FragmentChain plain("p");
    plain.Append(FragmentChain("empty"));
    EXPECT_EQ(plain.name, "p_empty");
    EXPECT_TRUE(plain.fragments.empty());
    // 4 is the draw order a chain starts with, which is why c left the 2 of b in place above.
    EXPECT_EQ(plain.drawOrder, 4);
}

namespace
{
    // Holds what a program needs, from the device to the set. Members are built in the order they
    // are declared, and the reader's initialiser calls pack.Open(), so pack must stay above it.
    struct ProgramFixture
    {
        Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
        TestFolder folder;
        Fixtures::TestPack pack;
        std::unique_ptr<File::PackFile> reader = pack.Open();
        // The set sees later changes to this object. Tests alter it after construction, and the
        // new values count at the next BuildAll.
        DisplaySettings settings;
        std::unique_ptr<ShaderLibrary> library;
        std::unique_ptr<ShaderProgramSet> set;
        std::shared_ptr<ShaderTest::FakeCompiler::Counters> counters = std::make_shared<ShaderTest::FakeCompiler::Counters>();

        explicit ProgramFixture(bool realCompiler = false, std::vector<Fixtures::PackEntry> files = ShaderTest::SampleFragmentFiles())
            : pack(std::move(files))
        {
            ShaderLibrary::Options options;
            options.pack = reader.get();
            options.cacheFolder = (folder.Path() / "ShaderCache").string();
            // With the fake compiler the entry names it was asked for can be read from the shared
            // counters. Without one the library uses the real compiler.
            if (!realCompiler)
                options.compiler = std::make_unique<ShaderTest::FakeCompiler>(counters);
            library = std::make_unique<ShaderLibrary>(std::move(options));
            library->LoadFragmentFiles();
            set = std::make_unique<ShaderProgramSet>(settings, *library);
        }
        // The set works on the library and the device, so it is taken down before any other
        // member.
        ~ProgramFixture() { set.reset(); }

        // Delivers until every program of the entries is ready (bounded).
        bool DeliverUntilReady(std::initializer_list<const ShaderProgramEntry*> entries)
        {
            // Gives up after 60 seconds, or as soon as nothing is pending. A program that can
            // never become ready thus returns false quickly instead of using up the whole time.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            for (;;)
            {
                library->DeliverFinishedShaders();
                bool ready = true;
                // Both the lit and the shadow program must exist and be ready. The instanced ones
                // are not looked at, since they stay unset while instancing is off.
                for (const ShaderProgramEntry* e : entries)
                    ready = ready && e->lit && e->lit->IsReady() && e->shadow && e->shadow->IsReady();
                if (ready || library->PendingCount() == 0 || std::chrono::steady_clock::now() > end)
                    return ready;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    };

    using Names = std::vector<std::string>;

    // The fixed chain's world transform binding (82) and the directional light as global chain.
    const std::vector<Binding>& FixedBindings()
    {
        // Bindings hold plain pointers to their objects. Being static, the matrix and the list
        // outlive any entry made from them.
        static const MatrixObject world;
        // The binding with id 1 has no object and adds no input fragment. Only 82 does, as the
        // first program test checks.
        static const std::vector<Binding> bindings = {{1, nullptr}, {82, &world}};
        return bindings;
    }
}

TEST(ShaderPrograms, BuildProgramsPutsTheFixedFragmentsAroundTheChainsOwn)
{
    ProgramFixture f;
    f.set->AddGlobalChain(DirectionalLightChain(), false);
    // An entry can be asked for before there is a device. Its vertex size, elements and input
    // fragments are worked out at once, while the programs wait for BuildAll.
    ShaderProgramEntry& entry = f.set->GetEntry(FixedChain(), 1, FixedBindings());
    EXPECT_FALSE(entry.lit) << "no device yet";
    EXPECT_EQ(entry.vertexSize, 48u);
    EXPECT_EQ(entry.vertexElements.size(), 4u);
    EXPECT_EQ(entry.normalInputs, Names{"world_transform_input_normal"});
    EXPECT_EQ(entry.instancedInputs, Names{"world_transform_input_instanced"});
    // This builds the programs of the entries that exist already. The reference taken above stays
    // valid and now shows them.
    f.set->BuildAll(f.device, nullptr);
    ASSERT_TRUE(entry.lit && entry.shadow);
    EXPECT_FALSE(entry.instancedLit || entry.instancedShadow) << "instancing stays off";

    const ShaderProgramDescription& lit = entry.lit->Description();
    // The "d" comes from the global chain, whose name is joined like that of an appended one. The
    // suffix tells the lit program from the shadow one.
    EXPECT_EQ(lit.name, "fixed_d_lighting");
    // The input chosen from the bindings comes first and the projection steps come after the
    // chain's own fragments, since each fragment can only read what an earlier one has written.
    EXPECT_EQ(lit.vertexFragments, (Names{"world_transform_input_normal", "input_vectors", "input_uv", "perform_tangent_flip",
                                          "transform_vectors_to_world", "create_binormal", "output_uv", "projection", "vectors_to_pixel_shader"}));
    // directional_light comes from the global chain and lands between the start and the end of the
    // lighting fragments, so its light is added before end_lighting runs.
    EXPECT_EQ(lit.pixelFragments, (Names{"input_uv1", "basic_texture", "get_normal_gloss", "normal_to_world", "get_irradience_values",
                                         "calculate_reflection_vector", "begin_lighting", "add_diffuse_irradience_cube",
                                         "add_specular_irradience_cube", "directional_light", "end_lighting", "fog", "output"}));
    EXPECT_EQ(lit.macros, (ShaderMacros{{"OPAQUE", ""}, {"SHADOW_MAPPING", ""}, {"VARIANCE_SHADOW_MAPPING", ""}}));
    EXPECT_EQ(lit.vertexProfile, "vs_3_0");
    EXPECT_EQ(lit.pixelProfile, "ps_3_0");
    EXPECT_EQ(lit.vertexDeclaration, &FixedVertexFormat());

    const ShaderProgramDescription& shadow = entry.shadow->Description();
    EXPECT_EQ(shadow.name, "fixed_d_shadow");
    // shadow_map_projection stands before output_uv here, while the lit program puts its
    // projection after it.
    EXPECT_EQ(shadow.vertexFragments, (Names{"world_transform_input_normal", "input_vectors", "input_uv", "perform_tangent_flip",
                                             "transform_vectors_to_world", "create_binormal", "shadow_map_projection", "output_uv"}));
    // The shadow program's pixel stage drops the texture and all lighting fragments and goes
    // straight from the uv input to the shadow output.
    EXPECT_EQ(shadow.pixelFragments, (Names{"input_uv1", "shadow_map_output"}));
    EXPECT_EQ(entry.shadow->Path(), ShaderProgramPath(shadow));
    EXPECT_EQ(entry.lit->Path().substr(0, 14), L"ShaderProgram/");

    // Each program asks for its two shaders under its name.
    ASSERT_TRUE(f.DeliverUntilReady({&entry}));
    // Sorted in a copy, because the order in which the shaders are compiled is not part of what is
    // tested.
    std::vector<std::string> compiled = f.counters->entryNames;
    std::sort(compiled.begin(), compiled.end());
    EXPECT_EQ(compiled, (Names{"fixed_d_lighting_pixel", "fixed_d_lighting_vertex", "fixed_d_shadow_pixel", "fixed_d_shadow_vertex"}));
}

TEST(ShaderPrograms, SettingsFlagsAndVariantsChangeFragmentsMacrosAndProfiles)
{
    // The light column equals the reflection column in all rows, although the directional chain is
    // added each time: without reflection lighting the program leaves out the directional light
    // too. Flag value 1 has the same effect as turning reflections off, and value 2 removes the
    // normal fragments.
    const struct
    {
        const char* what;
        bool shaderModel3;
        int reflections;
        int shadowType;
        int variant;
        std::uint8_t flags;
        bool hasReflection, hasLight, hasFog, hasNormal;
        ShaderMacros macros;
        const char* vertexProfile;
    } cases[] = {
        {"defaults", true, 1, 2, 1, 0, true, true, true, true, {{"OPAQUE", ""}, {"SHADOW_MAPPING", ""}, {"VARIANCE_SHADOW_MAPPING", ""}}, "vs_3_0"},
        {"shader model 2", false, 1, 2, 1, 0, true, true, true, true, {{"OPAQUE", ""}, {"SHADOW_MAPPING", ""}, {"VARIANCE_SHADOW_MAPPING", ""}}, "vs_2_0"},
        {"no reflections", true, 0, 2, 1, 0, false, false, true, true, {{"OPAQUE", ""}, {"SHADOW_MAPPING", ""}, {"VARIANCE_SHADOW_MAPPING", ""}}, "vs_3_0"},
        {"basic shadows", true, 1, 1, 1, 0, true, true, true, true, {{"OPAQUE", ""}, {"SHADOW_MAPPING", ""}}, "vs_3_0"},
        {"no shadows", true, 1, 0, 1, 0, true, true, true, true, {{"OPAQUE", ""}}, "vs_3_0"},
        {"shimmer", true, 1, 0, 9, 0, true, true, false, true, {{"SHIMMER", ""}}, "vs_3_0"},
        {"flag 0", true, 1, 0, 5, 1, false, false, true, true, {{"ALPHA_BLEND", ""}}, "vs_3_0"},
        {"flag 1", true, 0, 0, 1, 2, false, false, true, false, {{"OPAQUE", ""}}, "vs_3_0"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new fixture for each row, so no entry or program made under other settings can be
        // found and reused.
        ProgramFixture f;
        // The settings have to be in place before BuildAll, which reads them when it puts
        // fragments, macros and profiles together.
        f.settings.shaderModel3 = c.shaderModel3;
        f.settings.reflections = c.reflections;
        f.settings.shadowType = c.shadowType;
        f.set->AddGlobalChain(DirectionalLightChain(), false);
        FragmentChain chain = FixedChain();
        chain.flags = c.flags;
        ShaderProgramEntry& entry = f.set->GetEntry(chain, c.variant, FixedBindings());
        f.set->BuildAll(f.device, nullptr);
        const ShaderProgramDescription& d = entry.lit->Description();
        // Looks in both stages, because the pairs checked below may be split between them:
        // normal_to_world is a pixel fragment and vectors_to_pixel_shader a vertex one.
        const auto has = [&](const char* name) {
            return std::find(d.pixelFragments.begin(), d.pixelFragments.end(), name) != d.pixelFragments.end() ||
                   std::find(d.vertexFragments.begin(), d.vertexFragments.end(), name) != d.vertexFragments.end();
        };
        EXPECT_EQ(has("calculate_reflection_vector") && has("end_lighting"), c.hasReflection);
        EXPECT_EQ(has("begin_lighting"), c.hasReflection);
        EXPECT_EQ(has("directional_light"), c.hasLight);
        EXPECT_EQ(has("fog"), c.hasFog);
        EXPECT_EQ(has("normal_to_world") && has("vectors_to_pixel_shader"), c.hasNormal);
        // These three are in the program whatever the settings, flags and variant of the rows.
        EXPECT_TRUE(has("get_irradience_values") && has("output") && has("projection"));
        EXPECT_EQ(d.macros, c.macros);
        EXPECT_EQ(d.vertexProfile, c.vertexProfile);
        // The shadow program gets the same macros as the lit one. That holds here because no
        // environment cube is set.
        EXPECT_EQ(entry.shadow->Description().macros, c.macros);
    }
}

TEST(ShaderPrograms, TheEnvironmentsCubesChooseTheLitVariant)
{
    // A cube adds its macro only where reflection lighting is in the program. The last two rows
    // have both cubes and still get the plain program, once through the setting and once through
    // flag 1.
    const struct
    {
        const char* what;
        bool diffuse, specular;
        int reflections;
        std::uint8_t flags;
        ShaderMacros lit;
    } cases[] = {
        {"no cubes", false, false, 1, 0, {{"OPAQUE", ""}}},
        {"diffuse cube", true, false, 1, 0, {{"OPAQUE", ""}, {"DIFFUSE_CUBE_MAPPING", ""}}},
        {"specular cube", false, true, 1, 0, {{"OPAQUE", ""}, {"SPECULAR_CUBE_MAPPING", ""}}},
        {"both cubes", true, true, 1, 0, {{"OPAQUE", ""}, {"DIFFUSE_CUBE_MAPPING", ""}, {"SPECULAR_CUBE_MAPPING", ""}}},
        {"reflections off", true, true, 0, 0, {{"OPAQUE", ""}}},
        {"chain without reflection lighting", true, true, 1, 1, {{"OPAQUE", ""}}},
    };
    // Filled by the first row, which has no cubes, and compared with the later ones.
    std::wstring shadowPath, cubelessLitPath;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProgramFixture f;
        f.settings.reflections = c.reflections;
        f.settings.shadowType = 0;
        // Set before BuildAll, because the cubes are part of the choice of macros and so of which
        // program is built.
        f.set->SetEnvironmentCubes(c.diffuse, c.specular);
        FragmentChain chain = FixedChain();
        chain.flags = c.flags;
        ShaderProgramEntry& entry = f.set->GetEntry(chain, 1, FixedBindings());
        f.set->BuildAll(f.device, nullptr);
        ASSERT_TRUE(entry.lit && entry.shadow);
        EXPECT_EQ(entry.lit->Description().macros, c.lit);
        EXPECT_EQ(entry.shadow->Description().macros, (ShaderMacros{{"OPAQUE", ""}})) << "shadow programs never light";
        // The other two rows change the fragment list itself, so their paths differ for another
        // reason and are not compared.
        if (c.flags == 0 && c.reflections == 1)
        {
            if (shadowPath.empty())
                shadowPath = entry.shadow->Path(), cubelessLitPath = entry.lit->Path();
            EXPECT_EQ(entry.shadow->Path(), shadowPath);
            // The path follows the description, so an added macro gives another path. Equality is
            // expected just when neither cube is there.
            EXPECT_EQ(entry.lit->Path() == cubelessLitPath, !c.diffuse && !c.specular) << "a variant is a program of its own";
        }
    }

    // Compiled from the sample fragment files, a variant reads exactly the cubes it was built for.
    ProgramFixture f(true);
    f.settings.shadowType = 0;
    ShaderProgramEntry& entry = f.set->GetEntry(FixedChain(), 1, FixedBindings());
    // Turns a parameter name into its index in the handle arrays. A name that is not in the list
    // would give the list's size, so use it only with listed names.
    const auto id = [](const char* name) {
        const auto& names = ParameterNames();
        return std::size_t(std::find_if(names.begin(), names.end(), [&](const char* n) { return std::string(n) == name; }) - names.begin());
    };
    // One fixture passes through all four states, which also shows that a set can change variants
    // by releasing and rebuilding while its entries stay.
    for (const auto& [diffuse, specular] : {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}, std::pair{true, true}})
    {
        SCOPED_TRACE(std::string(diffuse ? "diffuse " : "") + (specular ? "specular" : ""));
        // Pending results are cancelled before the release, so none is delivered to a program that
        // has been let go.
        f.library->CancelPendingCallbacks();
        f.set->ReleaseAll();
        f.set->SetEnvironmentCubes(diffuse, specular);
        f.set->BuildAll(f.device, nullptr);
        Fixtures::CapturedLog log;
        ASSERT_TRUE(f.DeliverUntilReady({&entry}));
        // A line logged during delivery is turned into a failure with its text, so a compile error
        // is readable in the test output.
        for (const auto& [level, message] : log.lines)
            ADD_FAILURE() << Utility::ToNarrowString(message);
        const ProgramConstants& lit = entry.lit->Constants();
        // A handle of 0 means that the compiled stage does not use the parameter. The compiler
        // drops unused constants, so this shows what the shader really reads.
        EXPECT_EQ(lit.pixelHandles[id("diffuse_cube")] != 0, diffuse);
        EXPECT_EQ(lit.pixelHandles[id("diffuse_cube_enabled")] != 0, diffuse);
        EXPECT_EQ(lit.pixelHandles[id("specular_cube")] != 0, specular);
        EXPECT_EQ(lit.pixelHandles[id("specular_cube_enabled")] != 0, specular);
        // Brightness scales either cube, so one of them is enough to keep the constant.
        EXPECT_EQ(lit.pixelHandles[id("cube_brightness")] != 0, diffuse || specular);
    }
}

TEST(ShaderPrograms, EntriesAndProgramsAreSharedAndGlobalChainsFollowTheFlags)
{
    ProgramFixture f;
    FragmentChain conditionalChain("cond");
    conditionalChain.fragments = {{6, "modulate_by_colour"}};
    f.set->AddGlobalChain(conditionalChain, true);
    // With the device known, GetEntry from here on builds the programs of a new entry at once.
    f.set->BuildAll(f.device, nullptr);

    ShaderProgramEntry& a = f.set->GetEntry(FixedChain(), 1, FixedBindings());
    // The second call passes no bindings and still gets the same entry. They are not part of the
    // key, so the ones given first stay in force.
    EXPECT_EQ(&f.set->GetEntry(FixedChain(), 1), &a) << "same key and variant: same entry";
    EXPECT_NE(&f.set->GetEntry(FixedChain(), 2), &a);
    // Another name, the same fragments: another entry, the same programs.
    FragmentChain renamed = FixedChain();
    // Changing the name alone does not change the key. The hash is stored apart and has to be set
    // with it.
    renamed.name = "renamed";
    renamed.hash = HashChainName(renamed.name);
    ShaderProgramEntry& b = f.set->GetEntry(renamed, 1, FixedBindings());
    EXPECT_NE(&a, &b);
    // Programs are shared by what they are made of, so two entries with equal fragments, macros
    // and profiles hold the same one.
    EXPECT_EQ(a.lit.Get(), b.lit.Get());
    EXPECT_EQ(a.shadow.Get(), b.shadow.Get());
    EXPECT_EQ(a.lit->Description().name, "fixed_lighting") << "the first name it was built under";

    // The conditional global chain joins only chains with bit 2 set and bit 3 clear.
    const auto hasModulate = [](const ShaderProgramEntry& e) {
        const auto& p = e.lit->Description().pixelFragments;
        return std::find(p.begin(), p.end(), "modulate_by_colour") != p.end();
    };
    EXPECT_FALSE(hasModulate(a));
    FragmentChain wanted = FixedChain();
    wanted.name = "wanted";
    // The hash is simply given by hand. Any value that no other chain in this test uses makes a
    // separate entry.
    wanted.hash = 1;
    wanted.flags = kGlobalChainsWanted;
    EXPECT_TRUE(hasModulate(f.set->GetEntry(wanted, 1, FixedBindings())));
    FragmentChain refused = wanted;
    refused.hash = 2;
    // With both bits set the refusal wins.
    refused.flags = kGlobalChainsWanted | kGlobalChainsRefused;
    EXPECT_FALSE(hasModulate(f.set->GetEntry(refused, 1, FixedBindings())));

    // Instance inputs in reverse visiting order.
    const MatrixObject world;
    const VectorObject colour;
    FragmentChain two = FixedChain();
    two.hash = 3;
    const std::vector<Binding> bindings = {{82, &world}, {84, &colour}, {83, &world}};
    // Binding 84 comes after 82 in the list, so its colour input is placed first. The second
    // matrix, under id 83, adds no input fragment.
    ShaderProgramEntry& withColour = f.set->GetEntry(two, 1, bindings);
    EXPECT_EQ(withColour.normalInputs, (Names{"colour_input_normal", "world_transform_input_normal"}));
    EXPECT_EQ(withColour.instancedInputs, (Names{"colour_input_instanced", "world_transform_input_instanced"}));

    // Release and rebuild with another shadow type: new programs, entries kept.
    const std::wstring before = a.lit->Path();
    f.set->ReleaseAll();
    EXPECT_FALSE(a.lit);
    // The six are the fixed chain with variants 1 and 2, then the renamed, wanted, refused and
    // two-input chains. Releasing clears their programs but leaves the entries and references to
    // them valid.
    EXPECT_EQ(f.set->EntryCount(), 6u);
    f.settings.shadowType = 0;
    f.set->BuildAll(f.device, nullptr);
    ASSERT_TRUE(a.lit);
    // Shadow type 0 drops the shadow macros, and with them the path changes.
    EXPECT_NE(a.lit->Path(), before);

    // The chain is named by the address of the object it was added from, so that object has to
    // stay alive while it is in the set.
    f.set->RemoveGlobalChain(&conditionalChain);
    EXPECT_TRUE(f.set->GlobalChains().empty());
}

namespace
{
    // Appends its name to a shared record when applied.
    class RecordingObject final : public GraphicsObject
    {
    public:
        // Keeps only a pointer to the record, so the vector has to be declared before the objects
        // that write to it.
        RecordingObject(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(&log) {}
        void Apply(DrawState&, std::uint32_t id) const override { m_log->push_back(m_name + "@" + std::to_string(id)); }

    private:
        std::string m_name;
        std::vector<std::string>* m_log;
    };
}

TEST(ShaderPrograms, SelectProgramRunsExitThenSceneThenEntryWorkAndRestoresRenderStates)
{
    ProgramFixture f;
    std::vector<std::string> log;
    const RecordingObject sceneObject("scene", log), enter1("enter1", log), exit1("exit1", log), enter2("enter2", log), exit2("exit2", log);
    // Remembers the device's value when it is applied and puts it back when its chain is left.
    const SavingRenderState zWriteOff(Platform::kRsZWriteEnable, 0);
    Scene scene;
    // Bindings a scene may bring along are cleared, so the record shows just the one added here.
    scene.bindings.clear();
    scene.AddBinding(95, sceneObject);

    FragmentChain one = FixedChain();
    one.entryBindings = {{9, &enter1}};
    one.exitBindings = {{9, &exit1}};
    one.renderStates = {&zWriteOff};
    FragmentChain two = FixedChain();
    two.name = "two";
    two.hash = HashChainName("two");
    two.entryBindings = {{10, &enter2}};
    two.exitBindings = {{10, &exit2}};
    // The second chain has no vertex declaration, unlike the first, so the later switch back has
    // to bring declaration and stride in again.
    two.vertexDeclaration = nullptr;
    f.set->BuildAll(f.device, nullptr);
    ShaderProgramEntry& first = f.set->GetEntry(one, 1, FixedBindings());
    ShaderProgramEntry& second = f.set->GetEntry(two, 1, FixedBindings());

    DrawState state;
    state.device = &f.device;
    state.scene = &scene;
    // Sets a known value of 1, which the chain's state then overwrites with 0 and must restore.
    ASSERT_EQ(f.device.SetRenderState(Platform::kRsZWriteEnable, 1), Platform::kOk);

    // Before the shaders arrive: the program is current but not ready.
    DrawContext::SelectProgram(state, first);
    EXPECT_FALSE(state.ready);
    EXPECT_EQ(state.currentEntry, &first);
    EXPECT_EQ(state.currentProgram, &first.lit->Constants());
    // 9 is neither of the expected values, so a read that changed nothing would be noticed.
    std::uint32_t zWrite = 9;
    f.device.GetRenderState(Platform::kRsZWriteEnable, zWrite);
    // The chain's render state is applied although the shaders are still missing. Readiness tells
    // the caller whether to draw and does not hold back the entry work.
    EXPECT_EQ(zWrite, 0u);
    EXPECT_EQ(zWriteOff.RestoreValue(), 1u);
    EXPECT_EQ(log, (Names{"scene@95", "enter1@9"}));

    ASSERT_TRUE(f.DeliverUntilReady({&first, &second}));
    log.clear();
    DrawContext::SelectProgram(state, second);
    f.device.GetRenderState(Platform::kRsZWriteEnable, zWrite);
    EXPECT_EQ(zWrite, 1u) << "restored on exit";
    // The old entry is left before scene and entry work of the new one run. In another order an
    // exit step could undo what the new chain has just set.
    EXPECT_EQ(log, (Names{"exit1@9", "scene@95", "enter2@10"}));
    EXPECT_TRUE(state.ready);
    EXPECT_EQ(f.device.State().vertexShader, second.lit->VertexShader());
    EXPECT_EQ(f.device.State().pixelShader, second.lit->PixelShader());

    // A shadow pass takes the shadow-map program; the declaration sets the stride.
    log.clear();
    // The same entry serves both passes. This flag alone decides which of its programs becomes
    // current.
    state.shadowPass = true;
    DrawContext::SelectProgram(state, first);
    EXPECT_EQ(state.currentProgram, &first.shadow->Constants());
    EXPECT_EQ(f.device.State().vertexShader, first.shadow->VertexShader());
    EXPECT_EQ(f.device.State().declaration, first.shadow->VertexDeclaration());
    EXPECT_EQ(state.stride, 48u);
    DrawContext::DeselectProgram(state);
    // Deselecting runs the exit work of the current entry, so exit1 closes the list and no entry
    // is left open.
    EXPECT_EQ(log, (Names{"exit2@10", "scene@95", "enter1@9", "exit1@9"}));

    // Released programs: the entry's handles are empty and selecting it is never ready.
    f.library->CancelPendingCallbacks();
    f.set->ReleaseAll();
    // Cleared by hand, so the next selection has no entry to leave and starts from nothing.
    state.currentEntry = nullptr;
    DrawContext::SelectProgram(state, first);
    EXPECT_FALSE(state.ready);
    EXPECT_EQ(state.currentProgram, nullptr);
}

TEST(ShaderPrograms, ACachedShaderWithoutATableLeavesTheProgramNotReadyWithTheCritLine)
{
    // The key of the fixed chain's lit vertex shader, and a packed cache whose entry for it is not
    // code the compiler can make a table of.
    std::wstring key;
    {
        // A throwaway fixture with the same fragment files and default settings works out the key.
        // It has to match the one the second fixture computes, or the bad cache entry would never
        // be hit.
        ProgramFixture probe;
        probe.set->BuildAll(probe.device, nullptr);
        const ShaderProgramDescription& d = probe.set->GetEntry(FixedChain(), 1, FixedBindings()).lit->Description();
        key = probe.library->ComputeShaderKey(d.vertexFragments, d.macros, d.vertexProfile);
    }
    ShaderKeyBytes bytes;
    ASSERT_TRUE(ParseShaderKey(key, bytes));
    auto files = ShaderTest::SampleFragmentFiles();
    // The pack file name has to be exactly the one the library looks for. The three bytes stand
    // for shader code but cannot be read as such.
    files.emplace_back(L"ShaderCache.dat", WritePackedShaderCache({{bytes, {'b', 'a', 'd'}}}));

    // The log is captured before the programs are built, because a cache hit reports its error at
    // once and not on delivery.
    Fixtures::CapturedLog log;
    ProgramFixture f(false, std::move(files));
    f.set->BuildAll(f.device, nullptr);
    ShaderProgramEntry& entry = f.set->GetEntry(FixedChain(), 1, FixedBindings());
    // The hit answered inside the request: the CRIT line is already there.
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0].first, Utility::LogLevel::Crit);
    EXPECT_EQ(log.lines[0].second, L"Cached vertex shader compile error. Some objects may not be drawn");
    // Returns false once nothing is pending, since no later delivery can supply the vertex shader
    // that failed.
    EXPECT_FALSE(f.DeliverUntilReady({&entry}));
    EXPECT_FALSE(entry.lit->IsReady());
    EXPECT_TRUE(entry.shadow->IsReady());
    EXPECT_FALSE(entry.lit->VertexShader());
    // The stages are handled apart: the bad vertex entry has a key of its own, so the pixel shader
    // is compiled and stored as usual. The shadow program has another vertex shader and is not
    // touched either.
    EXPECT_TRUE(entry.lit->PixelShader());
}

TEST(ShaderPrograms, StagesTheDeviceCannotRunTogetherLeaveTheProgramNotReadyWithTheCritLine)
{
    Fixtures::CapturedLog log;
    ProgramFixture f;
    // Makes the fake pixel shaders read 2 components where the vertex shaders write 4. It must be
    // set before the first compile is asked for.
    f.counters->pixelVaryingSize = 2;
    f.set->BuildAll(f.device, nullptr);
    ShaderProgramEntry& entry = f.set->GetEntry(FixedChain(), 1, FixedBindings());
    // Both stages compile, so the failure appears only when the second one arrives and the pair is
    // linked.
    EXPECT_FALSE(f.DeliverUntilReady({&entry}));
    EXPECT_FALSE(entry.lit->IsReady());
    EXPECT_FALSE(entry.lit->VertexShader() || entry.lit->PixelShader()) << "neither stage is kept to be drawn alone";
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0].first, Utility::LogLevel::Crit);
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    // The rest of the line comes from the device.
    EXPECT_EQ(log.lines[0].second.rfind(L"Shader link error. Some objects may not be drawn: ", 0), 0u) << Utility::ToNarrowString(log.lines[0].second);
    EXPECT_NE(log.lines[0].second.find(L"varying 8 is written with 4 components and read with 2"), std::wstring::npos);
}

TEST(ShaderPrograms, ProgramsFromTheSampleFragmentFilesCompileWithTheRealCompilerAndFindTheirConstants)
{
    ProgramFixture f(true);
    f.set->AddGlobalChain(DirectionalLightChain(), false);
    FragmentChain alphaTest = FixedChain();
    // Append changes the name and the hash along with the fragments, so this chain gets an entry
    // of its own.
    alphaTest.Append(AlphaTestShadowChain());
    ShaderProgramEntry& opaque = f.set->GetEntry(FixedChain(), 1, FixedBindings());
    ShaderProgramEntry& shimmer = f.set->GetEntry(FixedChain(), 9, FixedBindings());
    ShaderProgramEntry& withAlphaTest = f.set->GetEntry(alphaTest, 2, FixedBindings());
    // Two shader models times two reflection settings, with three entries each, have to compile
    // without a single logged line.
    for (const bool shaderModel3 : {true, false})
    {
        for (const int reflections : {1, 0})
        {
            SCOPED_TRACE(std::string(shaderModel3 ? "sm3" : "sm2") + (reflections ? " reflections" : ""));
            f.settings.shaderModel3 = shaderModel3;
            f.settings.reflections = reflections;
            // The entries are kept and refilled each round. Cancelling first keeps results of the
            // previous round away from the programs it released.
            f.library->CancelPendingCallbacks();
            f.set->ReleaseAll();
            f.set->BuildAll(f.device, nullptr);
            Fixtures::CapturedLog log;
            EXPECT_TRUE(f.DeliverUntilReady({&opaque, &shimmer, &withAlphaTest}));
            for (const auto& [level, message] : log.lines)
                ADD_FAILURE() << Utility::ToNarrowString(message);
        }
    }
    // The handles read here belong to the last round, with shader model 2 and reflections off, so
    // only parameters used there can be expected.
    const ProgramConstants& lit = opaque.lit->Constants();
    const auto id = [](const char* name) {
        const auto& names = ParameterNames();
        return std::size_t(std::find_if(names.begin(), names.end(), [&](const char* n) { return std::string(n) == name; }) - names.begin());
    };
    EXPECT_NE(lit.vertexHandles[id("world_transform")], 0u);
    EXPECT_NE(lit.vertexHandles[id("view_projection_transform")], 0u);
    EXPECT_EQ(lit.pixelHandles[id("world_transform")], 0u) << "only what the stage reads";
    EXPECT_NE(lit.pixelHandles[id("basic_texture_map")], 0u);
    EXPECT_NE(lit.pixelHandles[id("fog_enable")], 0u);
    // The name is in the parameter list but no shader reads it, so its handle stays 0.
    EXPECT_EQ(lit.vertexHandles[id("RENDER_STATE_CHANGE")], 0u);
    EXPECT_NE(opaque.shadow->Constants().vertexHandles[id("shadow_map_view_projection")], 0u);
}

TEST(ShaderPrograms, AChainNamingAMissingFragmentGivesANotReadyProgramAndACritLine)
{
    Fixtures::CapturedLog log;
    ProgramFixture f;
    // Built first, so the GetEntry call below links at once and has the error in the log when it
    // returns.
    f.set->BuildAll(f.device, nullptr);
    FragmentChain broken = FixedChain();
    broken.fragments.push_back({6, "no_such_fragment"});
    // Adding a fragment does not change the hash. Without a new one the broken chain would share
    // the key of the fixed chain.
    broken.hash = HashChainName("broken");
    ShaderProgramEntry& entry = f.set->GetEntry(broken, 1, FixedBindings());
    // A link error does not throw out of GetEntry. The program object is there and just never
    // becomes ready, so drawing can go on without it.
    ASSERT_TRUE(entry.lit);
    EXPECT_FALSE(entry.lit->IsReady());
    ASSERT_FALSE(log.lines.empty());
    // The linker's own message follows the fixed prefix, which is how the log names the missing
    // fragment.
    EXPECT_EQ(log.lines[0].second, L"Shader compile error. Some objects may not be drawn: Fragment no_such_fragment was not found.");
}

TEST(ShaderPrograms, TheRenderSystemBuildsRebuildsDeliversAndReleasesItsPrograms)
{
    Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
    TestFolder folder;
    Fixtures::TestPack pack(ShaderTest::SampleFragmentFiles());
    auto reader = pack.Open();
    ShaderLibrary::Options options;
    options.pack = reader.get();
    options.cacheFolder = (folder.Path() / "ShaderCache").string();
    options.compiler = std::make_unique<ShaderTest::FakeCompiler>();
    auto library = std::make_unique<ShaderLibrary>(std::move(options));
    library->LoadFragmentFiles();
    RenderSystem system(std::make_unique<RenderParts>(), std::move(library));

    // Asked for before the device exists. OnDeviceCreated then has to find the entry and build its
    // programs.
    ShaderProgramEntry& entry = system.GetPrograms().GetEntry(FixedChain(), 1, FixedBindings());
    EXPECT_FALSE(entry.lit);
    ASSERT_EQ(system.OnDeviceCreated(device), Platform::kOk);
    ASSERT_TRUE(entry.lit);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // RenderFrame does the delivering here, so nothing calls the library directly. The loop is
    // bounded to 30 seconds in case a compile never arrives.
    while (!(entry.lit->IsReady() && entry.shadow->IsReady()) && std::chrono::steady_clock::now() < end)
    {
        system.RenderFrame(0.016f);  // the frame delivers finished compiles
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(entry.lit->IsReady());

    // A setting that changes shader text rebuilds every program.
    const std::wstring before = entry.lit->Path();
    // Changes a copy and hands it over whole, which lets the system compare it with the settings
    // in force.
    DisplaySettings settings = system.GetSettings();
    settings.shadowType = 0;
    system.ApplyDisplaySettings(settings);
    // The rebuild happens inside the call, so the entry has a new program at once, although its
    // shaders may still be on the way.
    ASSERT_TRUE(entry.lit);
    EXPECT_NE(entry.lit->Path(), before);
    EXPECT_EQ(entry.lit->Description().macros, (ShaderMacros{{"OPAQUE", ""}}));

    system.OnDeviceDestroyed();
    // The device's programs go with it while the entry remains, ready to be filled for a new
    // device.
    EXPECT_FALSE(entry.lit);
    EXPECT_EQ(system.GetPrograms().Device(), nullptr);
}

TEST(ShaderPrograms, AVertexDeclarationTheDeviceRefusesIsADeviceErrorNamingTheProgram)
{
    ProgramFixture f;
    f.set->BuildAll(f.device, nullptr);
    // Static because the chain keeps a pointer to it. The element starts at byte 2, which is not a
    // multiple of four, and that makes the device refuse it.
    static const std::vector<Platform::VertexElement> misaligned = {{0, 2, Platform::DeclType::Float3, 0, Platform::DeclUsage::Position, 0}};
    FragmentChain chain(&misaligned, "misaligned");
    // The fragments are those of the fixed chain, so the declaration is the one thing that can go
    // wrong.
    chain.fragments = FixedChain().fragments;
    try
    {
        // The device is already known, so the declaration is created inside this call and the
        // error comes out of it. A refused declaration throws, unlike a shader that fails to
        // compile.
        f.set->GetEntry(chain, 1, FixedBindings());
        ADD_FAILURE() << "no error";
    }
    catch (const ::Resource::D3DError& e)
    {
        const std::string text = e.what();
        EXPECT_NE(text.find("ShaderProgram"), std::string::npos) << text;
        // The text has to contain the program's name, chain name plus suffix, so that the faulty
        // chain can be found from the message.
        EXPECT_NE(text.find("misaligned_lighting"), std::string::npos) << text;
    }
    EXPECT_EQ(f.set->Programs().RegisteredCount(), 0u) << "nothing half made is kept";
    // The set goes on with other chains.
    ShaderProgramEntry& entry = f.set->GetEntry(FixedChain(), 1, FixedBindings());
    EXPECT_TRUE(entry.lit && entry.shadow);
}
