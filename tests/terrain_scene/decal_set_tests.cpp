/*
 * Checks how decal and critter sets are parsed from text and how weighted picks are drawn from
 * them. The fixture publishes a small pack through a global pointer, and its helpers turn a string
 * into a registered set or into the message of the error it raises. Tests of draws set the shared
 * generator to a seed, take the draws they expect, set the same seed again and then pick.
 * Comparing the next number afterwards shows whether a pick used exactly as many draws as it
 * should.
 */
#include "pack/pack_builder.h"
#include "terrain/scene/decal_set.h"
#include "utility/random.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    using Terrain::Generation::CritterSet;
    using Terrain::Generation::DecalSet;

    class DecorationSetTest : public testing::Test
    {
    protected:
        // File::CurrentPack is a bare pointer into reader, so the pack is opened first. Seeding
        // here makes the counts in the statistical test the same on each run, whatever tests ran
        // before.
        void SetUp() override
        {
            reader = pack.Open();
            File::CurrentPack = reader.get();
            Utility::RandomState = std::uint32_t(1);
        }
        // Clears the global before the fixture's members are destroyed, since reader owns the
        // object it points to.
        void TearDown() override { File::CurrentPack = nullptr; }

        // Parsing happens in the set's constructor. If that throws, neither the count nor the
        // manager is touched, so a failed text leaves nothing behind. The paths run Sets/test,
        // Sets/test1, Sets/test2, which keeps several sets of one test apart in the manager.
        template <typename Set>
        ::Resource::Handle<Set> Read(const std::wstring& text)
        {
            std::wistringstream stream(text);
            // Each set under a path of its own; messages name the first.
            const std::wstring path = reads == 0 ? L"Sets/test" : L"Sets/test" + std::to_wstring(reads);
            auto set = std::make_unique<Set>(path, manager, stream);
            ++reads;
            // The unique_ptr still owns the set during registration; ownership is released to the
            // handle only on the next line.
            manager.Register(*set);
            return ::Resource::Handle<Set>(set.release());
        }

        // Returns the message of the exception, or "(read)" when the text was accepted, so a case
        // that wrongly parses fails with a visible difference instead of passing silently.
        template <typename Set>
        std::string Error(const std::wstring& text)
        {
            try
            {
                // The name checked below is the path without a number, which Read uses only while
                // the count is 0; an earlier text that parsed would have raised it.
                reads = 0;
                Read<Set>(text);
            }
            catch (const Resource::Exception& e)
            {
                EXPECT_EQ(e.Name(), L"Sets/test");
                return Utility::ToNarrowString(e.Message());
            }
            return "(read)";
        }

        // Builds a ground type whose name is the key used in the set texts, such as Mud. It is
        // given the types manager, apart from the one that holds the sets.
        Terrain::GroundTypeHandle Ground(const wchar_t* name)
        {
            return Terrain::GroundTypeHandle(new Terrain::GroundType(std::wstring(name) + L".gt", types, name, {}));
        }

        // The atlas lists the groups crack and leaf and no other; the decal test relies on "none"
        // being absent from it.
        Fixtures::TestPack pack{{
            {L"Art/decal.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/decals.atlas", Fixtures::Utf16Text(L"Art/decal.mat\ncrack 0 0 0.5 0.5\nleaf 0.5 0 1 0.5\n")},
        }};
        std::unique_ptr<File::PackFile> reader;
        Resource::Manager manager;
        Resource::Manager types;
        // Sets read successfully so far; it numbers the next path.
        int reads = 0;
    };

    // The entry a pick returned, by its object type or size, for tables of draws.
    std::wstring Name(const Terrain::Generation::CritterPack& pack) { return pack.objectType.empty() ? L"(empty)" : pack.objectType; }
}

