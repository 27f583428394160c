// The patch client against the test patching server: which folders it asks for, which files it
// queues and which pack entries it deletes.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "file/pack_file.h"
#include "pack/pack_builder.h"
#include "patch_server.h"
#include "patching/patch_client.h"
#include "patching/patch_paths.h"
#include "patching_test_support.h"
#include "platform/socket/socket.h"
#include "utility/string_conversion.h"

namespace
{
    using PatchingTest::RecordingUI;
    using Peers::PatchServer;
    using Entries = std::vector<Fixtures::PackEntry>;

    // The client's pack (current), the server's version and one run of the client.
    struct Comparison
    {
        // The peer serves serverPack's file, so serverPack must be declared, and thereby built,
        // before it.
        Comparison(const Entries& local, const Entries& server)
            : localPack(local), serverPack(server), peer(serverPack.Path())
        {
            pack = localPack.Open(false);
            // The client is not handed a pack; the current one is a global. With two Comparisons
            // alive, the one built last owns it, so finish the runs of the first before building
            // the second.
            File::CurrentPack = pack.get();
        }
        // Cleared here because the pack member is destroyed right after this body, which would
        // leave the global dangling.
        ~Comparison() { File::CurrentPack = nullptr; }

        // The filter "~" excludes nothing. Each call builds a new client, but the lists and the
        // peer's notes carry over from an earlier run, so a test that runs twice resets the lists
        // itself.
        bool Run(const std::wstring& filter = L"~", bool requireLaunch = false)
        {
            Patching::PatchClient client("127.0.0.1", peer.Port(), filter, L"kestrune", requireLaunch, ui, lists, "u:p",
                                         localPack.Folder().Path() + L"/", localPack.Folder().File(L"HashCache.dat"));
            // The bound has to be set before Run, which does the counting.
            if (maximumEntries != 0)
                client.SetMaximumListedEntries(maximumEntries);
            const bool result = client.Run();
            complete = client.IsCheckComplete();
            return result;
        }

        // The peer notes a folder request as F followed by the path, so the root appears as an
        // empty string. Other notes, such as V3 and N, are passed over.
        std::vector<std::wstring> Folders()
        {
            std::vector<std::wstring> folders;
            for (const auto& note : peer.Received())
                if (note[0] == L'F')
                    folders.push_back(note.substr(1));
            return folders;
        }
        // Paths come in the order the client queued them, which depends on the replies; tests that
        // expect several sort them first.
        std::vector<std::wstring> Downloads() const
        {
            std::vector<std::wstring> paths;
            for (const auto& entry : lists.downloads)
                paths.push_back(entry.path);
            return paths;
        }

        // The order of these members counts: they are destroyed in reverse, so the open pack is
        // closed and the peer is gone before the two packs are removed.
        Fixtures::TestPack localPack;
        Fixtures::TestPack serverPack;
        PatchServer peer;
        std::unique_ptr<File::PackFile> pack;
        RecordingUI ui;
        Patching::PatchLists lists;
        bool complete = false;
        std::uint64_t maximumEntries = 0;  // the client's own bound unless set
    };

    // Tests change these entries by index, 0 for Data/Stats.dat, 1 for Art/a/b/c.dds, 3 for
    // Art/x.dds and 4 for the Metadata file, so new ones may be added only at the end.
    const Entries Version = {{L"Data/Stats.dat", "stats"},
                             {L"Art/a/b/c.dds", "deep"},
                             {L"Art/a/b/d.dds", "deep too"},
                             {L"Art/x.dds", "x"},
                             {L"Metadata/UI/UISettings.xml", "<ui/>"}};
}

TEST(PatchClient, AnUpToDatePackCostsOneExchange)
{
    Comparison c(Version, Version);
    EXPECT_TRUE(c.Run());
    EXPECT_TRUE(c.complete);
    // Equal root digests settle it: the version exchange is the one message, and no folder is
    // listed. The web roots still arrive with that reply.
    EXPECT_EQ(c.peer.Received(), std::vector<std::wstring>{L"V3"});
    EXPECT_TRUE(c.lists.downloads.empty());
    EXPECT_TRUE(c.lists.deletions.empty());
    EXPECT_EQ(c.lists.webRoot, c.peer.webRoot);
    EXPECT_EQ(c.lists.backupWebRoot, c.peer.backupWebRoot);
}

