// The client process patching its pack before play: against the test patching server and HTTP
// peer serving the sample content, and with no patching server at all.

#include "child_process.h"
#include "file/pack_file.h"
#include "file/sha256.h"
#include "http_server.h"
#include "pack/pack_builder.h"
#include "patch_server.h"
#include "patching/download_job.h"
#include "platform/socket/socket.h"
#include "testing_master_peer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    std::wstring SamplePack() { return fs::path(KESTRUNE_SAMPLE_PACK).wstring(); }

    // A file's bytes in one read: the test build's program is hundreds of megabytes, which a
    // character-by-character copy in the test's unoptimised code takes minutes over on a busy machine.
    std::string ReadWhole(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes(static_cast<std::size_t>(fs::file_size(path)), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(in.gcount()));
        return bytes;
    }

    // Every file of a pack, with its bytes, depth first in the pack's order.
    std::vector<Fixtures::PackEntry> PackFiles(const std::wstring& packPath)
    {
        std::vector<Fixtures::PackEntry> files;
        File::PackFile pack(packPath, false);
        std::function<void(const std::wstring&)> walk = [&](const std::wstring& folder) {
            File::DirectoryIterator entries = pack.GetDirectoryIterator(folder);
            for (File::ChunkRef record = entries.OpenEntry(); record; entries.Next(), record = entries.OpenEntry())
            {
                const std::wstring path = folder.empty() ? File::GetRecordName(*record) : folder + L"/" + File::GetRecordName(*record);
                if (File::ChunkHasTag("PDIR", *record))
                    walk(path);
                else
                {
                    const auto data = File::GetFileData(*record);
                    files.emplace_back(path, std::vector<std::uint8_t>(data.begin(), data.end()));
                }
            }
        };
        walk(L"");
        return files;
    }

    class PatchingProcess : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            std::string pattern = (fs::temp_directory_path() / "kestrune-patch-XXXXXX").string();
            m_root = ::mkdtemp(pattern.data());
            fs::create_directories(m_root / "documents");
        }
        void TearDown() override
        {
            std::error_code ignored;
            fs::remove_all(m_root, ignored);
        }
        std::vector<std::pair<std::string, std::string>> Environment() const
        {
            return {{"HOME", m_root.string()},
                    {"XDG_DOCUMENTS_DIR", (m_root / "documents").string()},
                    {"KESTRUNE_WINDOW", "headless"},
                    {"KESTRUNE_CLOSE_AFTER_FRAMES", "20"},
                    {"KESTRUNE_PATCHER_PRESS", "launch"}};
        }
        fs::path m_root;
    };
}

