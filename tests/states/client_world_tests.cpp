// The client world on the sample area and small tables of its own: generation and its log lines,
// the scene link of awake objects, destruction, the environment's choice and changes, the player
// light's shape and the NPC speech lookup.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "animation/client/render_component.h"
#include "animation/particles/particle_effect.h"
#include "data/all_tables.h"
#include "game/components/life.h"
#include "game/components/player.h"
#include "game/components/positioned.h"
#include "game/components/world_component_factories.h"
#include "particle_test_support.h"
#include "tests/fixtures/log/captured_log.h"
#include "world_test_support.h"
#include "game/components/stats.h"
#include "renderer/device_resource_manager.h"
#include "pack/pack_builder.h"
#include "renderer/environment_settings.h"
#include "renderer/light_kinds.h"
#include "renderer/scene.h"
#include "resource/manager.h"
#include "session_test_data.h"
#include "client_world/client_world.h"
#include "terrain/generation/generator.h"
#include "terrain/sample_terrain.h"
#include "tests/fixtures/allocations/allocation_hooks.h"
#include "tests/fixtures/data/table_writer.h"
#include "utility/log.h"
#include "utility/random.h"
#include "utility/recycled_memory.h"
#include "utility/string_conversion.h"

namespace
{
    using Data::Testing::List;
    using Data::Testing::Ref;

    // The trace is shared by all recording renders and outlives the worlds, so a test can read
    // what happened while a world was being destroyed. The fixture clears it before and after each
    // test.
    std::vector<std::string>& WorldTrace()
    {
        static std::vector<std::string> trace;
        return trace;
    }

    // Where the last attached Render was told to lay its decals.
    Animation::DecalTarget*& LastDecalTarget()
    {
        // Returned by reference so that a test can reset it. The value outlives the scene it came
        // from, so it is compared and not followed.
        static Animation::DecalTarget* target = nullptr;
        return target;
    }

    // A "Render" that records what the world asks of it and when its object sleeps.
    class RecordingRender : public Game::NetworkedComponent, public Animation::Components::RenderComponent
    {
    public:
        using NetworkedComponent::NetworkedComponent;
        // Keeps the decal target for comparison and notes the call with the object's id, as in
        // "attach 7". The grid and the scene are not used.
        void AttachToScene(Renderer::SceneGrid*, Renderer::Scene*, Animation::DecalTarget* decals) override
        {
            LastDecalTarget() = decals;
            Note("attach");
        }
        void DetachFromScene() override { Note("detach"); }
        // The registry's deletion puts objects to sleep too, once they are marked as going.
        void OnSleep() override { Note(GetGameObject().IsBeingDestroyed() ? "sleep going" : "sleep"); }
        // Written without an id: the tests count these entries and do not ask which object went.
        ~RecordingRender() override { WorldTrace().push_back("gone"); }

    private:
        void Note(const char* what) { WorldTrace().push_back(std::string(what) + " " + std::to_string(GetGameObject().GetId())); }
    };

