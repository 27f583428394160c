/*
 * Checks how UI settings, image definition lists and image-details files are read from a pack, and
 * how the image library turns definitions into shared images. A fixture test first calls Use,
 * which builds a pack and makes it current, and calls BringUp as well when textures have to load.
 * The code under test then finds its files through File::CurrentPack and its device through the
 * process-wide resource manager. As the library, the manager and the current pack outlive a single
 * test, TearDown undoes all three in a fixed order.
 */
#include "../renderer/dds_writer.h"
#include "pack/pack_builder.h"
#include "recording_device.h"
#include "resource/replaced_names.h"
#include "ui/image_details.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"

#include <gtest/gtest.h>

using namespace UI;
using Fixtures::PackEntry;
using Fixtures::Utf16Text;

namespace
{
    // A pack made current for the test and a device brought up in the process's device-resource
    // manager; both are taken down again at the end.
    class PackTest : public ::testing::Test
    {
    protected:
        // May be called more than once in a test, as the settings test does for each case.
        // CurrentPack is a plain pointer into the reader member, so it has to be set again
        // whenever the reader is replaced.
        void Use(const std::vector<PackEntry>& files)
        {
            pack = std::make_unique<Fixtures::TestPack>(files);
            reader = pack->Open();
            File::CurrentPack = reader.get();
        }
        void BringUp()
        {
            Resource::GetDeviceResourceManager().OnDeviceCreated(device);
            Resource::GetDeviceResourceManager().OnDeviceReset(device);
        }
        void TearDown() override
        {
            // The library goes first, so that it lets go of its images while the device their
            // textures were made on is still there.
            ImageLibrary::Get().Clear();
            auto& manager = Resource::GetDeviceResourceManager();
            // The state is read again for the second check instead of using an else: a device that
            // is up passes through lost and then destroyed, and a manager in neither state gets no
            // call.
            if (manager.GetDeviceState() == 2)
                manager.OnDeviceLost();
            if (manager.GetDeviceState() == 1)
                manager.OnDeviceDestroyed();
            // The reader is a member and is destroyed only after TearDown, so the pointer to it is
            // cleared here before it could dangle.
            File::CurrentPack = nullptr;
            UITest::CollectUnusedResources();
        }
        std::unique_ptr<Fixtures::TestPack> pack;
        std::unique_ptr<File::PackFile> reader;
        UITest::RecordingDevice device;
    };

    std::string Settings(const std::string& body) { return "<?xml version=\"1.0\"?>\n<Settings>" + body + "</Settings>"; }
}

