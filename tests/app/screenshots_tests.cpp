/*
 * Checks how screenshots are numbered and saved, against a documents folder made fresh for each
 * test and reached through XDG_DOCUMENTS_DIR. The numbering test fills the folder with names and
 * asks for the next path. The other two set a headless window as the framework, take shots of its
 * back buffer and look at what is on disk. The framework is a plain pointer to a window local to
 * the test, so it is set back to null before that window goes.
 */
#include "app/screenshots.h"
#include "utility/string_conversion.h"
#include "app/window_callbacks.h"
#include "platform/window/headless_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    class Screenshots : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            std::string pattern = (fs::temp_directory_path() / "kestrune-shots-XXXXXX").string();
            // mkdtemp writes the chosen name over the six X's in the string's own buffer, so the
            // pattern cannot be const; the returned pointer leads into that buffer and is copied
            // here before the pattern goes.
            m_documents = ::mkdtemp(pattern.data());
            ::setenv("XDG_DOCUMENTS_DIR", m_documents.c_str(), 1);
        }
        void TearDown() override
        {
            std::error_code ignored;
            fs::remove_all(m_documents, ignored);
        }
        // Names the folder without creating it, so a test can leave it missing or put something
        // else in its place.
        fs::path Folder() const { return fs::path(m_documents) / "My Games" / "Kestrune" / "Screenshots"; }
        std::string NextName() const { return fs::path(Utility::ToNarrowString(Client::GetNextScreenshotPath())).filename().string(); }

        std::string m_documents;
    };
}

TEST_F(Screenshots, NumberFollowsTheHighestNumberPresent)
{
    struct Case
    {
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::string next;
    };
    // A name counts by its prefix and .png ending in either case, so Screenshot-0004.PNG leads to
    // 0005 while the .txt file with 7 is passed over. The digits are read leniently: "- 12" and
    // "-12abc" both count as 12 and give 0013. The four digits are a minimum width, as 9999 is
    // followed by 10000.
    const Case cases[] = {
        {{}, {}, "screenshot-0000.png"},
        {{"screenshot-0003.png", "screenshot-0010.png", "screenshot-abc.png"}, {}, "screenshot-0011.png"},
        {{"screenshot-0000.png", "screenshot-0001.png"}, {}, "screenshot-0002.png"},
        {{"screenshot-9999.png"}, {}, "screenshot-10000.png"},
        {{"screenshot-0007.txt", "Screenshot-0004.PNG", "picture-0040.png"}, {}, "screenshot-0005.png"},
        {{" screenshot-0001.png", "screenshot- 12.png"}, {"screenshot-0050.png"}, "screenshot-0013.png"},
        {{"screenshot-12abc.png", "screenshot-.png"}, {}, "screenshot-0013.png"},
        // Numbers that would wrap round and lead to overwriting the first shots.
        {{"screenshot--5.png", "screenshot-4294967295.png", "screenshot-0002.png"}, {}, "screenshot-0003.png"},
    };
    for (const Case& c : cases)
    {
        std::error_code ignored;
        // The case before left its files here, and a higher number among them would decide this
        // case's result.
        fs::remove_all(Folder(), ignored);
        fs::create_directories(Folder());
        for (const std::string& name : c.files)
            std::ofstream(Folder() / name) << "x";
        for (const std::string& name : c.folders)
            fs::create_directories(Folder() / name);
        EXPECT_EQ(NextName(), c.next) << "with " << c.files.size() << " files, first " << (c.files.empty() ? "" : c.files[0]);
    }
    EXPECT_EQ(Utility::ToNarrowString(Client::GetNextScreenshotPath()), (Folder() / "screenshot-0003.png").string());
}

TEST_F(Screenshots, ShotIsAPngOfTheBackBuffer)
{
    Platform::InputQueue queue;
    Platform::HeadlessWindow window({}, queue);
    window.Create(L"Kestrune", 320, 200);
    ASSERT_EQ(window.CreateDevice({320, 200, Platform::PixelFormat::X8R8G8B8, true}), Platform::kOk);
    Client::SetFramework(&window);
    // The colour is given with alpha 0, yet the saved pixels are expected as 0xFFC08040: the X8
    // format carries no alpha and the picture comes out opaque.
    window.GetDevice()->Clear(Platform::kClearTarget, 0x00C08040, 1.0f, 0);

    EXPECT_TRUE(Client::TakeScreenshot());
    EXPECT_TRUE(Client::TakeScreenshot());
    // Also sets up the last check, where a shot is asked for with no framework.
    Client::SetFramework(nullptr);

    Platform::Image image;
    ASSERT_TRUE(Platform::LoadPng((Folder() / "screenshot-0000.png").string(), image)) << "the folder chain is created";
    EXPECT_EQ(image.width, 320u);
    EXPECT_EQ(image.height, 200u);
    ASSERT_EQ(image.pixels.size(), 320u * 200u);
    for (std::uint32_t pixel : image.pixels)
        ASSERT_EQ(pixel, 0xFFC08040u);
    EXPECT_TRUE(fs::exists(Folder() / "screenshot-0001.png"));

    // Without a device nothing is written, and the caller hears so.
    EXPECT_FALSE(Client::TakeScreenshot());
    EXPECT_FALSE(fs::exists(Folder() / "screenshot-0002.png"));
}

TEST_F(Screenshots, FailedSaveIsReportedAndLeavesNoFile)
{
    Platform::InputQueue queue;
    Platform::HeadlessWindow window({}, queue);
    window.Create(L"Kestrune", 64, 48);
    ASSERT_EQ(window.CreateDevice({64, 48, Platform::PixelFormat::X8R8G8B8, true}), Platform::kOk);
    Client::SetFramework(&window);

    // "Screenshots" is a file: the folder cannot be made.
    fs::create_directories(Folder().parent_path());
    std::ofstream(Folder()) << "x";
    EXPECT_FALSE(Client::TakeScreenshot());
    // The blocking file has to go, or the folder for the next check could not be created under
    // that name.
    fs::remove(Folder());

    // A folder that cannot be written to (not testable as root, who writes anyway).
    fs::create_directories(Folder());
    if (::geteuid() != 0)
    {
        // Reading and entering stay allowed, so the folder can still be searched for the next
        // number and the failure comes from writing.
        fs::permissions(Folder(), fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(Client::TakeScreenshot());
        // Write permission is needed again for the folder made below and for the removal in
        // TearDown.
        fs::permissions(Folder(), fs::perms::owner_all);
        EXPECT_TRUE(fs::is_empty(Folder()));
    }

    // The next name is taken by a folder (folders do not count as shots): the write fails, and the
    // folder is not removed as if it were a half-written file.
    fs::create_directories(Folder() / "screenshot-0000.png" / "keep");
    EXPECT_FALSE(Client::TakeScreenshot());
    EXPECT_TRUE(fs::exists(Folder() / "screenshot-0000.png" / "keep"));
    Client::SetFramework(nullptr);
}
