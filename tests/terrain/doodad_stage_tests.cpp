// The doodad stage: candidate counts in single precision, the draws of every candidate, the
// doodad hash, instance cover, and room doodads kept off the shared random sequence.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "utility/random.h"
#include "terrain/generation/generator.h"
#include "terrain/generation/resource_getters.h"
#include "terrain/sample_terrain.h"
#include "tile_map/tile_map.h"
#include "terrain_content.h"
#include "terrain_test_support.h"

#include "../game/game_test_support.h"

using namespace Terrain::Generation;
using TerrainTest::Text;

namespace DoodadStageTests
{
    constexpr float Pi = 3.14159265358979f;

    // Stands in for the real map: it keeps each doodad record it is asked to spawn, in order, and
    // creates no object, so a test can compare the generator's output entry by entry.
    class DoodadStageRecordingMap : public Terrain::TileMap
    {
    public:
        DoodadStageRecordingMap() : TileMap(nullptr) {}
        struct Spawn
        {
            Terrain::DoodadRecord record;
            bool exact;
            std::uint32_t state;
        };
        Game::GameObject* SpawnDoodad(const Terrain::DoodadRecord& record, bool exact) override
        {
            // The random state is read before the optional draw below, so `state` is what the
            // construction would start from. Reading it afterwards would shift the room doodad
            // expectations by one step.
            spawns.push_back({record, exact, Utility::RandomState});
            // An object whose construction draws: where it draws from shows which sequence it used.
            if (drawOnSpawn)
                Utility::RandomStep();
            return nullptr;
        }
        std::vector<Spawn> spawns;
        bool drawOnSpawn = false;
    };

    // Lets a test lay out instances by hand, without loading an area. The graph and its placement
    // are pushed together, so the same index finds both halves of an instance, and a later call
    // gives a later instance.
    class DoodadGenerator : public Generator
    {
    public:
        using Generator::Generator;
        void AddInstance(std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y, TerrainSettingsHandle settings)
        {
            // Sizes and positions are in cells: (4, 3) at (1, 1) covers columns 1 to 4 and rows 1
            // to 3.
            graphs_.push_back({w, h, L"graph", std::move(settings)});
            GetData().placements.push_back({x, y, true});
        }
    };

    // The tests' own working of the name part of the doodad hash: shift left by one, then xor the
    // next character. "A" gives 65, and "AB" gives (65 << 1) ^ 66 = 192. Bits shifted past 32 are
    // lost, and an empty name gives 0.
    std::uint32_t NameHash(const std::wstring& name)
    {
        std::uint32_t h = 0;
        for (const wchar_t c : name)
            h = (h << 1) ^ static_cast<std::uint32_t>(c);
        return h;
    }

    // Registers three doodad types, one for both sides, one for the server only and one for the
    // client only, and puts the shared random state back afterwards, because the tests overwrite
    // it with fixed seeds.
    class DoodadStage : public testing::Test
    {
    protected:
        DoodadStage()
        {
            for (const wchar_t* path : {L"Metadata/MiscellaneousObjects/Doodad", L"Metadata/ServerThing", L"Metadata/ClientThing"})
                Game::GetGameObjectRegister()->Insert(path, L"");
            env.AddType(L"Metadata/MiscellaneousObjects/Doodad", L"");
            env.AddType(L"Metadata/ServerThing", L"BaseEvents { server_only = true no_serialise = true }");
            env.AddType(L"Metadata/ClientThing", L"BaseEvents { client_only = true no_serialise = true }");
        }
        ~DoodadStage() override { Utility::RandomState = saved_; }

        GameTest::TypeEnvironment env;
        std::uint32_t saved_ = Utility::RandomState;
    };

