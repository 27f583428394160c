// The kestrune executable as a process: start-up on a pack, its failures and exit codes, the crash
// net, and the desktop window on a virtual display.

#include "child_process.h"
#include "file/pack_file.h"
#include "pack/pack_builder.h"
#include "platform/device/graphics_device.h"
#include "platform/window/sdl/window_backend.h"
#include "tests/fixtures/data/sample_data.h"
#include "testing_master_peer.h"
#include "virtual_display.h"

#include <gtest/gtest.h>

#include <iterator>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A run folder with its own documents folder; removed afterwards.
    class RunFolder : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            std::string pattern = (fs::temp_directory_path() / "kestrune-run-XXXXXX").string();
            m_root = ::mkdtemp(pattern.data());
            fs::create_directories(Documents());
        }
        void TearDown() override
        {
            std::error_code ignored;
            fs::remove_all(m_root, ignored);
        }

        fs::path Run() const { return m_root; }
        fs::path Documents() const { return m_root / "documents"; }
        fs::path CrashFolder() const { return Documents() / "My Games" / "Kestrune"; }
        fs::path Pack() const { return m_root / "Content.vrak"; }

        // A pack with what start-up reads: the game-data tables and the game-object register that
        // the object kinds load (without the file named, when asked), the five UI fonts (the
        // system's DejaVu Sans under each name) and the UI settings, without the settings when
        // asked; the client's shader fragment files lie beside it, where the client looks for what
        // the pack does not hold.
        void WriteValidPack(bool withUISettings = true, const std::wstring& without = L"") const
        {
            std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
            const std::vector<std::uint8_t> font{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            std::vector<Fixtures::PackEntry> files;
            for (const auto& [path, bytes] : Data::Testing::SampleDataFiles())
                if (path != without)
                    files.emplace_back(path, bytes);
            if (without != L"Metadata/GameObjectRegister")
                files.emplace_back(L"Metadata/GameObjectRegister", Fixtures::Utf16Text(L""));
            for (const wchar_t* name : {L"UiFont-Regular", L"UiFont-Bold", L"UiFont-Italic", L"UiFont-SmallCaps", L"TitleFont-SemiBold"})
                files.emplace_back(std::wstring(L"Art/2DArt/Fonts/") + name + L".ttf", font);
            if (withUISettings)
                files.emplace_back(L"Metadata/UI/UISettings.xml",
                                   Fixtures::Utf16Text(L"<Settings><BaseResolution width=\"1024\" height=\"768\"/></Settings>"));
            Fixtures::WritePack(Pack().wstring(), files);
            fs::create_directories(m_root / "Shaders");
            fs::copy(fs::path(KESTRUNE_CONTENT_DIR) / "Shaders", m_root / "Shaders", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }

        // The sample content pack the README runs the client on: a start that reaches the front
        // end's login screen needs its layouts and its ship scene.
        void CopySamplePack() const
        {
            fs::copy_file(KESTRUNE_SAMPLE_PACK, Pack(), fs::copy_options::overwrite_existing);
            fs::create_directories(m_root / "Shaders");
            fs::copy(fs::path(KESTRUNE_CONTENT_DIR) / "Shaders", m_root / "Shaders", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        }

        std::vector<std::pair<std::string, std::string>> Environment(int closeAfterFrames = 20) const
        {
            return {{"HOME", m_root.string()},
                    {"XDG_DOCUMENTS_DIR", Documents().string()},
                    {"KESTRUNE_WINDOW", "headless"},
                    {"KESTRUNE_CLOSE_AFTER_FRAMES", std::to_string(closeAfterFrames)}};
        }

        ChildProcess::Result RunClient(std::vector<std::string> arguments, std::chrono::milliseconds timeout = std::chrono::seconds(300))
        {
            ChildProcess client(KESTRUNE_EXECUTABLE, std::move(arguments), Run(), Environment());
            return client.Wait(timeout);
        }

        // A stand-in for the crash uploader in the run folder: it leaves a marker where it runs.
        void InstallStandInUploader() const
        {
            const fs::path script = Run() / "kestrune_crash_uploader";
            std::ofstream(script) << "#!/bin/sh\necho started > uploader-started\n";
            fs::permissions(script, fs::perms::owner_all);
        }
        bool WaitForUploader() const
        {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!fs::exists(Run() / "uploader-started"))
            {
                if (std::chrono::steady_clock::now() > deadline)
                    return false;
                ::usleep(10000);
            }
            return true;
        }

        struct CrashFiles
        {
            std::vector<fs::path> dumps;
            std::vector<fs::path> reports;
        };
        CrashFiles FindCrashFiles() const
        {
            CrashFiles files;
            std::error_code error;
            for (const auto& entry : fs::directory_iterator(CrashFolder(), error))
            {
                const std::string name = entry.path().filename().string();
                if (name.starts_with("KSR-") && name.ends_with(".dmp"))
                    files.dumps.push_back(entry.path());
                if (name.starts_with("KSR-") && name.ends_with(".dmp.txt"))
                    files.reports.push_back(entry.path());
            }
            return files;
        }

        fs::path m_root;
    };

    using ClientProcess = RunFolder;
}

