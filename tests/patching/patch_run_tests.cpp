// The patch run end to end against the test peers, in a working folder of its own, and the
// self-update with a script standing in for the program.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "file/pack_file.h"
#include "http_server.h"
#include "pack/pack_builder.h"
#include "patch_server.h"
#include "patching/patch_run.h"
#include "patching_test_support.h"
#include "platform/window/window.h"
#include "utility/string_conversion.h"

namespace
{
    using PatchingTest::RecordingUI;
    using Entries = std::vector<Fixtures::PackEntry>;

    std::vector<std::string> g_boxes;
    void CaptureBox(const std::string& title, const std::string& text) { g_boxes.push_back(title + ": " + text); }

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
        Installation(const Entries& local, const Entries& server)
            : localPack(local), serverPack(server), patchServer(serverPack.Path()), previous(std::filesystem::current_path())
        {
            std::filesystem::current_path(Utility::ToNarrowString(localPack.Folder().Path()));
            slot = std::make_unique<File::PackFile>(L"Content.vrak", false);
            File::CurrentPack = slot.get();
            patchServer.webRoot = http.Url("/a");
            patchServer.backupWebRoot = http.Url("/b");
            for (const auto& entry : server)
                http.Route("/a/" + Utility::ToNarrowString(entry.path), {200, std::string(entry.bytes.begin(), entry.bytes.end())});
            http.Route("/m", {200, "ok"});
            options.arguments = {"./kestrune"};
            options.metricsUrl = http.Url("/m");
            options.random = [] { return 0; };
            g_boxes.clear();
            Platform::SetMessageBoxPresenter(&CaptureBox);
        }
        ~Installation()
        {
            Platform::SetMessageBoxPresenter(nullptr);
            File::CurrentPack = nullptr;
            slot.reset();
            std::filesystem::current_path(previous);
        }

        bool Run() { return Patching::RunPatcher("127.0.0.1", patchServer.Port(), L"~", ui, slot, "", options); }

        Fixtures::TestPack localPack;
        Fixtures::TestPack serverPack;
        Peers::PatchServer patchServer;
        Peers::HttpServer http;
        std::filesystem::path previous;
        std::unique_ptr<File::PackFile> slot;
        RecordingUI ui;
        Patching::PatchRunOptions options;
    };

    const Entries Version = {{L"Data/Stats.dat", "stats"}, {L"Art/x.dds", "x"}, {L"Metadata/UI/UISettings.xml", "<ui/>"}};
}

TEST(ProgramNames, DerivedFromTheArguments)
{
    const auto names = Patching::DeriveProgramNames(
        {"/opt/game/kestrune.tmp", "--require-launch", "-x", "--prev-proc-id", "12", "a b", "--require-launch", "--prev-proc-id"});
    EXPECT_EQ(names.programFileName, L"kestrune.tmp");
    EXPECT_EQ(names.baseName, L"kestrune");
    EXPECT_EQ(names.extension, L".tmp");
    EXPECT_EQ(names.exeFileName, L"kestrune");
    EXPECT_EQ(names.temporaryFileName, L"kestrune.tmp");
    EXPECT_TRUE(names.requireLaunch);
    EXPECT_EQ(names.passOn, (std::vector<std::string>{"-x", "a b"}));
    const auto plain = Patching::DeriveProgramNames({"kestrune"});
    EXPECT_EQ(plain.extension, L"");
    EXPECT_FALSE(plain.requireLaunch);
}

