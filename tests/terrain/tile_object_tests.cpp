/*
 * Tests how tile objects get from a binary list file onto a map. The first half writes list files
 * in memory, reads them back and checks names, types, order and errors. The second half places
 * tiles on a recording map, populates it and checks what was spawned, where, and from which random
 * sequence. The metadata file source, the current pack and the random state are globals that the
 * code under test reads, so they have to be set before it runs. On a map the order is to place the
 * tiles, build the pathing, then populate.
 */
#include <gtest/gtest.h>

#include <functional>

#include "../game/game_test_support.h"
#include "utility/random.h"
#include "utility/string_conversion.h"
#include "file/pack_file.h"
#include "game/components/animated.h"
#include "game/components/positioned.h"
#include "resource/exception.h"
#include "tile_map/tile_map.h"
#include "tile_map/tile_object_list.h"
#include "terrain_test_support.h"
#include "animation/components/animation_controller.h"
#include "tests/fixtures/animation/animation_fixtures.h"

using namespace GameTest;

namespace
{
    // ---------------------------------------------------------------- list files

    struct ListEntry
    {
        // The fields stand in the order ListFile writes them. x and y are world units, 250 to a
        // tile cell, and angle is in radians. The angle reaches the file only in version 3, and
        // the type in every version but 1.
        float x = 0.0f;
        float y = 0.0f;
        float height = 0.0f;
        float angle = 0.0f;
        std::wstring name;
        std::wstring mesh;
        std::wstring type;
    };

    // Builds a whole list file in memory: a version byte, a 32-bit entry count, the entries, the
    // length of the string table and the table itself. An entry takes 20 bytes in version 1, 24 in
    // version 2 (a type index more) and 28 in version 3 (an angle as well).
    // BadFilesAreReportedWithTheirPath patches bytes by offset, so a change of layout here has to
    // be followed there.
    std::vector<std::uint8_t> ListFile(std::uint8_t version, const std::vector<ListEntry>& entries)
    {
        std::vector<std::uint8_t> table;
        auto add = [&](const std::wstring& text) {
            // Indices count 16-bit units, not bytes. After "n" and its terminator the table holds
            // 4 bytes, so the next string gets index 2.
            const std::uint32_t index = static_cast<std::uint32_t>(table.size() / 2);
            Utility::AppendUtf16LE(text, table);
            // Two zero bytes make one 16-bit terminator, which keeps the table's size even and the
            // halving above exact.
            table.push_back(0);
            table.push_back(0);
            return index;
        };
        std::vector<std::uint8_t> out{version};
        auto u32 = [&](std::uint32_t v) {
            // The low byte goes first whatever the host's byte order: 200 becomes C8 00 00 00.
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        };
        // Stores the float's bit pattern, so the tests can compare what is read back with exact
        // equality.
        auto f32 = [&](float v) { u32(std::bit_cast<std::uint32_t>(v)); };
        u32(static_cast<std::uint32_t>(entries.size()));
        for (const ListEntry& e : entries)
        {
            f32(e.x);
            f32(e.y);
            f32(e.height);
            if (version == 3)
                f32(e.angle);
            // Each call appends to the table, so all entries have to be written before the table's
            // length is taken below. Repeated strings are not shared; each use gets its own copy
            // and index.
            u32(add(e.name));
            u32(add(e.mesh));
            if (version != 1)
                u32(add(e.type));
        }
        u32(static_cast<std::uint32_t>(table.size() / 2));
        out.insert(out.end(), table.begin(), table.end());
        return out;
    }

    // Lists the resolved animated type of each entry in list order, which lets one comparison
    // check both the lookup and the sorting. It dereferences the type unchecked, so every entry
    // must have one.
    std::vector<std::wstring> TypePaths(const Terrain::TileObjectList& list)
    {
        std::vector<std::wstring> paths;
        for (const Terrain::TileObject& o : list)
            paths.push_back(o.animatedObjectType->Path());
        return paths;
    }