TEST(PatchClient, OnlyTheFoldersOnTheWayToAChangeAreWalked)
{
    Entries server = Version;
    // Changing one file changes the digest of each folder above it, so Art, Art/a and Art/a/b
    // differ while Metadata keeps its digest and is not asked for.
    server[1].bytes = {'n', 'e', 'w'};
    server.push_back({L"Data/New.dat", "added"});
    Entries local = Version;
    local.push_back({L"Art/a/old.dds", "gone on the server"});
    Comparison c(local, server);
    EXPECT_TRUE(c.Run());
    EXPECT_TRUE(c.complete);
    auto folders = c.Folders();
    std::sort(folders.begin(), folders.end());
    // The empty path is the root, which sorts first.
    EXPECT_EQ(folders, (std::vector<std::wstring>{L"", L"Art", L"Art/a", L"Art/a/b", L"Data"}));
    auto downloads = c.Downloads();
    std::sort(downloads.begin(), downloads.end());
    EXPECT_EQ(downloads, (std::vector<std::wstring>{L"Art/a/b/c.dds", L"Data/New.dat"}));
    EXPECT_EQ(c.lists.deletions, std::vector<std::wstring>{L"Art/a/old.dds"});
    const auto changed = std::find_if(c.lists.downloads.begin(), c.lists.downloads.end(),
                                      [](const auto& entry) { return entry.path == L"Art/a/b/c.dds"; });
    ASSERT_NE(changed, c.lists.downloads.end());
    // The size comes from the server's listing, the three bytes of "new", not from the local copy
    // with its four.
    EXPECT_EQ(changed->size, 3u);
}

TEST(PatchClient, RepliesInReverseOrderAndInPiecesAreAllProcessed)
{
    Entries server = Version;
    // The changes lie in Data, Art and Art/a/b, so the replies belong to different folders and
    // each must be matched to its own request.
    server[0].bytes = {'1'};
    server[1].bytes = {'2'};
    server[3].bytes = {'3'};
    for (const bool reverse : {true, false})
    {
        SCOPED_TRACE(reverse);
        Comparison c(Version, server);
        c.peer.reverseReplies = reverse;
        // One pass reverses the replies, the other cuts them into single bytes, so a message may
        // arrive over many reads.
        c.peer.splitEveryByte = !reverse;
        EXPECT_TRUE(c.Run());
        EXPECT_TRUE(c.complete);
        auto downloads = c.Downloads();
        std::sort(downloads.begin(), downloads.end());
        EXPECT_EQ(downloads, (std::vector<std::wstring>{L"Art/a/b/c.dds", L"Art/x.dds", L"Data/Stats.dat"}));
    }
}

TEST(PatchClient, ZeroDigestsAreAlwaysFetchedOrWalked)
{
    // The server lists the same bytes with zero digests: nothing may count as current.
    Comparison c(Version, Version);
    // The root has to look different as well, or the client would stop after the first exchange.
    c.peer.rootHash = PatchingTest::Filled(0);
    std::vector<PatchServer::Entry> root = PatchServer::PackListing(c.serverPack.Path(), L"");
    for (auto& entry : root)
        entry.digest.fill(0);
    c.peer.replace[L""] = root;
    std::vector<PatchServer::Entry> data = PatchServer::PackListing(c.serverPack.Path(), L"Data");
    // The file's bytes equal the local ones, so only the zero digest can bring it into the
    // downloads.
    data[0].digest.fill(0);
    c.peer.replace[L"Data"] = data;
    EXPECT_TRUE(c.Run());
    const auto folders = c.Folders();
    EXPECT_NE(std::find(folders.begin(), folders.end(), L"Data"), folders.end());
    EXPECT_NE(std::find(folders.begin(), folders.end(), L"Art"), folders.end());
    const auto downloads = c.Downloads();
    EXPECT_NE(std::find(downloads.begin(), downloads.end(), L"Data/Stats.dat"), downloads.end());
}

TEST(PatchClient, NamesMatchThePackIgnoringAsciiCase)
{
    // The server spells the folder and a file in another case: found current, never deleted.
    Comparison c(Version, Version);
    c.peer.rootHash = PatchingTest::Filled(9);
    auto root = PatchServer::PackListing(c.serverPack.Path(), L"");
    for (auto& entry : root)
    {
        if (entry.name == L"Data")
        {
            entry.name = L"DATA";
            // With its true digest the folder would count as current and the file inside would
            // never be compared.
            entry.digest.fill(7);
        }
    }
    c.peer.replace[L""] = root;
    auto data = PatchServer::PackListing(c.serverPack.Path(), L"Data");
    data[0].name = L"STATS.DAT";
    // The client asks for the folder by the server's spelling, so the replacement is keyed by
    // DATA. Its file keeps the true digest and must match Stats.dat in the pack.
    c.peer.replace[L"DATA"] = data;
    EXPECT_TRUE(c.Run());
    EXPECT_TRUE(c.complete);
    EXPECT_TRUE(c.lists.downloads.empty());
    EXPECT_TRUE(c.lists.deletions.empty());
}

