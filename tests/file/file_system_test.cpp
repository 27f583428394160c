/*
 * Checks the path helpers, the folder lookups and the directory listings, using real scratch
 * folders and real environment variables. Path tests are pure string comparisons, while the
 * listing tests share a fixture tree with nested, empty and hidden entries. Some calls take a pack
 * as an argument and others use the pack made current by a scope, so the same relative path can
 * give different answers inside and outside that scope. Expected listings are compared as whole
 * vectors, which makes their order part of what is tested.
 */
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "file/file_system.h"
#include "file/pack_file.h"
#include "stream_test_support.h"

namespace
{
    using StreamTestSupport::Utf16;

    // Each run of separators, of either kind or mixed, becomes one separator of the requested
    // kind. Leading and trailing runs shrink to one but do not vanish: "\\server\share" becomes
    // "/server/share", and "a/\/b\" becomes "a\b\".
    TEST(FilePaths, NormaliseSeparators)
    {
        struct Case
        {
            const wchar_t* path;
            wchar_t separator;
            const wchar_t* expected;
        };
        for (const Case& c : {
                 Case{L"a\\\\b//c", L'/', L"a/b/c"},
                 Case{L"\\\\server\\share", L'/', L"/server/share"},
                 Case{L"a/\\/b\\", L'\\', L"a\\b\\"},
                 Case{L"plain", L'/', L"plain"},
                 Case{L"", L'/', L""},
             })
            EXPECT_EQ(File::NormaliseSeparators(c.path, c.separator), c.expected) << Utility::ToNarrowString(c.path);
    }

    TEST(FilePaths, DirectoryNameAndLastComponent)
    {
        EXPECT_EQ(File::GetDirectoryName(L"a/b\\c.txt"), L"a/b");
        // The cut is made at the last separator of either kind, and what stands before it keeps
        // its own spelling.
        EXPECT_EQ(File::GetDirectoryName(L"a\\b/c.txt"), L"a\\b");
        // Without a separator there is no folder part, so the result is empty and not ".".
        EXPECT_EQ(File::GetDirectoryName(L"c.txt"), L"");
        EXPECT_EQ(File::GetLastComponent(L"Art\\\\Textures/x.dds"), L"x.dds");
        EXPECT_EQ(File::GetLastComponent(L"x.dds"), L"x.dds");
    }

    TEST(FilePaths, RelativePathsAndContainment)
    {
        // The folder is matched without regard to case, but the remainder keeps the spelling of
        // the path: "Art/x.dds".
        EXPECT_EQ(File::MakeRelativePath(L"C:/Game", L"c:/game/Art/x.dds"), L"Art/x.dds");
        EXPECT_EQ(File::MakeRelativePath(L"C:/Game", L"C:/Game\\Art"), L"Art");
        // A path outside the base comes back unchanged. The same holds below for a parent of the
        // base, since no ".." steps are produced.
        EXPECT_EQ(File::MakeRelativePath(L"C:/Other", L"c:/game/Art/x.dds"), L"c:/game/Art/x.dds");
        EXPECT_EQ(File::MakeRelativePath(L"C:/Game/Art", L"C:/Game"), L"C:/Game");

        EXPECT_TRUE(File::IsPathWithin(L"C:\\Game", L"c:/game"));
        EXPECT_TRUE(File::IsPathWithin(L"c:/game//Art/x.dds", L"C:\\Game"));
        EXPECT_TRUE(File::IsPathWithin(L"C:/gamedata/x", L"C:/game"));  // a prefix by characters
        EXPECT_FALSE(File::IsPathWithin(L"C:/Other/x", L"C:/Game"));
        EXPECT_FALSE(File::IsPathWithin(L"C:/Ga", L"C:/Game"));
    }

    // Sets a variable for the length of a scope, or removes it when value is null, and puts the
    // earlier state back at the end. The environment belongs to the whole process, so without the
    // restore a changed HOME would reach later tests. Only the name's pointer is kept, so the name
    // must outlive the object; the string literals used here do.
    class EnvironmentVariable
    {
    public:
        EnvironmentVariable(const char* name, const char* value) : name_(name)
        {
            // The old value is copied because the pointer from getenv may become invalid once
            // setenv or unsetenv runs.
            if (const char* old = std::getenv(name))
                previous_ = old;
            if (value != nullptr)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
        ~EnvironmentVariable()
        {
            // A variable that did not exist before is removed again, not set to an empty string.
            if (previous_)
                ::setenv(name_, previous_->c_str(), 1);
            else
                ::unsetenv(name_);
        }

    private:
        const char* name_;
        std::optional<std::string> previous_;
    };

