/*
 * Feeds short texts to the materials-list parser and checks the ground types, weights, layers and
 * error messages that come out. A text goes in through Read, which parses it from a string stream
 * and registers the list with the fixture's manager, or through Error, which turns a thrown
 * exception into its message. The materials and layers named in a text are looked up in a small
 * test pack, so File::CurrentPack has to be set before the first read. Lists are also loaded by
 * path through the manager, to check sharing and failure.
 */
#include "pack/pack_builder.h"
#include "terrain/scene/materials_list.h"
#include "utility/string_conversion.h"

#include <gtest/gtest.h>

#include <sstream>

namespace
{
    // The materials and layers a list names live in a pack; no device exists, so nothing is built.
    class MaterialsListTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // CurrentPack gets a plain pointer, so ownership stays with reader; TearDown clears
            // the pointer before the fixture's members are destroyed.
            reader = pack.Open();
            File::CurrentPack = reader.get();
        }
        void TearDown() override { File::CurrentPack = nullptr; }

        ::Resource::Handle<Terrain::Generation::MaterialsList> Read(const std::wstring& text)
        {
            std::wistringstream stream(text);
            // A bad text throws out of the constructor: the new expression then frees the memory,
            // and Register is not reached.
            auto* list = new Terrain::Generation::MaterialsList(L"Lists/test.ml", manager, stream);
            manager.Register(*list);
            return ::Resource::Handle<Terrain::Generation::MaterialsList>(list);
        }

        // Returns the message of the exception that reading raises, after checking that it carries
        // the list's path. A text that parses gives "(read)", so a case that should have failed
        // shows up as a plain mismatch.
        std::string Error(const std::wstring& text)
        {
            try
            {
                Read(text);
            }
            catch (const Resource::Exception& e)
            {
                EXPECT_EQ(e.Name(), L"Lists/test.ml");
                return Utility::ToNarrowString(e.Message());
            }
            return "(read)";
        }

        static std::wstring Layer(const Terrain::Generation::DoodadLayerHandle& h) { return h ? h->Path() : L"-"; }

        // Declared before reader and manager, so it is destroyed after both. It holds no
        // Art/missing.mat, which the last check of the Errors test relies on, and broken.ml has a
        // 7 where a quoted block name would start.
        Fixtures::TestPack pack{{
            {L"Art/a.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/b.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Art/c.mat", Fixtures::Utf16Text(L"Version 3")},
            {L"Layers/g.dlp", Fixtures::Utf16Text(L"1 1 1\r\n\"Art/grass.fmt\" 1\r\n")},
            {L"Lists/sample.ml", Fixtures::Utf16Text(L"version 5\r\n0 0\r\n\"Mud\" 1 0 \"Art/a.mat\"\r\n")},
            {L"Lists/broken.ml", Fixtures::Utf16Text(L"version 5\r\n0 0\r\n7\r\n")},
        }};
        std::unique_ptr<File::PackFile> reader;
        Resource::Manager manager;
    };
}

TEST_F(MaterialsListTest, BlocksGiveMixesSprinklesAndDoodadLayers)
{
    // A block is name, mix count M, sprinkle count S, M materials, M weights and an increment if M
    // is above 1, then density, adjacency and S materials if S is above 0. For Grass, 3 and 2 give
    // three materials, weights 5 10 1, increment 2, density 40 and adjacency 1.
    const auto list = Read(L"version 5\r\n"
                           L"0 0\r\n"
                           L"\"Grass\" 3 2\r\n"
                           L"\"Art/a.mat\" \"Layers/g.dlp\"\r\n"
                           L"\"Art/b.mat\" !\"Layers/g.dlp\"\r\n"
                           L"\"Art/c.mat\"!\"Layers/g.dlp\"\r\n"
                           L"5 10 1\r\n"
                           L"2\r\n"
                           L"40 1\r\n"
                           L"\"Art/a.mat\" !\r\n"
                           L"\"Art/b.mat\" ! \"Single\" 1 1 \"Art/b.mat\"\r\n"
                           L"30 0 \"Art/c.mat\"\r\n"
                           L"\"Lines\" 2 0 \"Art/a.mat\"\r\n"
                           L"\"Art/b.mat\" 1 1 0\r\n");
    // The unnamed block comes first. Its "0 0" is followed directly by the name "Grass", so a
    // count of zero reads no weights, increment, density or adjacency.
    EXPECT_TRUE(list->defaultMaterials.mixMaterials.empty());
    EXPECT_TRUE(list->defaultMaterials.sprinkleMaterials.empty());
    ASSERT_EQ(list->groundTypes.size(), 3u);

    const auto& grass = list->Find(L"Grass");
    ASSERT_EQ(grass.mixMaterials.size(), 3u);
    // "material" "layer", "material" !"layer" and "material"!"layer" are the same.
    for (const auto& layer : grass.mixDoodadLayers)
        EXPECT_EQ(Layer(layer), L"Layers/g.dlp");
    EXPECT_EQ(grass.mixMaterials[2]->Path(), L"Art/c.mat");
    EXPECT_EQ(grass.mixWeights, (std::vector<std::uint32_t>{5, 10, 1}));
    EXPECT_EQ(grass.weightIncrement, 2u);
    EXPECT_EQ(grass.sprinkleDensity, 40u);
    EXPECT_TRUE(grass.sprinkleAdjacency);
    // "material" ! alone has no layer, nor has "material" ! "layer" with its blank after the "!":
    // that quoted text is read as what comes next (here the next block's name).
    ASSERT_EQ(grass.sprinkleMaterials.size(), 2u);
    EXPECT_EQ(Layer(grass.sprinkleDoodadLayers[0]), L"-");
    EXPECT_EQ(Layer(grass.sprinkleDoodadLayers[1]), L"-");

    // A quoted path on the line after its material is the next entry's material.
    const auto& lines = list->Find(L"Lines");
    ASSERT_EQ(lines.mixMaterials.size(), 2u);
    EXPECT_EQ(Layer(lines.mixDoodadLayers[0]), L"-");
    EXPECT_EQ(lines.mixMaterials[1]->Path(), L"Art/b.mat");
    // The line ends in "1 1 0": two weights, then the increment. With S = 0 no density follows.
    EXPECT_EQ(lines.mixWeights, (std::vector<std::uint32_t>{1, 1}));

    // M = 1 has no weights: the sprinkle density follows the material at once.
    const auto& single = list->Find(L"Single");
    EXPECT_TRUE(single.mixWeights.empty());
    EXPECT_EQ(single.weightIncrement, 0u);
    EXPECT_EQ(single.sprinkleDensity, 30u);
    EXPECT_FALSE(single.sprinkleAdjacency);
    EXPECT_EQ(single.sprinkleMaterials[0]->Path(), L"Art/c.mat");
}