TEST_F(ClientProcess, UISettingsThatCannotBeReadEndStartUpWithCodeOne)
{
    WriteValidPack(false);
    const ChildProcess::Result result = RunClient({"--nopatch", "--nopreload"});
    ASSERT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("[Kestrune] Failed to initialise."), std::string::npos) << result.output;
}

// The object kinds load their tables and the game-object register when main makes them: a pack
// without one shows what failed and ends start-up, without a crash.
TEST_F(ClientProcess, APackWithoutTheObjectKindsDataEndsStartUpWithAMessage)
{
    const struct
    {
        const wchar_t* missing;
        const char* reported;
    } cases[] = {{L"Metadata/GameObjectRegister", "[Exception] \"Metadata/GameObjectRegister\": Couldn't open file\n"},
                 {L"Data/BaseItemTypes.dat", "Data/BaseItemTypes.dat"},
                 {L"Data/MonsterVarieties.dat", "Data/MonsterVarieties.dat"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.missing, c.missing + std::wcslen(c.missing)));
        WriteValidPack(true, c.missing);
        const ChildProcess::Result result = RunClient({"--nopatch", "--nopreload"});
        ASSERT_TRUE(result.exited) << result.output;
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find(c.reported), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("[Kestrune] Unable to load the game data: "), std::string::npos) << result.output;
        EXPECT_TRUE(FindCrashFiles().dumps.empty()) << "a refused start-up is not a crash";
    }
}

TEST_F(ClientProcess, StartsOnAPackRunsFramesReportsToTheTestingMasterAndClosesWithCodeZero)
{
    CopySamplePack();
    // Runs the client on a testing master and collects what it sends before it closes.
    const auto runWithMaster = [this](std::size_t count) {
        Peers::TestingMasterPeer master;
        ChildProcess client(KESTRUNE_EXECUTABLE,
                            {"--nopatch", "--nopreload", "-tm", "127.0.0.1:" + std::to_string(master.Port())}, Run(),
                            Environment(30));
        std::vector<Peers::TestingMasterPeer::ClientMessage> messages;
        EXPECT_TRUE(master.Accept(std::chrono::seconds(300)));
        Peers::TestingMasterPeer::ClientMessage message;
        while (messages.size() < count && master.Read(message, std::chrono::seconds(300)))
            messages.push_back(message);
        const ChildProcess::Result result = client.Wait();
        EXPECT_TRUE(result.finished);
        EXPECT_TRUE(result.exited) << result.output;
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(messages.size(), count) << master.Error();
        if (!messages.empty())
        {
            EXPECT_EQ(messages[0].id, 155);
            EXPECT_EQ(messages[0].processId, std::uint32_t(client.Id()));
        }
        return messages;
    };

    // The render system reports the record it is given when the renderer starts, the login screen
    // reports itself when the front end replaces the loading screen, then main reports the size in
    // use once the device exists.
    const std::vector<std::wstring> names = {L"PatchingComplete", L"ClientResolution", L"AtLoginScreen", L"ClientResolution",
                                             L"StartupTime", L"EnterFrameLoop"};
    const std::vector<Peers::TestingMasterPeer::ClientMessage> messages = runWithMaster(names.size() + 1);
    ASSERT_EQ(messages.size(), names.size() + 1);
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ(messages[i + 1].id, 154);
        EXPECT_EQ(messages[i + 1].name, names[i]);
    }
    EXPECT_EQ(messages[1].value, L"");
    EXPECT_EQ(messages[2].value, L"1024 768") << "the default resolution of new settings";
    EXPECT_EQ(messages[3].value, L"");
    EXPECT_EQ(messages[4].value, L"1024 768");
    ASSERT_FALSE(messages[5].value.empty());
    EXPECT_EQ(messages[5].value.find_first_not_of(L"0123456789"), std::wstring::npos) << "milliseconds, decimal";
    EXPECT_EQ(messages[6].value, L"");

    const std::string log = ReadFile(Run() / "logs" / "Client.txt");
    // "YYYY/MM/DD hh:mm:ss" then the opening text.
    ASSERT_GE(log.size(), 19u);
    EXPECT_EQ(log.substr(19, 29), " ***** LOG FILE OPENING *****") << log;
    EXPECT_NE(log.find("Action registry holds 288 entries"), std::string::npos) << "start-up registered the action classes and then the client skill classes";
    const fs::path settingsFile = CrashFolder() / "production_Config.ini";
    ASSERT_TRUE(fs::exists(settingsFile)) << "the settings file";
    EXPECT_TRUE(FindCrashFiles().dumps.empty());

    // A stored resolution reaches the testing master through the render system, and the device
    // takes it.
    std::string stored = ReadFile(settingsFile);
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"resolution_width=1024", "resolution_width=1280"},
                                   {"resolution_height=768", "resolution_height=960"}})
    {
        const std::size_t at = stored.find(from);
        ASSERT_NE(at, std::string::npos) << stored;
        stored.replace(at, from.size(), to);
    }
    std::ofstream(settingsFile, std::ios::binary | std::ios::trunc) << stored;
    const std::vector<Peers::TestingMasterPeer::ClientMessage> second = runWithMaster(5);
    ASSERT_EQ(second.size(), 5u);
    EXPECT_EQ(second[2].name, L"ClientResolution");
    EXPECT_EQ(second[2].value, L"1280 960");
    EXPECT_EQ(second[4].name, L"ClientResolution");
    EXPECT_EQ(second[4].value, L"1280 960");
}