    TEST(FileFolders, DocumentsFolderComesFromXdgThenHome)
    {
        {
            // The XDG value wins although HOME is set too, and its trailing slash is dropped.
            EnvironmentVariable xdg("XDG_DOCUMENTS_DIR", "/data/Dokumente/");
            EnvironmentVariable home("HOME", "/home/player");
            EXPECT_EQ(File::GetDocumentsFolder(), L"/data/Dokumente");
        }
        {
            // With only HOME set, "Documents" is appended, and the trailing slash of HOME does not
            // lead to a doubled one.
            EnvironmentVariable xdg("XDG_DOCUMENTS_DIR", nullptr);
            EnvironmentVariable home("HOME", "/home/player/");
            EXPECT_EQ(File::GetDocumentsFolder(), L"/home/player/Documents");
        }
        {
            // An empty XDG value counts as not set. As HOME is missing too, nothing is left to
            // build a path from and the result is empty.
            EnvironmentVariable xdg("XDG_DOCUMENTS_DIR", "");
            EnvironmentVariable home("HOME", nullptr);
            EXPECT_EQ(File::GetDocumentsFolder(), L"");
        }
    }

    TEST(FileFolders, CreateDirectoriesBuildsTheChainAndKeepsAbsolutePathsAbsolute)
    {
        StreamTestSupport::ScratchFolder folder;
        // Mixes both separators, a doubled one and blanks around a name. The blanks at the ends of
        // " Kestrune " are trimmed, while the one inside "My Games" stays.
        const std::wstring chain = folder.Wide() + L"\\My Games// Kestrune \\Minimap";
        EXPECT_TRUE(File::CreateDirectories(chain));
        EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "My Games" / "Kestrune" / "Minimap"));
        EXPECT_TRUE(File::CreateDirectories(chain));  // existing folders are fine