    // The name is searched for known words in a fixed order and the first hit wins, so a name
    // holding two of them shows which is tried earlier: "animated_transition" gives the transition
    // type, not the animated doodad.
    TEST(TileObjectNames, OldListNamesChooseTheObjectType)
    {
        const struct
        {
            // The two Mireside names are matched more narrowly than a plain prefix: the "_b"
            // ending is accepted, but "_c" falls through to the general transition rule.
            const wchar_t* name;
            const wchar_t* type;
        } cases[] = {
            {L"stone_basin", L"Metadata/MiscellaneousObjects/Fountain"},
            {L"chest_stash", L"Metadata/MiscellaneousObjects/Stash"},  // stash before chest
            {L"old_chest", L"Metadata/Chests/Chest"},
            {L"Chest", L"Metadata/MiscellaneousObjects/Doodad"},  // case-sensitive
            {L"waypoint_transition", L"Metadata/MiscellaneousObjects/Waypoint"},
            {L"animated_transition", L"Metadata/MiscellaneousObjects/AreaTransition"},
            {L"animated_tree", L"Metadata/MiscellaneousObjects/AnimatedTileDoodad"},
            {L"mireside_sealed_transition", L"Metadata/QuestObjects/MiresideSealedGate"},
            {L"mireside_sealed_transition_b", L"Metadata/QuestObjects/MiresideSealedGate"},
            {L"mireside_sealed_transition_c", L"Metadata/MiscellaneousObjects/AreaTransition"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Terrain::GetTileObjectTypePath(c.name), c.type) << c.name;
    }

    // Parts are cut at semicolons and trimmed. Nothing between two semicolons takes no part, so in
    // "a.amd;;c.sm" the mesh moves up to the second place, and a fourth part is dropped.
    TEST(TileObjectNames, MeshDescriptionsSplitIntoThreeParts)
    {
        using Parts = std::array<std::wstring, 3>;
        const struct
        {
            const wchar_t* mesh;
            Parts parts;
        } cases[] = {
            {L"a.amd; b.ast ;c.sm", {L"a.amd", L"b.ast", L"c.sm"}},
            {L"a.amd;;c.sm", {L"a.amd", L"c.sm", L""}},
            {L" ;x.ast", {L"", L"x.ast", L""}},  // white space takes a part
            {L"a;b;c;d", {L"a", L"b", L"c"}},
            {L"one.sm", {L"one.sm", L"", L""}},
            {L"", {L"", L"", L""}},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Terrain::SplitMeshDescription(c.mesh), c.parts) << c.mesh;
    }

    // The area name goes in twice, once as a folder and once as a prefix of the file name:
    // "Art/Tiles/" + "alttiles/Town/" + "Town_a.tmd".
    TEST(TileObjectNames, AlternativeListPaths)
    {
        EXPECT_EQ(Terrain::GetAltTileObjectListPath(L"Art/Tiles/a.tmd", L"Town"), L"Art/Tiles/alttiles/Town/Town_a.tmd");
        // A slash at position 0 still counts as a folder, so the search result must not be
        // mistaken for "not found".
        EXPECT_EQ(Terrain::GetAltTileObjectListPath(L"/a.tmd", L"Town"), L"/alttiles/Town/Town_a.tmd");
        EXPECT_EQ(Terrain::GetAltTileObjectListPath(L"a.tmd", L"Town"), L"");
    }

    // Every type these tests name, as files: the parents of virtual types, the metadata they are
    // handed and the physical types beside the tiles.
    void AddAnimatedTypeFiles(GameTest::MemoryFiles& files)
    {
        for (const auto& [path, text] : AnimationFixtures::ParentTypeFiles())
            files.files[path] = text;
        for (const wchar_t* metadata : {L"a.amd", L"w.amd"})
            files.files[metadata] = AnimationFixtures::MetadataText({{"idle", 1000, true, {}}});
        // Five stems with two endings give ten files. Names the tests expect to become virtual
        // types, such as Art/Tiles/rock and Art/Tiles/troll, are left out on purpose of this list;
        // adding them would change what those tests exercise.
        for (const wchar_t* stem : {L"Art/Tiles/lamp", L"Art/Tiles/Town_gate", L"Art/Tiles/gate", L"Art/lamp", L"Art/rock"})
            for (const wchar_t* kind : {L".ao", L".aoc"})
                files.files[std::wstring(stem) + kind] = L"version 2\r\nextends \"nothing\"\r\n";
    }

    // Gives each reading test its own in-memory metadata files. The global source holds a pointer
    // to the fixture's member, so the fixture has to outlive every type lookup made in the test.
    class TileObjectListReading : public ::testing::Test
    {
    protected:
        TileObjectListReading()
        {
            AddAnimatedTypeFiles(files);
            Game::SetMetadataFiles(&files);
        }
        ~TileObjectListReading() override
        {
            // The destructor body runs before the members are destroyed, so the global pointer is
            // cleared while the files it points to still exist.
            Game::SetMetadataFiles(nullptr);
            // Moves to a new generation and then collects, so types cached from this test's files
            // are not carried over to a test with other files. This happens while the kinds member
            // is still alive.
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
        }
        GameTest::MemoryFiles files;
        AnimationFixtures::Kinds kinds;
        // Writes the entries and reads them straight back. Names are resolved under "Art/", so an
        // entry called pine ends up as Art/pine.ao.
        Terrain::TileObjectList Read(std::uint8_t version, const std::vector<ListEntry>& entries)
        {
            const std::vector<std::uint8_t> bytes = ListFile(version, entries);
            return Terrain::ReadTileObjectList(bytes, L"Art/t.tmd", L"Art/", L"");
        }
    };

    // Reads the same three entries as version 3 and as version 2. Version 3 keeps pine, birch,
    // pine; version 2 comes back as birch, pine, pine.
    TEST_F(TileObjectListReading, OldListsAreSortedByTypeNewOnesKeepTheirOrder)
    {
        // The two pine entries differ in their object type, A and C, which is how the test can
        // tell them apart after sorting. The first one also sits close to a cell's edge and below
        // zero to pin the rounding.
        const std::vector<ListEntry> entries{
            {249.9f, -1.0f, 3.0f, 0.5f, L"pine", L"pine.fmt", L"Metadata/A"},
            {10.0f, 20.0f, 0.0f, 1.0f, L"birch", L"birch.fmt", L"Metadata/B"},
            {30.0f, 40.0f, 0.0f, 2.0f, L"pine", L"pine.fmt", L"Metadata/C"},
        };
        const Terrain::TileObjectList v3 = Read(3, entries);
        EXPECT_EQ(TypePaths(v3), (std::vector<std::wstring>{L"Art/pine.ao", L"Art/birch.ao", L"Art/pine.ao"}));
        // There are 23 sub-tiles to 250 world units. 249.9 x 0.092 is 22.99, cut to 22, and -1 x
        // 0.092 is -0.092, which is cut towards zero and so gives 0, not -1.
        EXPECT_EQ(v3[0].subTileX, 22);
        EXPECT_EQ(v3[0].subTileY, 0);
        EXPECT_EQ(v3[0].height, 3.0f);
        EXPECT_EQ(v3[0].angle, 0.5f);
        EXPECT_EQ(v3[2].objectTypePath, L"Metadata/C");

        // Equal types keep their file order.
        const Terrain::TileObjectList v2 = Read(2, entries);
        ASSERT_EQ(TypePaths(v2), (std::vector<std::wstring>{L"Art/birch.ao", L"Art/pine.ao", L"Art/pine.ao"}));
        // Entry A came before entry C in the file, so an unstable sort could swap these two and
        // fail here.
        EXPECT_EQ(v2[1].objectTypePath, L"Metadata/A");
        EXPECT_EQ(v2[2].objectTypePath, L"Metadata/C");
        // The entry was given 0.5, but version 2 has no room for an angle, so the reader has to
        // fill in 0.
        EXPECT_EQ(v2[1].angle, 0.0f);
        // Birch lies at 10, 20: 0.92 is cut to 0 and 1.84 to 1.
        EXPECT_EQ(v2[0].subTileX, 0);
        EXPECT_EQ(v2[0].subTileY, 1);

        // Version 1 stores no object type, so it is worked out from the name by the rules tested
        // in OldListNamesChooseTheObjectType.
        const Terrain::TileObjectList v1 = Read(1, {{0.0f, 0.0f, 0.0f, 0.0f, L"stone_basin", L"b.fmt", L""}});
        ASSERT_EQ(v1.size(), 1u);
        EXPECT_EQ(v1[0].objectTypePath, L"Metadata/MiscellaneousObjects/Fountain");
    }

    // Covers the order of lookup for an entry's animated type: a file with the full name, then a
    // file with the prefix taken off, and last a virtual type built from the mesh description.
    TEST_F(TileObjectListReading, TypesComeFromFilesThenPrefixlessFilesThenMeshes)
    {
        // The .ao entries hold a single letter because only their presence in the pack matters
        // here; the text of those types is in the fixture's memory files. Both Town_gate.ao and
        // gate.ao exist, so the gate entry shows that the full name wins.
        Fixtures::TestPack pack({
            {L"Art/Tiles/lamp.ao", "x"},
            {L"Art/Tiles/Town_gate.ao", "x"},
            {L"Art/Tiles/gate.ao", "x"},
            {L"Art/Tiles/alttiles/Town/Town_a.tmd",
             ListFile(3, {{0, 0, 0, 0, L"Town_lamp", L"", L"T"},
                          {0, 0, 0, 0, L"Town_gate", L"", L"T"},
                          {0, 0, 0, 0, L"rock", L"Art/rock.fmt", L"T"},
                          {0, 0, 0, 0, L"troll", L"a.amd; b.ast ;c.sm", L"T"},
                          {0, 0, 0, 0, L"Town_well", L"w.amd;w.ast;w.sm", L"T"}})},
        });
        const std::unique_ptr<File::PackFile> reader = pack.Open();
        // The current pack is a global pointer into reader, which dies with this test. It is put
        // back on both ways out, as a pointer left behind would dangle for later tests.
        File::PackFile* const previous = File::CurrentPack;
        File::CurrentPack = reader.get();
        Terrain::TileObjectList list;
        try
        {
            // The prefix "Town_" is what may be dropped: Town_lamp has no file of its own and
            // falls back to lamp.ao.
            list = Terrain::ReadTileObjectList(L"Art/Tiles/alttiles/Town/Town_a.tmd", L"Art/Tiles/", L"Town_");
        }
        catch (...)
        {
            File::CurrentPack = previous;
            throw;
        }
        File::CurrentPack = previous;

        // This is a version 3 list, so the results stand in file order and the indices below match
        // the entries above.
        ASSERT_EQ(TypePaths(list), (std::vector<std::wstring>{L"Art/Tiles/lamp.ao", L"Art/Tiles/Town_gate.ao", L"Art/Tiles/rock.ao",
                                                                L"Art/Tiles/troll.ao", L"Art/Tiles/Town_well.ao"}));
        // Files are their own types; the others are virtual types made from their meshes.
        EXPECT_EQ(list[0].animatedObjectType->GetObjectType().GetComponentCount(), 0u);
        EXPECT_EQ(list[1].animatedObjectType->GetObjectType().GetComponentCount(), 0u);
        EXPECT_EQ(AnimationFixtures::PreparedAsset(*list[2].animatedObjectType, "FixedMesh"), L"Art/rock.fmt");
        const Animation::AnimatedObjectType& troll = *list[3].animatedObjectType;
        // The three parts of "a.amd; b.ast ;c.sm" go to different components: the metadata and the
        // second part to the animation controller, the third to the skin mesh.
        EXPECT_EQ(troll.GetComponentType<Animation::Components::AnimationControllerType>()->GetMetadata()->Path(), L"a.amd");
        EXPECT_EQ(AnimationFixtures::PreparedAsset(troll, "ClientAnimationController"), L"b.ast");
        EXPECT_EQ(AnimationFixtures::PreparedAsset(troll, "SkinMesh"), L"c.sm");
        // No file with or without the prefix: a virtual type under the prefixed name.
        EXPECT_EQ(AnimationFixtures::PreparedAsset(*list[4].animatedObjectType, "SkinMesh"), L"w.sm");
    }

    // Each case damages one spot of a well-formed file and checks the message, so the reader must
    // check sizes before it uses them.
    TEST_F(TileObjectListReading, BadFilesAreReportedWithTheirPath)
    {
        // Returns the message of the error, or a plain text when nothing was thrown, so a missing
        // error shows up as a failed comparison and not as a crash. The path is checked on each
        // error on the way.
        auto message = [](const std::vector<std::uint8_t>& bytes) -> std::wstring {
            try
            {
                Terrain::ReadTileObjectList(bytes, L"Art/t.tmd", L"Art/", L"");
            }
            catch (const Resource::Exception& e)
            {
                EXPECT_EQ(e.Name(), L"Art/t.tmd");
                return e.Message();
            }
            return L"no error";
        };
        std::vector<std::uint8_t> v4 = ListFile(3, {});
        // Byte 0 is the version.
        v4[0] = 4;
        EXPECT_EQ(message(v4), L"Expected version 1, 2 or 3 but got 4");
        EXPECT_EQ(message({}), L"File ends inside the version");

        // Short files and string indices past the table stop with an error instead of reading on.
        std::vector<std::uint8_t> cut = ListFile(2, {{1, 2, 3, 0, L"n", L"m.fmt", L"T"}});
        // Takes off 3 bytes of the table while the stored length stays the same, so the length
        // promises more than the file holds.
        cut.erase(cut.end() - 3, cut.end());
        EXPECT_EQ(message(cut), L"File ends inside the string table");
        std::vector<std::uint8_t> manyEntries = ListFile(2, {});
        // Bytes 1 to 4 are the count, low byte first, so this makes it 0xFF0000FF entries with
        // none present. The reader has to fail on the missing data and not try to make room for
        // them all.
        manyEntries[1] = 0xFF;
        manyEntries[4] = 0xFF;
        EXPECT_EQ(message(manyEntries), L"File ends inside the entries");
        std::vector<std::uint8_t> farIndex = ListFile(2, {{1, 2, 3, 0, L"n", L"m.fmt", L"T"}});
        // 5 bytes of header and 12 bytes of x, y and height come before the name index, so this
        // sets its low byte. The table is only 10 units long: "n", "m.fmt" and "T" with their
        // terminators.
        farIndex[5 + 12] = 200;
        EXPECT_NE(message(farIndex).find(L"String index 200"), std::wstring::npos);
    }

    // ---------------------------------------------------------------- population

    // A component that draws from the shared random sequence when it is built.
    class DiceComponent : public Game::NetworkedComponent
    {
    public:
        using NetworkedComponent::NetworkedComponent;
        // Steps the global sequence once for each component built, which makes building an object
        // visible in the random state. SpawnDoodad is expected to hide exactly this step.
        void Initialise() override
        {
            Utility::RandomStep();
            ++rolls;
        }
        // Shared by all instances and not reset between tests, so a test has to compare it with a
        // value taken beforehand.
        static inline int rolls = 0;
    };
    class DiceType : public Game::ComponentType
    {
    public:
        using ComponentType::ComponentType;
        Game::Component* CreateComponent(Game::Object& owner) const override { return new DiceComponent(owner); }
    };
    class DiceFactory : public Game::ComponentTypeFactory
    {
    public:
        using ComponentTypeFactory::ComponentTypeFactory;
        // Hands out a type whose only job is to create DiceComponent. The fixture registers this
        // factory as "Dice", the name the type texts use.
        Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new DiceType(owner); }
    };