// Start-up's preload walks every item type of the sample content and loads the image-details file
// of its visual identity and the picture that file names: none is missing, so the log names no item
// art, and every item's picture is a file of the pack.
TEST_F(ClientProcess, ThePreloadOnTheSamplePackFindsEveryItemsPicture)
{
    CopySamplePack();
    const ChildProcess::Result result = RunClient({"--nopatch"});
    ASSERT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string log = ReadFile(Run() / "logs" / "Client.txt");
    ASSERT_NE(log.find("***** LOG FILE OPENING *****"), std::string::npos) << log;
    for (const char* reported : {"2DItems", "image details", "Image details"})
        EXPECT_EQ(log.find(reported), std::string::npos) << reported << " in\n" << log;
    EXPECT_EQ(result.output.find("2DItems"), std::string::npos) << result.output;
}

// The device's shader programs are built by a child process that lies beside the executable: a
// copy without it cannot create its device, and says so and ends instead of reading what the failed
// creation left behind.
TEST_F(ClientProcess, ACopyWithoutTheShaderCompilerEndsStartUpWithTheDeviceMessage)
{
    CopySamplePack();
    const fs::path copy = Run() / "kestrune";
    fs::copy_file(KESTRUNE_EXECUTABLE, copy);
    ASSERT_FALSE(fs::exists(Run() / "kestrune_shader_compiler"));
    ChildProcess client(copy.string(), {"--nopatch", "--nopreload"}, Run(), Environment());
    const ChildProcess::Result result = client.Wait(std::chrono::seconds(300));
    ASSERT_TRUE(result.finished) << result.output;
    EXPECT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("kestrune_shader_compiler could not be started"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("[Error] DXUTCreateDevice failed\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Sanitizer"), std::string::npos) << result.output;
    EXPECT_NE(ReadFile(Run() / "logs" / "Client.txt").find("DXUTCreateDevice failed"), std::string::npos);
    EXPECT_TRUE(FindCrashFiles().dumps.empty()) << "a refused start-up is not a crash";
}

