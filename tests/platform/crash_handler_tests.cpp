/*
 * Checks the crash handler at three levels: the mapping from fault signals to exception codes, the
 * files left by a direct call of WriteCrashFiles, and real faults in forked children. The two
 * tests that write files point PrepareCrashFiles at a folder inside a TestFolder and then collect
 * what was left there by file extension. The real faults need a child because they end the
 * process; the parent judges by the wait status and the files. The direct call runs in the test
 * process itself, which is why that test puts PATH back.
 */
#include "platform/crash/crash_handler.h"
#include "test_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

using namespace Platform;
namespace fs = std::filesystem;

namespace
{
    // A file that cannot be opened reads as an empty string, so it shows up as a failed comparison
    // in the caller.
    std::string ReadFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Dumps and reports found in a folder.
    struct CrashFiles
    {
        std::vector<fs::path> dumps;
        std::vector<fs::path> reports;
    };
    CrashFiles FindCrashFiles(const fs::path& folder)
    {
        CrashFiles files;
        std::error_code error;
        // The error_code overload gives an empty range for a missing folder where the other one
        // would throw, so a crash that left no folder counts as no files.
        for (const auto& entry : fs::directory_iterator(folder, error))
        {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".dmp"))
                files.dumps.push_back(entry.path());
            else if (name.ends_with(".dmp.txt"))
                files.reports.push_back(entry.path());
        }
        return files;
    }

    // Polls because the uploader is a process of its own and may write its marker after
    // WriteCrashFiles has returned.
    bool WaitForFile(const fs::path& path)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(path))
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    // A stand-in uploader on PATH that leaves a marker file where the test can see it.
    void InstallStandInUploader(const fs::path& folder, const std::string& name, const fs::path& marker)
    {
        fs::create_directories(folder / "bin");
        const fs::path script = folder / "bin" / name;
        // The stream is a temporary, closed at the end of this statement; a script still open for
        // writing could not be executed.
        std::ofstream(script) << "#!/bin/sh\necho started > '" << marker.string() << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        const std::string path = (folder / "bin").string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
        ::setenv("PATH", path.c_str(), 1);
    }

    // Adapts WriteCrashFiles to the filter's signature: it supplies the build text and drops the
    // result.
    void WriteFilesFilter(const ExceptionInformation& information) { WriteCrashFiles(information, "beta tags/0.10.1d"); }

    // The volatile operands keep the compiler from folding the division away, and the attribute
    // keeps the sanitizer from reporting it first, so the processor itself raises the fault.
    __attribute__((no_sanitize("undefined"), noinline)) int DivideByZero()
    {
        volatile int numerator = 1;
        volatile int denominator = 0;
        return numerator / denominator;
    }

    // Pointer and target are both volatile: the null value is loaded at run time and the read
    // cannot be dropped.
    __attribute__((no_sanitize("undefined"), noinline)) int ReadNull()
    {
        volatile int* volatile pointer = nullptr;
        return *pointer;
    }
}

