/*
 * Tests the placing of ground decals on a client area, from single rules such as spot counts and
 * corner rounding to whole random runs. The fixture puts a small pack with a material, an atlas
 * and two decal sets in the global current pack, builds areas from one-cell tiles and reads the
 * filed decals back out of the area's grid. The random runs depend on the global random state, so
 * a test that compares results seeds it directly before placing.
 */
#include "pack/pack_builder.h"
#include "terrain/generation/room.h"
#include "terrain/scene/area_decorations.h"
#include "utility/random.h"

#include <gtest/gtest.h>

namespace
{
    namespace DecorationGeneration = Terrain::Generation;

    // Compared field by field with exact float equality, so expected values have to be worked out
    // with the same operations as the code under test.
    struct FiledDecal
    {
        float x, y, angle;
        bool mirrored;
        friend bool operator==(const FiledDecal&, const FiledDecal&) = default;
    };

    class AreaDecorationTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // The current pack is a plain pointer into reader. TearDown clears it before the
            // fixture's members are destroyed.
            reader = pack.Open();
            File::CurrentPack = reader.get();
        }
        void TearDown() override { File::CurrentPack = nullptr; }

        // A w x h area of one-cell placeholder tiles (walkable open ground), pathing built.
        std::unique_ptr<Terrain::ClientArea> OpenArea(std::int32_t w, std::int32_t h, bool open = true)
        {
            auto area = std::make_unique<Terrain::ClientArea>(nullptr);
            area->Resize(std::uint32_t(w), std::uint32_t(h));
            // A path can be registered only once in the manager, so a second area of the same kind
            // drops the new tile and takes the registered one. Areas in one test therefore share
            // their tile.
            auto* tile = new Terrain::TileData(open ? L"Tiles/open.tgt" : L"Tiles/closed.tgt", tiles, 1, 1);
            if (!tiles.Find(tile->Path()))
                tiles.Register(*tile);
            else
            {
                delete tile;
                tile = static_cast<Terrain::TileData*>(tiles.Find(open ? L"Tiles/open.tgt" : L"Tiles/closed.tgt"));
            }
            // Changes the shared tile, which is harmless to open areas because closed ones use a
            // path of their own. It has to happen before BuildPathing.
            if (!open)
                tile->pieces[0].flags &= std::uint8_t(~Terrain::TilePiece::OpenGround);
            const Terrain::TileDataHandle handle(tile);
            for (std::int32_t y = 0; y < h; ++y)
                for (std::int32_t x = 0; x < w; ++x)
                    area->PlaceTile(x, y, handle, 0, 0);
            area->BuildPathing();
            return area;
        }

        // Walks the grid block by block, so the order follows position and not the order of
        // placing. Two areas can be compared as a whole, but a certain decal has to be searched
        // for.
        static std::vector<FiledDecal> Filed(Terrain::ClientArea& area)
        {
            std::vector<FiledDecal> out;
            auto& grid = area.Decals();
            for (std::int32_t y = 0; y < grid.Height(); ++y)
                for (std::int32_t x = 0; x < grid.Width(); ++x)
                    for (const auto& entry : grid.Block(x, y))
                        for (const auto& d : entry.decals)
                            out.push_back({d.x, d.y, d.angle, d.mirrored});
            return out;
        }

        Fixtures::TestPack pack{{
            {L"Art/decal.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/decals.atlas", Fixtures::Utf16Text(L"Art/decal.mat\ncrack 0 0 0.5 0.5\n")},
            {L"Sets/dense.ds", Fixtures::Utf16Text(L"version 2 0.1 Default 1 \"Art/decals.atlas\" \"crack\" 30\r\n")},
            {L"Sets/missing.ds", Fixtures::Utf16Text(L"version 2 0.1 Default 1 \"Art/decals.atlas\" \"none\" 30\r\n")},
        }};
        std::unique_ptr<File::PackFile> reader;
        Resource::Manager tiles;
    };
}