TEST_F(PackTest, UISettingsResultCodes)
{
    struct Case
    {
        const char* name;
        std::string text;  // empty: no settings file at all
        int result;
    };
    // Codes 1 to 3 concern the file, its XML and its root element, 4 and 5 the resolution, 6 and 8
    // the definition list. Unknown elements are skipped: "Unknown" alone gives 4 because the
    // resolution is absent, while "Other" in front of good elements still gives 0. A second
    // resolution is an error even when both are well formed.
    const Case cases[] = {
        {"missing file", "", 1},
        {"not XML", "<Settings><BaseResolution", 2},
        {"no Settings element", "<Other/>", 3},
        {"width 0", Settings("<BaseResolution width=\"0\" height=\"768\"/>"), 4},
        {"height not a number", Settings("<BaseResolution width=\"1024\" height=\"tall\"/>"), 4},
        {"height missing", Settings("<BaseResolution width=\"1024\"/>"), 4},
        {"no BaseResolution", Settings("<Unknown/>"), 4},
        {"two BaseResolution", Settings("<BaseResolution width=\"1024\" height=\"768\"/><BaseResolution width=\"800\" height=\"600\"/>"), 5},
        {"list without path", Settings("<BaseResolution width=\"1024\" height=\"768\"/><ImageDefinitionList/>"), 6},
        {"list file missing", Settings("<BaseResolution width=\"1024\" height=\"768\"/><ImageDefinitionList path=\"Metadata/UI/none.txt\"/>"), 8},
        {"good", Settings("<Other/><BaseResolution width=\"1024\" height=\"768\"/><ImageDefinitionList path=\"Metadata/UI/a.txt\"/>"), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The list file is present but empty in each case, so the "good" path resolves, and code 8
        // comes only from naming none.txt, which is not in the pack.
        std::vector<PackEntry> files = {{L"Metadata/UI/a.txt", Utf16Text(L"")}};
        if (!c.text.empty())
            files.emplace_back(L"Metadata/UI/UISettings.xml", Utf16Text(std::wstring(c.text.begin(), c.text.end())));
        Use(files);
        // A new renderer for each case, so that values read by an earlier case cannot satisfy a
        // later one.
        Renderer2D renderer;
        EXPECT_EQ(ReadUISettings(L"Metadata/UI/UISettings.xml", renderer), c.result);
        if (c.result == 0)
        {
            EXPECT_TRUE(renderer.uiSettingsLoaded);
            EXPECT_EQ(renderer.referenceWidth, 1024u);
            EXPECT_EQ(renderer.referenceHeight, 768u);
            EXPECT_EQ(renderer.imageDefinitionFiles, std::vector<std::wstring>{L"Metadata/UI/a.txt"});
        }
        else if (c.result < 4)
        {
            // Only codes 1 to 3 are held to leaving the flag unset; for 4 and above the test says
            // nothing about it.
            EXPECT_FALSE(renderer.uiSettingsLoaded);
        }
    }
}

TEST_F(PackTest, DefinitionFilesAndImages)
{
    // The second file defines Panel again, points Icon at a texture that is not in the pack and
    // ends with a line that is no entry. The entries before that line must still count.
    Use({
        {L"Art/ui.dds", DdsWriter::Chain(256, 256, 1, 0xFF00FF00u)},
        {L"Metadata/UI/first.txt", Utf16Text(L"\"  Buttons/Close \" \" Art/ui.dds \" 10 20 41 51\n"
                                              L"\"Buttons/Close\" \"Art/ui.dds\" 0 0 3 3\n"
                                              L"\"Reversed\" \"Art/ui.dds\" 9 9 3 3\n"
                                              L"\"Panel\" \"Art/ui.dds\" 0 0 255 127\n")},
        {L"Metadata/UI/second.txt", Utf16Text(L"\"Panel\" \"Art/ui.dds\" 0 0 1 1\n\"Icon\" \"Art/missing.dds\" 0 0 15 15\nnot an entry")},
    });
    BringUp();
    Renderer2D& renderer = Renderer2D::Get();
    // Must be set before the first Find, which is what loads the definitions.
    renderer.imageDefinitionFiles = {L"Metadata/UI/first.txt", L"Metadata/UI/second.txt"};
    ImageLibrary& library = ImageLibrary::Get();

    const std::shared_ptr<Image> close = library.Find(L"Buttons/Close");
    EXPECT_TRUE(library.DefinitionsLoaded());
    ASSERT_TRUE(close) << "names and paths are trimmed";
    EXPECT_EQ(close->width, 32u) << "inclusive corners; the first definition wins";
    EXPECT_EQ(close->height, 32u);
    EXPECT_FLOAT_EQ(close->umin, 10.0f / 256.0f);
    // The far edge lies one past the inclusive corner: right 41 gives 42/256 and bottom 51 gives
    // 52/256, hence 41 - 10 + 1 = 32 pixels across.
    EXPECT_FLOAT_EQ(close->umax, 42.0f / 256.0f);
    EXPECT_FLOAT_EQ(close->vmin, 20.0f / 256.0f);
    EXPECT_FLOAT_EQ(close->vmax, 52.0f / 256.0f);
    // 127 - 0 + 1 = 128 comes from first.txt; the entry in second.txt would have given 2.
    EXPECT_EQ(library.Find(L"Panel")->height, 128u) << "across files too";
    EXPECT_FALSE(library.Find(L"Reversed")) << "reversed corners are no region";
    EXPECT_FALSE(library.Find(L"Nothing"));
    // A null image is accepted here and measures zero.
    EXPECT_EQ(GetTextureSize(library.Find(L"Nothing")), FloatSize{});
    EXPECT_TRUE(library.Contains(L"Buttons/Close"));
    EXPECT_FALSE(library.Contains(L"Icon")) << "a texture that does not load: an image without texture";
    // A name that is already defined is refused, and the result says so.
    EXPECT_FALSE(library.AddDefinition(L"Panel", {L"Art/ui.dds", 0, 0, 5, 5}));

    // Shared while held, built again once let go.
    EXPECT_EQ(library.Find(L"Buttons/Close"), close);
    // A whole texture becomes an image under a generated "path:" key, so a plain Find with that
    // key returns the same object.
    const std::shared_ptr<Image> whole = library.FindTextureImage(L"Art/ui.dds");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole, library.Find(L"path:Art/ui.dds"));
    EXPECT_EQ(whole->width, 256u);
    EXPECT_FLOAT_EQ(whole->umax, 1.0f);
    const Image* before = whole.get();
    EXPECT_EQ(library.FindTextureImage(L"Art/ui.dds").get(), before);
    // Size comes before the path and position after it, whereas the key has the position first:
    // 16, 0, 32, 32 is written as 1603232.
    const auto region = library.FindOrAddTextureImage(32, 32, L"Art/ui.dds", 16, 0);
    EXPECT_EQ(region, library.Find(L"path:Art/ui.dds1603232"));
    EXPECT_EQ(region->left, 16u);
}