TEST_F(DecorationSetTest, DecalSetsReadAtlasGroupsAndMergeRepeatedBlocks)
{
    // A decal line gives weight, atlas, group and size. Mud appears twice with Rock between, so
    // merging has to work by name and not just for neighbouring blocks.
    const auto set = Read<DecalSet>(L"version 2 0.02 Default\r\n"
                                    L"3 \"Art/decals.atlas\" \"crack\" 40\r\n"
                                    L"1 \"Art/decals.atlas\" \"none\" 10\r\n"
                                    L"\"Mud\" 2 \"Art/decals.atlas\" \"leaf\" 20\r\n"
                                    L"\"Rock\"\r\n"
                                    L"\"Mud\" 5 \"Art/decals.atlas\" \"crack\" 30\r\n");
    EXPECT_FLOAT_EQ(set->density, 0.02f);
    ASSERT_EQ(set->defaultList.entries.size(), 2u);
    // 3 + 1: the entry whose group was not found still counts with its weight.
    EXPECT_EQ(set->defaultList.totalWeight, 4u);
    EXPECT_EQ(set->defaultList.entries[0].atlasEntry->name, L"crack");
    EXPECT_EQ(set->defaultList.entries[1].atlasEntry, nullptr) << "a group the atlas lacks is kept without an entry";
    EXPECT_TRUE(set->defaultList.entries[1].atlas);
    ASSERT_EQ(set->groundTypes.at(L"Mud").entries.size(), 2u) << "a repeated name adds to its list";
    EXPECT_EQ(set->groundTypes.at(L"Mud").entries[1].size, 30.0f);
    // Rock is followed directly by another name, so it has no entries, yet it must exist in the
    // map or at() would throw.
    EXPECT_TRUE(set->groundTypes.at(L"Rock").entries.empty());
}

TEST_F(DecorationSetTest, CritterSetsFilterByClassAndReadBothVersions)
{
    // In version 2 the numbers after the name are maximum radius, minimum count and maximum count;
    // version 3 puts a minimum radius before them.
    const auto v2 = Read<CritterSet>(L"version 2 0.01 Default 1 \"Critters/rat\" 50 1 3\r\n");
    ASSERT_EQ(v2->defaultList.entries.size(), 1u);
    EXPECT_EQ(v2->defaultList.entries[0].minimumRadius, 0.0f) << "version 2 has no minimum radius";
    EXPECT_EQ(v2->defaultList.entries[0].maximumRadius, 50.0f);
    EXPECT_EQ(v2->defaultList.entries[0].maximumCount, 3u);
    for (const auto& list : v2->classDefaultLists)
        EXPECT_EQ(list.entries.size(), 1u) << "neither suffix: in every class list";

    // The weights 1, 2 and 4 add up differently for each subset, so a class list's total tells
    // which entries survived the filter.
    const auto v3 = Read<CritterSet>(L"version 3 0.5 Default\r\n"
                                     L"1 \"Critters/male\" 5 10 1 2\r\n"
                                     L"2 \"Critters/female\" 5 10 1 2\r\n"
                                     L"4 \"Critters/Male\" 5 10 1 2\r\n"
                                     L"\"Sand\" 1 \"Crabs/female\" 0 4 2 2\r\n"
                                     L"\"Sand\" 1 \"Crabs/male\" 0 4 2 2\r\n");
    EXPECT_EQ(v3->defaultList.entries[0].minimumRadius, 5.0f);
    for (int c = 0; c < 7; ++c)
    {
        SCOPED_TRACE(c);
        // Classes 0 and 3 keep the entries ending in /male, the other five those ending in
        // /female.
        const bool keepsMale = c == 0 || c == 3;
        const auto& list = v3->classDefaultLists[std::size_t(c)];
        ASSERT_EQ(list.entries.size(), 2u) << "the comparison is case-sensitive: Critters/Male stays";
        EXPECT_EQ(list.entries[0].objectType, keepsMale ? L"Critters/male" : L"Critters/female");
        // 1 + 4 = 5 with the male entry, 2 + 4 = 6 with the female one.
        EXPECT_EQ(list.totalWeight, keepsMale ? 5u : 6u);
        // The repeated block's class list is the filtered whole list, once.
        const auto& sand = v3->classGroundTypes[std::size_t(c)].at(L"Sand");
        ASSERT_EQ(sand.entries.size(), 1u);
        EXPECT_EQ(sand.entries[0].objectType, keepsMale ? L"Crabs/male" : L"Crabs/female");
    }
    // The unfiltered list joins both Sand blocks, while each class list above holds one of the two
    // entries.
    EXPECT_EQ(v3->groundTypes.at(L"Sand").entries.size(), 2u);
}