    // Records what the hooks are told; each hook draws once from whatever sequence is current.
    class RecordingMap : public Terrain::TileMap
    {
    public:
        // One call of the spawn hook. The object pointer is borrowed from the world's registry and
        // is valid only as long as the world.
        struct Spawn
        {
            Game::GameObject* object;
            void* tag;
            void* context;
            // The number drawn inside the hook. Comparing it with a replayed sequence tells which
            // sequence the map had in place at that moment.
            std::uint32_t draw;
        };
        struct Sound
        {
            Utility::Point subTile;
            std::wstring name;
            std::uint32_t draw;
        };

        // The client flag belongs to the base class, so it is assigned in the body and not in the
        // initialiser list.
        RecordingMap(Game::World* world, bool client) : TileMap(world) { isClient_ = client; }
        void OnTileObjectSpawned(Game::GameObject& object, void* tag, void* context) override
        {
            // The draw is taken before afterSpawn runs, so a callback that changes globals cannot
            // affect what is recorded for this object.
            spawns.push_back({&object, tag, context, Utility::RandomStep()});
            if (afterSpawn)
                afterSpawn();
        }
        void SpawnSoundEmitter(Utility::Point subTile, const Terrain::TileSoundEmitter& record) override
        {
            // Draws once like the spawn hook, so a sound uses up a step and shifts the draws that
            // follow it in the same sequence.
            sounds.push_back({subTile, record.soundName, Utility::RandomStep()});
        }

