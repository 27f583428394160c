// The patch run end to end against the test peers, in a working folder of its own, and the
// self-update with a script standing in for the program.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "file/pack_file.h"
#include "http_server.h"
#include "pack/pack_builder.h"
#include "patch_server.h"
#include "patching/file_hash_cache.h"
#include "patching/patch_run.h"
#include "patching_test_support.h"
#include "platform/window/window.h"
#include "utility/string_conversion.h"

namespace
{
    using PatchingTest::RecordingUI;
    using Entries = std::vector<Fixtures::PackEntry>;

    // CaptureBox is a plain function and carries no state, so the texts land in a global. Each
    // Installation empties it when constructed.
    std::vector<std::string> g_boxes;
    void CaptureBox(const std::string& title, const std::string& text) { g_boxes.push_back(title + ": " + text); }

    // A missing file reads as an empty string, so a comparison fails in the test instead of an
    // exception ending it.
    std::string ReadText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Waits for a file a started process writes.
    std::string WaitForFile(const std::string& path)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline)
        {
            const std::string text = ReadText(path);
            // The closing newline tells a finished file from one still empty or half written. On
            // timeout the result is empty, which no expected text equals.
            if (!text.empty() && text.back() == '\n')
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    // Sets or clears a folder's immutable flag (the superuser only); false when the file system refuses.
    bool SetImmutable(const char* path, bool on)
    {
        const int descriptor = ::open(path, O_RDONLY | O_DIRECTORY);
        if (descriptor < 0)
            return false;
        int flags = 0;
        // Setting the flags replaces the whole set, so the present ones are read first and only
        // the immutable bit is changed.
        bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        if (done)
        {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(descriptor);
        return done;
    }

    // A script that writes its arguments, one a line, into args.txt beside it.
    const std::string Recorder = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.part\necho end >> args.part\nmv args.part args.txt\n";

    // The run's working folder holds Content.vrak (the local version); the peers serve the
    // server's version; the run is told the program is "kestrune".
    struct Installation
    {
        // With a subfolder, the run works in that folder of the pack's folder (its parent is the
        // pack's folder, which the test may watch).
        Installation(const Entries& local, const Entries& server, const char* subfolder = nullptr)
            : localPack(local), serverPack(server), patchServer(serverPack.Path()), previous(std::filesystem::current_path())
        {
            // The pack is moved before it is opened below, so the run and the tests know it only
            // by its place in the subfolder.
            std::filesystem::path folder = Utility::ToNarrowString(localPack.Folder().Path());
            if (subfolder)
            {
                std::filesystem::create_directory(folder / subfolder);
                std::filesystem::rename(folder / "Content.vrak", folder / subfolder / "Content.vrak");
                folder /= subfolder;
            }
            // The pack and the files beside the program are named relative to the working folder,
            // so this has to come before the pack is opened. The setting belongs to the whole
            // process; the destructor puts it back.
            std::filesystem::current_path(folder);
            // Opened read-only, as the tests expect to find it again after a run. CurrentPack is a
            // bare pointer to what `slot` owns and has to follow it.
            slot = std::make_unique<File::PackFile>(L"Content.vrak", false);
            File::CurrentPack = slot.get();
            patchServer.webRoot = http.Url("/a");
            patchServer.backupWebRoot = http.Url("/b");
            // Only the first web root serves the files; a test that needs answers under /b adds
            // its own routes.
            for (const auto& entry : server)
                http.Route("/a/" + Utility::ToNarrowString(entry.path), {200, std::string(entry.bytes.begin(), entry.bytes.end())});
            http.Route("/m", {200, "ok"});
            options.arguments = {"./kestrune"};
            options.metricsUrl = http.Url("/m");
            // A fixed value in place of a random one makes every run choose alike.
            options.random = [] { return 0; };
            g_boxes.clear();
            Platform::SetMessageBoxPresenter(&CaptureBox);
        }
        // CurrentPack is cleared before the pack goes, so it never points at a destroyed one. The
        // old working folder is restored here in the body, before the members, the packs among
        // them, are destroyed.
        ~Installation()
        {
            Platform::SetMessageBoxPresenter(nullptr);
            File::CurrentPack = nullptr;
            slot.reset();
            std::filesystem::current_path(previous);
        }

        // Hands over `slot` itself, because a run may close the pack and put another in its place.
        // May be called repeatedly on one installation; `ui` keeps what earlier runs recorded
        // unless the test clears it.
        bool Run() { return Patching::RunPatcher("127.0.0.1", patchServer.Port(), L"~", ui, slot, "", options); }

        // The order of these members matters: patchServer is constructed from serverPack's path,
        // so serverPack must come before it.
        Fixtures::TestPack localPack;
        Fixtures::TestPack serverPack;
        Peers::PatchServer patchServer;
        Peers::HttpServer http;
        std::filesystem::path previous;
        std::unique_ptr<File::PackFile> slot;
        RecordingUI ui;
        Patching::PatchRunOptions options;
    };

    // Tests change entries by index, 0 for Data/Stats.dat and 1 for Art/x.dds, so the order has to
    // stay.
    const Entries kInstalledVersion = {{L"Data/Stats.dat", "stats"}, {L"Art/x.dds", "x"}, {L"Metadata/UI/UISettings.xml", "<ui/>"}};
}

TEST(ProgramNames, DerivedFromTheArguments)
{
    // The option --prev-proc-id takes its value with it, so neither it nor "12" is passed on; at
    // the end of the list, without a value, it is dropped as well. What remains is "-x" and "a b",
    // the latter still one argument.
    const auto names = Patching::DeriveProgramNames(
        {"/opt/game/kestrune.tmp", "--require-launch", "-x", "--prev-proc-id", "12", "a b", "--require-launch", "--prev-proc-id"});
    EXPECT_EQ(names.programFileName, L"kestrune.tmp");
    EXPECT_EQ(names.baseName, L"kestrune");
    EXPECT_EQ(names.extension, L".tmp");
    EXPECT_EQ(names.exeFileName, L"kestrune");
    EXPECT_EQ(names.temporaryFileName, L"kestrune.tmp");
    EXPECT_TRUE(names.requireLaunch);
    EXPECT_EQ(names.passOn, (std::vector<std::string>{"-x", "a b"}));
    // Without a folder or an extension the name stands as it is.
    const auto plain = Patching::DeriveProgramNames({"kestrune"});
    EXPECT_EQ(plain.extension, L"");
    EXPECT_FALSE(plain.requireLaunch);
}

TEST(PatchRun, AChangedVersionIsFetchedDeletedAndWaitsForLaunch)
{
    // Between them the two versions need all three kinds of work: Data/Stats.dat differs,
    // Data/Added.dat is new, and Old/gone.txt exists only locally and must go.
    Entries server = kInstalledVersion;
    server[0].bytes = {'n', 'e', 'w'};
    server.push_back({L"Data/Added.dat", "added"});
    Entries local = kInstalledVersion;
    local.push_back({L"Old/gone.txt", "gone"});
    Installation site(local, server);
    File::PackFile* before = site.slot.get();
    ASSERT_TRUE(site.Run());
    EXPECT_TRUE(site.ui.Saw(L"finish"));
    ASSERT_TRUE(site.slot);
    // Writing needs the pack opened anew, so `slot` ends with another object, and CurrentPack must
    // have moved with it. That object is read-only again.
    EXPECT_NE(site.slot.get(), before);
    EXPECT_EQ(File::CurrentPack, site.slot.get());
    EXPECT_FALSE(site.slot->IsWritable());
    // Equal root digests stand for equal contents, folders included, so the files need no
    // comparing one by one.
    EXPECT_EQ(Peers::PatchServer::PackRootDigest(L"Content.vrak"), Peers::PatchServer::PackRootDigest(site.serverPack.Path()));
    EXPECT_FALSE(site.slot->FileExists(L"Old/gone.txt"));
}

TEST(PatchRun, NothingToDoReturnsAtOnceWithoutLaunch)
{
    Installation site(kInstalledVersion, kInstalledVersion);
    File::PackFile* before = site.slot.get();
    ASSERT_TRUE(site.Run());
    EXPECT_FALSE(site.ui.Saw(L"finish"));
    EXPECT_EQ(site.slot.get(), before);  // never reopened

    // The pack is still current, so the finish can come only from the argument; the check above
    // showed that the first run recorded none.
    site.options.arguments = {"./kestrune", "--require-launch"};
    ASSERT_TRUE(site.Run());
    EXPECT_TRUE(site.ui.Saw(L"finish"));
}

TEST(PatchRun, DownloadsBesideTheProgramOnlyNeverReopenThePack)
{
    Installation site(kInstalledVersion, kInstalledVersion);
    // A root hash other than the pack's own makes the run ask for the root listing. With the true
    // one the pack would count as current and lib.dll would never be seen.
    site.patchServer.rootHash = PatchingTest::Filled(9);
    auto root = Peers::PatchServer::PackListing(site.serverPack.Path(), L"");
    // The entries here use kind 0 for a file and 1 for a folder. This one is added to the pack's
    // real listing, so everything else still matches.
    root.push_back({0, L"lib.dll", 3, PatchingTest::Sha("lib")});
    site.patchServer.replace[L""] = root;
    site.http.Route("/a/lib.dll", {200, "lib"});
    File::PackFile* before = site.slot.get();
    ASSERT_TRUE(site.Run());
    EXPECT_EQ(site.slot.get(), before);
    EXPECT_EQ(ReadText("lib.dll"), "lib");
    // The next run finds it current through its digest, which it keeps in HashCache.dat.
    const int requests = site.http.RequestCount("/a/lib.dll");
    ASSERT_TRUE(site.Run());
    EXPECT_EQ(site.http.RequestCount("/a/lib.dll"), requests);
    // The 2 * 7 is the name lib.dll at two bytes a character. The sum is 66 bytes, so a second
    // record left by the second run would show as a larger file.
    EXPECT_EQ(ReadText("HashCache.dat").size(), 4u + 4u + 2u * 7u + 44u);
}

TEST(PatchRun, APackWithoutDigestsIsCheckedFirst)
{
    Installation site(kInstalledVersion, kInstalledVersion);
    // The reader is closed first, since a pack that is open elsewhere cannot be opened for
    // writing.
    site.slot.reset();
    File::CurrentPack = nullptr;
    {
        File::PackFile writable(L"Content.vrak", true);
        // Replaces the record with the same five bytes but gives it no digest. The contents still
        // equal the server's, and only the digests are missing.
        File::ChunkRef record = writable.CreateFile(L"Data/Stats.dat", 5);
        std::memcpy(File::GetWritableFileData(*record).data(), "stats", 5);
        record.Reset();
        writable.Commit();
        EXPECT_FALSE(writable.HasHashes());
    }
    site.slot = std::make_unique<File::PackFile>(L"Content.vrak", false);
    File::CurrentPack = site.slot.get();
    ASSERT_TRUE(site.Run());
    EXPECT_EQ(site.ui.calls.front(), L"checking");
    EXPECT_TRUE(site.slot->HasHashes());
    // Filled before connecting: an up-to-date pack then needs one exchange only.
    EXPECT_EQ(site.patchServer.Received(), std::vector<std::wstring>{L"V3"});
}

TEST(PatchRun, APackHeldByAnotherClientIsReported)
{
    Entries server = kInstalledVersion;
    server[0].bytes = {'z'};
    Installation site(kInstalledVersion, server);
    // Stays open for the whole run. The changed file makes the run ask for write access, which
    // this reader prevents.
    File::PackFile other(L"Content.vrak", false);  // another reader holds it
    EXPECT_FALSE(site.Run());
    EXPECT_EQ(g_boxes, std::vector<std::string>{
                           "Error: Unable to get write access to file \"Content.vrak\". You might have another copy of the game "
                           "already running or the game may be in a read only directory."});
    // The run had to let go of its own reader to try for write access, so after the failure a
    // readable pack must be back in place.
    ASSERT_TRUE(site.slot);
    EXPECT_EQ(File::CurrentPack, site.slot.get());
    EXPECT_TRUE(site.slot->FileExists(L"Data/Stats.dat"));
}

TEST(PatchRun, ServerFailuresAreShown)
{
    {
        Installation site(kInstalledVersion, kInstalledVersion);
        // The server sends these bytes instead of its replies; 9 is an id that the receiver does
        // not know.
        site.patchServer.raw = {0x09, 0x00};
        EXPECT_FALSE(site.Run());
        EXPECT_EQ(site.ui.errors, std::vector<std::wstring>{L"Unable to deserialise packet with pid 9"});
    }
    {
        // Closed with a reply outstanding: what was found is still fetched, then the error.
        Entries server = kInstalledVersion;
        // The change lies in Art, one folder below the root, so its listing is the reply still
        // owed when the server closes.
        server[1].bytes = {'y'};
        Installation site(kInstalledVersion, server);
        site.patchServer.closeAfterReplies = 2;  // web roots and the root listing only
        EXPECT_FALSE(site.Run());
        EXPECT_EQ(site.ui.errors, std::vector<std::wstring>{L"The patching server closed the connection before the check was complete"});
    }
    {
        Installation site(kInstalledVersion, kInstalledVersion);
        site.slot.reset();
        site.slot = std::make_unique<File::PackFile>(L"Content.vrak", false);
        File::CurrentPack = site.slot.get();
        // Calls RunPatcher directly because Run would use the test server's port. Nothing is
        // expected to listen on port 1 of this machine.
        EXPECT_FALSE(Patching::RunPatcher("127.0.0.1", "1", L"~", site.ui, site.slot, "", site.options));
        EXPECT_EQ(site.ui.errors, std::vector<std::wstring>{L"Unable to connect to patching server"});
    }
}

TEST(SelfUpdate, TheListedProgramIsSavedAsTmpAndStarted)
{
    Installation site(kInstalledVersion, kInstalledVersion);
    {
        std::ofstream("kestrune") << "old";
    }
    ::chmod("kestrune", 0755);
    site.patchServer.rootHash = PatchingTest::Filled(9);
    auto root = Peers::PatchServer::PackListing(site.serverPack.Path(), L"");
    // Size and digest are those of the script, so the download passes the check and is fit to be
    // started.
    root.push_back({0, L"kestrune", static_cast<std::uint32_t>(Recorder.size()), PatchingTest::Sha(Recorder)});
    site.patchServer.replace[L""] = root;
    site.http.Route("/a/kestrune", {200, Recorder});
    site.options.arguments = {"./kestrune", "--require-launch", "-p", "h:1", "--prev-proc-id", "44", "two words"};
    // False although the update worked: the started copy takes over, and this process is not to
    // carry on.
    EXPECT_FALSE(site.Run());
    EXPECT_EQ(ReadText("kestrune"), "old");
    EXPECT_EQ(ReadText("kestrune.tmp"), Recorder);
    // The old "--prev-proc-id 44" is gone and this process's own id stands at the end; "two words"
    // arrives as one argument. The script renames its file into place when complete, so "end"
    // closes a full list.
    EXPECT_EQ(WaitForFile("args.txt"), "--require-launch\n-p\nh:1\ntwo words\n--prev-proc-id\n" + std::to_string(::getpid()) + "\nend\n");
}

TEST(SelfUpdate, TheTmpCopyReplacesTheProgramWithoutConnecting)
{
    Installation site(kInstalledVersion, kInstalledVersion);
    {
        std::ofstream("kestrune") << "old program";
        std::ofstream("kestrune.tmp") << Recorder;
    }
    ::chmod("kestrune.tmp", 0755);
    // The .tmp name alone decides the path: the run copies itself over kestrune and starts that,
    // before any connection is made.
    site.options.arguments = {"./kestrune.tmp", "-x", "--prev-proc-id", "5"};
    EXPECT_FALSE(site.Run());
    EXPECT_EQ(site.patchServer.Connections(), 0);
    EXPECT_EQ(ReadText("kestrune"), Recorder);
    struct stat status{};
    ASSERT_EQ(::stat("kestrune", &status), 0);
    // The file was created above without execute permission, so these bits can only have come from
    // the replacement.
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    // Here --require-launch is added though it was not given, and the old process id 5 is replaced
    // by the current one.
    EXPECT_EQ(WaitForFile("args.txt"), "-x\n--prev-proc-id\n" + std::to_string(::getpid()) + "\n--require-launch\nend\n");
    EXPECT_TRUE(g_boxes.empty());
}

TEST(SelfUpdate, AReadOnlyFolderLeavesTheProgramUntouched)
{
    Installation site(kInstalledVersion, kInstalledVersion);
    {
        std::ofstream("kestrune") << "old program";
        std::ofstream("kestrune.tmp") << Recorder;
    }
    // The superuser writes into a folder without write permission; an immutable one stops it too.
    ::chmod(".", 0555);
    // The flag is tried only as the superuser; for other users the folder's mode is enough to stop
    // the write.
    const bool immutable = ::geteuid() == 0 && SetImmutable(".", true);
    // The mode is put back before skipping, so that the folder can still be written to and
    // removed.
    if (::geteuid() == 0 && !immutable)
    {
        ::chmod(".", 0755);
        GTEST_SKIP() << "the superuser writes into read-only folders, and this file system has no immutable flag";
    }
    site.options.arguments = {"./kestrune.tmp"};
    // An EXPECT and not an ASSERT: a failure must still reach the lines below that make the folder
    // writable again.
    EXPECT_FALSE(site.Run());
    // The flag has to go before the mode, because the mode of an immutable folder cannot be
    // changed.
    if (immutable)
        SetImmutable(".", false);
    ::chmod(".", 0755);
    EXPECT_EQ(g_boxes, std::vector<std::string>{"Error: Could not overwrite executable with new patched executable."});
    EXPECT_EQ(ReadText("kestrune"), "old program");
}

TEST(PatchRun, AFileThatBecameAFolderAndTheOtherWayRound)
{
    // Data/x and Art/y exist on both sides with opposite kinds, so each old record has to make way
    // before the new one can take its name. keep.txt is the same on both sides.
    const Entries local = {{L"Data/x", "a file"}, {L"Art/y/z.dds", "in a folder"}, {L"keep.txt", "k"}};
    const Entries server = {{L"Data/x/inner.txt", "now a folder"}, {L"Art/y", "now a file"}, {L"keep.txt", "k"}};
    Installation site(local, server);
    ASSERT_TRUE(site.Run());
    EXPECT_EQ(Peers::PatchServer::PackRootDigest(L"Content.vrak"), Peers::PatchServer::PackRootDigest(site.serverPack.Path()));
    EXPECT_TRUE(site.slot->FileExists(L"Data/x/inner.txt"));
    EXPECT_TRUE(site.slot->FileExists(L"Art/y"));
}

TEST(PatchRun, ARecordThePackCannotHoldEndsTheRunAndThePackStaysReadable)
{
    Installation site(kInstalledVersion, kInstalledVersion);
    site.patchServer.rootHash = PatchingTest::Filled(9);
    auto root = Peers::PatchServer::PackListing(site.serverPack.Path(), L"");
    // The size is 16 bytes short of 4 GiB, so it fits the listing's 32-bit field but leaves almost
    // nothing for whatever a record needs besides its data.
    root.push_back({0, L"huge.bin", 0xFFFFFFF0u, PatchingTest::Filled(4)});
    site.patchServer.replace[L""] = root;
    EXPECT_FALSE(site.Run());
    ASSERT_EQ(site.ui.errors.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
    // the rest of the message is left open.
    EXPECT_EQ(site.ui.errors[0].rfind(L"Unable to make room in the content pack: ", 0), 0u) << Utility::ToNarrowString(site.ui.errors[0]);
    ASSERT_TRUE(site.slot);
    EXPECT_EQ(File::CurrentPack, site.slot.get());
    EXPECT_TRUE(site.slot->FileExists(L"Data/Stats.dat"));
    // The reader must be gone before the pack is opened for writing below.
    File::CurrentPack = nullptr;
    site.slot.reset();
    EXPECT_NO_THROW(File::PackFile(L"Content.vrak", true));  // no reclamation needed either
}

namespace
{
    // Everything below `root` except the subtree `skipped`: path, then the link target, "dir" or
    // the file's bytes.
    std::map<std::string, std::string> ListTree(const std::filesystem::path& root, const std::filesystem::path& skipped)
    {
        namespace fs = std::filesystem;
        std::map<std::string, std::string> tree;
        // The iterator does not follow links to folders by default, so a link is listed but what
        // lies behind it is not entered through it.
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        {
            const fs::path& path = it->path();
            if (path == skipped)
            {
                // Without this the loop would leave out the folder's own entry but still walk its
                // contents.
                it.disable_recursion_pending();
                continue;
            }
            const std::string key = fs::relative(path, root).string();
            // Asked first, because is_directory follows a link and would report a link to a folder
            // as a folder.
            if (it->is_symlink())
                tree[key] = "-> " + fs::read_symlink(path).string();
            else if (it->is_directory())
                tree[key] = "dir";
            else
                tree[key] = ReadText(path.string());
        }
        return tree;
    }
}

TEST(PatchRun, ListedNamesNeverLeadOutOfTheWorkingFolder)
{
    namespace fs = std::filesystem;
    // The run works in "work", so the folder above it belongs to the test and can be watched for
    // changes.
    Installation site(kInstalledVersion, kInstalledVersion, "work");
    const fs::path work = fs::current_path();
    const fs::path outer = work.parent_path();
    // What the server would overwrite, and a link planted in the folder that leads out of it.
    std::ofstream(outer / "up.dll") << "old";
    std::ofstream(outer / "abs.dll") << "old";
    fs::create_directory(outer / "outside");
    fs::create_directory_symlink(outer / "outside", work / "plugins");
    std::ofstream(work / "lib.dll") << "lib";
    // Taken after all the planting and without the working folder, so any later difference is
    // something the run wrote outside.
    const auto before = ListTree(outer, work);

    // The digest matches the served bytes, so a file under a bad name can be stopped only by its
    // name and not by a failed digest check.
    const PatchingTest::Digest evil = PatchingTest::Sha("evil");
    site.patchServer.rootHash = PatchingTest::Filled(9);
    auto root = Peers::PatchServer::PackListing(site.serverPack.Path(), L"");
    // The one honest entry: its bytes are already on disk, so it needs no download but does reach
    // the digest cache.
    root.push_back({0, L"lib.dll", 3, PatchingTest::Sha("lib")});
    // "." U+D800 "." reaches the disk as ".." when the lone surrogate is dropped.
    root.push_back({1, L".\xD800.", 0, PatchingTest::Filled(5)});
    site.patchServer.replace[L".\xD800."] = {{0, L"up.dll", 4, evil}};
    // A first component of U+D800 alone makes the path absolute: here, the watched folder's own.
    root.push_back({1, L"\xD800", 0, PatchingTest::Filled(5)});
    std::wstring chain = L"\xD800";
    for (const fs::path& component : fs::relative(outer, "/"))
    {
        // Gives each folder on the way a listing with the next one in it. For /tmp/x, U+D800 lists
        // "tmp", U+D800/tmp lists "x", and the last chain, set below, lists abs.dll.
        site.patchServer.replace[chain] = {{1, Utility::ToWideString(component.string()), 0, PatchingTest::Filled(5)}};
        chain += L"/" + Utility::ToWideString(component.string());
    }
    site.patchServer.replace[chain] = {{0, L"abs.dll", 4, evil}};
    // The name is harmless in itself; only the link planted on disk leads out of the folder.
    site.patchServer.replace[L"plugins"] = {{0, L"p.dll", 4, evil}};
    root.push_back({1, L"plugins", 0, PatchingTest::Filled(5)});
    root.push_back({0, L"..", 4, evil});
    root.push_back({1, L"..", 0, PatchingTest::Filled(5)});
    // The explicit length keeps the zero character and what follows it in the name; a plain
    // literal would end at "x". The route /a/x below serves that shortened name.
    root.push_back({0, std::wstring(L"x\0/../../up.dll", 16), 4, evil});
    // A lone low surrogate that would leave "bad.dll" if it were dropped, hence the /a/bad.dll
    // route.
    root.push_back({0, L"bad\xDC00.dll", 4, evil});
    site.patchServer.replace[L""] = root;
    // These addresses answer with the listed bytes, so an attempted download would succeed and
    // show up, where a missing route might hide it as a mere failure.
    for (const char* path : {"/up.dll", "/a/../up.dll", "/a/plugins/p.dll", "/a/x", "/a/bad.dll"})
        site.http.Route(path, {200, "evil"});
    site.http.Route("/a/" + (outer / "abs.dll").string(), {200, "evil"});
    site.http.Route("/a/" + outer.string() + "/abs.dll", {200, "evil"});

    // Bad names are passed over and do not fail the run.
    EXPECT_TRUE(site.Run());
    EXPECT_EQ(ListTree(outer, work), before);
    EXPECT_FALSE(fs::exists(work / "plugins" / "p.dll"));
    // Nothing was fetched, and the cache file holds only the real file beside the program.
    for (const auto& request : site.http.Requests())
        EXPECT_NE(request.path.rfind("/a", 0), 0u) << request.path;
    // Read back from disk, since a refused name must not be remembered for later runs either.
    Patching::FileHashCache cache(L"", L"HashCache.dat");
    std::vector<std::wstring> keys;
    for (const auto& [key, record] : cache.Entries())
        keys.push_back(key);
    EXPECT_EQ(keys, std::vector<std::wstring>{L"lib.dll"});
}

namespace
{
    // A file-size limit standing in for a full disk: a file of the process cannot grow past it
    // (SIGXFSZ ignored, so that the write fails instead of ending the process).
    class FileSizeLimit
    {
    public:
        // Only the soft limit is lowered, so the old value can be restored without special rights.
        // It covers the whole process, test servers included, so it is kept to the scope around
        // one run.
        explicit FileSizeLimit(std::uint64_t bytes)
        {
            ::getrlimit(RLIMIT_FSIZE, &old_);
            // Ignored before the limit is set, so that no write can meet the limit while the
            // signal would still end the process.
            signal_ = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit = old_;
            limit.rlim_cur = bytes;
            EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        }
        // Undone in reverse, the limit first, for the same reason.
        ~FileSizeLimit()
        {
            ::setrlimit(RLIMIT_FSIZE, &old_);
            std::signal(SIGXFSZ, signal_);
        }

    private:
        rlimit old_{};
        void (*signal_)(int) = nullptr;
    };

    std::uint64_t FileSize(const char* path) { return std::filesystem::file_size(path); }

    // The whole file's bytes, read at once (a byte-wise read of a pack is slow under the sanitizers).
    std::string ReadWhole(const char* path)
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(FileSize(path), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

    // Every file of the pack with its bytes and digest, and the root digest.
    std::map<std::wstring, std::string> PackContents(File::PackFile& pack)
    {
        std::map<std::wstring, std::string> contents;
        // A list of folders still to visit takes the place of recursion; the empty path is the
        // root.
        std::vector<std::wstring> pending{L""};
        while (!pending.empty())
        {
            const std::wstring folder = pending.back();
            pending.pop_back();
            File::DirectoryIterator entries = pack.GetDirectoryIterator(folder);
            // A null entry ends the folder. The step moves on first and then opens the next entry,
            // in that order.
            for (File::ChunkRef entry = entries.OpenEntry(); entry; entries.Next(), entry = entries.OpenEntry())
            {
                // Names in the root get no leading slash, so the keys have the form that GetFile
                // and the listings use.
                const std::wstring path = folder.empty() ? File::GetRecordName(*entry) : folder + L"/" + File::GetRecordName(*entry);
                const auto digest = File::GetRecordDigest(*entry);
                // The digest comes first and a file's bytes follow it, so a change in either
                // shows; a folder has its digest alone.
                std::string text(digest.begin(), digest.end());
                if (File::ChunkHasTag("PDIR", *entry))
                    pending.push_back(path);
                else
                {
                    const auto data = File::GetFileData(*entry);
                    text.append(data.begin(), data.end());
                }
                contents[path] = text;
            }
        }
        return contents;
    }
}

TEST(PatchRun, AListingLargerThanTheFreeSpaceIsRefusedBeforeAnythingIsAllocated)
{
    Entries local = kInstalledVersion;
    local.push_back({L"Old/gone.txt", "gone"});
    Installation site(local, kInstalledVersion);
    // The server lists a file of 24 MB; the bytes are never asked for.
    site.patchServer.rootHash = PatchingTest::Filled(9);
    auto root = Peers::PatchServer::PackListing(site.serverPack.Path(), L"");
    root.push_back({0, L"big.bin", 24 << 20, PatchingTest::Filled(4)});
    site.patchServer.replace[L""] = root;
    const std::string before = ReadWhole("Content.vrak");
    {
        // Leaves 8 MB of growth against the 24 MB listed. The block ends with the run, so the
        // checks below work without the limit.
        FileSizeLimit limit(before.size() + (8 << 20));
        EXPECT_FALSE(site.Run());
    }
    ASSERT_EQ(site.ui.errors.size(), 1u);
    EXPECT_EQ(site.ui.errors[0].rfind(L"Unable to make room in the content pack: the update needs ", 0), 0u)
        << Utility::ToNarrowString(site.ui.errors[0]);
    // The progress text would name 25165824 bytes, so its absence shows that the refusal came
    // before the allocation began.
    EXPECT_FALSE(site.ui.Saw(L"allocating " + std::to_wstring(24 << 20)));
    EXPECT_EQ(site.http.RequestCount("/a/big.bin"), 0);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both packs whole on a failure.
    EXPECT_TRUE(ReadWhole("Content.vrak") == before) << "the pack was changed";
}

TEST(PatchRun, AnAllocationThatFailsMidwayLeavesThePackAsItWasAndTheNextRunNeedsNoMoreSpace)
{
    Entries server = kInstalledVersion;
    // Eighteen files of 1 MB, each filled with its own letter: more than the 8 MB of growth
    // allowed below, but small enough that some fit first.
    for (int i = 0; i < 18; ++i)
        server.push_back({L"Data/m" + std::to_wstring(i) + L".bin", std::string(1 << 20, static_cast<char>('a' + i))});
    Entries local = kInstalledVersion;
    local.push_back({L"Old/gone.txt", "gone"});
    Installation site(local, server);
    const auto before = PackContents(*site.slot);
    const std::uint64_t size = FileSize("Content.vrak");
    // The check is told there is room; the disk fills while the records are made: the first
    // files take the pack's free record, and the pack cannot grow for the others.
    site.options.availableBytes = [] { return std::uint64_t(1) << 40; };
    {
        FileSizeLimit limit(size + (8 << 20));
        EXPECT_FALSE(site.Run());
    }
    // The total rises file by file: 1048576 after the first must appear, and 18874368, the full 18
    // MB, must not.
    EXPECT_TRUE(site.ui.Saw(L"allocated " + std::to_wstring(1 << 20))) << "records were made before the disk filled";
    EXPECT_FALSE(site.ui.Saw(L"allocated " + std::to_wstring(18 << 20)));
    ASSERT_EQ(site.ui.errors.size(), 1u);
    EXPECT_EQ(site.ui.errors[0].rfind(L"Unable to make room in the content pack: ", 0), 0u) << Utility::ToNarrowString(site.ui.errors[0]);
    ASSERT_TRUE(site.slot);
    // Compares files and digests rather than raw bytes, since records made and given up again may
    // have changed the file itself.
    EXPECT_EQ(PackContents(*site.slot), before);
    {
        // A second reader shows that the old state is what lies on disk and not only what the
        // run's own pack object holds.
        File::PackFile reopened(L"Content.vrak", false);
        EXPECT_EQ(PackContents(reopened), before);
    }

    // The next run succeeds with room for the update once and the check's margin (24 MB), less
    // than the update twice (36 MB): nothing the failed run made is kept beside the new records.
    site.options.availableBytes = nullptr;
    // Cleared so that the message printed if the next run fails is its own and not the earlier
    // one.
    site.ui.errors.clear();
    {
        FileSizeLimit limit(size + (24 << 20));
        ASSERT_TRUE(site.Run()) << (site.ui.errors.empty() ? "" : Utility::ToNarrowString(site.ui.errors[0]));
    }
    EXPECT_EQ(Peers::PatchServer::PackRootDigest(L"Content.vrak"), Peers::PatchServer::PackRootDigest(site.serverPack.Path()));
}

TEST(PatchRun, ABodyThatIsNotTheListedFileFailsTheRunAndIsFetchedAgain)
{
    Entries server = kInstalledVersion;
    server[0].bytes = {'n', 'e', 'w', ' ', 's', 't', 'a', 't', 's'};
    Installation site(kInstalledVersion, server);
    // Both web roots serve nine bytes, as listed, with one letter wrong, so neither the length nor
    // a change of root can help; only the digest tells.
    for (const char* root : {"/a/", "/b/"})
        site.http.Route(std::string(root) + "Data/Stats.dat", {200, "new statz"});
    EXPECT_FALSE(site.Run());
    EXPECT_FALSE(site.ui.Saw(L"finish"));
    // Ten requests over both roots together; how they are divided is left open.
    EXPECT_EQ(site.http.RequestCount("/a/Data/Stats.dat") + site.http.RequestCount("/b/Data/Stats.dat"), 10);
    ASSERT_TRUE(site.slot);
    EXPECT_FALSE(site.slot->IsWritable());
    const auto digest = File::GetRecordDigest(*site.slot->GetFile(L"Data/Stats.dat"));
    // The all-zero digest marks the record as not holding the listed file, which makes the next
    // run fetch it again.
    EXPECT_TRUE(std::all_of(digest.begin(), digest.end(), [](std::uint8_t b) { return b == 0; }));
    // Kept as a number, because the next run replaces the pack object that the record belongs to.
    const std::uint64_t record = site.slot->GetFile(L"Data/Stats.dat")->Offset();

    // The next run, with the right bytes served, fetches it again into the same record: it
    // succeeds although the pack may not grow at all.
    site.http.Route("/a/Data/Stats.dat", {200, "new stats"});
    site.ui.errors.clear();
    {
        // The limit is the present size, so a second record for the file would have to fit without
        // any growth.
        FileSizeLimit limit(FileSize("Content.vrak"));
        ASSERT_TRUE(site.Run()) << (site.ui.errors.empty() ? "" : Utility::ToNarrowString(site.ui.errors[0]));
    }
    EXPECT_EQ(site.slot->GetFile(L"Data/Stats.dat")->Offset(), record);
    EXPECT_EQ(Peers::PatchServer::PackRootDigest(L"Content.vrak"), Peers::PatchServer::PackRootDigest(site.serverPack.Path()));
}

TEST(SelfUpdate, AProgramThatIsNotTheListedOneIsNeverStarted)
{
    Installation site(kInstalledVersion, kInstalledVersion);
    std::ofstream("kestrune") << "old";
    ::chmod("kestrune", 0755);
    site.patchServer.rootHash = PatchingTest::Filled(9);
    auto root = Peers::PatchServer::PackListing(site.serverPack.Path(), L"");
    root.push_back({0, L"kestrune", static_cast<std::uint32_t>(Recorder.size()), PatchingTest::Sha(Recorder)});
    site.patchServer.replace[L""] = root;
    std::string changed = Recorder;
    // Swaps the final newline for a space: the length stays and the script would still run, so
    // args.txt would betray a start.
    changed.back() = ' ';
    site.http.Route("/a/kestrune", {200, changed});
    site.http.Route("/b/kestrune", {200, changed});
    EXPECT_FALSE(site.Run());
    EXPECT_FALSE(site.ui.Saw(L"finish"));
    EXPECT_EQ(site.http.RequestCount("/a/kestrune") + site.http.RequestCount("/b/kestrune"), 10);
    // Gives a wrongly started script time to write its file; without the wait its absence would
    // prove little.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists("args.txt"));
    EXPECT_EQ(ReadText("kestrune"), "old");
}

TEST(SelfUpdate, TheCopyIsCheckedAgainstItsListingBeforeItIsStarted)
{
    Installation site(kInstalledVersion, kInstalledVersion);
    std::ofstream("kestrune.tmp") << Recorder;
    ::chmod("kestrune.tmp", 0755);
    EXPECT_TRUE(Patching::FileHasDigest("kestrune.tmp", PatchingTest::Sha(Recorder)));
    EXPECT_FALSE(Patching::FileHasDigest("kestrune.tmp", PatchingTest::Sha(Recorder + " ")));
    // Asked with the digest of no bytes at all, so a missing file must not pass as an empty one.
    EXPECT_FALSE(Patching::FileHasDigest("missing", PatchingTest::Sha("")));
    std::filesystem::create_symlink("kestrune.tmp", "link.tmp");
    // The link leads to the very bytes that match, and is refused because it is not a regular file
    // itself.
    EXPECT_FALSE(Patching::FileHasDigest("link.tmp", PatchingTest::Sha(Recorder)));
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so the
    // check must also return without hanging.
    ASSERT_EQ(::mkfifo("fifo.tmp", 0600), 0);
    EXPECT_FALSE(Patching::FileHasDigest("fifo.tmp", PatchingTest::Sha("")));
}