TEST_F(DecorationSetTest, PicksDrawTheListByEntryCountsThenTheEntryByWeight)
{
    // The defaults hold a (weight 1) and b (weight 3), and Mud holds m alone, so the name picked
    // also tells which list it came from.
    const auto set = Read<CritterSet>(L"version 2 1 Default 1 \"a\" 1 1 1 3 \"b\" 1 1 1 \"Mud\" 1 \"m\" 1 1 1 \"Zero\" 0 \"z\" 1 1 1\r\n");
    // Weights 1 and 3 with draws 0, 1, 2, 3 give a, b, b, b: the walk the draw takes.
    std::vector<std::wstring> picks;
    for (int i = 0; i < 200; ++i)
        picks.push_back(Name(set->PickAny({})));
    // 50 of 200 are expected; the wide bounds check the proportion, not an exact sequence.
    const auto as = std::count(picks.begin(), picks.end(), L"a");
    EXPECT_GT(as, 20);
    EXPECT_LT(as, 80) << "about a quarter";

    // An unlisted ground type draws once (the weighted draw), like no ground type.
    Utility::RandomState = std::uint32_t(7);
    const auto expected = Name(set->PickAny({}));
    // A probe of the generator's position: had the pick for Rock below used one draw more or
    // fewer, the same probe there would read a different place in the sequence.
    const auto after = Utility::RandomBelow(1000);
    Utility::RandomState = std::uint32_t(7);
    EXPECT_EQ(Name(set->PickAny(Ground(L"Rock"))), expected);
    EXPECT_EQ(Utility::RandomBelow(1000), after);

    // A listed ground type draws the list first: over defaults (2 entries) and its own (1).
    Utility::RandomState = std::uint32_t(3);
    // Repeats the pick's first draw: 0 and 1 stand for the two default entries, 2 for Mud's single
    // one. The list is thus chosen by number of entries, not by weight.
    const std::uint32_t list = Utility::RandomBelow(3);
    Utility::RandomState = std::uint32_t(3);
    const auto mud = Name(set->PickAny(Ground(L"Mud")));
    EXPECT_EQ(mud == L"m", list >= 2);

    // All weights 0: the empty pack, without a draw.
    const auto onlyZero = Read<CritterSet>(L"version 2 1 Default 0 \"z\" 1 1 1\r\n");
    Utility::RandomState = std::uint32_t(9);
    EXPECT_EQ(Name(onlyZero->PickAny({})), L"(empty)");
    // Taken after the pick, this must equal the first number from seed 9, which shows that the
    // pick left the generator alone.
    const auto next = Utility::RandomBelow(1000);
    Utility::RandomState = std::uint32_t(9);
    EXPECT_EQ(Utility::RandomBelow(1000), next);

    // An empty default list and a listed ground type: always the ground type's list.
    const auto noDefault = Read<CritterSet>(L"version 2 1 Default \"Mud\" 1 \"m\" 1 1 1\r\n");
    // With no default entries the list draw can only land on Mud. The name m has neither suffix,
    // so class 1 keeps it.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Name(noDefault->PickForClass(1, Ground(L"Mud"))), L"m");
}