TEST(AreaDecorationRules, CountsCornersAndRoomDecals)
{
    // Width x density x height, plus 0.5 and rounded down: 2.5 gives 2 and 1.5 gives 1.
    EXPECT_EQ(DecorationGeneration::DecorationCount(10, 10, 0.02f), 2u);
    EXPECT_EQ(DecorationGeneration::DecorationCount(10, 10, 0.01f), 1u);
    EXPECT_EQ(DecorationGeneration::DecorationCount(10, 10, -1.0f), 0u) << "a negative density places nothing";
    // 34 is 23 + 11 and 35 is 23 + 12, so the step to the next corner lies just past the middle of
    // a cell's 23 sub-tiles.
    EXPECT_EQ(DecorationGeneration::NearestCorner({34, 0}).x, 1) << "cell 1, offset 11";
    EXPECT_EQ(DecorationGeneration::NearestCorner({35, 0}).x, 2) << "offset 12";

    DecorationGeneration::RoomDecal entry;
    const auto placed = DecorationGeneration::PlaceRoomDecal(entry, 2, 2, {10, 4}, 2);
    // Two turns put the decal at the far end of the 500-unit room, counted as 499: 10 x 250 + 499
    // = 2999 and 4 x 250 + 499 = 1499.
    EXPECT_EQ(placed.x, 2999.0f);
    EXPECT_EQ(placed.y, 1499.0f);
    EXPECT_FLOAT_EQ(placed.angle, 2.0f * 1.5707963f);
    EXPECT_FALSE(placed.mirrored);
    entry.angle = 1.0f;
    const auto mirrored = DecorationGeneration::PlaceRoomDecal(entry, 2, 2, {0, 0}, 4);
    // Orientation 4 mirrors without turning, so the angle is taken from a full circle.
    EXPECT_EQ(mirrored.angle, 6.283185f - 1.0f);
    EXPECT_TRUE(mirrored.mirrored);
    entry.flipped = true;
    EXPECT_FALSE(DecorationGeneration::PlaceRoomDecal(entry, 2, 2, {0, 0}, 4).mirrored) << "mirrored twice";
}

// Replays the draws of one spot by hand. Any change in the number or order of draws in the placing
// code makes this test fail, and would also change the decals every seed gives.
TEST_F(AreaDecorationTest, RandomDecalsFollowTheDrawsAndRepeatForTheSameSeed)
{
    const std::vector<DecorationGeneration::DecorationRegion> regions = {{0, 0, 10, 10, L"", L"Sets/dense.ds", L""}};
    auto area = OpenArea(10, 10);
    Utility::RandomState = 4242;
    DecorationGeneration::PlaceRandomDecals(*area, regions);
    const auto first = Filed(*area);
    ASSERT_EQ(first.size(), 10u) << "floor(10 x 0.1 x 10 + 0.5) spots, all open and walkable";

    // The first spot replayed: y then x, the weighted pick, the angle, one step for the mirror.
    Utility::RandomState = 4242;
    // 230 is 10 cells of 23 sub-tiles. The declarators are evaluated from left to right, so y
    // really is drawn before x.
    const auto y = Utility::RandomBelow(230), x = Utility::RandomBelow(230);
    // The result is not needed with a single choice of weight 1, but the call has to stay for its
    // step of the sequence.
    Utility::RandomBelow(1);
    // One of 512 equal steps of a full circle.
    const float angle = float(Utility::RandomBelow(512)) * (1.0f / 512.0f) * 2.0f * 3.1415927f;
    Utility::RandomStep();
    const bool mirror = ((Utility::RandomState >> 16) & 1) != 0;
    const FiledDecal expected{float(x) * 250.0f * 0.04347826f, float(y) * 250.0f * 0.04347826f, angle, mirror};
    EXPECT_NE(std::find(first.begin(), first.end(), expected), first.end());

    auto again = OpenArea(10, 10);
    Utility::RandomState = 4242;
    DecorationGeneration::PlaceRandomDecals(*again, regions);
    EXPECT_EQ(Filed(*again), first);
}

TEST_F(AreaDecorationTest, SpotsOffOpenGroundOrUnwalkableGetNothing)
{
    auto closed = OpenArea(10, 10, false);
    // The result must be empty whatever is drawn, so no seed is set.
    DecorationGeneration::PlaceRandomDecals(*closed, {{0, 0, 10, 10, L"", L"Sets/dense.ds", L""}});
    EXPECT_TRUE(Filed(*closed).empty()) << "no open-ground flag";

    auto area = OpenArea(4, 4);
    // 4 cells give sub-tiles 0 to 91, so 30, 30 lies inside the area.
    EXPECT_FALSE(DecorationGeneration::IsDecorationSpotBlocked({30, 30}, *area, false));
    EXPECT_TRUE(DecorationGeneration::IsDecorationSpotBlocked({-1, 30}, *area, false)) << "off the map reads pathing 0";

    // A decal set whose group is not in its atlas draws its spots but files nothing.
    DecorationGeneration::PlaceRandomDecals(*area, {{0, 0, 4, 4, L"", L"Sets/missing.ds", L""}});
    EXPECT_TRUE(Filed(*area).empty());

    // A later region's spots are its own.
    auto split = OpenArea(10, 10);
    // The second region covers all of the first and names no decal set. Any decal found here would
    // mean that the first region had filled a spot belonging to the second.
    DecorationGeneration::PlaceRandomDecals(*split, {{0, 0, 10, 10, L"", L"Sets/dense.ds", L""}, {0, 0, 10, 10, L"", L"", L""}});
    EXPECT_TRUE(Filed(*split).empty());
}