TEST_F(ClientProcess, StartUpFailuresShowTheirMessageAndEndWithCodeOne)
{
    struct Case
    {
        const char* name;
        void (*prepare)(const fs::path& pack);
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {"a file that is not a pack",
         [](const fs::path& pack) {
             // Its first record fits in the file but is not the 28-byte "VRAK" root.
             std::ofstream out(pack, std::ios::binary);
             const char record[16] = {16, 0, 0, 0, 'T', 'E', 'X', 'T', 'n', 'o', 't', ' ', 'p', 'a', 'c', 'k'};
             out.write(record, sizeof(record));
             out << "and more text after it";
         },
         {"--nopatch"},
         "[Error] Content.vrak is not a pack file.\n"},
        {"a text file, whose first length runs past its end",
         [](const fs::path& pack) { std::ofstream(pack, std::ios::binary) << "hello world, this is not a pack"; },
         {"--nopatch"},
         "[Error] Content.vrak is not a pack file.\n"},
        {"a pack of another version",
         [](const fs::path& pack) {
             {
                 File::PackFile created(pack.wstring(), true);
             }
             std::fstream file(pack, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(8);
             file.put(char(3));
         },
         {"--nopatch"},
         "[Error] Content.vrak is an unsupported version. Delete the pack file and redownload the assets.\n"},
        {"a pack that cannot be opened",
         [](const fs::path& pack) { fs::create_directories(pack); },
         {"--nopatch"},
         "[Error] Unable to open Content.vrak. You might have another copy of the game already running.\n"},
        {"a symbolic link to a pack that is not there",
         [](const fs::path& pack) { fs::create_symlink(pack.parent_path() / "missing" / "Content.vrak", pack); },
         {"--nopatch"},
         "[Error] Unable to open Content.vrak. You might have another copy of the game already running.\n"},
        {"a FIFO, which must not block start-up",
         [](const fs::path& pack) { ASSERT_EQ(::mkfifo(pack.c_str(), 0600), 0); },
         {"--nopatch"},
         "[Error] Unable to open Content.vrak. You might have another copy of the game already running.\n"},
        {"a malformed command line",
         [](const fs::path& pack) { File::PackFile created(pack.wstring(), true); },
         {"--nopatch", "--login-port"},
         "[Command Line format error] Setting specified without a value\nUsage:\n    kestrune [options]\n"},
        {"an argument that is not UTF-8",
         [](const fs::path& pack) { File::PackFile created(pack.wstring(), true); },
         {"--nopatch", "-lp", "20\xff\xfe\x1b"},
         "[Command Line format error] Argument 3 is not valid UTF-8: \"20\\xFF\\xFE\\x1B\"\nUsage:\n    kestrune [options]\n"},
        {"an undeclared argument that is not UTF-8",
         [](const fs::path& pack) { File::PackFile created(pack.wstring(), true); },
         {"\xc3\x28", "--nopatch"},
         "[Command Line format error] Argument 1 is not valid UTF-8: \"\\xC3(\"\nUsage:\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(Pack(), ignored);
        c.prepare(Pack());
        const ChildProcess::Result result = RunClient(c.arguments);
        ASSERT_TRUE(result.finished);
        EXPECT_TRUE(result.exited) << result.output;
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        // The message box is in the log too.
        EXPECT_NE(ReadFile(Run() / "logs" / "Client.txt").find("Message box ["), std::string::npos);
        EXPECT_TRUE(FindCrashFiles().dumps.empty()) << "a refused start-up is not a crash";
    }
    // A program path that is not UTF-8 still names the program in the usage text.
    const fs::path oddName = Run() / "kes\xfftrune";
    fs::create_symlink(KESTRUNE_EXECUTABLE, oddName);
    ChildProcess odd(oddName.string(), {"--login-port"}, Run(), Environment());
    const ChildProcess::Result oddResult = odd.Wait(std::chrono::seconds(300));
    EXPECT_EQ(oddResult.exitCode, 1) << oddResult.output;
    EXPECT_NE(oddResult.output.find("Setting specified without a value\nUsage:\n    kes\xc3\xbftrune [options]\n"), std::string::npos)
        << oddResult.output;
    const ChildProcess::Result usage = RunClient({"--login-port"});
    EXPECT_NE(usage.output.find("         --nopatch             Do not attempt to patch\n"), std::string::npos) << usage.output;
}

TEST_F(ClientProcess, PackHeldByAnotherClientCannotBeOpened)
{
    File::PackFile held(Pack().wstring(), true);
    const ChildProcess::Result result = RunClient({"--nopatch", "--nopreload"});
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("[Error] Unable to open Content.vrak. You might have another copy of the game already running.\n"),
              std::string::npos)
        << result.output;
}

TEST_F(ClientProcess, WaitsForThePreviousProcessOnlyWhileItRuns)
{
    CopySamplePack();
    // A process that has already ended is not waited for.
    pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(ended, &status, 0);
    ChildProcess::Result result = RunClient({"--nopatch", "--nopreload", "--prev-proc-id", std::to_string(ended)});
    EXPECT_EQ(result.exitCode, 0) << result.output;

    // One that goes on running past the 5000 ms stops start-up. It runs until the test ends (its
    // destructor kills it), however long a busy machine takes the client to reach the wait.
    ChildProcess sleeper("/bin/sleep", {"3600"}, Run(), {});
    const auto start = std::chrono::steady_clock::now();
    result = RunClient({"--nopatch", "--nopreload", "--prev-proc-id", std::to_string(sleeper.Id())});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("[Error] Timed out waiting for patching process to exit.\n"), std::string::npos) << result.output;
    EXPECT_GE(waited, std::chrono::milliseconds(4900));
    EXPECT_EQ(::waitpid(sleeper.Id(), &status, WNOHANG), 0) << "the process waited for still runs";
}