        std::vector<Spawn> spawns;
        std::vector<Sound> sounds;
        // Optional; runs after every recorded spawn and lets a test change the surroundings in the
        // middle of a population.
        std::function<void()> afterSpawn;
    };

    // The smallest world that can hold the recording map: it supplies the map and the registry
    // that the spawning code asks for.
    class RecordingWorld : public Game::World
    {
    public:
        // The map gets the world's address while the world is still being built. The registry is
        // declared after the map and does not exist yet at this point, so the map's constructor
        // must not use it.
        RecordingWorld(std::uint32_t width, std::uint32_t height, bool client) : map(this, client) { map.Resize(width, height); }
        // Objects are destroyed here, while both members are still whole; leaving it to the
        // members would destroy objects during the registry's own end.
        ~RecordingWorld() override { registry.DestroyAll(); }
        Terrain::TileMap& GetTileMap() override { return map; }
        Game::ObjectRegistry& GetRegistry() override { return registry; }

        RecordingMap map;
        Game::ObjectRegistry registry;
    };

    // One flat open tile of w x h cells whose first piece is named after the tile file.
    Terrain::TileDataHandle Tile(std::int32_t w, std::int32_t h, std::vector<Terrain::TileObject> objects = {})
    {
        // Each tile gets a path of its own, so tiles made by different tests or cases are not
        // taken for the same resource.
        Terrain::TileDataHandle tile = TerrainTest::MakeTile(w, h, TerrainTest::UniquePath(L"Art/Tiles/a", L".tdt"));
        for (Terrain::TilePiece& piece : tile->pieces)
        {
            // The piece name stays fixed although the tile's path differs. The alternative list
            // Town_a.tmd is found through it, so changing it breaks
            // AnAreaReadsItsAlternativeListOnceAndUsesItInstead.
            piece.name = L"Art/Tiles/a.tdt";
            piece.flags = 3;
        }
        // Without objects this sets an empty list, which is not the same as having no list; a test
        // that wants none has to reset it.
        tile->objectList = std::move(objects);
        return tile;
    }