TEST(PatchRun, AChangedVersionIsFetchedDeletedAndWaitsForLaunch)
{
    Entries server = Version;
    server[0].bytes = {'n', 'e', 'w'};
    server.push_back({L"Data/Added.dat", "added"});
    Entries local = Version;
    local.push_back({L"Old/gone.txt", "gone"});
    Installation site(local, server);
    File::PackFile* before = site.slot.get();
    ASSERT_TRUE(site.Run());
    EXPECT_TRUE(site.ui.Saw(L"finish"));
    ASSERT_TRUE(site.slot);
    EXPECT_NE(site.slot.get(), before);
    EXPECT_EQ(File::CurrentPack, site.slot.get());
    EXPECT_FALSE(site.slot->IsWritable());
    EXPECT_EQ(Peers::PatchServer::PackRootDigest(L"Content.vrak"), Peers::PatchServer::PackRootDigest(site.serverPack.Path()));
    EXPECT_FALSE(site.slot->FileExists(L"Old/gone.txt"));
}

TEST(PatchRun, NothingToDoReturnsAtOnceWithoutLaunch)
{
    Installation site(Version, Version);
    File::PackFile* before = site.slot.get();
    ASSERT_TRUE(site.Run());
    EXPECT_FALSE(site.ui.Saw(L"finish"));
    EXPECT_EQ(site.slot.get(), before);  // never reopened

    site.options.arguments = {"./kestrune", "--require-launch"};
    ASSERT_TRUE(site.Run());
    EXPECT_TRUE(site.ui.Saw(L"finish"));
}

TEST(PatchRun, DownloadsBesideTheProgramOnlyNeverReopenThePack)
{
    Installation site(Version, Version);
    site.patchServer.rootHash = PatchingTest::Filled(9);
    auto root = Peers::PatchServer::PackListing(site.serverPack.Path(), L"");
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
    EXPECT_EQ(ReadText("HashCache.dat").size(), 4u + 4u + 2u * 7u + 44u);
}