TEST_F(MaterialsListTest, LookupsDuplicatesAndTheEmptyList)
{
    // Blanks and line ends separate values equally, and blanks after the last block are not extra
    // data.
    const auto list = Read(L"version 5 0 0 \"Mud\" 1 0 \"Art/a.mat\"\n\"Mud\" 1 0 \"Art/b.mat\"   \r\n");
    ASSERT_EQ(list->groundTypes.size(), 1u);
    EXPECT_EQ(list->Find(L"Mud").mixMaterials[0]->Path(), L"Art/b.mat") << "the block read last";
    const auto& none = list->Find(L"StreamEdge");
    EXPECT_TRUE(none.mixMaterials.empty() && none.sprinkleMaterials.empty());
    EXPECT_EQ(none.sprinkleDensity, 0u);
    // Addresses are compared, so Get must return a reference into the list itself and not a copy.
    // An empty handle gives the default block.
    EXPECT_EQ(&list->Get({}), &list->defaultMaterials);
    Resource::Manager types;
    const Terrain::GroundTypeHandle mud(new Terrain::GroundType(L"mud.gt", types, L"Mud", {}));
    const Terrain::GroundTypeHandle rock(new Terrain::GroundType(L"rock.gt", types, L"Rock", {}));
    // The match is on the name "Mud", not on the path "mud.gt". Rock has no block and falls back
    // to the defaults, unlike Find, whose result for an unknown name is simply empty.
    EXPECT_EQ(&list->Get(mud), &list->Find(L"Mud"));
    EXPECT_EQ(&list->Get(rock), &list->defaultMaterials);

    // Through the resource manager: one resource per path; a failed file leaves none.
    const auto sample = Terrain::Generation::GetMaterialsList(L"Lists/sample.ml", manager);
    EXPECT_EQ(sample.Get(), Terrain::Generation::GetMaterialsList(L"Lists/sample.ml", manager).Get());
    EXPECT_EQ(sample->Find(L"Mud").mixMaterials.size(), 1u);
    EXPECT_THROW(Terrain::Generation::GetMaterialsList(L"Lists/broken.ml", manager), Resource::Exception);
    EXPECT_EQ(manager.Find(L"Lists/broken.ml"), nullptr);
}

TEST_F(MaterialsListTest, Errors)
{
    struct Case
    {
        const wchar_t* text;
        const char* message;
    };
    // Numbers in the messages are the block, then the entry, both from 0, with the unnamed block
    // as 0. "1 x" after two materials therefore fails at weight 0, 1. Ground type names are
    // counted separately: "Mud" is name 0 but its counts belong to block 1, so the unclosed "Rock"
    // is name 1.
    const Case cases[] = {
        {L"versio 5", "Error: Expected: \"version\""},
        {L"version 4", "Error: Wrong version number. Expected: 5, actual: 4"},
        {L"version 5 x", "Could not read number of mix materials 0"},
        {L"version 5 1 x", "Could not read number of sprinkle materials 0"},
        {L"version 5 1 0 Art/a.mat", "Could not read material 0, 0"},
        {L"version 5 1 0 \"Art/a.mat\"!\"Layers/g.dlp", "Could not read doodad layer properties 0, 0"},
        {L"version 5 2 0 \"Art/a.mat\"\n\"Art/b.mat\" 1 x", "Could not read material weight 0, 1"},
        {L"version 5 2 0 \"Art/a.mat\"\n\"Art/b.mat\" 1 1", "Could not read material weight increment 0"},
        {L"version 5 0 1 x", "Could not read sprinkle density 0"},
        {L"version 5 0 1 5 2", "Could not read sprinkle adjacency 0"},
        {L"version 5 0 1 5 1 x", "Could not read sprinkle material 0, 0"},
        {L"version 5 0 1 5 1 \"Art/a.mat\"\"Layers/g.dlp", "Could not read sprinkle doodad layer properties 0, 0"},
        {L"version 5 0 0 \"Mud\" 0 0 \"Rock", "Could not read GroundType name 1"},
        {L"version 5 0 0 \"Mud\" x", "Could not read number of mix materials 1"},
        {L"version 5 0 0 \"Mud\" 0 0 7", "Extra data found after GroundType \"Mud\""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Utility::ToNarrowString(c.text));
        EXPECT_EQ(Error(c.text), c.message);
    }
    EXPECT_THROW(Read(L"version 5 1 0 \"Art/missing.mat\""), std::exception) << "the material loader's failure passes on";
}