    // Makes an entry as if it had been read from a list. The animated type is Art/lamp.ao for all
    // of them, which needs the files from AddAnimatedTypeFiles to be registered first.
    Terrain::TileObject Entry(float x, float y, const wchar_t* type, float angle = 0.0f, float height = 0.0f)
    {
        Terrain::TileObject o;
        o.x = x;
        o.y = y;
        o.height = height;
        o.angle = angle;
        // The same cut towards zero as in the reader: 20 x 0.092 = 1.84 gives 1.
        o.subTileX = static_cast<std::int32_t>(x * Terrain::WorldToSubTile);
        o.subTileY = static_cast<std::int32_t>(y * Terrain::WorldToSubTile);
        o.animatedObjectType = Animation::GetAnimatedObjectType(L"Art/lamp.ao");
        o.objectTypePath = type;
        return o;
    }

    // The draw that one step from the state gives, and the state after it.
    std::uint32_t DrawFrom(std::uint32_t& state)
    {
        // The global state is swapped out for one step and put back, so replaying an expected draw
        // does not disturb the sequence being tested.
        const std::uint32_t saved = Utility::RandomState;
        Utility::RandomState = state;
        const std::uint32_t draw = Utility::RandomStep();
        state = Utility::RandomState;
        Utility::RandomState = saved;
        return draw;
    }

    // A serialised object draws its id when it is built; then the hook draws once.
    void ExpectSpawn(const RecordingMap::Spawn& spawn, std::uint32_t& sequence)
    {
        // Moves the caller's sequence on by two steps for a serialised object and by one for any
        // other. Calls therefore have to follow the order of the spawns.
        if (spawn.object->GetType().IsSerialised())
        {
            EXPECT_EQ(spawn.object->GetId(), DrawFrom(sequence));
        }
        EXPECT_EQ(spawn.draw, DrawFrom(sequence));
    }

    // Registers the object types used for populating maps, with Dice and NPC as test components. A
    // type needs both its entry in the register and its text in the environment before it can be
    // created.
    class TileObjectSpawning : public ::testing::Test
    {
    protected:
        TileObjectSpawning()
        {
            AddAnimatedTypeFiles(env.files);
            for (const wchar_t* path : {L"Metadata/Lamp", L"Metadata/MiscellaneousObjects/Doodad", L"Metadata/ClientThing", L"Metadata/ServerThing",
                                        L"Metadata/MonsterSpawner", L"Metadata/AltOne", L"Metadata/AltTwo", L"Metadata/Rock", L"Metadata/Villager"})
                Game::GetGameObjectRegister()->Insert(path, L"");
            env.AddType(L"Metadata/Lamp", L"Animated { }");
            env.AddType(L"Metadata/MiscellaneousObjects/Doodad", L"Animated { } Dice { }");
            // Not serialised: their ids do not come from the random sequence, so the two
            // sequences cannot meet in the registry's id check.
            env.AddType(L"Metadata/ClientThing", L"BaseEvents { client_only = true no_serialise = true }");
            env.AddType(L"Metadata/ServerThing", L"BaseEvents { server_only = true no_serialise = true }");
            env.AddType(L"Metadata/MonsterSpawner", L"");
            env.AddType(L"Metadata/AltOne", L"Animated { }");
            env.AddType(L"Metadata/AltTwo", L"Animated { }");
            // The blocking flag is what makes open ground matter for this type in
            // DoodadPlacementAndAnimatedObjects.
            env.AddType(L"Metadata/Rock", L"Positioned { blocking = true } Animated { } Dice { }");
            env.AddType(L"Metadata/Villager", L"Animated { } NPC { }");
        }
        // Tests seed the global sequence with fixed numbers; this keeps those from reaching later
        // tests.
        ~TileObjectSpawning() override { Utility::RandomState = savedRandom_; }

        static std::vector<std::wstring> Types(const RecordingMap& map)
        {
            std::vector<std::wstring> types;
            for (const RecordingMap::Spawn& s : map.spawns)
                types.push_back(s.object->GetTypePath());
            return types;
        }
        // For types with an Animated component only, since the result of the lookup is
        // dereferenced unchecked.
        static const Game::Components::Animated& AnimatedOf(const Game::GameObject& object)
        {
            return *object.GetComponent<Game::Components::Animated>("Animated");
        }
        static std::wstring AnimatedPath(const Game::GameObject& object)
        {
            // An object may have the component and still no animated object, as the villager does;
            // that gives an empty path.
            const Animation::AnimatedObject* animated = AnimatedOf(object).GetAnimatedObject();
            return animated != nullptr ? animated->GetPath() : std::wstring();
        }

        // Must stay ahead of the factories, which take the registry from it when they are
        // initialised. Members are built in the order they are declared.
        TypeEnvironment env;
        AnimationFixtures::Kinds kinds;
        DiceFactory dice{env.objectKind->GetRegistry(), "Dice"};
        TestFactory npc{env.objectKind->GetRegistry(), "NPC"};

    private:
        // Set before the constructor's body runs, so it holds the state from before any type was
        // registered.
        std::uint32_t savedRandom_ = Utility::RandomState;
    };

