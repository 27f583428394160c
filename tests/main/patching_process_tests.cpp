// The client process patching its pack before play: against the test patching server and HTTP
// peer serving the sample content, and with no patching server at all.

#include "child_process.h"
#include "file/pack_file.h"
#include "http_server.h"
#include "pack/pack_builder.h"
#include "patch_server.h"
#include "patching/download_job.h"
#include "platform/socket/socket.h"
#include "testing_master_peer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace fs = std::filesystem;

namespace
{
    std::wstring SamplePack() { return fs::path(KESTRUNE_SAMPLE_PACK).wstring(); }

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
    ASSERT_TRUE(master.Accept(std::chrono::seconds(60)));
    std::vector<std::wstring> statuses;
    Peers::TestingMasterPeer::ClientMessage message;
    bool patchedAtCompletion = false;
    while (master.Read(message, std::chrono::seconds(60)))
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
    const ChildProcess::Result result = client.Wait(std::chrono::seconds(60));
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
    ASSERT_TRUE(master.Accept(std::chrono::seconds(30)));
    std::vector<std::wstring> statuses;
    Peers::TestingMasterPeer::ClientMessage message;
    while (master.Read(message, std::chrono::seconds(5)))
        if (message.id == 154)
            statuses.push_back(message.name);
    const ChildProcess::Result result = client.Wait(std::chrono::seconds(30));
    ASSERT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("Unable to connect to patching server"), std::string::npos) << result.output;
    EXPECT_TRUE(statuses.empty());
}