TEST(PatchRun, APackWithoutDigestsIsCheckedFirst)
{
    Installation site(Version, Version);
    site.slot.reset();
    File::CurrentPack = nullptr;
    {
        File::PackFile writable(L"Content.vrak", true);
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
    Entries server = Version;
    server[0].bytes = {'z'};
    Installation site(Version, server);
    File::PackFile other(L"Content.vrak", false);  // another reader holds it
    EXPECT_FALSE(site.Run());
    EXPECT_EQ(g_boxes, std::vector<std::string>{
                           "Error: Unable to get write access to file \"Content.vrak\". You might have another copy of the game "
                           "already running or the game may be in a read only directory."});
    ASSERT_TRUE(site.slot);
    EXPECT_EQ(File::CurrentPack, site.slot.get());
    EXPECT_TRUE(site.slot->FileExists(L"Data/Stats.dat"));
}

TEST(PatchRun, ServerFailuresAreShown)
{
    {
        Installation site(Version, Version);
        site.patchServer.raw = {0x09, 0x00};
        EXPECT_FALSE(site.Run());
        EXPECT_EQ(site.ui.errors, std::vector<std::wstring>{L"Unable to deserialise packet with pid 9"});
    }
    {
        // Closed with a reply outstanding: what was found is still fetched, then the error.
        Entries server = Version;
        server[1].bytes = {'y'};
        Installation site(Version, server);
        site.patchServer.closeAfterReplies = 2;  // web roots and the root listing only
        EXPECT_FALSE(site.Run());
        EXPECT_EQ(site.ui.errors, std::vector<std::wstring>{L"The patching server closed the connection before the check was complete"});
    }
    {
        Installation site(Version, Version);
        site.slot.reset();
        site.slot = std::make_unique<File::PackFile>(L"Content.vrak", false);
        File::CurrentPack = site.slot.get();
        EXPECT_FALSE(Patching::RunPatcher("127.0.0.1", "1", L"~", site.ui, site.slot, "", site.options));
        EXPECT_EQ(site.ui.errors, std::vector<std::wstring>{L"Unable to connect to patching server"});
    }
}

TEST(SelfUpdate, TheListedProgramIsSavedAsTmpAndStarted)
{
    Installation site(Version, Version);
    {
        std::ofstream("kestrune") << "old";
    }
    ::chmod("kestrune", 0755);
    site.patchServer.rootHash = PatchingTest::Filled(9);
    auto root = Peers::PatchServer::PackListing(site.serverPack.Path(), L"");
    root.push_back({0, L"kestrune", static_cast<std::uint32_t>(Recorder.size()), PatchingTest::Sha(Recorder)});
    site.patchServer.replace[L""] = root;
    site.http.Route("/a/kestrune", {200, Recorder});
    site.options.arguments = {"./kestrune", "--require-launch", "-p", "h:1", "--prev-proc-id", "44", "two words"};
    EXPECT_FALSE(site.Run());
    EXPECT_EQ(ReadText("kestrune"), "old");
    EXPECT_EQ(ReadText("kestrune.tmp"), Recorder);
    EXPECT_EQ(WaitForFile("args.txt"), "--require-launch\n-p\nh:1\ntwo words\n--prev-proc-id\n" + std::to_string(::getpid()) + "\nend\n");
}

TEST(SelfUpdate, TheTmpCopyReplacesTheProgramWithoutConnecting)
{
    Installation site(Version, Version);
    {
        std::ofstream("kestrune") << "old program";
        std::ofstream("kestrune.tmp") << Recorder;
    }
    ::chmod("kestrune.tmp", 0755);
    site.options.arguments = {"./kestrune.tmp", "-x", "--prev-proc-id", "5"};
    EXPECT_FALSE(site.Run());
    EXPECT_EQ(site.patchServer.Connections(), 0);
    EXPECT_EQ(ReadText("kestrune"), Recorder);
    struct stat status{};
    ASSERT_EQ(::stat("kestrune", &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0755u);
    EXPECT_EQ(WaitForFile("args.txt"), "-x\n--prev-proc-id\n" + std::to_string(::getpid()) + "\n--require-launch\nend\n");
    EXPECT_TRUE(g_boxes.empty());
}

TEST(SelfUpdate, AReadOnlyFolderLeavesTheProgramUntouched)
{
    Installation site(Version, Version);
    {
        std::ofstream("kestrune") << "old program";
        std::ofstream("kestrune.tmp") << Recorder;
    }
    // The superuser writes into a folder without write permission; an immutable one stops it too.
    ::chmod(".", 0555);
    const bool immutable = ::geteuid() == 0 && SetImmutable(".", true);
    if (::geteuid() == 0 && !immutable)
    {
        ::chmod(".", 0755);
        GTEST_SKIP() << "the superuser writes into read-only folders, and this file system has no immutable flag";
    }
    site.options.arguments = {"./kestrune.tmp"};
    EXPECT_FALSE(site.Run());
    if (immutable)
        SetImmutable(".", false);
    ::chmod(".", 0755);
    EXPECT_EQ(g_boxes, std::vector<std::string>{"Error: Could not overwrite executable with new patched executable."});
    EXPECT_EQ(ReadText("kestrune"), "old program");
}

TEST(PatchRun, AFileThatBecameAFolderAndTheOtherWayRound)
{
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
    Installation site(Version, Version);
    site.patchServer.rootHash = PatchingTest::Filled(9);
    auto root = Peers::PatchServer::PackListing(site.serverPack.Path(), L"");
    root.push_back({0, L"huge.bin", 0xFFFFFFF0u, PatchingTest::Filled(4)});
    site.patchServer.replace[L""] = root;
    EXPECT_FALSE(site.Run());
    ASSERT_EQ(site.ui.errors.size(), 1u);
    EXPECT_EQ(site.ui.errors[0].rfind(L"Unable to make room in the content pack: ", 0), 0u) << Utility::ToNarrowString(site.ui.errors[0]);
    ASSERT_TRUE(site.slot);
    EXPECT_EQ(File::CurrentPack, site.slot.get());
    EXPECT_TRUE(site.slot->FileExists(L"Data/Stats.dat"));
    File::CurrentPack = nullptr;
    site.slot.reset();
    EXPECT_NO_THROW(File::PackFile(L"Content.vrak", true));  // no reclamation needed either
}