    // Compares the random state after generation with a replay of the position draws alone. Any
    // extra or skipped draw for a refused candidate would shift whatever is generated after it.
    TEST_F(DoodadStage, EveryCandidateDrawsTwiceEvenWhenNothingIsPlaced)
    {
        struct Case
        {
            std::int32_t w, h;
            const wchar_t* density;
            float maxDensity;
            std::int32_t candidates;
        };
        // The count is width x height x density, rounded to nearest with halves going up: 40 x 30
        // x 0.25 = 300, 3 x 3 x 0.5 = 4.5 gives 5, 1 x 1 x 0.1 gives 0, and 7 x 3 x 0.1 = 2.1
        // gives 2.
        for (const Case& c : std::vector<Case>{{40, 30, L"0.25", 0.25f, 300}, {3, 3, L"0.5", 0.5f, 5}, {1, 1, L"0.1", 0.1f, 0}, {7, 3, L"0.1", 0.1f, 2}})
        {
            SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " at " << c.maxDensity);
            TerrainTest::ScopedContent content({Text(L"master.tsi", L"version 3\r\nDoodads \"d.txt\"\r\n"),
                                                Text(L"d.txt", std::wstring(L"version 3\r\n") + c.density + L"\r\nDefault\r\n1 \"Art/a.ao\"\r\n")});
            ASSERT_EQ(GetDoodadSet(L"d.txt")->maxDensity, c.maxDensity);
            // No tiles and no pathing: every candidate is refused.
            DoodadStageRecordingMap map;
            // Two more cells each way leave a border one cell wide around the instance, which
            // starts at (1, 1).
            map.Resize(static_cast<std::uint32_t>(c.w + 2), static_cast<std::uint32_t>(c.h + 2));
            GenerationData data;
            DoodadGenerator generator(map, data, 0, false);
            generator.AddInstance(c.w, c.h, 1, 1, GetTerrainSettings(L"master.tsi"));

            Utility::RandomState = 31337;
            for (std::int32_t i = 0; i < c.candidates; ++i)
            {
                // The row offset is drawn before the column offset, in sub-tiles at 23 to a cell.
                // For the 40 x 30 case the limits are 690 and then 920. The order matters because
                // the limits differ.
                Utility::RandomBelow(23u * static_cast<std::uint32_t>(c.h));
                Utility::RandomBelow(23u * static_cast<std::uint32_t>(c.w));
            }
            const std::uint32_t expected = Utility::RandomState;
            Utility::RandomState = 31337;
            generator.GenerateDoodads();
            EXPECT_EQ(Utility::RandomState, expected);
            EXPECT_TRUE(map.spawns.empty());
            // Refused candidates add nothing to the hash, so it keeps its starting value.
            EXPECT_EQ(generator.GetDoodadHash(), 0u);
        }
    }

    TEST_F(DoodadStage, ABrokenDensityIsRefusedNotLoopedOver)
    {
        TerrainTest::ScopedContent content({Text(L"master.tsi", L"version 3\r\nDoodads \"d.txt\"\r\n"),
                                            Text(L"d.txt", L"version 3\r\n1e30\r\nDefault\r\n1 \"Art/a.ao\"\r\n")});
        // Shows that the file loads with the huge density intact, so the refusal below comes from
        // the generation stage and not from reading the file.
        ASSERT_GT(GetDoodadSet(L"d.txt")->maxDensity, 1e20f);
        DoodadStageRecordingMap map;
        map.Resize(6, 6);
        GenerationData data;
        DoodadGenerator generator(map, data, 0, false);
        generator.AddInstance(4, 4, 1, 1, GetTerrainSettings(L"master.tsi"));
        // `rfind` with position 0 tests for a prefix: the result is 0 only if the message starts
        // with these words. Sixteen cells at 1e30 would ask for about 1.6e31 candidates, far
        // beyond a 32-bit count.
        EXPECT_EQ(TerrainTest::MessageOf([&] { generator.GenerateDoodads(); }).rfind(L"Doodad density ", 0), 0u);
    }

    // Replays the whole stage by hand from seed 777, then checks the end state, the hash and each
    // spawn against it. It runs once loud and once quiet, since both kinds of map must stay on the
    // same random sequence.
    TEST_F(DoodadStage, PlacementsFollowTheDrawsAndFeedTheHash)
    {
        TerrainTest::ScopedContent content({Text(L"master.tsi", L"version 3\r\nDoodads \"d.txt\"\r\n"),
                                            Text(L"d.txt", L"version 3\r\n1.0\r\nDefault\r\n1 \"Art/a.ao\" 0.5\r\nAll \"Art/p.ao\"\r\n")});
        std::vector<std::uint32_t> hashes;
        std::vector<std::uint32_t> states;
        for (const bool quiet : {false, true})
        {
            DoodadStageRecordingMap map;
            map.SetQuiet(quiet);
            map.Resize(6, 5);
            for (std::int32_t y = 0; y < 5; ++y)
                for (std::int32_t x = 0; x < 6; ++x)
                {
                    Terrain::TileDataHandle tile = TerrainTest::MakeTile(1, 1);
                    // Cell (1, 1) allows no random doodads.
                    tile->pieces[0].flags = x == 1 && y == 1 ? 0 : Terrain::TilePiece::OpenGround;
                    map.PlaceTile(x, y, tile, 0, 0);
                }
            map.BuildPathing();
            // Pathing is written per sub-tile after BuildPathing, so these values are the ones the
            // stage meets. Dividing by 23 turns a sub-tile back into its cell.
            for (std::int32_t y = 0; y < 5 * 23; ++y)
                for (std::int32_t x = 0; x < 6 * 23; ++x)
                    map.SetPathingValue({x, y}, 0, x / 23 == 3 && y / 23 == 3 ? 4 : 15);  // cell (3, 3) blocked

            GenerationData data;
            DoodadGenerator generator(map, data, 0, false);
            // Instance 0 covers cells 1-4 x 1-3; instance 1, placed later, covers column 4.
            generator.AddInstance(4, 3, 1, 1, GetTerrainSettings(L"master.tsi"));
            // This instance has no settings, and the expected list holds no doodads of its own for
            // it. Its part is to cover column 4, which takes those cells away from instance 0.
            generator.AddInstance(1, 3, 4, 1, {});

            // The expected draws: 12 candidates, dy then dx; each placed one draws the density
            // roll (its entry has a fixed angle); then one angle draw per "All" doodad on the
            // inner corners not covered by instance 1.
            struct Expected
            {
                Utility::Point p;
                bool exact;
                float angle;
            };
            std::vector<Expected> expected;
            std::uint32_t hash = 0;
            Utility::RandomState = 777;
            for (int i = 0; i < 12; ++i)
            {
                // The limits are the size of instance 0 in sub-tiles: 3 rows x 23 = 69 and 4
                // columns x 23 = 92. Its density of 1.0 over 12 cells gives the 12 candidates.
                const auto dy = static_cast<std::int32_t>(Utility::RandomBelow(69));
                const auto dx = static_cast<std::int32_t>(Utility::RandomBelow(92));
                const Utility::Point p{23 + dx, 23 + dy};
                const Utility::Point cell{p.x / 23, p.y / 23};
                // Three reasons to refuse: column 4 belongs to the later instance, (1, 1) lacks
                // the ground flag, and (3, 3) is blocked. A refused candidate has used its two
                // position draws and no more, so the loop moves on before the density roll.
                if (cell.x == 4 || (cell.x == 1 && cell.y == 1) || (cell.x == 3 && cell.y == 3))
                    continue;
                // The rolled value is not used, since the only entry has the set's full density
                // and is placed whatever comes up. The draw must still be made to keep the
                // sequence in step.
                Utility::RandomBelow(1024);
                // The entry's parameter is a fraction of a full turn, so 0.5 gives an angle of Pi
                // without a draw.
                expected.push_back({p, false, 0.5f * 2.0f * Pi});
                // The hash is a wrapping sum, so it cannot show a changed order of placement; the
                // comparison of single spawns further down does that.
                hash += (static_cast<std::uint32_t>(p.x) << 16) + static_cast<std::uint32_t>(p.y) + NameHash(L"Art/a.ao");
            }
            // Four columns and three rows have inner corners at c = 1 to 3 and r = 1 to 2. The
            // corner at c = 3 has x = 23 x 4 = 92, which lies in column 4 and is covered by
            // instance 1, so c stops at 2. The corner (69, 69) lies in the blocked cell (3, 3) and
            // is still expected: blocked pathing does not stop these doodads.
            for (std::int32_t r = 1; r <= 2; ++r)
                for (std::int32_t c = 1; c <= 2; ++c)
                {
                    const Utility::Point p{23 * (1 + c), 23 * (1 + r)};
                    // The draw picks one of 512 equal steps of a full turn; 128, for example,
                    // gives 128 / 512 x 2 Pi = Pi / 2.
                    const float angle = static_cast<float>(Utility::RandomBelow(512)) / 512.0f * 2.0f * Pi;
                    expected.push_back({p, true, angle});
                    hash += (static_cast<std::uint32_t>(p.x) << 16) + static_cast<std::uint32_t>(p.y) + NameHash(L"Art/p.ao");
                }
            const std::uint32_t endState = Utility::RandomState;

            Utility::RandomState = 777;
            generator.GenerateDoodads();
            EXPECT_EQ(Utility::RandomState, endState);
            EXPECT_EQ(generator.GetDoodadHash(), hash);
            // The sizes must agree before the loop indexes both lists with the same i.
            ASSERT_EQ(map.spawns.size(), expected.size());
            // Four entries are the corner doodads, expected whatever the seed. More than four
            // proves that seed 777 gets at least one random candidate accepted, so the hash and
            // the order are tested for both kinds.
            ASSERT_GT(expected.size(), 4u) << "some random doodads were placed";
            for (std::size_t i = 0; i < expected.size(); ++i)
            {
                SCOPED_TRACE(i);
                const Terrain::DoodadRecord& record = map.spawns[i].record;
                EXPECT_EQ(Utility::Point(record.subTileX, record.subTileY), expected[i].p);
                EXPECT_EQ(map.spawns[i].exact, expected[i].exact);
                EXPECT_FLOAT_EQ(record.angle, expected[i].angle);
                EXPECT_FALSE(record.mirrored);
                EXPECT_EQ(record.scale, 1.0f);
            }
            hashes.push_back(generator.GetDoodadHash());
            states.push_back(Utility::RandomState);
        }
        EXPECT_EQ(hashes[0], hashes[1]) << "a quiet map places the same doodads";
        EXPECT_EQ(states[0], states[1]);
    }

    // Calls PlaceDoodad directly, without candidates or instances, to pin how many draws one
    // doodad costs: none with a fixed parameter, one or two with a missing one, and none for an
    // empty entry.
    TEST_F(DoodadStage, PlaceDoodadDrawsOnlyForMissingParameters)
    {
        DoodadStageRecordingMap map;
        map.Resize(1, 1);
        GenerationData data;
        DoodadGenerator generator(map, data, 0, false);
        Utility::RandomState = 5;

        // The hash example: 'A' at (2, 3) adds 2 x 65536 + 3 + 65; a fixed quarter turn draws nothing.
        DoodadEntry fixed{L"A", 0.25f, false, 1};
        // Mirroring is allowed in this call, yet the doodad must stay unmirrored and the state
        // unchanged: a fixed parameter rules out the flip draw as well as the angle draw.
        generator.PlaceDoodad(fixed, {2, 3}, true, true);
        EXPECT_EQ(generator.GetDoodadHash(), 2u * 65536u + 3u + 65u);
        EXPECT_EQ(Utility::RandomState, 5u);
        ASSERT_EQ(map.spawns.size(), 1u);
        EXPECT_FLOAT_EQ(map.spawns[0].record.angle, Pi / 2.0f);
        EXPECT_FALSE(map.spawns[0].record.mirrored);
        // A quarter turn about the vertical axis: half-angle sine and cosine in z and w.
        const std::array<float, 4> quarter = map.spawns[0].record.quaternion;
        EXPECT_EQ(quarter[0], 0.0f);
        EXPECT_EQ(quarter[1], 0.0f);
        EXPECT_NEAR(quarter[2], 0.70710678, 1e-6);
        EXPECT_NEAR(quarter[3], 0.70710678, 1e-6);

        // A missing parameter draws the angle, then the flip where mirroring is allowed.
        DoodadEntry missing{L"B", 0.0f, true, 1};
        for (const bool mirror : {true, false})
        {
            Utility::RandomState = 1234;
            const std::uint32_t a = Utility::RandomBelow(512);
            // When `mirror` is false, the && stops before the second RandomBelow, so the expected
            // state holds the angle draw alone. That matches a placement that may not flip.
            const bool flip = mirror && Utility::RandomBelow(2) != 0;
            const std::uint32_t after = Utility::RandomState;
            Utility::RandomState = 1234;
            generator.PlaceDoodad(missing, {0, 0}, false, mirror);
            EXPECT_EQ(Utility::RandomState, after) << mirror;
            // Spawns pile up over the calls in this test, so the newest one is at the back.
            EXPECT_FLOAT_EQ(map.spawns.back().record.angle, static_cast<float>(a) / 512.0f * 2.0f * Pi);
            EXPECT_EQ(map.spawns.back().record.mirrored, flip);
        }

        // An empty entry places nothing and draws nothing.
        const std::size_t count = map.spawns.size();
        Utility::RandomState = 9;
        generator.PlaceDoodad(DoodadEntry{}, {1, 1}, false, true);
        EXPECT_EQ(map.spawns.size(), count);
        EXPECT_EQ(Utility::RandomState, 9u);
    }

    // An instance is topmost at a point if no later one covers it. The second instance spans x
    // from 4 x 23 = 92 up to but not including 6 x 23 = 138, and y from 5 x 23 = 115 up to but not
    // including 8 x 23 = 184.
    TEST_F(DoodadStage, TopmostInstance)
    {
        DoodadStageRecordingMap map;
        GenerationData data;
        DoodadGenerator generator(map, data, 0, false);
        generator.AddInstance(10, 10, 0, 0, {});
        generator.AddInstance(2, 3, 4, 5, {});
        EXPECT_FALSE(generator.IsTopmostInstanceAt({92, 115}, 0));
        // (137, 183) is the last sub-tile inside the second instance; one step further on either
        // axis leaves it.
        EXPECT_FALSE(generator.IsTopmostInstanceAt({137, 183}, 0));
        EXPECT_TRUE(generator.IsTopmostInstanceAt({138, 115}, 0)) << "the right end is open";
        EXPECT_TRUE(generator.IsTopmostInstanceAt({92, 184}, 0));
        EXPECT_TRUE(generator.IsTopmostInstanceAt({92, 115}, 1)) << "no instance after the last";
    }

    // Places four doodads in a turned room and follows which random sequence each one uses. Types
    // for both sides run on the shared state, while one-sided types run on the snapshot, so a side
    // that skips them still keeps the shared sequence in step.
    TEST_F(DoodadStage, RoomDoodadsTurnWithTheRoomAndOneSidedOnesUseTheSnapshot)
    {
        TerrainTest::ScopedContent content(Fixtures::SampleTerrainFiles());
        RoomHandle room = GetRoomFile(L"Metadata/Terrain/Sample/Rooms/shrine.arm");
        ASSERT_EQ(room->Width(), 5);
        ASSERT_EQ(room->Height(), 5);
        // The sample room lends its size, 5 x 5 cells or 115 x 115 sub-tiles; its own doodads make
        // way for ones with known values.
        room->doodads.clear();
        room->doodads.emplace_back(false, 10, 20, 0.5f, 1.5f, L"Art/both.ao", Game::GetObjectType(L"Metadata/MiscellaneousObjects/Doodad"));
        room->doodads.emplace_back(true, 1, 2, 0.25f, 1.0f, L"Art/server.ao", Game::GetObjectType(L"Metadata/ServerThing"));
        room->doodads.emplace_back(false, 3, 4, 0.0f, 1.0f, L"Art/client.ao", Game::GetObjectType(L"Metadata/ClientThing"));
        // The last argument gives this doodad a height of its own, which the others leave out. It
        // is also the second server-only doodad, needed to see the snapshot's state move on
        // between two spawns.
        room->doodads.emplace_back(false, 5, 6, 0.0f, 1.0f, L"Art/server2.ao", Game::GetObjectType(L"Metadata/ServerThing"), 100.0f);

        DoodadStageRecordingMap map;
        map.drawOnSpawn = true;
        GenerationData data;
        DoodadGenerator generator(map, data, 0, false);
        Utility::RandomState = 4000;
        Generator::RandomSnapshot snapshot{50, false};

        // Orientation 1 {swap 1, keepX 0, keepY 1}: x' = H - y - 1, y' = x.
        // The fake construction draws; the shared-side doodad's draw lands on the global state.
        generator.PlaceRoomDoodads(*room, {1000, 2000}, 1, 2, snapshot);
        ASSERT_EQ(map.spawns.size(), 3u) << "the client-only doodad is skipped on a map that is not quiet";
        // With H = 5 x 23 = 115, the doodad at (10, 20) goes to x' = 115 - 20 - 1 = 94 and y' =
        // 10, and the room's origin (1000, 2000) is added to that.
        EXPECT_EQ(Utility::Point(map.spawns[0].record.subTileX, map.spawns[0].record.subTileY), Utility::Point(1000 + 94, 2000 + 10));
        // The room's quarter turn is added to the doodad's own angle of 0.5.
        EXPECT_FLOAT_EQ(map.spawns[0].record.angle, Pi / 2.0f + 0.5f);
        EXPECT_FALSE(map.spawns[0].record.mirrored);
        EXPECT_EQ(map.spawns[0].record.scale, 1.5f);
        EXPECT_EQ(map.spawns[0].state, 4000u);
        // The one-sided doodads see the snapshot's state, which advances by their draws only.
        EXPECT_EQ(map.spawns[1].state, 50u);
        EXPECT_TRUE(map.spawns[1].record.mirrored) << "its own flip";
        std::uint32_t expected = 50;
        // One step of the shared generator written out, with unsigned wrap-around. The first
        // server doodad starts at 50 and draws once, so the second must start at this value.
        expected = expected * 0x41C64E6Du + 0x3039u;
        EXPECT_EQ(map.spawns[2].state, expected);
        EXPECT_TRUE(map.spawns[2].record.hasHeight);
        // The room is placed at storey 2, and the doodad's own height is lowered by one storey
        // height for each storey.
        EXPECT_FLOAT_EQ(map.spawns[2].record.height, 100.0f - 2.0f * Terrain::StoreyWorldHeight);
        // The snapshot has taken two steps, one for each server doodad, and is handed back through
        // the reference so that the next room can carry on from it.
        EXPECT_EQ(snapshot.state, expected * 0x41C64E6Du + 0x3039u);
        EXPECT_EQ(Utility::RandomState, 4000u * 0x41C64E6Du + 0x3039u) << "only the shared-side doodad's draw";
        EXPECT_EQ(generator.GetDoodadHash(), 0u) << "room doodads do not feed the hash";

        // Mirrored orientation 4 {0, 0, 1}: x' = W - x - 1, y' = y, the angle mirrored, the flip toggled.
        map.spawns.clear();
        generator.PlaceRoomDoodads(*room, {0, 0}, 4, 0, snapshot);
        // With W = 115, x' = 115 - 10 - 1 = 104, while y stays at 20.
        EXPECT_EQ(Utility::Point(map.spawns[0].record.subTileX, map.spawns[0].record.subTileY), Utility::Point(104, 20));
        EXPECT_FLOAT_EQ(map.spawns[0].record.angle, 2.0f * Pi - 0.5f);
        // The mirrored room toggles each doodad's own flip: the first had none and gains one, the
        // second had one and loses it.
        EXPECT_TRUE(map.spawns[0].record.mirrored);
        EXPECT_FALSE(map.spawns[1].record.mirrored);
    }

    TEST_F(DoodadStage, RoomDoodadQuaternionTurnsWithEachOrientation)
    {
        TerrainTest::ScopedContent content(Fixtures::SampleTerrainFiles());
        RoomHandle room = GetRoomFile(L"Metadata/Terrain/Sample/Rooms/shrine.arm");
        room->doodads.clear();
        room->doodads.emplace_back(false, 10, 20, 0.5f, 1.0f, L"Art/both.ao", Game::GetObjectType(L"Metadata/MiscellaneousObjects/Doodad"));
        // Four different components, not of unit length, make a swapped axis or a wrong sign
        // visible. They replace the turn that would follow from the angle 0.5, and orientation 0
        // must hand them back unchanged.
        room->doodads.back().quaternion = {0.1f, 0.2f, 0.3f, 0.4f};

        // Worked by hand from (0.1, 0.2, 0.3, 0.4): mirrored rooms (4..7) start from
        // (0.1, -0.2, -0.3, 0.4); each quarter turn is (0, 0, sin t, cos t) on the left, t = 45 degrees
        // per step, so h = sqrt(2) / 2 appears at odd steps.
        constexpr double h = 0.70710678118654752;
        // Row 1 as an example: with s = c = h, the left product gives x = c x 0.1 - s x 0.2 =
        // -0.1h, y = c x 0.2 + s x 0.1 = 0.3h, z = c x 0.3 + s x 0.4 = 0.7h and w = c x 0.4 - s x
        // 0.3 = 0.1h.
        const std::array<std::array<double, 4>, 8> expected{{
            {0.1, 0.2, 0.3, 0.4},
            {-0.1 * h, 0.3 * h, 0.7 * h, 0.1 * h},
            {-0.2, 0.1, 0.4, -0.3},
            {-0.3 * h, -0.1 * h, 0.1 * h, -0.7 * h},
            {0.1, -0.2, -0.3, 0.4},
            {0.3 * h, -0.1 * h, 0.1 * h, 0.7 * h},
            {0.2, 0.1, 0.4, 0.3},
            {0.1 * h, 0.3 * h, 0.7 * h, -0.1 * h},
        }};
        DoodadStageRecordingMap map;
        GenerationData data;
        DoodadGenerator generator(map, data, 0, false);
        Generator::RandomSnapshot snapshot{1, false};
        for (std::int32_t q = 0; q < 8; ++q)
        {
            SCOPED_TRACE(testing::Message() << "orientation " << q);
            // Clearing first keeps spawns[0] the doodad of the current orientation.
            map.spawns.clear();
            generator.PlaceRoomDoodads(*room, {0, 0}, q, 0, snapshot);
            ASSERT_EQ(map.spawns.size(), 1u);
            for (std::size_t i = 0; i < 4; ++i)
                EXPECT_NEAR(map.spawns[0].record.quaternion[i], expected[static_cast<std::size_t>(q)][i], 1e-6) << "component " << i;
        }

        // A doodad the room file gave only an angle carries that angle's turn, composed with the room's.
        room->doodads.clear();
        room->doodads.emplace_back(false, 0, 0, Pi / 2.0f, 1.0f, L"Art/both.ao", Game::GetObjectType(L"Metadata/MiscellaneousObjects/Doodad"));
        map.spawns.clear();
        generator.PlaceRoomDoodads(*room, {0, 0}, 2, 0, snapshot);
        ASSERT_EQ(map.spawns.size(), 1u);
        // A quarter turn then a half turn: three quarters, (0, 0, sin 135, cos 135).
        const std::array<float, 4> turned = map.spawns[0].record.quaternion;
        EXPECT_NEAR(turned[0], 0.0, 1e-6);
        EXPECT_NEAR(turned[1], 0.0, 1e-6);
        EXPECT_NEAR(turned[2], h, 1e-6);
        // The sign is part of the check: the negated quaternion would describe the same rotation,
        // but the composition must give w = cos 135 degrees, which is negative.
        EXPECT_NEAR(turned[3], -h, 1e-6);
    }
}