// Errors main lets escape: "--fail", a garbage-generation count below 1, a number that is not one.
TEST_F(ClientProcess, EscapingErrorsWriteTheCrashFilesStartTheUploaderAndShowTheException)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {{"--nopatch", "--fail"}, "[Exception] Successfully failing\n"},
        {{"--nopatch", "--nopreload", "-gc", "0"}, "[Exception] Must set a garbage generations to 1 or higher\n"},
        {{"--nopatch", "--prev-proc-id", "abc"}, "[Exception] --prev-proc-id value is not an integer\n"},
    };
    WriteValidPack();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        std::error_code ignored;
        fs::remove_all(CrashFolder(), ignored);
        fs::remove(Run() / "uploader-started", ignored);
        InstallStandInUploader();
        const ChildProcess::Result result = RunClient(c.arguments);
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.signal, SIGABRT) << "the exception still ends the process; " << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;

        const CrashFiles files = FindCrashFiles();
        ASSERT_EQ(files.dumps.size(), 1u) << "one dump only: the terminate that follows is outside the protected main";
        ASSERT_EQ(files.reports.size(), 1u);
        EXPECT_EQ(files.reports[0].string(), files.dumps[0].string() + ".txt");
        // No login yet: the saved name (none), no area, seed 0.
        EXPECT_EQ(ReadFile(files.reports[0]), "User\n\nArea\n\nSeed\n0\nBuild\nbeta tags/0.10.1d\nOSBits\n64\n");
        EXPECT_TRUE(ReadFile(files.dumps[0]).starts_with("Kestrune crash dump 1\nCode: 0xE06D7363\n"));
        EXPECT_TRUE(WaitForUploader());
    }
}

TEST_F(ClientProcess, CrashesInsideTheProtectedMainLeaveTheirCodes)
{
    struct Case
    {
        const char* how;
        const char* code;
        int signal;
        const char* message;  // the message box, when there is one
    };
    const Case cases[] = {
        {"access-violation", "Code: 0xC0000005\n", SIGSEGV, nullptr},
        {"divide-by-zero", "Code: 0xC0000094\n", SIGFPE, nullptr},
        {"abort", "Code: 0xE0000001\n", SIGABRT, nullptr},
        {"pure-virtual", "Code: 0xE0000002\n", SIGABRT, nullptr},
        {"throw", "Code: 0xE06D7363\n", SIGABRT, "[Exception] Thrown out of main\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        std::error_code ignored;
        fs::remove_all(CrashFolder(), ignored);
        fs::remove(Run() / "uploader-started", ignored);
        InstallStandInUploader();
        ChildProcess child(KESTRUNE_CRASH_CHILD, {c.how}, Run(), Environment());
        const ChildProcess::Result result = child.Wait();
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.signal, c.signal) << result.output;
        const CrashFiles files = FindCrashFiles();
        ASSERT_EQ(files.dumps.size(), 1u) << result.output;
        ASSERT_EQ(files.reports.size(), 1u);
        const std::string dump = ReadFile(files.dumps[0]);
        EXPECT_NE(dump.find(c.code), std::string::npos) << dump.substr(0, 120);
        EXPECT_NE(dump.find("\nStack:\n"), std::string::npos);
        EXPECT_EQ(result.output.find("[Exception]") != std::string::npos, c.message != nullptr) << result.output;
        if (c.message)
        {
            EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        }
        EXPECT_TRUE(WaitForUploader());
    }
}