    // A 2 x 2 tile covers four cells but its objects must appear once, with the tag of the cell
    // where the tile starts. The second tag, on cell 4, 5, would show up if another covered cell
    // were used.
    TEST_F(TileObjectSpawning, EachTileSpawnsOnceFromItsOrigin)
    {
        RecordingWorld world(8, 8, false);
        int tag = 0;
        int other = 0;
        int context = 0;
        world.map.SetCellTag(3, 4, &tag);
        world.map.SetCellTag(4, 5, &other);
        world.map.PlaceTile(3, 4, Tile(2, 2, {Entry(10.0f, 20.0f, L"Metadata/Lamp", 0.0f, 5.0f),
                                              Entry(260.0f, 260.0f, L"Metadata/MiscellaneousObjects/Doodad")}),
                            0, 1);
        // An entry whose sub-tile lies past the map's edge is not built.
        world.map.PlaceTile(7, 7, Tile(1, 1, {Entry(3.0f, 260.0f, L"Metadata/Lamp")}), 0, 0);
        // A tile without a list brings nothing.
        auto bare = Tile(1, 1);
        bare->objectList.reset();
        world.map.PlaceTile(0, 0, bare, 0, 0);
        world.map.BuildPathing();
        world.map.PopulateTileObjects(&context);

        ASSERT_EQ(Types(world.map), (std::vector<std::wstring>{L"Metadata/Lamp", L"Metadata/MiscellaneousObjects/Doodad"}));
        for (const RecordingMap::Spawn& s : world.map.spawns)
        {
            EXPECT_EQ(s.tag, &tag);
            EXPECT_EQ(s.context, &context);
        }
        const Game::Components::Positioned& lamp = world.map.spawns[0].object->GetPositioned();
        // The tile's corner is at 3 x 250 = 750 and 4 x 250 = 1000, to which the entry adds 10 and
        // 20.
        EXPECT_EQ(lamp.GetWorldPoint(), (Utility::FloatPoint{760.0f, 1020.0f}));
        // 3 x 23 + 0 = 69 and 4 x 23 + 1 = 93.
        EXPECT_EQ(lamp.GetCell(), (Utility::Point{69, 93}));
        // The tile was placed at height 1, which shifts its objects by -125; the entry's own 5 is
        // added to that.
        EXPECT_EQ(lamp.GetHeight(), 5.0f - 125.0f);
        EXPECT_EQ(lamp.GetHeightLevel(), 16);
        EXPECT_TRUE(lamp.IsFiled());
        EXPECT_EQ(AnimatedPath(*world.map.spawns[0].object), L"Art/lamp.ao");
        EXPECT_TRUE(AnimatedOf(*world.map.spawns[0].object).IsExplicit());

        const Game::Components::Positioned& doodad = world.map.spawns[1].object->GetPositioned();
        EXPECT_EQ(doodad.GetWorldPoint(), (Utility::FloatPoint{1010.0f, 1260.0f}));
        // 260 x 0.092 = 23.92 is cut to 23, giving 69 + 23 = 92 and 92 + 23 = 115.
        EXPECT_EQ(doodad.GetCell(), (Utility::Point{92, 115}));
        EXPECT_FALSE(AnimatedOf(*world.map.spawns[1].object).IsExplicit());
    }