TEST(CrashHandler, FaultSignalsMapToExceptionCodes)
{
    struct Case
    {
        int signal;
        int code;
        std::uint32_t expected;
    };
    // The signal alone does not decide: SIGFPE gives two different codes and, for a floating-point
    // division, 0. Abort and termination give 0 as well.
    const Case cases[] = {
        {SIGSEGV, SEGV_MAPERR, kAccessViolation}, {SIGSEGV, SEGV_ACCERR, kAccessViolation},
        {SIGBUS, BUS_ADRERR, kAccessViolation},   {SIGFPE, FPE_INTDIV, kIntegerDivideByZero},
        {SIGFPE, FPE_INTOVF, kIntegerOverflow},   {SIGFPE, FPE_FLTDIV, 0},
        {SIGILL, ILL_ILLOPC, kIllegalInstruction}, {SIGABRT, 0, 0},
        {SIGTERM, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CodeForSignal(c.signal, c.code), c.expected) << "signal " << c.signal << " code " << c.code;
}

TEST(CrashHandler, WritesDumpAndReportThenStartsTheUploader)
{
    TestFolder folder;
    const fs::path crashFolder = folder.Path() / "My Games" / "Kestrune";
    const fs::path marker = folder.Path() / "uploader-started";
    const std::string savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    InstallStandInUploader(folder.Path(), "stand_in_uploader", marker);
    // PATH is restored right after this call, before the crash is written, so the uploader must be
    // found here; a search at crash time would miss it.
    PrepareCrashFiles(crashFolder.string(), "stand_in_uploader");
    ::setenv("PATH", savedPath.c_str(), 1);

    // A name outside ASCII and an empty area show that UTF-8 passes through unchanged and that an
    // empty value keeps its line in the report.
    SetCrashField(CrashField::UserName, "Ässa");
    SetCrashField(CrashField::AreaName, "");
    SetCrashField(CrashField::AreaSeed, "0");
    SetCrashField(CrashField::OsBits, "64");
    ExceptionInformation information;
    information.code = kAccessViolation;
    information.signal = SIGSEGV;
    information.address = 0x1234;
    EXPECT_EQ(WriteCrashFiles(information, "beta tags/0.10.1d"), 1);

    const CrashFiles files = FindCrashFiles(crashFolder);
    ASSERT_EQ(files.dumps.size(), 1u);
    ASSERT_EQ(files.reports.size(), 1u);
    const std::string dumpName = files.dumps[0].filename().string();
    // KSR-YYYYMMDD-HHMMSS-<process>-<thread>.dmp
    const std::string pid = std::to_string(::getpid());
    // "KSR-" fills 0 to 3, the date 4 to 11, a dash 12, the time 13 to 18 and a dash 19, so the
    // process id starts at 20. The length is asserted first because substr throws when it starts
    // past the end.
    ASSERT_GT(dumpName.size(), 20u + pid.size());
    EXPECT_EQ(dumpName.substr(0, 4), "KSR-");
    EXPECT_EQ(dumpName.find_first_not_of("0123456789", 4), 12u) << dumpName;
    EXPECT_EQ(dumpName.find_first_not_of("0123456789", 13), 19u) << dumpName;
    EXPECT_EQ(dumpName.substr(19, pid.size() + 2), "-" + pid + "-") << dumpName;
    EXPECT_TRUE(dumpName.ends_with(".dmp"));
    EXPECT_EQ(files.reports[0].filename().string(), dumpName + ".txt");
    EXPECT_EQ(ReadFile(files.reports[0]), "User\nÄssa\nArea\n\nSeed\n0\nBuild\nbeta tags/0.10.1d\nOSBits\n64\n");

    const std::string dump = ReadFile(files.dumps[0]);
    EXPECT_TRUE(dump.starts_with("Kestrune crash dump 1\nCode: 0xC0000005\nSignal: 11\nAddress: 0x0000000000001234\n")) << dump.substr(0, 200);
    EXPECT_NE(dump.find("\nStack:\n"), std::string::npos);
    EXPECT_NE(dump.find("\nMaps:\n"), std::string::npos);
    // Cuts out the lines between the two headings; 8 is the length of the Stack heading with its
    // two line breaks.
    const auto stackLines = dump.substr(dump.find("\nStack:\n") + 8, dump.find("\nMaps:\n") - dump.find("\nStack:\n") - 8);
    EXPECT_GE(std::count(stackLines.begin(), stackLines.end(), '\n'), 2) << "a stack trace of several frames";
    EXPECT_TRUE(WaitForFile(marker)) << "the uploader was not started";
}

// Each case runs in a child that crashes for real; the parent checks how it ended and what it left.
TEST(CrashHandler, FaultsInAProtectedSectionLeaveADumpAndEndTheProcessBySignal)
{
    struct Case
    {
        const char* name;
        int (*crash)();
        int signal;
        const char* code;
        bool protectedSection;
    };
    const Case cases[] = {
        {"access violation", ReadNull, SIGSEGV, "Code: 0xC0000005", true},
        {"division by zero", DivideByZero, SIGFPE, "Code: 0xC0000094", true},
        {"outside the protected section", ReadNull, SIGSEGV, nullptr, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestFolder folder;
        const fs::path crashFolder = folder.Path() / "My Games" / "Kestrune";
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            // The filter and handlers are installed after the fork, in the child, so the test
            // process keeps its own signal handling.
            PrepareCrashFiles(crashFolder.string(), "");
            SetExceptionFilter(WriteFilesFilter);
            InstallFaultHandlers();
            if (c.protectedSection)
            {
                // Protection is tied to this object's scope, so it must still be alive when the
                // fault happens.
                ProtectedSection section;
                c.crash();
            }
            else
                c.crash();
            ::_exit(0);
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        pid_t waited = 0;
        // Polling with a deadline keeps a child that hangs in its handler from blocking the run;
        // past the deadline it is killed and reaped.
        while ((waited = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (waited == 0)
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            FAIL() << "the child did not end";
        }
        // A child that survived its crash function would reach _exit(0) and fail here, since that
        // is not an end by signal.
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
        EXPECT_EQ(WTERMSIG(status), c.signal);

        const CrashFiles files = FindCrashFiles(crashFolder);
        // No code marks the unprotected case: the process ends by the same signal but leaves no
        // dump.
        if (!c.code)
        {
            EXPECT_TRUE(files.dumps.empty());
            continue;
        }
        ASSERT_EQ(files.dumps.size(), 1u);
        ASSERT_EQ(files.reports.size(), 1u);
        const std::string dump = ReadFile(files.dumps[0]);
        EXPECT_NE(dump.find(c.code), std::string::npos) << dump.substr(0, 200);
    }
}