// The desktop window on a virtual X server: the client opens it, runs frames (the testing master
// hears the frame loop start) and ends with code 0 when the window is closed.
TEST_F(ClientProcess, DesktopWindowRunsOnAVirtualDisplay)
{
    if (!fs::exists("/usr/bin/xvfb-run"))
        GTEST_SKIP() << "xvfb-run is not installed (package xvfb); the desktop window needs a display";
    CopySamplePack();
    Peers::TestingMasterPeer master;
    auto environment = Environment(30);
    environment[2] = {"KESTRUNE_WINDOW", "sdl"};
    // The display's system libraries keep allocations until exit that the leak checker cannot
    // attribute; leak checking stays on everywhere else.
    environment.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
    // Parallel test runs start their searches for a free display number at different places.
    ChildProcess client("/usr/bin/xvfb-run",
                        {"-a", "-n", std::to_string(100 + ::getpid() % 800), KESTRUNE_EXECUTABLE, "--nopatch", "--nopreload", "-tm", "127.0.0.1:" + std::to_string(master.Port())},
                        Run(), environment);
    ASSERT_TRUE(master.Accept(std::chrono::seconds(300)));
    Peers::TestingMasterPeer::ClientMessage message;
    bool enteredFrameLoop = false;
    while (!enteredFrameLoop && master.Read(message, std::chrono::seconds(300)))
        enteredFrameLoop = message.id == 154 && message.name == L"EnterFrameLoop";
    const ChildProcess::Result result = client.Wait(std::chrono::seconds(300));
    EXPECT_TRUE(enteredFrameLoop);
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

namespace
{
    // The sample content as the README's run command uses it, in a run folder of the test's own.
    class DesktopClient : public RunFolder
    {
    protected:
        void SetUp() override
        {
            RunFolder::SetUp();
            fs::copy_file(KESTRUNE_SAMPLE_PACK, Pack());
        }

        // The client started as a user starts it, in an SDL window on the display.
        std::unique_ptr<ChildProcess> StartOn(const VirtualDisplay& display) const
        {
            auto environment = Environment(0);
            environment[2] = {"KESTRUNE_WINDOW", "sdl"};
            environment.pop_back();  // no closing after a number of frames: the window is closed
            environment.push_back({"DISPLAY", display.Name()});
            environment.push_back({"ASAN_OPTIONS", "detect_leaks=0"});
            // No patching server here: the patcher is skipped, as the run script does.
            return std::make_unique<ChildProcess>(KESTRUNE_EXECUTABLE, std::vector<std::string>{"--nopatch"}, Run(), environment);
        }

        // Pixels of the screens' text and border colours (warm greys and golds on black).
        struct Lit
        {
            int count = 0;
            int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
        };
        static Lit TextPixels(const VirtualDisplay::Capture& capture)
        {
            Lit lit;
            for (int y = 0; y < capture.height; ++y)
                for (int x = 0; x < capture.width; ++x)
                {
                    const std::uint32_t p = capture.At(x, y);
                    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
                    if (r < 60 || r < b)
                        continue;
                    (void)g;
                    ++lit.count;
                    lit.left = std::min(lit.left, x);
                    lit.right = std::max(lit.right, x);
                    lit.top = std::min(lit.top, y);
                    lit.bottom = std::max(lit.bottom, y);
                }
            return lit;
        }

        // Waits until the window shows text, up to the time-out; the last capture is kept.
        bool WaitForText(VirtualDisplay& display, VirtualDisplay::Capture& last, std::chrono::seconds timeout) const
        {
            const auto deadline = std::chrono::steady_clock::now() + timeout;
            while (std::chrono::steady_clock::now() < deadline)
            {
                if (auto capture = display.CaptureWindow("Kestrune"))
                {
                    last = std::move(*capture);
                    if (TextPixels(last).count > 0)
                        return true;
                }
                ::usleep(200000);
            }
            return false;
        }
    };
}

// The client as a user first sees it: started on the sample content in its desktop window, the
// window's own pixels show the login screen (its labels, boxes and buttons spread over the middle of
// the window) and then the ship's hold behind it, to the corners; closing the window ends the client
// with code 0.
TEST_F(DesktopClient, TheWindowShowsTheLoginScreen)
{
    VirtualDisplay display(1920, 1080);
    if (!display.Started())
        GTEST_SKIP() << "Xvfb cannot be started (package xvfb); the desktop window needs a display";
    auto client = StartOn(display);
    VirtualDisplay::Capture capture;
    const bool shown = WaitForText(display, capture, std::chrono::seconds(300));
    ASSERT_GT(capture.width, 0) << "no window titled Kestrune appeared";
    EXPECT_TRUE(shown) << "every pixel of the " << capture.width << " x " << capture.height << " window stays black";
    EXPECT_EQ(capture.width, 1024);
    EXPECT_EQ(capture.height, 768);
    // The screen is drawn in full once its frame is laid out: wait for the texts of both columns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    Lit lit = TextPixels(capture);
    while (lit.right - lit.left < capture.width / 2 && std::chrono::steady_clock::now() < deadline)
    {
        ::usleep(200000);
        if (auto again = display.CaptureWindow("Kestrune"))
            capture = std::move(*again);
        lit = TextPixels(capture);
    }
    // Not one line in the middle (the loading screen) but a screen of texts and frames: wide and
    // high, in both halves of the window.
    EXPECT_GT(lit.count, 1000);
    EXPECT_GT(lit.right - lit.left, capture.width / 2);
    EXPECT_GT(lit.bottom - lit.top, capture.height / 3);
    EXPECT_LT(lit.left, capture.width / 2);
    EXPECT_GT(lit.right, capture.width / 2);
    // The hold is drawn behind the screen once its scene has loaded, seconds later on a loaded
    // machine: until then the corners are black, after it they show the hold.
    const auto holdDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    const auto holdDrawn = [](const VirtualDisplay::Capture& c) {
        return c.At(5, 5) != 0u && c.At(c.width - 5, c.height - 5) != 0u;
    };
    while (!holdDrawn(capture) && std::chrono::steady_clock::now() < holdDeadline)
    {
        ::usleep(200000);
        if (auto again = display.CaptureWindow("Kestrune"))
            capture = std::move(*again);
    }
    EXPECT_TRUE(holdDrawn(capture)) << "the corners stay black: no ship's hold behind the login screen";
    ASSERT_TRUE(display.CloseWindow("Kestrune"));
    const ChildProcess::Result result = client->Wait(std::chrono::seconds(300));
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

// The window as the desktop shows it: the program's icon in its title and task bars, and the pack's
// pointer (hot spot at its tip, the top-left pixel) over it; both exactly the pictures of the sample
// content.
TEST_F(DesktopClient, TheWindowHasTheProgramsIconAndThePacksPointer)
{
    VirtualDisplay display(1920, 1080);
    if (!display.Started())
        GTEST_SKIP() << "Xvfb cannot be started (package xvfb); the desktop window needs a display";
    auto client = StartOn(display);
    VirtualDisplay::Capture capture;
    ASSERT_TRUE(WaitForText(display, capture, std::chrono::seconds(300))) << "no login screen";
    const auto expected = [](const char* name) {
        Platform::Image image;
        EXPECT_TRUE(Platform::LoadPng(std::string(KESTRUNE_CONTENT_DIR) + "/Art/2DArt/Window/" + name, image)) << name;
        return image;
    };

    const Platform::Image iconPicture = expected("Icon.png");
    const std::optional<VirtualDisplay::Picture> icon = display.WindowIcon("Kestrune");
    ASSERT_TRUE(icon) << "the window has no icon";
    EXPECT_EQ(icon->width, int(iconPicture.width));
    EXPECT_EQ(icon->height, int(iconPicture.height));
    EXPECT_EQ(icon->pixels, iconPicture.pixels);

    const Platform::Image pointerPicture = expected("Cursor.png");
    std::optional<VirtualDisplay::Picture> pointer;
    // The pointer is set a moment after the window shows: wait for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    do
    {
        pointer = display.PointerOverWindow("Kestrune");
        if (pointer && pointer->width == int(pointerPicture.width) && pointer->height == int(pointerPicture.height))
            break;
        ::usleep(200000);
    } while (std::chrono::steady_clock::now() < deadline);
    ASSERT_TRUE(pointer) << "no pointer over the window";
    EXPECT_EQ(pointer->width, int(pointerPicture.width));
    EXPECT_EQ(pointer->height, int(pointerPicture.height));
    EXPECT_EQ(pointer->hotX, 0);
    EXPECT_EQ(pointer->hotY, 0);
    // The pointer's pixels are premultiplied; the picture's are wholly opaque or wholly clear.
    EXPECT_EQ(pointer->pixels, pointerPicture.pixels);

    ASSERT_TRUE(display.CloseWindow("Kestrune"));
    const ChildProcess::Result result = client->Wait(std::chrono::seconds(300));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

namespace
{
    // The processes the given one has started that are not reaped yet.
    std::set<pid_t> ChildrenOf(pid_t process)
    {
        std::set<pid_t> children;
        std::error_code error;
        for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(process) / "task", error))
        {
            std::ifstream in(task.path() / "children");
            pid_t child = 0;
            while (in >> child)
                children.insert(child);
        }
        return children;
    }

    // Whether the process has ended: gone, or a zombie its parent has not reaped yet.
    bool HasEnded(pid_t process)
    {
        std::ifstream in("/proc/" + std::to_string(process) + "/stat");
        std::string line;
        if (!std::getline(in, line))
            return true;
        const std::size_t name = line.rfind(')');
        return name == std::string::npos || name + 2 >= line.size() || line[name + 2] == 'Z' || line[name + 2] == 'X';
    }

    std::size_t CountOf(const std::string& text, const std::string& part)
    {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++count;
        return count;
    }
}

// The display going away under the running client (its X server killed) ends the client at once,
// with the display-lost code and one line in its log: no resource still held is reported, and no
// message box is tried on the lost display (each would start a helper process that waits for it).
TEST_F(DesktopClient, LosingTheDisplayEndsTheClientAtOnce)
{
    VirtualDisplay display(1920, 1080);
    if (!display.Started())
        GTEST_SKIP() << "Xvfb cannot be started (package xvfb); the desktop window needs a display";
    auto client = StartOn(display);
    VirtualDisplay::Capture capture;
    ASSERT_TRUE(WaitForText(display, capture, std::chrono::seconds(300))) << "no login screen";
    // The shader compiler runs beside the client from its first compile on: only later ones count.
    const std::set<pid_t> before = ChildrenOf(client->Id());
    const auto killed = std::chrono::steady_clock::now();
    display.Kill();
    std::set<pid_t> started;
    while (!HasEnded(client->Id()) && std::chrono::steady_clock::now() < killed + std::chrono::seconds(300))
    {
        for (pid_t child : ChildrenOf(client->Id()))
            if (!before.contains(child))
                started.insert(child);
        ::usleep(2000);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    const ChildProcess::Result result = client->Wait(std::chrono::seconds(30));
    std::printf("The client ended %.2f s after its display\n", seconds);
    ASSERT_TRUE(result.finished);
    EXPECT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exitCode, Platform::DisplayLostExitCode) << result.output;
    EXPECT_LT(seconds, 5.0) << result.output;
    EXPECT_TRUE(started.empty()) << started.size() << " processes started once the display was gone";
    const std::string log = ReadFile(Run() / "logs" / "Client.txt");
    EXPECT_EQ(CountOf(log, "The display was lost"), 1u) << log;
    for (const std::string& text : {log, result.output})
    {
        EXPECT_EQ(text.find("Reference count"), std::string::npos) << text;
        EXPECT_EQ(text.find("Message box"), std::string::npos) << text;
    }
}

// A window with nothing changing in it costs little: the frame loop keeps to the display's pace (or
// a sane cap) instead of drawing as fast as the processor allows. Long: measured over ten seconds.
TEST_F(DesktopClient, DISABLED_AStillWindowUsesAtMostOneCoreOnAverage)
{
    VirtualDisplay display(1920, 1080);
    if (!display.Started())
        GTEST_SKIP() << "Xvfb cannot be started (package xvfb); the desktop window needs a display";
    auto client = StartOn(display);
    VirtualDisplay::Capture capture;
    ASSERT_TRUE(WaitForText(display, capture, std::chrono::seconds(300)));
    const auto begin = std::chrono::steady_clock::now();
    const double before = ProcessorSeconds(client->Id());
    ::sleep(10);
    const double after = ProcessorSeconds(client->Id());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    ASSERT_GE(before, 0.0);
    ASSERT_GE(after, before);
    const double cores = (after - before) / wall;
    std::printf("processor time over %.1f s: %.2f s, %.2f cores on average\n", wall, after - before, cores);
    EXPECT_LE(cores, 1.0);
    ASSERT_TRUE(display.CloseWindow("Kestrune"));
    EXPECT_EQ(client->Wait(std::chrono::seconds(300)).exitCode, 0);
}