// The numbers follow the path without separators, position pair first and size pair second. A pair
// is left out only when both of its numbers are 0: (0, 0, 8, 0) gives "80" and (0, 5, 0, 0) gives
// "05".
TEST(ImageLibrary, MakeKey)
{
    EXPECT_EQ(ImageLibrary::MakeKey(0, 0, 0, 0, L"Art/a.dds"), L"path:Art/a.dds");
    EXPECT_EQ(ImageLibrary::MakeKey(16, 0, 32, 32, L"Art/a.dds"), L"path:Art/a.dds1603232");
    EXPECT_EQ(ImageLibrary::MakeKey(0, 0, 8, 0, L"x"), L"path:x80");
    EXPECT_EQ(ImageLibrary::MakeKey(0, 5, 0, 0, L"x"), L"path:x05");
}

TEST_F(PackTest, ImageDetailsFilesAndTheirMessages)
{
    struct Case
    {
        const char* name;
        const wchar_t* text;
        const wchar_t* message;  // null: reads
    };
    const Case cases[] = {
        {"good", L"version 1\nimage \"Art/ui dds\"\n3\nBlade 2 1.5 2 3 4\nPoint 1 5 6\nBlade 1 7 8\n", nullptr},
        {"no version", L"versio 1", L"Error: Expected version, found \"versio\""},
        {"version 2", L"version 2 image \"a\"", L"Error: Incorrect version number."},
        {"no image", L"version 1 picture", L"Error: Expected image but got picture"},
        {"unquoted name", L"version 1 image a.dds 0", L"Error: Could not read the image file name"},
        {"unclosed name", L"version 1 image \"a", L"Error: Could not read the image file name"},
        {"no count", L"version 1 image \"Art/ui.dds\"", L"Error: Unexpected end of file"},
        {"texture missing", L"version 1 image \"Art/none.dds\" 0", nullptr},
        {"bad type", L"version 1 image \"Art/ui.dds\" 1 Hilt 1 0 0", L"Error: Not not a location type. Hilt"},
        {"no point count", L"version 1 image \"Art/ui.dds\" 1 Point x", L"Error: Couldn't read number of line points."},
        {"short points", L"version 1 image \"Art/ui.dds\" 1 Point 2 1 2 3", L"Error: Couldn't read all of the line points"},
    };
    // Art/uidds is there for the "good" case, whose quoted name "Art/ui dds" loses its space when
    // read.
    std::vector<PackEntry> files = {{L"Art/uidds", DdsWriter::Chain(8, 8, 1, 0xFFFFFFFFu)}, {L"Art/ui.dds", DdsWriter::Chain(8, 8, 1, 0xFFFFFFFFu)}};
    // Files are named by case index, so Details/0.txt is the "good" case; the replacement check at
    // the end relies on that.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        files.emplace_back(L"Details/" + std::to_wstring(i) + L".txt", Utf16Text(cases[i].text));
    Use(files);
    BringUp();
    // Local to the test, so it is gone before TearDown takes the device down.
    Resource::Manager manager;
    for (std::size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        const std::wstring path = L"Details/" + std::to_wstring(i) + L".txt";
        try
        {
            const auto details = ImageDetails::Load(path, manager);
            // Reached only when Load did not throw, so a case that expects a message fails here.
            ASSERT_EQ(cases[i].message, nullptr) << "read without error";
            if (std::string(cases[i].name) == "texture missing")
            {
                EXPECT_FALSE(details->Texture());
                continue;
            }
            EXPECT_TRUE(details->Texture()) << "white space inside the quotes is dropped";
            EXPECT_EQ(details->Points(ImageDetails::Blade), (std::vector<FloatPoint>{{7, 8}})) << "the last list of a type holds";
            EXPECT_EQ(details->Points(ImageDetails::Point), (std::vector<FloatPoint>{{5, 6}}));
            EXPECT_TRUE(details->Points(ImageDetails::Handle).empty());
        }
        catch (const Resource::Exception& error)
        {
            ASSERT_NE(cases[i].message, nullptr) << "unexpected: " << error.what();
            EXPECT_EQ(error.Message(), cases[i].message);
            EXPECT_EQ(error.Name(), path);
        }
    }
    try
    {
        ImageDetails::Load(L"Details/none.txt", manager);
        ADD_FAILURE() << "no exception";
    }
    catch (const Resource::Exception& error)
    {
        EXPECT_EQ(error.Message(), L"Error: Could not open image details file Details/none.txt");
    }
    Resource::SetReplacementTableActive(true);
    // old.txt is not in the pack, so this load can succeed only by way of the table.
    Resource::SetReplacedName(L"Details/old.txt", L"Details/0.txt");
    EXPECT_TRUE(ImageDetails::Load(L"Details/old.txt", manager)) << "a missing file falls back to its replacement";
    Resource::SetReplacedName(L"Details/old.txt", L"");
    // The table belongs to no object of this test, so it is switched off again for the tests that
    // follow.
    Resource::SetReplacementTableActive(false);
}