TEST(PatchClient, HostilePathsAreSkipped)
{
    Comparison c(Version, Version);
    c.peer.rootHash = PatchingTest::Filled(9);
    auto root = PatchServer::PackListing(c.serverPack.Path(), L"");
    // The explicit length of 3 keeps the zero character inside the name; without it the string
    // would end after "a".
    const std::vector<std::wstring> bad = {L"", L".", L"..", L"a/b", L"a\\b", std::wstring(L"a\0b", 3), L"../../etc",
                                           // lone surrogates: the disk would get "..", "" and "a.dll"
                                           L".\xD800.", L"\xD800", L"a\xDC00.dll"};
    for (const auto& name : bad)
    {
        // Each name is listed as a file, kind 0, and as a folder, kind 1, because the two take
        // different ways through the client.
        root.push_back({0, name, 4, PatchingTest::Filled(3)});
        root.push_back({1, name, 0, PatchingTest::Filled(3)});
    }
    c.peer.replace[L""] = root;
    EXPECT_TRUE(c.Run());
    EXPECT_TRUE(c.complete);
    EXPECT_TRUE(c.lists.downloads.empty());
    EXPECT_TRUE(c.lists.deletions.empty());
    // The valid folders keep their true digests, so the root is the only folder asked for; any
    // other request would come from a bad name.
    EXPECT_EQ(c.Folders(), std::vector<std::wstring>{L""});
}

TEST(PatchClient, FoldersOfEveryNonZeroKindAreWalked)
{
    Comparison c(Version, Version);
    c.peer.rootHash = PatchingTest::Filled(9);
    // The made-up digests match nothing and force a walk. Below these folders the server answers
    // with its real, unchanged listings, so the walk goes no deeper.
    c.peer.replace[L""] = {{2, L"Art", 0, PatchingTest::Filled(1)}, {7, L"Data", 0, PatchingTest::Filled(1)},
                           {255, L"Metadata", 0, PatchingTest::Filled(1)}};
    EXPECT_TRUE(c.Run());
    auto folders = c.Folders();
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::wstring>{L"", L"Art", L"Data", L"Metadata"}));
}

TEST(PatchClient, ProgramFilesAreComparedWithTheDiskNotThePack)
{
    // Bin/x.dll is in the pack with the listed bytes, but the disk decides.
    Entries local = Version;
    local.push_back({L"Bin/x.dll", "library"});
    Comparison c(local, local);
    // Both packs are equal, so a different root digest is needed to make the client look at the
    // listing at all.
    c.peer.rootHash = PatchingTest::Filled(9);
    auto root = PatchServer::PackListing(c.serverPack.Path(), L"");
    for (auto& entry : root)
        if (entry.name == L"Bin")
            entry.digest.fill(5);
    // This name is the program name given to the client. The file is in neither pack, and it is
    // queued because the disk does not have it yet.
    root.push_back({0, L"kestrune", 4, PatchingTest::Sha("prog")});
    c.peer.replace[L""] = root;
    EXPECT_TRUE(c.Run());
    auto downloads = c.Downloads();
    std::sort(downloads.begin(), downloads.end());
    EXPECT_EQ(downloads, (std::vector<std::wstring>{L"Bin/x.dll", L"kestrune"}));

    // Once the disk holds them, they are current.
    std::filesystem::create_directories(Utility::ToNarrowString(c.localPack.Folder().File(L"Bin")));
    std::ofstream(Utility::ToNarrowString(c.localPack.Folder().File(L"Bin/x.dll"))) << "library";
    std::ofstream(Utility::ToNarrowString(c.localPack.Folder().File(L"kestrune"))) << "prog";
    // Run adds to the lists, so the downloads of the first run would otherwise still be there.
    c.lists = {};
    EXPECT_TRUE(c.Run());
    EXPECT_TRUE(c.lists.downloads.empty());
}