TEST_F(DecorationSetTest, WeightedWalkMatchesTheDraw)
{
    // Weights 1 and 3: r = 0 gives the first, 1, 2 and 3 the second.
    Terrain::Generation::DecorationList<Terrain::Generation::CritterPack> list;
    // The last value is the weight; the radii and counts play no part in the walk and stay 0.
    list.Add({L"first", 0, 0, 0, 0, 1});
    list.Add({L"second", 0, 0, 0, 0, 3});
    // With no ground type lists and a null ground type, the default list is the sole candidate and
    // the weighted draw is the first one taken.
    const std::map<std::wstring, decltype(list)> none;
    const Terrain::Generation::CritterPack empty;
    for (std::uint32_t seed = 0; seed < 50; ++seed)
    {
        Utility::RandomState = std::uint32_t(seed);
        // The total weight is 4, so this draw from the same seed is the number the pick will walk
        // with.
        const std::uint32_t r = Utility::RandomBelow(4);
        Utility::RandomState = std::uint32_t(seed);
        EXPECT_EQ(Terrain::Generation::PickWeighted(list, none, {}, empty).objectType, r == 0 ? L"first" : L"second");
    }
}

TEST_F(DecorationSetTest, Errors)
{
    struct Case
    {
        // Selects the reader: CritterSet when true, DecalSet when false.
        bool critters;
        const wchar_t* text;
        const char* message;
    };
    // Entries and ground types are numbered from 0 in the messages, and "global" stands for the
    // default list. Names are made to fail by leaving out the closing quote. A version that cannot
    // be read is reported as 4294967295, the largest 32-bit unsigned value.
    const Case cases[] = {
        {false, L"versio 2", "Expected: \"version\""},
        {false, L"version 3", "Wrong version: expected: 2, actual: 3"},
        {false, L"version x", "Wrong version: expected: 2, actual: 4294967295"},
        {false, L"version 2 dense", "Could not read decal density"},
        {false, L"version 2 1 Defaults", "Expected: \"Default\""},
        {false, L"version 2 1 Default x", "Could not read weight #0 for global"},
        {false, L"version 2 1 Default 1 \"Art/decals.atlas\" \"crack\" 1 2 \"Art/decals.atlas", "Could not read atlas filename #1 for global"},
        {false, L"version 2 1 Default 1 \"Art/decals.atlas\" \"crack", "Could not read group #0 for global"},
        {false, L"version 2 1 Default 1 \"Art/decals.atlas\" \"crack\" big", "Could not read size #0 for global"},
        {false, L"version 2 1 Default \"Mud\" 1 \"Art/decals.atlas\" \"crack\" 1 \"Rock", "Could not read name of ground type #1"},
        {false, L"version 2 1 Default \"Mud\" x", "Could not read weight #0 for Mud"},
        {true, L"version 4", "Invalid version: expected: [2-3], actual: 4"},
        {true, L"version", "Invalid version: expected: [2-3], actual: 4294967295"},
        {true, L"version 3 x", "Could not read critter density"},
        {true, L"version 3 1 Default 1 \"a", "Could not read critter name #0 for global"},
        {true, L"version 3 1 Default 1 \"a\" x", "Could not read critter pack min radius #0 for global"},
        {true, L"version 2 1 Default 1 \"a\" x", "Could not read critter pack max radius #0 for global"},
        {true, L"version 3 1 Default 1 \"a\" 1 2 x", "Could not read critter pack min num critters #0 for global"},
        {true, L"version 3 1 Default 1 \"a\" 1 2 1 x", "Could not read critter pack max num critters #0 for global"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Utility::ToNarrowString(c.text));
        EXPECT_EQ(c.critters ? Error<CritterSet>(c.text) : Error<DecalSet>(c.text), c.message);
    }
    // Through the manager: a missing file is not found; nothing is left registered.
    EXPECT_THROW(Terrain::Generation::GetDecalSet(L"Sets/none.ds", manager), File::FileNotFound);
    EXPECT_EQ(manager.Find(L"Sets/none.ds"), nullptr);
}