    class RecordingRenderType : public Game::ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Game::Component* CreateComponent(Game::Object& owner) const override { return new RecordingRender(owner); }
    };

    class RecordingRenderFactory : public Game::ComponentTypeFactory
    {
    public:
        // Registers under the name that the type texts use in "Render { }", so objects of those
        // types get the recording component.
        explicit RecordingRenderFactory(Game::ComponentRegistry& registry) : ComponentTypeFactory(registry, "Render") {}
        Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new RecordingRenderType(owner); }
    };

    // Sound goes nowhere; what was opened and asked for is kept.
    class RecordingAudio : public Client::WorldAudio
    {
    public:
        // Installs itself as the sound output of every client world while it lives. The destructor
        // takes it out again, so no world is left with a pointer to a destroyed recorder.
        RecordingAudio() { Client::SetWorldAudio(this); }
        ~RecordingAudio() override { Client::SetWorldAudio(nullptr); }
        void PlayAreaMusic(const Data::Environments_Row& environment, bool corrupted) override
        {
            music.push_back(std::wstring(environment.Id()) + (corrupted ? L" corrupted" : L""));
        }
        std::unique_ptr<Audio::Stream> OpenStream(std::int32_t kind, const std::wstring& path, bool loop) override
        {
            opened.push_back(path);
            // The path is noted before the base class is asked, so an opening that fails is
            // recorded as well.
            return WorldAudio::OpenStream(kind, path, loop);
        }
        bool IsDirectory(const std::wstring& path) override { return folders.contains(path); }
        // Throws for a path that is not in the map, so a test has to fill in a folder before it is
        // listed.
        std::vector<std::wstring> ListDirectory(const std::wstring& path) override { return folders.at(path); }

        std::vector<std::wstring> music;
        std::vector<std::wstring> opened;
        std::map<std::wstring, std::vector<std::wstring>> folders;
    };

    // Starts from the session's tables and replaces those that the world tests depend on. Rows
    // refer to each other by index: environments are 0 Default, 1 x, 2 town_a, 3 zz and 4 lit, and
    // the tests pass these numbers directly. Add new rows at the end, or those numbers change
    // their meaning.
    Data::Testing::DataFiles WorldDataFiles()
    {
        Data::Testing::DataFiles files = SessionTest::SessionDataFiles();
        Data::Testing::TableWriter topologies(Data::Topologies_Row::kLayout);
        // The topology names environment row 1, so an area generated from it gets "x" although its
        // own id does not say so.
        topologies.AddRow().Set(L"Id", L"Coast").Set(L"Path", Fixtures::SampleDungeonGraph).Set(L"Environment", Ref{1});
        files[Data::Topologies_Row::kLayout.Path()] = topologies.Write();

        Data::Testing::TableWriter areas(Data::WorldAreas_Row::kLayout);
        // The one area with a topology, and so the one the tests can generate in full.
        areas.AddRow().Set(L"Id", L"1_1_1").Set(L"Name", L"Coast").Set(L"MonsterLevel", 1).Set(L"AreaHash", 0x1111u).Set(L"Topologies", List{Ref{0}});
        // These areas have no topology. Their ids carry the name of an environment after the
        // number, except 3_none, which matches no row. The column set for the two town ids is the
        // one that makes the generator skip its post-processing.
        for (const wchar_t* id : {L"2_town_a", L"5_town_a", L"1_x", L"zz", L"3_none", L"1_lit"})
            areas.AddRow().Set(L"Id", id).Set(L"Name", id).Set(L"HidesMonsterLevel", std::wstring_view(id).ends_with(L"town_a"));
        files[Data::WorldAreas_Row::kLayout.Path()] = areas.Write();

        Data::Testing::TableWriter environments(Data::Environments_Row::kLayout);
        environments.AddRow().Set(L"Id", L"Default").Set(L"AmbientSound", L"Audio/Wind.ogg").Set(L"Settings", L"Metadata/EnvironmentSettings/default.env");
        environments.AddRow().Set(L"Id", L"x").Set(L"Settings", L"Metadata/EnvironmentSettings/x.env");
        // No settings file is named here, so the path is worked out from the area: 5_town_a leads
        // to 5_town_a.env, but 2_town_a leads to 1_town_a.env.
        environments.AddRow().Set(L"Id", L"town_a").Set(L"AmbientSound", L"Audio/Shore.ogg").Set(L"CorruptAmbientSound", L"Audio/Dark.ogg");
        // The reverse of town_a: corrupted settings but no ambient sound, so each half of a
        // corruption change can be seen alone.
        environments.AddRow().Set(L"Id", L"zz").Set(L"Settings", L"Metadata/EnvironmentSettings/zz.env")
            .Set(L"CorruptSettings", L"Metadata/EnvironmentSettings/zz_dark.env");
        environments.AddRow().Set(L"Id", L"lit").Set(L"Settings", L"Metadata/EnvironmentSettings/lit.env");
        files[Data::Environments_Row::kLayout.Path()] = environments.Write();
        // A sun with lightning and one global effect, which binds a value of its own.
        files[L"Metadata/EnvironmentSettings/lit.env"] =
            Fixtures::Utf16Text(L"true { false 0.5 1.0 1 1 1 } false { 0.5 3.0 0.3 } none false 0.005 \"\" 1 \"Flipbook\" \"6 12\" true none { 120 5000 }");

        // Characters: row 0 class 1, row 1 class 0 (the sample table).
        Data::Testing::TableWriter speech(Data::NPCTextAudio_Row::kLayout);
        // Hello1 and Hello2 are variants of one line for two characters. Hello11 starts with the
        // same letters and also belongs to class 0, so a search by prefix alone would wrongly
        // accept it.
        speech.AddRow().Set(L"Id", L"Hello1").Set(L"Character", Ref{0}).Set(L"Text", L"one");
        speech.AddRow().Set(L"Id", L"Hello2").Set(L"Character", Ref{1}).Set(L"Text", L"two").Set(L"Audio", L"Audio/Hello2.ogg");
        speech.AddRow().Set(L"Id", L"Hello11").Set(L"Character", Ref{1}).Set(L"Text", L"eleven");
        speech.AddRow().Set(L"Id", L"Bye").Set(L"Character", Ref{0}).Set(L"Text", L"bye");
        speech.AddRow().Set(L"Id", L"Bye1").Set(L"Character", Ref{0});
        // The audio column may name a folder instead of a file; a recording is then picked from
        // it. This row has no text, so it is heard but not shown.
        speech.AddRow().Set(L"Id", L"Bye2").Set(L"Character", Ref{1}).Set(L"Audio", L"Audio/Voices");
        speech.AddRow().Set(L"Id", L"Plain").Set(L"Text", L"anyone");
        files[Data::NPCTextAudio_Row::kLayout.Path()] = speech.Write();

        // Enough for the files to exist under their names; they hold no sound. Audio/Voices/b.OGG
        // and c.wav are left out because the lookup must not choose them.
        for (const wchar_t* path : {L"Audio/Wind.ogg", L"Audio/Shore.ogg", L"Audio/Dark.ogg", L"Audio/Hello2.ogg", L"Audio/Voices/a.ogg"})
            files[path] = {'O', 'g', 'g', 'S'};
        return files;
    }

    // The object kind's own "Life", in place of the world environment's stand-in.
    class LifeFactory : public Game::ComponentTypeFactory
    {
    public:
        // Building one of these gives "Life" a real life pool for the types loaded afterwards. The
        // player light's glide test needs that to set a life percentage.
        explicit LifeFactory(Game::ComponentRegistry& registry) : ComponentTypeFactory(registry, "Life") {}
        Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new Game::Components::LifeType(owner); }
    };

    class ClientWorldTest : public ::testing::Test
    {
    protected:
        ClientWorldTest()
        {
            // Registered first, so that the types below which name Render can find it.
            render = std::make_unique<RecordingRenderFactory>(env.objectKind->GetRegistry());
            env.AddType(L"Metadata/Drawn", L"Render { }");
            // The no_serialise line is what makes its objects client objects, in contrast to
            // Metadata/Drawn, which counts as the server's.
            env.AddType(L"Metadata/DrawnHere", L"BaseEvents { no_serialise = true }\nRender { }");
            env.AddType(L"Metadata/Hero", L"Stats { }\nLife { }\nPlayer { }");
            env.AddType(SessionTest::DoodadType, L"");
            // The types also have to be in the object register, beside being known to the test
            // environment.
            for (const wchar_t* path : {L"Metadata/Drawn", L"Metadata/DrawnHere", L"Metadata/Hero", SessionTest::DoodadType})
                Game::GetGameObjectRegister()->Insert(path, L"");
            WorldTrace().clear();
        }
        ~ClientWorldTest() override { WorldTrace().clear(); }

        // Finds the area by its Id text, so the tests do not depend on the order of the area rows.
        Data::RowReference Area(const wchar_t* id) { return Data::FindRowById(Data::GetWorldAreasTable(), id); }

        // The area's row, seed and stats are kept even when its generation fails (no topology).
        void EnterWithoutTerrain(Client::ClientWorld& world, const wchar_t* id)
        {
            try
            {
                world.GenerateArea(Area(id), 1, {});
            }
            catch (const std::exception&)
            {
            }
        }

        // A local player of class `characterClass` with the quest flags given (difficulty 1).
        Game::GameObject& Hero(Client::ClientWorld& world, std::uint8_t characterClass, std::vector<std::uint32_t> flags = {},
                               const wchar_t* type = L"Metadata/Hero")
        {
            // Builds the object, then feeds its Player component a hand-written network state. The
            // fields have to stay in exactly the order and widths that ReadState takes, or the
            // class and the flags are read from the wrong bytes.
            Game::GameObject& hero = *world.ConstructGameObject(env.Load(type));
            GameTest::StreamPair pair;
            GameTest::Bytes state;
            state.u16(0).u8(characterClass).u32(0).u32(1);
            // Three sets of 64 bytes, 512 flags each. The flags given go into the first set; the
            // other two stay zero.
            std::array<std::uint8_t, 64 * 3> sets{};
            // Flag n is bit n - 1, lowest bit first: flag 89 has index 88, which is byte 11, bit
            // 0, and flag 86 has index 85, which is byte 10, bit 5.
            for (std::uint32_t flag : flags)
                sets[(flag - 1) / 8] |= static_cast<std::uint8_t>(1u << ((flag - 1) % 8));
            for (std::uint8_t byte : sets)
                state.u8(byte);
            state.u8(0).u32(0);
            pair.Feed(state.data);
            auto* player = hero.GetComponent<Game::Components::Player>("Player");
            player->ReadState(*pair.stream);
            // Reading the class back shows that the bytes above still match the component's
            // format.
            EXPECT_EQ(player->GetClass(), characterClass);
            return hero;
        }

        // Declared before everything that uses it: env refers into it and the render factory
        // registers with it. Members are destroyed in reverse order, so both are gone before the
        // types are.
        GameTest::WorldEnvironment types{4, WorldDataFiles()};
        GameTest::TypeEnvironment& env = types.env;
        std::unique_ptr<RecordingRenderFactory> render;
        RecordingAudio audio;
    };

    TEST_F(ClientWorldTest, GenerationTakesTheSizeStatAndLogsBothHashesAsUnsignedNumbers)
    {
        struct Case
        {
            // Pairs of stat number and value, put into the lookup that is handed to the
            // generation.
            std::vector<std::pair<int, int>> stats;
            std::uint32_t percent;
        };
        // Without stat 1041, or with it at 0, the area has its plain size of 100 percent. A value
        // of 44 gives 120 and not 144, so the percentage is not a simple sum.
        for (const Case& c : {Case{{}, 100}, Case{{{1041, 0}}, 100}, Case{{{1041, 44}}, 120}})
        {
            Client::ClientWorld world;
            Stats::SortedStatLookup stats;
            for (auto [stat, value] : c.stats)
                stats.SetStatValue(stat, value);
            // Starts capturing after the world is built, so the lines looked at come from the
            // generation.
            Fixtures::CapturedLog log;
            world.GenerateArea(Area(L"1_1_1"), 42, stats);
            EXPECT_EQ(world.GetSizePercent(), c.percent);
            EXPECT_EQ(world.GetSeed(), 42u);
            std::vector<std::wstring> hashes;
            // Generation may log other lines too. Just the two hash lines are kept, in the order
            // they were written.
            for (const auto& [level, line] : log.lines)
                if (line.starts_with(L"Tile hash: ") || line.starts_with(L"Doodad hash: "))
                {
                    EXPECT_EQ(level, Utility::LogLevel::Info);
                    hashes.push_back(line);
                }
            // The expected text is formed from the world's own hashes. The order counts as well:
            // the tile hash comes before the doodad hash.
            EXPECT_EQ(hashes, (std::vector<std::wstring>{L"Tile hash: " + std::to_wstring(world.GetTileHash()),
                                                         L"Doodad hash: " + std::to_wstring(world.GetDoodadHash())}));
            EXPECT_NE(world.GetTileHash(), 0u);
            // The chosen topology names environment row 1.
            ASSERT_FALSE(world.GetCurrentEnvironment().IsNull());
            EXPECT_EQ(world.GetCurrentEnvironment().RowIndex(), 1u);
        }
    }

    // The generator's no-post-processing flag is the row's town byte: a town skips the tile-edge check.
    TEST_F(ClientWorldTest, TheGeneratorSkipsPostProcessingForAreasWithTheTownByte)
    {
        // Only the id ending in town_a has the column set. The other two, one with a topology and
        // one without, keep the post-processing.
        for (const auto& [id, skips] : {std::pair{L"2_town_a", true}, std::pair{L"1_x", false}, std::pair{L"1_1_1", false}})
        {
            const Terrain::Generation::AreaDescription description = Game::DescribeArea(Area(id));
            EXPECT_EQ(description.id, id);
            EXPECT_EQ(description.skipPostProcessing, skips) << Utility::ToNarrowString(id);
            EXPECT_EQ(description.goldenChestPercent, 0u) << "the row gives no chance";
        }
    }

    TEST_F(ClientWorldTest, ExtentIsTheTileGridInWorldUnits)
    {
        Client::ClientWorld world;
        // A tile is 250 world units wide, so 10 by 6 tiles give 2500 by 1500.
        world.GetTileMap().Resize(10, 6);
        EXPECT_EQ(world.Extent(), (std::pair<float, float>{2500.0f, 1500.0f}));
        EXPECT_EQ(world.Origin(), (std::pair<float, float>{0.0f, 0.0f}));
        EXPECT_EQ(world.CellSize(), 250.0f);
    }

    TEST_F(ClientWorldTest, TheSceneTakesTheRenderOfAwakeObjectsOnlyAndFollowsWakeAndSleep)
    {
        Client::ClientWorld world;
        world.GetTileMap().Resize(4, 4);
        Game::GameObject& awake = *world.ConstructGameObject(env.Load(L"Metadata/Drawn"));
        Game::GameObject& asleep = *world.ConstructGameObject(env.Load(L"Metadata/Drawn"));
        // Just one of the two objects is woken, so that attaching the scene has to tell them
        // apart.
        world.GetRegistry().Wake(awake.GetId());
        const std::string a = std::to_string(awake.GetId());
        const std::string b = std::to_string(asleep.GetId());
        EXPECT_TRUE(WorldTrace().empty()) << "no scene, nothing to attach to";

        // What the scene does with its content once a device exists.
        Renderer::Scene scene;
        // Built by hand, because no device exists here. The grid has cells of 250 units and covers
        // the four by four tiles of the map.
        Renderer::SceneGrid grid(250.0f, 0.0f, 0.0f, 1000.0f, 1000.0f);
        // Attaching goes through the objects that are already awake, so the sleeping one leaves no
        // entry in the trace.
        world.Attach(grid, grid, scene);
        EXPECT_EQ(world.GetScene(), &scene);
        EXPECT_EQ(WorldTrace(), (std::vector<std::string>{"attach " + a}));
        world.GetRegistry().Wake(asleep.GetId());
        // The request alone does nothing yet; the object goes to sleep when the pending sleeps are
        // processed. Its render leaves the scene before OnSleep runs, which the order of the trace
        // shows.
        world.GetRegistry().RequestSleep(awake.GetId());
        world.GetRegistry().ProcessPendingSleeps();
        EXPECT_EQ(WorldTrace(), (std::vector<std::string>{"attach " + a, "attach " + b, "detach " + a, "sleep " + a}));
        WorldTrace().clear();
        // The first object left the scene when it fell asleep, so just the second is detached. A
        // second detach for the first would show up here.
        world.Detach(grid, grid, scene);
        EXPECT_EQ(WorldTrace(), (std::vector<std::string>{"detach " + b}));
        EXPECT_EQ(world.GetScene(), nullptr);
    }

    TEST_F(ClientWorldTest, TheGeneratedAreaIsDecoratedAndDrawnWithItsDecalsTakingTheObjectsDecals)
    {
        Client::ClientWorld world;
        world.GenerateArea(Area(L"1_1_1"), 42, {});
        Terrain::ClientArea& area = world.GetAreaGrid();
        ASSERT_GT(area.GetWidth(), 0u);
        // The tile map is the area itself seen through its base class, not a copy, so changes
        // through either are seen by both.
        EXPECT_EQ(&world.GetTileMap(), static_cast<Terrain::TileMap*>(&area));
        // The registry lists sleeping and awake objects separately. Critters may be in either
        // list, so the two are joined before counting.
        std::vector<Game::GameObject*> asleep, awake;
        world.GetRegistry().CollectObjects(false, asleep);
        world.GetRegistry().CollectObjects(true, awake);
        asleep.insert(asleep.end(), awake.begin(), awake.end());
        // Checks the origin as well as the path: decoration is made by the client, so a critter
        // that counted as a server object would be wrong.
        const auto critters = std::count_if(asleep.begin(), asleep.end(), [](Game::GameObject* object) {
            return object->GetTypePath().starts_with(L"Metadata/Critters/Sample/") && object->IsClientObject();
        });
        EXPECT_GT(critters, 0) << "the decoration stages ran: the sample critter set placed its packs";

        Game::GameObject& drawn = *world.ConstructGameObject(env.Load(L"Metadata/Drawn"));
        world.GetRegistry().Wake(drawn.GetId());
        Renderer::Scene scene;
        // The grid is made as large as the generated area, whose size is not known beforehand.
        const auto [width, height] = world.Extent();
        Renderer::SceneGrid grid(250.0f, 0.0f, 0.0f, width, height);
        // An earlier test may have left a pointer here, which would make the comparison below
        // meaningless.
        LastDecalTarget() = nullptr;
        EXPECT_EQ(world.GetDecalTarget(), nullptr) << "no scene, no decals";
        // The drawn object was awake before the scene arrived. The area therefore has to provide
        // its decal target before the objects are attached, or the render would be given null.
        world.Attach(grid, grid, scene);
        EXPECT_TRUE(area.Attached());
        ASSERT_NE(world.GetDecalTarget(), nullptr);
        EXPECT_EQ(LastDecalTarget(), world.GetDecalTarget()) << "an awake object's Render lays its decals in the area's grid";
        // Detaching takes the decal target away with the scene.
        world.Detach(grid, grid, scene);
        EXPECT_FALSE(area.Attached());
        EXPECT_EQ(world.GetDecalTarget(), nullptr);
    }

    TEST_F(ClientWorldTest, DestructionPutsServerObjectsToSleepFirstButNotClientObjects)
    {
        // The ids are copied out as text, because the objects die with the world at the end of the
        // inner block.
        std::string server, client;
        {
            Client::ClientWorld world;
            world.GetTileMap().Resize(4, 4);
            Game::GameObject& fromServer = *world.ConstructGameObject(env.Load(L"Metadata/Drawn"));
            Game::GameObject& madeHere = *world.ConstructGameObject(env.Load(L"Metadata/DrawnHere"));
            ASSERT_FALSE(fromServer.IsClientObject());
            ASSERT_TRUE(madeHere.IsClientObject());
            // Both objects are awake, so the difference in the trace can come just from who made
            // them.
            world.GetRegistry().Wake(fromServer.GetId());
            world.GetRegistry().Wake(madeHere.GetId());
            server = std::to_string(fromServer.GetId());
            client = std::to_string(madeHere.GetId());
        }
        // Whatever the registry does while it deletes, the server's object slept before anything went.
        const auto& trace = WorldTrace();
        ASSERT_FALSE(trace.empty());
        // Plain "sleep" means that the object was not yet marked as going. It has to be the very
        // first entry, before any deletion.
        EXPECT_EQ(trace[0], "sleep " + server);
        // Compares whole entries, so "sleep going" from the registry's own deletion does not count
        // against the client object.
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "sleep " + client), 0) << "client-made objects are not put to sleep first";
        EXPECT_EQ(std::count(trace.begin(), trace.end(), "gone"), 2);
    }

    TEST_F(ClientWorldTest, TheEnvironmentIsFoundByIndexTopologyOrAreaIdElseRowZeroWithACriticalLine)
    {
        struct Case
        {
            const wchar_t* area;
            std::int32_t index;
            const wchar_t* row;
            const wchar_t* settings;
            bool crit;
        };
        // An index of -1 means that none was given, and the area's id decides: "1_x" finds "x". A
        // valid index wins over the id, as in the last case, where row 3 gives "zz" to a town. An
        // index of 99 lies outside the table and ends at row 0 with the critical line, just like
        // an id that matches nothing.
        const Case cases[] = {
            {L"2_town_a", -1, L"town_a", L"Metadata/EnvironmentSettings/1_town_a.env", false},
            {L"5_town_a", 2, L"town_a", L"Metadata/EnvironmentSettings/5_town_a.env", false},
            {L"1_x", -1, L"x", L"Metadata/EnvironmentSettings/x.env", false},
            {L"3_none", -1, L"Default", L"Metadata/EnvironmentSettings/default.env", true},
            {L"3_none", 99, L"Default", L"Metadata/EnvironmentSettings/default.env", true},
            {L"2_town_a", 3, L"zz", L"Metadata/EnvironmentSettings/zz.env", false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.area);
            Client::ClientWorld world;
            EnterWithoutTerrain(world, c.area);
            // Capturing starts after the failed generation, so a line logged there is not counted
            // for the choice tested below.
            Fixtures::CapturedLog log;
            // Chooses the row and works out the settings path from it together with the area.
            world.ChooseEnvironment(c.index);
            ASSERT_NE(world.GetCurrentEnvironment().Get<Data::Environments_Row>(), nullptr);
            EXPECT_EQ(world.GetCurrentEnvironment().Get<Data::Environments_Row>()->Id(), c.row);
            EXPECT_EQ(world.GetEnvironmentSettingsPath(), c.settings);
            // Counted even when no line is expected, so a needless critical line fails the test as
            // well.
            EXPECT_EQ(log.Starting(Utility::LogLevel::Crit, L"Failed to load environment for ").size(), c.crit ? 1u : 0u);
            if (c.crit)
            {
                EXPECT_EQ(log.Starting(Utility::LogLevel::Crit, L"Failed to load environment for ")[0], std::wstring(L"Failed to load environment for ") + c.area);
            }
        }
    }

    TEST_F(ClientWorldTest, CorruptionTakesItsOwnSettingsAndAmbienceOnlyWhereTheRowHasThem)
    {
        Client::ClientWorld world;
        EnterWithoutTerrain(world, L"2_town_a");
        // town_a has a corrupted ambient sound but no corrupted settings, so the sound changes and
        // the settings path does not.
        world.LoadEnvironment(Data::FindRowById(Data::GetEnvironmentsTable(), L"town_a"), true);
        EXPECT_EQ(world.GetEnvironmentSettingsPath(), L"Metadata/EnvironmentSettings/1_town_a.env") << "an empty corrupted column keeps the normal file";
        EXPECT_EQ(audio.opened, (std::vector<std::wstring>{L"Audio/Dark.ogg"}));
        // zz is the opposite case: the settings change, and the ambient loop from the row before
        // goes on without being opened again.
        world.LoadEnvironment(Data::FindRowById(Data::GetEnvironmentsTable(), L"zz"), true);
        EXPECT_EQ(world.GetEnvironmentSettingsPath(), L"Metadata/EnvironmentSettings/zz_dark.env");
        ASSERT_NE(world.GetAmbientStream(), nullptr);
        EXPECT_EQ(world.GetAmbientStream()->Path(), L"Audio/Dark.ogg") << "a row without ambient sound keeps the loop";
        EXPECT_EQ(audio.opened.size(), 1u);
    }

    TEST_F(ClientWorldTest, CorruptedMeansQuestFlag89WithoutFlag86)
    {
        struct Case
        {
            std::vector<std::uint32_t> flags;
            bool corrupted;
        };
        // Flag 89 turns the corruption on and flag 86 cancels it, so both together count as not
        // corrupted.
        for (const Case& c : {Case{{}, false}, Case{{89}, true}, Case{{86, 89}, false}, Case{{86}, false}})
        {
            Client::ClientWorld world;
            EnterWithoutTerrain(world, L"1_x");
            // The flags are read from the local player, so the world has no answer to test until
            // one is set.
            world.SetLocalPlayer(&Hero(world, 1, c.flags), nullptr, 1);
            EXPECT_EQ(world.IsAreaCorrupted(), c.corrupted);
        }
    }

    TEST_F(ClientWorldTest, EnvironmentEventsChangeOnlyWhatTheyName)
    {
        Client::ClientWorld world;
        EnterWithoutTerrain(world, L"1_x");
        Game::GameObject& hero = Hero(world, 1);
        // The third argument is the environment row, so the test starts in row 1, "x".
        world.SetLocalPlayer(&hero, nullptr, 1);
        // This value is kept outside the world, where the next area's generation can read it.
        EXPECT_EQ(Client::GetCritterPlayerClass(), 1) << "the next area's critters are chosen for the player's class";
        EXPECT_FALSE(world.GetScreenFade().duration != 0.0f || !world.GetScreenFade().fadingIn) << "the player arrives without a fade";
        // Drops whatever the arrival played, so the checks below see just the music of the events.
        audio.music.clear();

        world.EnvironmentChangedEvent.Raise(1);
        EXPECT_TRUE(audio.music.empty()) << "the current row changes nothing";
        // A different row is loaded at once when it comes by event; a relocation waits for its
        // time to run out.
        world.EnvironmentChangedEvent.Raise(2);
        EXPECT_EQ(world.GetCurrentEnvironment().RowIndex(), 2u);
        EXPECT_EQ(audio.music, (std::vector<std::wstring>{L"town_a"}));

        // Another object's relocation: no pending environment, no fade.
        Game::GameObject& other = *world.ConstructGameObject(env.Load(L"Metadata/Drawn"));
        // This one names environment 0 too, but the object is not the local player. It also runs
        // out first, which the update of 1.5 seconds below makes use of.
        world.ScheduleRelocation(other.GetId(), 1.0f, {3, 3}, 0.0f, 0, true);
        EXPECT_TRUE(world.GetPendingEnvironment().IsNull());
        EXPECT_TRUE(world.GetScreenFade().fadingIn);

        // The player's: the ambient loop fades over 0.8 of the time, the screen fades out, and at
        // its end the new environment is loaded, its music played and the screen fades in.
        world.ScheduleRelocation(hero.GetId(), 2.0f, {1, 1}, 0.0f, 0, true);
        // The environment is remembered and not yet loaded: row 2 stays current until the time is
        // over.
        EXPECT_EQ(world.GetPendingEnvironment().RowIndex(), 0u);
        // 0.8 of the two seconds.
        EXPECT_FLOAT_EQ(world.GetScreenFade().duration, 1.6f);
        EXPECT_FALSE(world.GetScreenFade().fadingIn);
        audio.music.clear();
        // After 1.5 seconds the other object's record of 1.0 is over and the player's has 0.5
        // left.
        world.Update(1.5f);
        EXPECT_EQ(world.GetCurrentEnvironment().RowIndex(), 2u) << "the other object's relocation ran out first and changed nothing";
        // 2.5 seconds in all, past the player's 2.0.
        world.Update(1.0f);
        EXPECT_EQ(world.GetCurrentEnvironment().RowIndex(), 0u);
        EXPECT_TRUE(world.GetPendingEnvironment().IsNull());
        EXPECT_EQ(audio.music, (std::vector<std::wstring>{L"Default"}));
        EXPECT_TRUE(world.GetScreenFade().fadingIn);
        // The fade back in takes as long as the fade out did.
        EXPECT_FLOAT_EQ(world.GetScreenFade().duration, 1.6f);

        audio.music.clear();
        // The row stays the same, but its music is started again in the corrupted form.
        world.CorruptEnvironmentEvent.Raise(true);
        EXPECT_EQ(audio.music, (std::vector<std::wstring>{L"Default corrupted"}));
    }

    // The area's settings are applied again on a corruption change and at the end of the player's
    // relocation; the scene still holds each global effect once, so detaching leaves none bound.
    TEST_F(ClientWorldTest, SettingsAppliedAgainLeaveNoGlobalEffectBoundAfterTheWorldLeavesTheScene)
    {
        Client::ClientWorld world;
        EnterWithoutTerrain(world, L"1_lit");
        Game::GameObject& hero = Hero(world, 1);
        // With -1 the environment comes from the area's id, so 1_lit finds the row "lit".
        world.SetLocalPlayer(&hero, nullptr, -1);
        Renderer::Scene scene;
        // Counted before the world is attached, as the number that has to be reached again at the
        // end.
        const std::size_t unbound = scene.bindings.size();
        Renderer::SceneGrid grid(250.0f, 0.0f, 0.0f, 1000.0f, 1000.0f);
        world.Attach(grid, grid, scene);
        const Renderer::EnvironmentSettings* settings = world.GetEnvironmentSettings();
        ASSERT_NE(settings, nullptr);
        ASSERT_EQ(settings->globalEffects.size(), 1u);
        // Includes the value bound by the one global effect. Every later application has to leave
        // this number unchanged.
        const std::size_t applied = scene.bindings.size();

        // The area was not corrupted before, but the event is raised all the same, twice, so the
        // same settings are applied again while still in use.
        world.CorruptEnvironmentEvent.Raise(false);
        world.CorruptEnvironmentEvent.Raise(false);
        // A relocation into the area's own environment (row 4, "lit").
        world.ScheduleRelocation(hero.GetId(), 0.5f, {1, 1}, 0.0f, 4, true);
        // One second is past the relocation's 0.5, so this update loads the environment a further
        // time.
        world.Update(1.0f);
        ASSERT_EQ(world.GetEnvironmentSettings(), settings) << "the same cached settings each time";
        // An effect added a second time would raise this count, and taking it out once would then
        // leave a binding behind.
        EXPECT_EQ(scene.bindings.size(), applied);
        world.Detach(grid, grid, scene);
        EXPECT_EQ(scene.bindings.size(), unbound);
    }

    // A record runs out with its time: one for an object that never arrived does not stay to be
    // taken for that object's next relocation.
    TEST_F(ClientWorldTest, RelocationRecordsRunOutWithTheirTimeWhetherOrNotTheObjectArrived)
    {
        Client::ClientWorld world;
        EnterWithoutTerrain(world, L"1_x");
        Game::GameObject& hero = Hero(world, 1);
        world.SetLocalPlayer(&hero, nullptr, 1);
        // An id that no object has, which the next line makes sure of.
        constexpr std::uint32_t kAbsent = 0x00ABCDEF;
        ASSERT_EQ(world.GetRegistry().FindEntity(kAbsent), nullptr);
        // The shorter record belongs to the object that does not exist, so it must run out on its
        // own while the player's goes on.
        world.ScheduleRelocation(kAbsent, 1.0f, {2, 2}, 0.0f, -1, true);
        world.ScheduleRelocation(hero.GetId(), 2.0f, {1, 1}, 0.0f, -1, true);
        world.Update(0.5f);
        EXPECT_EQ(world.GetRelocations().size(), 2u);
        // 1.1 seconds in all: the record of 1.0 is over and the player's has 0.9 left.
        world.Update(0.6f);
        ASSERT_EQ(world.GetRelocations().size(), 1u) << "the absent object's record ran out";
        EXPECT_EQ(world.GetRelocations()[0].objectId, hero.GetId());
        // The end of another object's record must not start the player's fade in.
        EXPECT_FALSE(world.GetScreenFade().fadingIn);
        // 2.1 seconds in all, just past the player's 2.0.
        world.Update(1.0f);
        EXPECT_TRUE(world.GetRelocations().empty());
        EXPECT_TRUE(world.GetScreenFade().fadingIn) << "the player's own record ended its relocation";
        // 0.8 of the player's 2.0 seconds; the absent object's 1.0 would have given 0.8.
        EXPECT_FLOAT_EQ(world.GetScreenFade().duration, 1.6f);
    }

    // Lightning turns the sun: the direction the shaders read follows each flash.
    TEST_F(ClientWorldTest, LightningTurnsTheDirectionTheShadersRead)
    {
        Client::ClientWorld world;
        EnterWithoutTerrain(world, L"1_lit");
        world.SetLocalPlayer(&Hero(world, 1), nullptr, -1);
        Renderer::Scene scene;
        Renderer::SceneGrid grid(250.0f, 0.0f, 0.0f, 1000.0f, 1000.0f);
        world.Attach(grid, grid, scene);
        const Renderer::DirectionalLight* sun = world.GetDirectionalLight();
        ASSERT_NE(sun, nullptr);
        ASSERT_TRUE(world.GetEnvironmentSettings()->lightning);
        // A copy on purpose: a reference would change with the light, and no frame would ever seem
        // different.
        const std::array<float, 4> calm = sun->directionData.value;
        int turned = 0;
        // 1000 frames of 0.01 are ten seconds.
        for (int frame = 0; frame < 1000; ++frame)
        {
            world.Update(0.01f);
            const std::array<float, 4>& shown = sun->directionData.value;
            turned += shown != calm ? 1 : 0;
            // A flash turns the direction but has to keep its length at one, because these values
            // go to the shaders as they are.
            ASSERT_NEAR(shown[0] * shown[0] + shown[1] * shown[1] + shown[2] * shown[2], 1.0f, 1e-5f) << frame;
        }
        EXPECT_GT(turned, 0) << "ten seconds of lightning flash at least once";
        world.Detach(grid, grid, scene);
    }

    TEST(PlayerLight, LifeShapesColourAndCone)
    {
        struct Case
        {
            std::int32_t current, maximum, percent;
            float blend, cone;
        };
        // Life above the maximum counts as 100 percent, and a maximum of zero gives 0 instead of a
        // division by zero. The colour is already full at half life, while the cone goes on
        // widening from 0.75 to 1.
        for (const Case& c : {Case{50, 100, 50, 1.0f, 0.75f}, Case{10, 100, 10, 0.15625f, 0.2f}, Case{30, 100, 30, 0.46875f, 0.55f},
                              Case{150, 100, 100, 1.0f, 1.0f}, Case{0, 0, 0, 0.0f, 0.0f}})
        {
            EXPECT_EQ(Client::LifePercent(c.current, c.maximum), c.percent);
            const Client::PlayerLightShape shape = Client::ShapePlayerLight(static_cast<float>(c.percent) + 0.0001f);
            EXPECT_NEAR(shape.colourBlend, c.blend, 1e-5f) << c.current << "/" << c.maximum;
            EXPECT_NEAR(shape.coneFactor, c.cone, 1e-5f) << c.current << "/" << c.maximum;
        }
    }

    TEST_F(ClientWorldTest, StatThreeHundredNineteenWidensThePlayerLightsCones)
    {
        // A player light of cone 0.5 over a player without a life maximum: the low-life shape,
        // whose second cone is 0.2991993 radians times the stat factor.
        struct Case
        {
            int stat;
            float factor;
        };
        // The stat is a percentage added to one: 50 gives a factor of 1.5, and so a cone of about
        // 0.4488 radians.
        for (const Case& c : {Case{0, 1.0f}, Case{50, 1.5f}})
        {
            // The world gets its settings from this function instead of from a file, so the test
            // can describe a player light directly.
            Client::ClientWorld world([](const std::wstring& path) {
                Resource::Manager& manager = Resource::GetDeviceResourceManager();
                // The prefix gives the resource a name of its own, apart from settings that other
                // tests register for the same path.
                auto settings = std::make_unique<Renderer::EnvironmentSettings>(L"light/" + path, manager);
                manager.Register(*settings);
                // The handle takes over the pointer after the registration. Until then the unique
                // pointer still owns the object, so it is freed if registering throws.
                Resource::Handle<Renderer::EnvironmentSettings> handle(settings.release());
                handle->playerLightPresent = true;
                handle->playerLight.a = 1.0f;
                handle->playerLight.b = 0.5f;
                return handle;
            });
            EnterWithoutTerrain(world, L"1_x");
            world.GetTileMap().Resize(4, 4);
            Game::GameObject& hero = Hero(world, 1);
            // Set before the light is first updated, because the first update already works out
            // its cones.
            hero.GetComponent<Game::Components::Stats>("Stats")->GetOverlay().SetStatValue(319, c.stat);
            world.SetLocalPlayer(&hero, nullptr, 1);
            Renderer::Scene scene;
            Renderer::SceneGrid grid(250.0f, 0.0f, 0.0f, 1000.0f, 1000.0f);
            world.Attach(grid, grid, scene);
            world.UpdateVisuals(0.1f, &hero);
            const Renderer::SpotLight* light = world.GetPlayerLight();
            ASSERT_NE(light, nullptr);
            // The fourth component of the direction holds the cosine of the cone's angle, so the
            // arc cosine gives radians that can be compared.
            EXPECT_NEAR(std::acos(light->directionData.value[3]), 0.2991993f * c.factor, 1e-4f) << c.stat;
            world.Detach(grid, grid, scene);
        }
    }

    // The light glides towards the followed object's life, but a newly followed object shows its own
    // at once, also when it is built in the memory of the one that ended before it.
    TEST_F(ClientWorldTest, ThePlayerLightStartsFromTheLifeOfAnObjectMadeInTheEndedOnesMemory)
    {
        // The test depends on a freed block being used again, so recycling has to be kept working
        // for as long as it runs.
        const TestAllocations::KeptRecycledBlocks kept;
        // Declared before the world, whose loader refers to it, so it also outlives the world. The
        // same settings are returned for every path.
        Resource::Handle<Renderer::EnvironmentSettings> loaded;
        Client::ClientWorld world([&](const std::wstring& path) {
            if (loaded)
                return loaded;
            Resource::Manager& manager = Resource::GetDeviceResourceManager();
            auto settings = std::make_unique<Renderer::EnvironmentSettings>(L"life/" + path, manager);
            manager.Register(*settings);
            loaded = Resource::Handle<Renderer::EnvironmentSettings>(settings.release());
            loaded->playerLightPresent = true;
            loaded->playerLight.a = 1.0f;
            return loaded;
        });
        EnterWithoutTerrain(world, L"1_x");
        world.GetTileMap().Resize(4, 4);
        // Has to come before the next line: the type's "Life" is then made by this factory and has
        // a real pool.
        const LifeFactory life(env.objectKind->GetRegistry());
        env.AddType(L"Metadata/LivingHero", L"Stats { }\nLife { }\nPlayer { }");
        Game::GetGameObjectRegister()->Insert(L"Metadata/LivingHero", L"");
        // Builds a player with the given life percentage and leaves setting it as the local player
        // to the caller.
        auto hero = [&](std::int32_t percent) -> Game::GameObject& {
            Game::GameObject& object = Hero(world, 1, {}, L"Metadata/LivingHero");
            // Stat 248 provides the pool's maximum, so it is set before the current value. With a
            // maximum of 100 the current value is also the percentage.
            object.GetComponent<Game::Components::Stats>("Stats")->GetOverlay().SetStatValue(248, 100);
            auto& pool = object.GetComponent<Game::Components::Life>("Life")->GetLifePool();
            pool.SetCurrent(percent);
            EXPECT_EQ(pool.GetPercent(), percent);
            return object;
        };

        Game::GameObject& wounded = hero(20);
        world.SetLocalPlayer(&wounded, nullptr, 1);
        Renderer::Scene scene;
        Renderer::SceneGrid grid(250.0f, 0.0f, 0.0f, 1000.0f, 1000.0f);
        world.Attach(grid, grid, scene);
        ASSERT_NE(world.GetPlayerLight(), nullptr);
        // Nothing was shown before, so the light takes the 20 percent at once. A glide would have
        // needed longer than this tenth of a second.
        world.UpdateVisuals(0.1f, &wounded);
        ASSERT_NEAR(world.GetDisplayedLifePercent(), 20.0f, 0.01f) << "the first object followed is shown as it is";
        // With room to keep its blocks (the tests before may have filled the thread's budget), the
        // ended object's memory is the first taken again.
        Utility::ReleaseRecycledBlocks();
        // From here on the reference has no object behind it; below, just its address is used.
        world.GetRegistry().Delete(wounded);

        Game::GameObject& healthy = hero(100);
        // If this fails, the test proves nothing: two objects at different addresses could be told
        // apart simply by their pointers.
        ASSERT_EQ(&healthy, &wounded) << "the new object is built in the ended one's memory";
        world.SetLocalPlayer(&healthy, nullptr, 1);
        // The frame is kept short on purpose. At 100 a second a glide from 20 would have reached
        // just 21 after 0.01 seconds.
        world.UpdateVisuals(0.01f, &healthy);
        EXPECT_NEAR(world.GetDisplayedLifePercent(), 100.0f, 0.01f) << "not gliding up from the ended object's 20";
        // Now the same object loses life. In 0.1 seconds the light may move by 10, so it shows 90
        // although the life is already at 50.
        healthy.GetComponent<Game::Components::Life>("Life")->GetLifePool().SetCurrent(50);
        world.UpdateVisuals(0.1f, &healthy);
        EXPECT_NEAR(world.GetDisplayedLifePercent(), 90.0f, 0.01f) << "the same object's loss glides at 100 a second";
        world.Detach(grid, grid, scene);
    }

    TEST_F(ClientWorldTest, TheGlobalEffectIsFiledInTheSceneFollowsTheObjectAndChangesWithTheEnvironment)
    {
        ParticleTests::DeviceScope device;
        ParticleTests::TextFiles files;
        ParticleTests::TemplateText drawn;
        // The material is what makes the emitter draw. The second template differs from this one
        // by having none.
        drawn.material = files.Add(L"mote.mat", L"Version 3");
        // Without a material an emitter runs but draws nothing.
        const ParticleTests::TemplateText undrawn;
        const Animation::ParticleEffectHandle effect = Animation::GetParticleEffect(files.Add(L"motes.pet", ParticleTests::PetText({drawn, undrawn})));
        // Row 1's x.env names the effect; row 0's default.env names none.
        std::map<std::wstring, Resource::Handle<Renderer::EnvironmentSettings>> loaded;
        // Settings are kept by path, so going back to an environment gets the same object again.
        // As the loader refers to the map, the map is declared before the world.
        Client::ClientWorld world([&](const std::wstring& path) {
            if (auto found = loaded.find(path); found != loaded.end())
                return found->second;
            Resource::Manager& manager = Resource::GetDeviceResourceManager();
            auto settings = std::make_unique<Renderer::EnvironmentSettings>(L"global/" + path, manager);
            manager.Register(*settings);
            Resource::Handle<Renderer::EnvironmentSettings> handle(settings.release());
            if (path.ends_with(L"/x.env"))
                handle->particleEffect = Resource::Handle<Resource::Resource>(effect);
            return loaded[path] = handle;
        });
        EnterWithoutTerrain(world, L"1_x");
        world.GetTileMap().Resize(20, 20);
        Game::GameObject& hero = Hero(world, 1);
        // A cell away from the origin, so that staying where the effect was first filed can be
        // told from following the object.
        hero.GetPositioned().PlaceAtCell(0, {200, 150});
        world.SetLocalPlayer(&hero, nullptr, 1);
        EXPECT_EQ(world.GetGlobalEffect(), nullptr) << "no scene, no effect";

        Renderer::Scene scene;
        Renderer::SceneGrid grid(250.0f, 0.0f, 0.0f, 5000.0f, 5000.0f);
        world.Attach(grid, grid, scene);
        ASSERT_NE(world.GetGlobalEffect(), nullptr);
        // Both emitters run, the drawing one and the one without a material, but just one of them
        // is filed in the scene.
        EXPECT_EQ(world.GetGlobalEffect()->Emitters().size(), 2u);
        ASSERT_EQ(world.GetGlobalEffectEntries().size(), 1u) << "one entry for the emitter that draws";
        // Belongs to the effect, so the reference must not be used after the environment change
        // below drops it.
        const Renderer::SceneGridEntry& entry = world.GetGlobalEffectEntries()[0]->gridEntry;
        EXPECT_EQ(entry.grid, &grid);
        EXPECT_EQ(entry.range, grid.RangeOf({-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f})) << "filed at the origin until a frame moves it";

        // Half a second is enough for the emitter to start particles, which the check for live
        // ones needs.
        world.UpdateVisuals(0.5f, &hero);
        const Utility::FloatPoint at = hero.GetPositioned().GetWorldPoint();
        // The box reaches one unit to each side of the object, the same size as the box at the
        // origin before.
        EXPECT_FLOAT_EQ(entry.bounds.minX, at.x - 1.0f);
        EXPECT_FLOAT_EQ(entry.bounds.maxY, at.y + 1.0f);
        // The bounds alone are not enough: the entry also has to move to the cells of its new
        // place, or the scene would look for it in the old ones.
        EXPECT_EQ(entry.range, grid.RangeOf(entry.bounds)) << "refiled where the object stands";
        const Animation::ParticleEmitter& emitter = *world.GetGlobalEffect()->Emitters()[0];
        ASSERT_GT(emitter.LiveCount(), 0u) << "the effect runs with the frame's time";
        // One particle near the object is enough, since others may already have drifted away. Free
        // slots are skipped because their positions are left over.
        bool nearObject = false;
        for (const Animation::Particle& particle : emitter.Particles())
            if (!particle.free && std::fabs(particle.position[0] - at.x) < 1.0f && std::fabs(particle.position[1] - at.y) < 1.0f)
                nearObject = true;
        EXPECT_TRUE(nearObject) << "particles start at the followed object";

        // Row 0 has settings without an effect. The world must drop the running effect and its
        // scene entry together, since the entry refers to it.
        world.EnvironmentChangedEvent.Raise(0);
        EXPECT_EQ(world.GetGlobalEffect(), nullptr) << "an environment without an effect drops it";
        EXPECT_TRUE(world.GetGlobalEffectEntries().empty());
        // Going back builds the effect anew while the scene is attached, and detaching then has to
        // clear it as well.
        world.EnvironmentChangedEvent.Raise(1);
        ASSERT_NE(world.GetGlobalEffect(), nullptr);
        world.Detach(grid, grid, scene);
        EXPECT_EQ(world.GetGlobalEffect(), nullptr);
        EXPECT_TRUE(world.GetGlobalEffectEntries().empty());
    }

    TEST_F(ClientWorldTest, SpawnersDropAnEffectNearTheFollowedObjectWithTheDrawsInOrder)
    {
        // The type has to exist before the settings ask for it by its .ao path.
        types.AddAnimatedType(L"Metadata/Effects/Spark", {});
        // Settings of no file (the defaults) with one spawner type every ten seconds, loaded as the
        // client's loaders load it when the settings are read.
        Client::ClientWorld world([](const std::wstring& path) {
            Resource::Manager& manager = Resource::GetDeviceResourceManager();
            auto settings = std::make_unique<Renderer::EnvironmentSettings>(L"spawners/" + path, manager);
            manager.Register(*settings);
            Resource::Handle<Renderer::EnvironmentSettings> handle(settings.release());
            // The paths and the loaded types are two lists that go together by position, so both
            // get exactly one element.
            handle->effectSpawners.typePaths = {L"Metadata/Effects/Spark.ao"};
            handle->effectSpawners.types = {Resource::Handle<Resource::Resource>(Animation::GetAnimatedObjectType(L"Metadata/Effects/Spark.ao"))};
            // The base of the waiting time in seconds; the actual wait varies between 0 and twice
            // this value.
            handle->effectSpawners.value = 10.0f;
            return handle;
        });
        EnterWithoutTerrain(world, L"1_x");
        world.GetTileMap().Resize(20, 20);
        Game::GameObject& hero = Hero(world, 1);
        // In the middle of a 20 by 20 tile map, so an offset of up to 60 cells stays inside.
        hero.GetPositioned().PlaceAtCell(0, {200, 200});
        world.SetLocalPlayer(&hero, nullptr, 1);

        // The generator is shared by the whole program. The test makes the draws that it expects
        // from the world, then sets the seed back so that the world gets the same numbers. The
        // order is therefore part of the test: rotation, dy, dx, countdown. Swapping dy and dx
        // would put the effect on a different cell.
        Utility::RandomState = 12345;
        const std::uint32_t rotation = Utility::RandomBelow(1024);
        // Gives offsets from -60 to 59 cells.
        const std::int32_t dy = static_cast<std::int32_t>(Utility::RandomBelow(120)) - 60;
        const std::int32_t dx = static_cast<std::int32_t>(Utility::RandomBelow(120)) - 60;
        // From 0 to 1023 / 512 * 10, about 19.98 seconds.
        const float countdown = static_cast<float>(Utility::RandomBelow(1024)) / 512.0f * 10.0f;
        Utility::RandomState = 12345;
        // Awake or asleep: the tile window wakes client objects inside it.
        auto all = [&world] {
            std::vector<Game::GameObject*> objects, awake;
            world.GetRegistry().CollectObjects(false, objects);
            world.GetRegistry().CollectObjects(true, awake);
            objects.insert(objects.end(), awake.begin(), awake.end());
            return objects;
        };
        const std::vector<Game::GameObject*> before = all();
        // The first frame spawns without waiting and sets the countdown for the next effect.
        world.UpdateVisuals(0.016f, &hero);
        const std::vector<Game::GameObject*> after = all();
        ASSERT_EQ(after.size(), before.size() + 1);
        Game::GameObject* effect = nullptr;
        // The new object is the one that was not in the list before; its position in the list is
        // not relied on.
        for (Game::GameObject* object : after)
            if (std::find(before.begin(), before.end(), object) == before.end())
                effect = object;
        ASSERT_NE(effect, nullptr);
        // The spawned object is a general effect object and does not have the animated type's own
        // path.
        EXPECT_EQ(effect->GetTypePath(), L"Metadata/Effects/Effect");
        EXPECT_EQ(effect->GetPositioned().GetCell(), (Utility::Point{200 + dx, 200 + dy}));
        // The draw is one of 1024 steps of a full turn: 256 would be a quarter turn.
        EXPECT_FLOAT_EQ(effect->GetPositioned().GetRotation(), static_cast<float>(rotation) / 1024.0f * 2.0f * 3.14159265f);
        EXPECT_FLOAT_EQ(world.GetSpawnCountdown(), countdown);
        EXPECT_GE(world.GetSpawnCountdown(), 0.0f);
        EXPECT_LT(world.GetSpawnCountdown(), 20.0f);

        // Nothing more until the countdown has run out.
        world.UpdateVisuals(countdown * 0.5f, &hero);
        EXPECT_EQ(all().size(), after.size());
    }

    TEST_F(ClientWorldTest, SpeechFindsTheClassVariantAndPlaysOnlyOggFiles)
    {
        Client::ClientWorld world;
        EnterWithoutTerrain(world, L"1_x");
        // Class 0 is character row 1, so Hello1 and Bye, which name row 0, are not this player's
        // lines.
        world.SetLocalPlayer(&Hero(world, 0), nullptr, 1);
        std::vector<std::wstring> shown;
        world.TextEvent.SubscribeFunctor([&](const std::wstring& text, const std::wstring& speaker, std::uint32_t) { shown.push_back(speaker + L": " + text); });
        // Removes anything opened on arrival, so the counts below start from zero.
        audio.opened.clear();

        // The row asked for belongs to the other class, so the lookup goes on to the numbered
        // variants until one fits the player.
        world.PlayTextAudio(L"Ann", L"Hello1", nullptr, 1500, 1.0f);
        EXPECT_EQ(shown, (std::vector<std::wstring>{L"Ann: two"})) << "Hello1 goes on to Hello2, not Hello11";
        EXPECT_EQ(audio.opened, (std::vector<std::wstring>{L"Audio/Hello2.ogg"}));

        shown.clear();
        // This row names no character, so it suits any class. It has text but no audio, so nothing
        // is opened for it.
        world.PlayTextAudio(L"Ann", L"Plain", nullptr, 0, 1.0f);
        // Only the first name counts: the ending has to be ".ogg" in small letters, which rules
        // out b.OGG and c.wav, and the bare "ogg" has no dot.
        audio.folders[L"Audio/Voices"] = {L"Audio/Voices/a.ogg", L"Audio/Voices/b.OGG", L"Audio/Voices/c.wav", L"ogg"};
        // Repeated, because a single call could pick the right file out of the folder by chance.
        for (int i = 0; i < 8; ++i)
            world.PlayTextAudio(L"Ann", L"Bye", nullptr, 0, 1.0f);
        EXPECT_EQ(shown, (std::vector<std::wstring>{L"Ann: anyone"})) << "Bye's variants: Bye1 names class 1, Bye2 has no text";
        // One opening for Hello2 and one for each of the eight calls.
        ASSERT_EQ(audio.opened.size(), 9u);
        for (std::size_t i = 1; i < audio.opened.size(); ++i)
            EXPECT_EQ(audio.opened[i], L"Audio/Voices/a.ogg");
        EXPECT_TRUE(world.GetDialogueStreams().empty()) << "without a sound device no line plays, and none is kept";

        // Captures from here on, so the messages below come from the three failing requests alone.
        Fixtures::CapturedLog log;
        world.PlayTextAudio(L"Ann", L"Nobody", nullptr, 0, 1.0f);
        // A folder that exists but holds nothing playable, which is reported differently from a
        // file that is not there.
        audio.folders[L"Audio/Empty"] = {L"Audio/Empty/x.wav"};
        world.PlayDialogueAudio(L"Audio/Empty", nullptr, 0, 1.0f);
        world.PlayDialogueAudio(L"Audio/Missing.ogg", nullptr, 0, 1.0f);
        // Gathers all critical lines, not just the expected ones, so the exact comparison also
        // fails on an extra one.
        std::vector<std::wstring> crit;
        for (const auto& [level, line] : log.lines)
            if (level == Utility::LogLevel::Crit)
                crit.push_back(line);
        EXPECT_EQ(crit, (std::vector<std::wstring>{L"No such NPCTextAudio found: Nobody", L"No audio files found in Audio/Empty"}));
        const auto missing = log.Starting(Utility::LogLevel::Warn, L"Cannot play Audio/Missing.ogg");
        EXPECT_EQ(missing.size(), 1u) << "a file that is not there is one warning naming it";
    }
}