TEST(PatchClient, RootFilters)
{
    Entries local = Version;
    local.push_back({L"Extra/e.txt", "e"});
    Entries server = Version;
    server[0].bytes = {'c'};  // Data differs
    server[4].bytes = {'d'};  // Metadata differs
    {
        // Excluded root entry: neither compared nor kept, so the pack's copy is deleted.
        Comparison c(local, server);
        EXPECT_TRUE(c.Run(L"~Data"));
        const auto downloads = c.Downloads();
        EXPECT_EQ(downloads, std::vector<std::wstring>{L"Metadata/UI/UISettings.xml"});
        auto deletions = c.lists.deletions;
        std::sort(deletions.begin(), deletions.end());
        // Data is deleted as one folder entry, not file by file, and its changed file is not
        // downloaded. Extra goes because the server does not list it.
        EXPECT_EQ(deletions, (std::vector<std::wstring>{L"Data", L"Extra"}));
    }
    {
        // Inclusion of two root folders: every other root entry of the pack is deleted.
        Comparison c(local, server);
        // The names are separated by commas, and the space after the comma is not part of a name.
        EXPECT_TRUE(c.Run(L"Data, Metadata"));
        auto downloads = c.Downloads();
        std::sort(downloads.begin(), downloads.end());
        EXPECT_EQ(downloads, (std::vector<std::wstring>{L"Data/Stats.dat", L"Metadata/UI/UISettings.xml"}));
        auto deletions = c.lists.deletions;
        std::sort(deletions.begin(), deletions.end());
        // Art is the same on both sides and still goes, since the filter does not name it.
        EXPECT_EQ(deletions, (std::vector<std::wstring>{L"Art", L"Extra"}));
    }
}

TEST(PatchClient, NewsIsAskedForWhenSomethingChangedOrLaunchIsRequired)
{
    Entries server = Version;
    server[0].bytes = {'n'};
    {
        Comparison c(Version, server);
        c.ui.wantsNews = true;
        EXPECT_TRUE(c.Run());
        EXPECT_TRUE(c.ui.Saw(L"news " + c.peer.newsUrl + L" u:p"));
        const auto received = c.peer.Received();
        EXPECT_EQ(std::count(received.begin(), received.end(), L"N"), 1);
    }
    {
        Comparison c(Version, Version);
        c.ui.wantsNews = true;
        EXPECT_TRUE(c.Run(L"~", true));
        // Even with requireLaunch set, equal root digests end the run before the news is
        // requested.
        EXPECT_FALSE(c.ui.Saw(L"news " + c.peer.newsUrl + L" u:p"));  // up to date: one exchange
    }
}

TEST(PatchClient, ConnectionFailuresAndEarlyCloses)
{
    {
        Fixtures::TestPack local(Version);
        RecordingUI ui;
        Patching::PatchLists lists;
        std::uint16_t port = 0;
        // Listening first yields a port number that was free a moment ago; once closed, a
        // connection to it is refused.
        const int listener = Platform::Socket::ListenLoopback(port);
        Platform::Socket::Close(listener);  // nobody listens there now
        Patching::PatchClient client("127.0.0.1", std::to_string(port), L"~", L"kestrune", false, ui, lists, "",
                                     local.Folder().Path() + L"/", local.Folder().File(L"HashCache.dat"));
        EXPECT_FALSE(client.Run());
        EXPECT_EQ(ui.errors, std::vector<std::wstring>{L"Unable to connect to patching server"});
    }
    // A change in Art/a/b takes the version reply and four listings after the root digest differs,
    // so two replies end the walk in the middle and none ends it at the start.
    for (const int replies : {0, 2})
    {
        SCOPED_TRACE(replies);
        Entries server = Version;
        server[1].bytes = {'z'};
        Comparison c(Version, server);
        c.peer.closeAfterReplies = replies;
        // A lost connection is not reported as a failed Run. The caller must also look at
        // IsCheckComplete, because the lists may cover just part of the tree.
        EXPECT_TRUE(c.Run());
        EXPECT_FALSE(c.complete);
    }
}

TEST(PatchClient, AWalkPastTheBoundOfListedEntriesStopsWithAnError)
{
    Entries server = Version;
    server[0].bytes = {'z'};
    Comparison c(Version, server);
    // The root lists three folders, Data one file: four entries in all.
    c.maximumEntries = 4;
    // The bound is inclusive: four entries pass with a limit of 4. Art and Metadata are current,
    // so their contents are never listed or counted.
    EXPECT_TRUE(c.Run());
    EXPECT_TRUE(c.complete);
    EXPECT_EQ(c.Downloads(), std::vector<std::wstring>{L"Data/Stats.dat"});

    Comparison refused(Version, server);
    refused.maximumEntries = 3;
    // With a limit of 3 the root's three folders still fit, and the single file in Data is the one
    // too many.
    EXPECT_FALSE(refused.Run());
    EXPECT_FALSE(refused.complete);
    EXPECT_EQ(refused.ui.errors, std::vector<std::wstring>{L"The patching server listed more than 3 files and folders; the patch was stopped"});
    EXPECT_EQ(Patching::PatchClient::MaximumListedEntries, 1000000u);
}