        // A relative chain lands under the working directory.
        StreamTestSupport::WorkingDirectory cwd(folder.Path());
        EXPECT_TRUE(File::CreateDirectories(L"logs"));
        EXPECT_TRUE(std::filesystem::is_directory(folder.Path() / "logs"));
        EXPECT_EQ(File::GetCurrentDirectory(), folder.Wide());
    }

    // Builds a tree in which the listings have something to leave out: hidden files and folders, a
    // folder without files, and files at three depths. No pack is made current here, so a test
    // sees the disk unless it sets up a pack itself.
    class FileListingTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            for (const char* file : {"Art/a.dds", "Art/b.txt", "Art/Textures/c.dds", "Art/Textures/Deep/d.dds",
                                     "Art/.hidden.dds", "Art/.hidden-folder/e.dds"})
                folder_.Write(file, {0x01});
            folder_.MakeFolder("Art/Empty");
        }
        std::wstring Under(const char* relative) const { return folder_.Wide(relative); }

        StreamTestSupport::ScratchFolder folder_;
    };

    TEST_F(FileListingTest, DiskListingIsRecursiveWithoutFoldersOrHiddenEntries)
    {
        std::vector<std::wstring> files;
        // The files of a folder come before those of its subfolders. A plain sort of the paths
        // would put "Art/Textures" ahead of "Art/a.dds", because capitals sort first. The trailing
        // slash must not show up doubled in the results.
        File::ListDirectory(folder_.Wide() + L"/Art/", files);
        EXPECT_EQ(files, (std::vector<std::wstring>{Under("Art/a.dds"), Under("Art/b.txt"), Under("Art/Textures/c.dds"),
                                                    Under("Art/Textures/Deep/d.dds")}));
    }

    TEST_F(FileListingTest, FileListingFollowsPatternAndMask)
    {
        // Only folders are masked out here, so the hidden file is listed; the hidden folder is still
        // not searched.
        std::vector<std::wstring> files;
        // Blanks around the path and its trailing slash are ignored, and "*.DDS" also matches
        // lower-case names. The return value is the number of matches.
        EXPECT_EQ(File::ListFilesOnDisk(L"  " + folder_.Wide() + L"\\Art/  ", L"*.DDS", File::AttributeDirectory, true,
                                        files),
                  4);
        EXPECT_EQ(files, (std::vector<std::wstring>{Under("Art/.hidden.dds"), Under("Art/a.dds"),
                                                    Under("Art/Textures/c.dds"), Under("Art/Textures/Deep/d.dds")}));

        files.clear();
        // With only hidden entries masked, folders are reported as entries of their own. The
        // search does not descend this time, so c.dds and d.dds are missing and four entries
        // remain.
        EXPECT_EQ(File::ListFilesOnDisk(folder_.Wide() + L"/Art", L"*", File::AttributeHidden, false, files), 4);
        EXPECT_EQ(files, (std::vector<std::wstring>{Under("Art/Empty"), Under("Art/Textures"), Under("Art/a.dds"),
                                                    Under("Art/b.txt")}));

        // A blank path or a missing folder finds nothing and is not an error. The vector is left
        // alone, so it still holds the four entries of the call before.
        EXPECT_EQ(File::ListFilesOnDisk(L"   ", L"*", 0, true, files), 0);
        EXPECT_EQ(File::ListFilesOnDisk(folder_.Wide() + L"/Missing", L"*", 0, true, files), 0);
        EXPECT_EQ(files.size(), 4u);
    }

    TEST_F(FileListingTest, SubfolderListingPutsChildrenBeforeParents)
    {
        const std::wstring art = folder_.Wide() + L"/Art";
        std::vector<std::wstring> folders;
        // With both flags set the listing descends and includes the hidden folder. "Deep" comes
        // before "Textures", so a caller working through the list in order has dealt with the
        // children before it reaches their parent.
        File::ListSubdirectories(art, L"*", true, true, folders);
        EXPECT_EQ(folders, (std::vector<std::wstring>{Under("Art/.hidden-folder"), Under("Art/Empty"),
                                                      Under("Art/Textures/Deep"), Under("Art/Textures")}));

        folders.clear();
        // This form lists direct subfolders only and leaves out hidden ones; the blank and the
        // trailing slash are ignored again.
        File::ListSubdirectoriesOf(L" " + art + L"/", L"*", folders);
        EXPECT_EQ(folders, (std::vector<std::wstring>{Under("Art/Empty"), Under("Art/Textures")}));
    }

    TEST_F(FileListingTest, ExistenceAndFolderTestsAskThePackThenTheDisk)
    {
        StreamTestSupport::WorkingDirectory cwd(folder_.Path());
        // The pack and the disk overlap only in the folder "Art": the UI folder is in the pack
        // alone and Textures on disk alone, so each answer shows which side gave it. Building the
        // pack does not make it current.
        auto pack = StreamTestSupport::MakePack(folder_.Path() / "Content.vrak",
                                                {{L"Art/x.dds", {0x01}},
                                                 {L"Art/y.dds", {0x02}},
                                                 {L"Art/UI/z.dds", {0x03}},
                                                 {L"Data/Stats.dat", {0x04}}});

        EXPECT_TRUE(File::Exists(L"Art/UI/z.dds", pack.get()));
        EXPECT_TRUE(File::Exists(L"Art/Textures/c.dds", pack.get()));  // on disk only
        EXPECT_TRUE(File::Exists(L"Art/Textures", pack.get()));         // a disk folder counts
        // With a null pack only the disk is asked, and the file is not there.
        EXPECT_FALSE(File::Exists(L"Art/UI/z.dds", nullptr));
        EXPECT_FALSE(File::Exists(L"Art/none.dds", pack.get()));
        EXPECT_TRUE(File::FileExistsOnDisk(L"Art\\Textures"));
        // An empty path must not be taken for the working directory, which does exist.
        EXPECT_FALSE(File::FileExistsOnDisk(L""));

        // No pack is current yet, so this is answered from the disk.
        EXPECT_TRUE(File::IsDirectory(L"Art/Textures"));
        EXPECT_FALSE(File::IsDirectory(L"Art/a.dds"));
        {
            StreamTestSupport::CurrentPackScope current(pack.get());
            // With a pack only the pack is asked.
            EXPECT_TRUE(File::IsDirectory(L"Art/UI"));
            EXPECT_FALSE(File::IsDirectory(L"Art/Textures"));
            EXPECT_FALSE(File::IsDirectory(L"Art/x.dds"));

            // One level in the pack, in stored order.
            std::vector<std::wstring> files;
            // "Art/UI/z.dds" is left out because it lies one level further down, unlike in the
            // disk listing, which descends.
            File::ListDirectory(L"Art/", files);
            std::vector<std::wstring> sameWithoutSlash;
            File::ListDirectory(L"Art", sameWithoutSlash);
            EXPECT_EQ(files, sameWithoutSlash);
            // The order inside the pack need not be alphabetical, so the list is sorted before it
            // is compared.
            std::sort(files.begin(), files.end());
            EXPECT_EQ(files, (std::vector<std::wstring>{L"Art/x.dds", L"Art/y.dds"}));
            files.clear();
            // The folder is found without regard to case, but the result has the spelling stored
            // in the pack.
            File::ListDirectory(L"data", files);
            EXPECT_EQ(files, (std::vector<std::wstring>{L"Data/Stats.dat"}));
        }
        // Without a pack the same call lists the disk tree.
        std::vector<std::wstring> files;
        // The scope has ended, so the disk answers. A relative argument gives relative results.
        File::ListDirectory(L"Art/", files);
        EXPECT_EQ(files, (std::vector<std::wstring>{L"Art/a.dds", L"Art/b.txt", L"Art/Textures/c.dds",
                                                    L"Art/Textures/Deep/d.dds"}));
    }
}