TEST_F(PatchingProcess, AnOldPackIsPatchedToTheServersVersionBeforePlay)
{
    // The old pack: the sample content with two files changed, one extra, and the UI settings
    // missing (which alone would end start-up with "Failed to initialise.").
    std::vector<Fixtures::PackEntry> files = PackFiles(SamplePack());
    ASSERT_GT(files.size(), 10u);
    std::vector<Fixtures::PackEntry> old;
    int changed = 0;
    for (const auto& file : files)
    {
        if (file.path == L"Metadata/UI/UISettings.xml")
            continue;
        old.push_back(file);
        if (changed < 2 && file.bytes.size() > 4 && file.path.find(L"Fonts") == std::wstring::npos)
        {
            old.back().bytes[0] ^= 0xFF;
            ++changed;
        }
    }
    old.emplace_back(L"Extra/leftover.txt", "not on the server");
    Fixtures::WritePack((m_root / "Content.vrak").wstring(), old);
    fs::create_directories(m_root / "Shaders");
    fs::copy(fs::path(KESTRUNE_CONTENT_DIR) / "Shaders", m_root / "Shaders", fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    Peers::HttpServer http;
    for (const auto& file : files)
        http.Route("/content/" + Patching::PercentEncodeUrl(file.path), {200, std::string(file.bytes.begin(), file.bytes.end())});
    Peers::PatchServer server(SamplePack());
    server.webRoot = http.Url("/content");
    server.backupWebRoot = http.Url("/backup");
    server.newsUrl = http.Url("/news.txt");
    Peers::TestingMasterPeer master;

    ChildProcess client(KESTRUNE_EXECUTABLE,
                        {"--nopreload", "-p", "127.0.0.1:" + server.Port(), "-tm", "127.0.0.1:" + std::to_string(master.Port())},
                        m_root, Environment());
    ASSERT_TRUE(master.Accept(std::chrono::seconds(300)));
    std::vector<std::wstring> statuses;
    Peers::TestingMasterPeer::ClientMessage message;
    bool patchedAtCompletion = false;
    while (master.Read(message, std::chrono::seconds(300)))
    {
        if (message.id != 154)
            continue;
        statuses.push_back(message.name);
        if (message.name == L"PatchingComplete" && statuses.size() == 1)
            patchedAtCompletion = Peers::PatchServer::PackRootDigest((m_root / "Content.vrak").wstring()) ==
                                  Peers::PatchServer::PackRootDigest(SamplePack());
        if (message.name == L"EnterFrameLoop")
            break;
    }
    const ChildProcess::Result result = client.Wait(std::chrono::seconds(300));
    if (std::getenv("KESTRUNE_KEEP_PATCH_RUN"))
        fs::copy(m_root, "/tmp/patching-debug-run", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    ASSERT_FALSE(statuses.empty()) << result.output;
    EXPECT_EQ(statuses.front(), L"PatchingComplete");
    EXPECT_TRUE(patchedAtCompletion) << result.output;
    EXPECT_EQ(statuses.back(), L"EnterFrameLoop") << result.output;
    EXPECT_EQ(Peers::PatchServer::PackRootDigest((m_root / "Content.vrak").wstring()), Peers::PatchServer::PackRootDigest(SamplePack()));
    File::PackFile patched((m_root / "Content.vrak").wstring(), false);
    EXPECT_FALSE(patched.FileExists(L"Extra/leftover.txt"));
    EXPECT_TRUE(patched.FileExists(L"Metadata/UI/UISettings.xml"));
}

TEST_F(PatchingProcess, NoPatchingServerEndsTheRunWithCodeZero)
{
    Fixtures::WritePack((m_root / "Content.vrak").wstring(), {{L"a.txt", "a"}});
    std::uint16_t port = 0;
    Peers::TestingMasterPeer master;
    Platform::Socket::Close(Platform::Socket::ListenLoopback(port));  // a port nobody listens on now
    ChildProcess client(KESTRUNE_EXECUTABLE, {"-p", "127.0.0.1:" + std::to_string(port), "-tm", "127.0.0.1:" + std::to_string(master.Port())},
                        m_root, Environment());
    ASSERT_TRUE(master.Accept(std::chrono::seconds(300)));
    std::vector<std::wstring> statuses;
    Peers::TestingMasterPeer::ClientMessage message;
    while (master.Read(message, std::chrono::seconds(5)))
        if (message.id == 154)
            statuses.push_back(message.name);
    const ChildProcess::Result result = client.Wait(std::chrono::seconds(300));
    ASSERT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("Unable to connect to patching server"), std::string::npos) << result.output;
    EXPECT_TRUE(statuses.empty());
}

// The program itself changed on the server: the old process saves the new copy as kestrune.tmp and
// starts it, that copy replaces kestrune and starts it with --require-launch, and the new program
// patches, waits for Launch and plays. Three processes, each reporting to the testing master.
TEST_F(PatchingProcess, ARealProgramCopyUpdatesItselfThroughThreeProcesses)
{
    const std::string program = ReadWhole(KESTRUNE_EXECUTABLE);
    ASSERT_FALSE(program.empty());
    fs::copy_file(KESTRUNE_EXECUTABLE, m_root / "kestrune");
    // The client compiles its shaders in the compiler process installed beside it.
    fs::copy_file(fs::path(KESTRUNE_EXECUTABLE).parent_path() / "kestrune_shader_compiler", m_root / "kestrune_shader_compiler");
    const std::string updated = program + "appended by the newer version";

    std::vector<Fixtures::PackEntry> files = PackFiles(SamplePack());
    std::vector<Fixtures::PackEntry> old = files;
    for (auto& file : old)
        if (file.path == L"Metadata/UI/UISettings.xml")
            file.bytes.push_back(' ');
    Fixtures::WritePack((m_root / "Content.vrak").wstring(), old);
    fs::create_directories(m_root / "Shaders");
    fs::copy(fs::path(KESTRUNE_CONTENT_DIR) / "Shaders", m_root / "Shaders", fs::copy_options::recursive | fs::copy_options::overwrite_existing);

    Peers::HttpServer http;
    for (const auto& file : files)
        http.Route("/content/" + Patching::PercentEncodeUrl(file.path), {200, std::string(file.bytes.begin(), file.bytes.end())});
    http.Route("/content/kestrune", {200, updated});
    Peers::PatchServer server(SamplePack());
    server.webRoot = http.Url("/content");
    server.backupWebRoot = http.Url("/backup");
    server.newsUrl = http.Url("/news.txt");
    auto root = Peers::PatchServer::PackListing(SamplePack(), L"");
    root.push_back({0, L"kestrune", static_cast<std::uint32_t>(updated.size()), Utility::ComputeSha256(updated.data(), updated.size())});
    server.replace[L""] = root;
    server.rootHash = Peers::PatchServer::Digest{1};
    Peers::TestingMasterPeer master;

    // Each process waits at most 5 seconds for the one before it to end. The leak check that ends
    // every process of the test build adds seconds to that on a busy machine (a released program
    // has none), so these three go without it; the other process tests check the client's leaks.
    auto environment = Environment();
    const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
    environment.emplace_back("ASAN_OPTIONS", std::string(sanitizerOptions != nullptr ? sanitizerOptions : "") + ":detect_leaks=0");
    ChildProcess first((m_root / "kestrune").string(),
                       {"--nopreload", "-p", "127.0.0.1:" + server.Port(), "-tm", "127.0.0.1:" + std::to_string(master.Port())},
                       m_root, environment);
    std::vector<std::uint32_t> processes;
    std::vector<std::wstring> lastStatuses;
    for (int process = 0; process < 3; ++process)
    {
        SCOPED_TRACE(process);
        if (!master.Accept(std::chrono::seconds(300)))
        {
            // The processes share the first one's output: it says why the chain stopped.
            const ChildProcess::Result ended = first.Wait(std::chrono::seconds(0));
            FAIL() << "no report from process " << process << "; the processes' output:\n" << ended.output;
        }
        Peers::TestingMasterPeer::ClientMessage message;
        lastStatuses.clear();
        while (master.Read(message, std::chrono::seconds(300)))
        {
            if (message.id == 155)
                processes.push_back(message.processId);
            else if (message.id == 154)
                lastStatuses.push_back(message.name);
            if (message.name == L"EnterFrameLoop")
                break;
        }
        if (process < 2)
        {
            EXPECT_TRUE(lastStatuses.empty()) << "only the third process plays";
        }
        master.CloseClient();
    }
    const ChildProcess::Result result = first.Wait(std::chrono::seconds(300));
    EXPECT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    ASSERT_EQ(processes.size(), 3u);
    EXPECT_NE(processes[0], processes[1]);
    EXPECT_NE(processes[1], processes[2]);
    ASSERT_FALSE(lastStatuses.empty());
    EXPECT_EQ(lastStatuses.front(), L"PatchingComplete");
    EXPECT_EQ(lastStatuses.back(), L"EnterFrameLoop");
    EXPECT_TRUE(ReadWhole(m_root / "kestrune") == updated);
    EXPECT_EQ(Peers::PatchServer::PackRootDigest((m_root / "Content.vrak").wstring()), Peers::PatchServer::PackRootDigest(SamplePack()));
    // The third process cleared the copy away, and kept the program's mode.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (fs::exists(m_root / "kestrune.tmp") && std::chrono::steady_clock::now() < deadline)
        ::usleep(20000);
    EXPECT_FALSE(fs::exists(m_root / "kestrune.tmp"));
    EXPECT_TRUE((fs::status(m_root / "kestrune").permissions() & fs::perms::owner_exec) != fs::perms::none);
}