    // Rotations 0 to 3 are quarter turns; 4 to 7 mirror x first and then turn by the rotation less
    // 4. Mirroring also negates the angle before the turn is added, and the result is brought into
    // one full circle.
    TEST_F(TileObjectSpawning, RotationsTurnPositionsAndAngles)
    {
        const struct
        {
            std::int32_t w, h, rotation;
            float x, y, angle;
            // Positions are flipped against 249 or 499, not 250 or 500. For the 2 x 1 tile and
            // rotation 1, the point 10, 20 becomes 249 - 20 = 229 and 10.
            Utility::FloatPoint world;  // relative to the tile's corner
            // Turned from the entry's sub-tile and not worked out again from the turned position:
            // for rotation 1, sub-tile 0, 1 becomes 22 - 1 = 21 and 0.
            Utility::Point subTile;
            // With rotation 5 and angle 0.3 this is a quarter turn less 0.3, about 1.2708. The
            // values are compared exactly, so the order of the float operations in the map
            // matters.
            float rotationOut;
        } cases[] = {
            {1, 1, 4, 10.0f, 0.0f, 0.5f, {239.0f, 0.0f}, {22, 0}, 5.78318501f},
            {1, 1, 0, 10.0f, 0.0f, -0.25f, {10.0f, 0.0f}, {0, 0}, 6.03318501f},
            // Just below the reduction's 2 pi: kept.
            {1, 1, 4, 10.0f, 0.0f, 1e-7f, {239.0f, 0.0f}, {22, 0}, 6.28318501f},
            {2, 1, 1, 10.0f, 20.0f, 0.5f, {229.0f, 10.0f}, {21, 0}, 2.07079625f},
            {2, 1, 2, 10.0f, 20.0f, 0.5f, {489.0f, 229.0f}, {45, 21}, 3.6415925f},
            {2, 1, 3, 10.0f, 20.0f, 0.5f, {20.0f, 489.0f}, {1, 45}, 5.21238899f},
            {2, 1, 5, 10.0f, 20.0f, 0.3f, {229.0f, 489.0f}, {21, 45}, 1.27079535f},
            {2, 1, 6, 10.0f, 20.0f, 2.0f, {10.0f, 229.0f}, {0, 21}, 1.14159203f},
            {2, 1, 7, 10.0f, 20.0f, 0.5f, {20.0f, 10.0f}, {1, 0}, 4.21238852f},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " rotation " << c.rotation);
            RecordingWorld world(4, 4, false);
            world.map.PlaceTile(1, 1, Tile(c.w, c.h, {Entry(c.x, c.y, L"Metadata/Lamp", c.angle)}), c.rotation, 0);
            world.map.BuildPathing();
            world.map.PopulateTileObjects(nullptr);
            ASSERT_EQ(world.map.spawns.size(), 1u);
            const Game::Components::Positioned& p = world.map.spawns[0].object->GetPositioned();
            // The tile stands on cell 1, 1, hence the 250 here and the 23 below.
            EXPECT_EQ(p.GetWorldPoint(), (Utility::FloatPoint{250.0f + c.world.x, 250.0f + c.world.y}));
            EXPECT_EQ(p.GetCell(), (Utility::Point{23 + c.subTile.x, 23 + c.subTile.y}));
            EXPECT_EQ(p.GetRotation(), c.rotationOut);
            EXPECT_EQ((p.GetFlags() & Game::Components::Positioned::Mirrored) != 0, c.rotation >= 4);
        }
    }

    // Client and server create different sets of objects, yet both must leave the shared sequence
    // at the same place. One-sided objects and sounds therefore draw from a second sequence that
    // starts as a copy of the shared state.
    TEST_F(TileObjectSpawning, OneSidedObjectsAndSoundsKeepOffTheSharedSequence)
    {
        const std::vector<Terrain::TileObject> list{Entry(10, 10, L"Metadata/ServerThing"), Entry(20, 10, L"Metadata/ClientThing"),
                                                    Entry(30, 10, L"Metadata/Lamp"), Entry(40, 10, L"Metadata/ClientThing")};
        const std::uint32_t start = 12345;
        for (const bool client : {true, false})
        {
            SCOPED_TRACE(client ? "client" : "server");
            RecordingWorld world(4, 4, client);
            auto tile = Tile(2, 1, list);
            tile->soundEmitter = Terrain::TileSoundEmitter{L"Audio/wind.ogg"};
            world.map.PlaceTile(1, 1, tile, 1, 0);
            world.map.BuildPathing();
            // Seeded only after the set-up, so that nothing drawn while placing tiles or building
            // the pathing can count.
            Utility::RandomState = start;
            world.map.PopulateTileObjects(nullptr);

            std::uint32_t shared = start;
            // Both sequences start equal and then move on separately, which is why the first
            // one-sided draw and the first shared draw come from the same state.
            std::uint32_t own = start;
            if (client)
            {
                // The sound sits at the middle of the turned tile, 1 x 2 cells.
                ASSERT_EQ(world.map.sounds.size(), 1u);
                // Half of 1 x 23 sub-tiles is 11 and half of 2 x 23 is 23, added to the tile's
                // corner at 23, 23. Without swapping the sides for the turn, the two halves would
                // be the other way round.
                EXPECT_EQ(world.map.sounds[0].subTile, (Utility::Point{23 + 11, 23 + 23}));
                EXPECT_EQ(world.map.sounds[0].name, L"Audio/wind.ogg");
                // The sound is spawned ahead of the objects, so it takes the first step of the
                // separate sequence.
                EXPECT_EQ(world.map.sounds[0].draw, DrawFrom(own));
                ASSERT_EQ(Types(world.map), (std::vector<std::wstring>{L"Metadata/ClientThing", L"Metadata/Lamp", L"Metadata/ClientThing"}));
                ExpectSpawn(world.map.spawns[0], own);
                ExpectSpawn(world.map.spawns[1], shared);
                ExpectSpawn(world.map.spawns[2], own);
            }
            else
            {
                EXPECT_TRUE(world.map.sounds.empty());
                ASSERT_EQ(Types(world.map), (std::vector<std::wstring>{L"Metadata/ServerThing", L"Metadata/Lamp"}));
                ExpectSpawn(world.map.spawns[0], own);
                ExpectSpawn(world.map.spawns[1], shared);
            }
            // Only the shared object stepped the shared sequence.
            EXPECT_EQ(Utility::RandomState, shared);
        }
    }

    // Spawners are held back when the tile's first corner, the corner diagonally across, or the
    // ground under the spawn point is blocked. Other types, here the lamp, are created regardless.
    TEST_F(TileObjectSpawning, SpawnersNeedAnOpenOriginAndSpawnPoint)
    {
        const struct
        {
            const wchar_t* type;
            Utility::Point blockedCorner;  // {-1, -1}: none
            bool blockedGround;
            bool created;
        } cases[] = {
            {L"Metadata/MonsterSpawner", {-1, -1}, false, true},
            {L"Metadata/MonsterSpawner", {1, 1}, false, false},
            {L"Metadata/MonsterSpawner", {2, 2}, false, false},
            {L"Metadata/MonsterSpawner", {2, 1}, false, true},  // only the two diagonal corners count
            {L"Metadata/MonsterSpawner", {-1, -1}, true, false},
            {L"Metadata/Lamp", {1, 1}, true, true},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << "corner " << c.blockedCorner.x << "," << c.blockedCorner.y << " ground " << c.blockedGround);
            RecordingWorld world(4, 4, false);
            // 125 x 0.092 = 11.5 is cut to 11, so the spawn point is sub-tile 23 + 11 = 34 on both
            // axes, the one blocked below.
            world.map.PlaceTile(1, 1, Tile(1, 1, {Entry(125.0f, 125.0f, c.type)}), 0, 0);
            world.map.BuildPathing();
            if (c.blockedCorner.x >= 0)
                world.map.SetCornerBlocked(c.blockedCorner.x, c.blockedCorner.y, true);
            if (c.blockedGround)
                world.map.SetPathingValue({34, 34}, 0, 0);
            world.map.PopulateTileObjects(nullptr);
            EXPECT_EQ(world.map.spawns.size(), c.created ? 1u : 0u);
        }
    }

    // Two packs hold different versions of the same alternative list, and the pack is switched
    // after the first spawn. A second read for the second tile would give AltTwo, so two AltOne
    // objects prove that the list was kept.
    TEST_F(TileObjectSpawning, AnAreaReadsItsAlternativeListOnceAndUsesItInstead)
    {
        Data::Testing::DataFiles files = Data::Testing::SampleDataFiles();
        files[L"Art/Tiles/lamp.ao"] = {'x'};
        files[L"Art/Tiles/alttiles/Town/Town_a.tmd"] = ListFile(3, {{10, 10, 0, 0, L"Town_lamp", L"l.fmt", L"Metadata/AltOne"}});
        Data::Testing::DataPack first(files);
        // Creating a DataPack makes it the current one, so each pointer has to be taken before the
        // next pack is created.
        File::PackFile* const firstPack = File::CurrentPack;
        files[L"Art/Tiles/alttiles/Town/Town_a.tmd"] = ListFile(3, {{10, 10, 0, 0, L"Town_lamp", L"l.fmt", L"Metadata/AltTwo"}});
        Data::Testing::DataPack second(files);
        File::PackFile* const secondPack = File::CurrentPack;

        // The same tile twice; between them the file changes under the map.
        RecordingWorld town(4, 4, false);
        town.map.SetName(L"Town");
        auto tile = Tile(1, 1, {Entry(10, 10, L"Metadata/Lamp")});
        town.map.PlaceTile(0, 0, tile, 0, 0);
        town.map.PlaceTile(2, 0, tile, 0, 0);
        town.map.BuildPathing();
        // Runs after every spawn, but only the first switch changes anything.
        town.map.afterSpawn = [&] { File::CurrentPack = secondPack; };
        File::CurrentPack = firstPack;
        town.map.PopulateTileObjects(nullptr);
        File::CurrentPack = secondPack;
        ASSERT_EQ(Types(town.map), (std::vector<std::wstring>{L"Metadata/AltOne", L"Metadata/AltOne"}));
        // The name prefix is dropped to find the area's animated object beside the tile.
        EXPECT_EQ(AnimatedPath(*town.map.spawns[0].object), L"Art/Tiles/lamp.ao");

        // An area without an alternative list keeps the tile's own.
        RecordingWorld village(4, 4, false);
        // Uses the same tile as the town did, so this also shows that the town's list did not
        // replace the tile's own.
        village.map.SetName(L"Village");
        village.map.PlaceTile(0, 0, tile, 0, 0);
        village.map.BuildPathing();
        village.map.PopulateTileObjects(nullptr);
        EXPECT_EQ(Types(village.map), (std::vector<std::wstring>{L"Metadata/Lamp"}));
    }

    // Building a doodad may draw random numbers, but the shared state must be the same afterwards.
    // The dice counter proves that a draw took place, so the unchanged state is not just the
    // result of nothing having happened.
    TEST_F(TileObjectSpawning, DoodadsLeaveTheSharedSequenceAlone)
    {
        RecordingWorld world(4, 4, false);
        world.map.BuildPathing();
        Terrain::DoodadRecord record;
        record.mirrored = true;
        record.hasHeight = true;
        record.subTileX = 3;
        record.subTileY = 7;
        record.height = -0.6f;
        record.angle = 7.0f;
        record.scale = 1.5f;
        record.animatedObjectPath = L"Art/Doodads/rock.fmt";
        record.objectType = Game::GetObjectType(L"Metadata/MiscellaneousObjects/Doodad");

        Utility::RandomState = 777;
        const int rolls = DiceComponent::rolls;
        Game::GameObject* object = world.map.SpawnDoodad(record, true);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(DiceComponent::rolls, rolls + 1);  // construction did draw
        EXPECT_EQ(Utility::RandomState, 777u);

        const Game::Components::Positioned& p = object->GetPositioned();
        EXPECT_EQ(p.GetCell(), (Utility::Point{3, 7}));
        // The middle of the sub-tile: 3.5 x 250 / 23 = 38.04 and 7.5 x 250 / 23 = 81.52.
        EXPECT_EQ(p.GetWorldPoint(), (Utility::FloatPoint{38.0434761f, 81.5217361f}));
        // 7.0 less one full circle. Although the record is mirrored, its angle is not negated,
        // unlike the angles of tile objects.
        EXPECT_EQ(p.GetRotation(), 0.716814518f);
        EXPECT_NE(p.GetFlags() & Game::Components::Positioned::Mirrored, 0u);
        EXPECT_EQ(p.GetHeight(), -0.6f);
        EXPECT_EQ(p.GetHeightLevel(), -1);  // rounded down from -0.1
        EXPECT_EQ(p.scale, 1.5f);
        const Game::Components::Animated& animated = AnimatedOf(*object);
        EXPECT_FALSE(animated.IsExplicit());
        ASSERT_NE(animated.GetAnimatedObject(), nullptr);
        const Animation::AnimatedObjectType& type = animated.GetAnimatedObject()->GetAnimatedObjectType();
        // The record names a mesh, and no such type is among the registered files, so a virtual
        // type with the same stem is made around that mesh.
        EXPECT_EQ(type.Path(), L"Art/Doodads/rock.ao");
        EXPECT_EQ(AnimationFixtures::PreparedAsset(type, "FixedMesh"), L"Art/Doodads/rock.fmt");
    }

    // A blocking doodad on blocked ground is still created, but it is filed on the map only when
    // exact placement is asked for.
    TEST_F(TileObjectSpawning, DoodadPlacementAndAnimatedObjects)
    {
        const struct
        {
            const wchar_t* type;
            bool blockedGround;
            bool placeExactly;
            bool filed;
            const wchar_t* animatedPath;
            bool isExplicit;
        } cases[] = {
            {L"Metadata/Rock", true, true, true, L"Art/rock.ao", true},
            {L"Metadata/Rock", true, false, false, L"Art/rock.ao", true},
            {L"Metadata/Rock", false, false, true, L"Art/rock.ao", true},
            {L"Metadata/Villager", false, false, true, L"", false},  // NPCs keep their own
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << c.type << " blocked " << c.blockedGround << " exact " << c.placeExactly);
            RecordingWorld world(4, 4, false);
            world.map.BuildPathing();
            if (c.blockedGround)
                world.map.SetPathingValue({10, 10}, 0, 0);
            Terrain::DoodadRecord record;
            record.subTileX = 10;
            record.subTileY = 10;
            record.height = -0.6f;
            record.animatedObjectPath = L"Art/rock.ao";
            record.objectType = Game::GetObjectType(c.type);
            Game::GameObject* object = world.map.SpawnDoodad(record, c.placeExactly);
            const Game::Components::Positioned& p = object->GetPositioned();
            EXPECT_EQ(p.IsFiled(), c.filed);
            // The record's height is set, but hasHeight is not, so the level must stay unset
            // whatever the height says.
            EXPECT_EQ(p.GetHeightLevel(), Game::NoHeightLevel);  // no height in the record
            EXPECT_EQ(AnimatedPath(*object), c.animatedPath);
            EXPECT_EQ(AnimatedOf(*object).IsExplicit(), c.isExplicit);
        }
    }
}
