/*
 * Drives the file log, the console log and the per-thread current log, and compares the bytes or
 * entries they produce with exact expected text. File tests write below a temporary working
 * directory and read the file back; console tests write to a temporary stream and rewind it. The
 * current-log tests put a recording log in place of the thread's own and restore it through a
 * scope object. Time zone and working directory belong to the whole process, so tests that change
 * them must not run side by side in one process.
 */
#include "utility/log.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
    // Binary mode keeps the bytes as written, so encodings can be compared. A file that cannot be
    // opened gives an empty list, which the callers' size checks catch.
    std::vector<std::string> ReadLines(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The rewind does more than move to the start: it also flushes pending output, and C requires
    // such a call between writing and reading on one stream.
    std::string ReadAll(std::FILE* file)
    {
        std::rewind(file);
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        return text;
    }

    // The expected timestamps are written in UTC. The call to tzset makes the C library take up
    // the changed variable.
    void UseUtc()
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // Each test runs in a fresh directory of its own, since the file log writes below the current one.
    class FileLogTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            UseUtc();
            previous_ = fs::current_path();
            // mkdtemp replaces the X characters in place, so this has to be a writable array and
            // not a pointer to a literal.
            char pattern[] = "/tmp/kestrune-log-XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            directory_ = pattern;
            fs::current_path(directory_);
        }
        void TearDown() override
        {
            // The saved directory is restored first, so that the process does not stay in a folder
            // that is about to be deleted.
            fs::current_path(previous_);
            fs::remove_all(directory_);
        }

        fs::path previous_;
        fs::path directory_;
    };

    // "dddd/dd/dd dd:dd:dd" followed by the given text.
    bool MatchesTimestampThen(const std::string& line, const std::string& rest)
    {
        const std::string shape = "dddd/dd/dd dd:dd:dd";
        // The length is compared first: on a line shorter than the 19 characters of the shape,
        // compare would throw, and the loop below would read past the end.
        if (line.size() != shape.size() + rest.size() || line.compare(shape.size(), std::string::npos, rest) != 0)
            return false;
        for (std::size_t i = 0; i < shape.size(); ++i)
            if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i])
                return false;
        return true;
    }

    // The opening line carries the current time, so its digits can only be checked for their
    // shape.
    bool IsOpeningLine(const std::string& line) { return MatchesTimestampThen(line, " ***** LOG FILE OPENING *****"); }

    TEST_F(FileLogTest, OpeningLineAndLineFormatAreExact)
    {
        {
            // The constructor's name picks the file, while SetName sets the name shown inside the
            // brackets. The enclosing block destroys the log before the file is read.
            Utility::FileLog log("Client");
            EXPECT_EQ(log.Path(), "logs/Client.txt");
            log.SetName("Client");
            log.SetProcessId(4321);
            // The call site is printed in hexadecimal and the number after the time in decimal:
            // 972 = 3 * 256 + 12 * 16 + 12 appears as 3cc, while 123456 stays as it is.
            Utility::Log::Write(&log, L"hello world", 972, 1700000000, 123456, Utility::LogLevel::Debug);
            Utility::Log::Write(&log, L"x", 14, 1700000001, 0, Utility::LogLevel::Info);
            Utility::Log::Write(&log, L"y", 0, 1700000001, 4294967295u, Utility::LogLevel::Warn);
            Utility::Log::Write(&log, L"", 0xABCDEF01u, 1700000001, 1, Utility::LogLevel::Crit);
        }
        const auto lines = ReadLines("logs/Client.txt");
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_TRUE(IsOpeningLine(lines[0])) << lines[0];
        EXPECT_EQ(lines[1], "2023/11/14 22:13:20 123456 3cc [DEBUG Client 4321] hello world");
        EXPECT_EQ(lines[2], "2023/11/14 22:13:21 0 e [INFO Client 4321] x");
        EXPECT_EQ(lines[3], "2023/11/14 22:13:21 4294967295 0 [WARN Client 4321] y");
        EXPECT_EQ(lines[4], "2023/11/14 22:13:21 1 abcdef01 [CRIT Client 4321] ");
    }

    TEST_F(FileLogTest, TimeStampComesFromTheCallersTimeAcrossMidnightAndNewYear)
    {
        EXPECT_EQ(Utility::Log::FormatTimestamp(1704067199), "2023/12/31 23:59:59");
        EXPECT_EQ(Utility::Log::FormatTimestamp(1704067200), "2024/01/01 00:00:00");
        // 2000 is divisible by 400 and therefore a leap year, although it ends a century.
        EXPECT_EQ(Utility::Log::FormatTimestamp(951782400), "2000/02/29 00:00:00");
        std::wostringstream wide;
        Utility::Log::FormatTimestamp(wide, 0);
        EXPECT_EQ(wide.str(), L"1970/01/01 00:00:00");
    }

    TEST_F(FileLogTest, EachRunAppendsAfterItsOwnOpeningLine)
    {
        for (const wchar_t* message : {L"first run", L"second run"})
        {
            Utility::FileLog log("Client");
            log.SetName("Client");
            Utility::Log::Write(&log, message, 1, 0, 0, Utility::LogLevel::Info);
        }
        // The log is destroyed at the end of each pass, so the second one opens an existing file.
        // Truncating it would leave two lines instead of four.
        const auto lines = ReadLines("logs/Client.txt");
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_TRUE(IsOpeningLine(lines[0]));
        EXPECT_TRUE(lines[1].ends_with("] first run"));
        EXPECT_TRUE(IsOpeningLine(lines[2]));
        EXPECT_TRUE(lines[3].ends_with("] second run"));
    }

    TEST_F(FileLogTest, UnopenableFileIsReportedWithItsPath)
    {
        // A regular file under the folder's name keeps the log from creating or entering that
        // folder.
        std::ofstream("logs") << "a file where the folder should be";
        try
        {
            Utility::FileLog log("Client");
            FAIL() << "no exception";
        }
        catch (const std::runtime_error& e)
        {
            // Filesystem errors derive from runtime_error too and would land in this handler, so
            // the exact text is what shows that the log's own message arrived.
            EXPECT_STREQ(e.what(), "Unable to open log file logs/Client.txt");
        }
    }

    TEST_F(FileLogTest, CharactersWithoutEncodingBecomeQuestionMarksAndTheLineIsKept)
    {
        {
            Utility::FileLog log("Client");
            log.SetName("Client");
            std::wstring message = L"K\u00E4se \U0001F600 ";
            // A lone surrogate and a value beyond U+10FFFF have no UTF-8 form. They are added by
            // cast because a universal character name cannot express them.
            message += static_cast<wchar_t>(0xD800);
            message += L'|';
            message += static_cast<wchar_t>(0x110000);
            message += L"|end";
            Utility::Log::Write(&log, message, 1, 0, 0, Utility::LogLevel::Info);
            Utility::Log::Write(&log, L"next", 1, 0, 0, Utility::LogLevel::Info);
        }
        const auto lines = ReadLines("logs/Client.txt");
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_TRUE(lines[1].ends_with("] K\xC3\xA4se \xF0\x9F\x98\x80 ?|?|end")) << lines[1];
        EXPECT_TRUE(lines[2].ends_with("] next"));
        // An unencodable character must not be mistaken for a failed write, which would reopen the
        // file.
        for (const std::string& line : lines)
            EXPECT_EQ(line.find("REOPENING"), std::string::npos);
    }

    TEST_F(FileLogTest, FailedWriteReopensTheFileAndSaysSo)
    {
        if (!fs::exists("/dev/full"))
            GTEST_SKIP() << "needs /dev/full to make writes fail";
        // Every write through the log's file fails while its path leads to /dev/full.
        fs::create_directory("logs");
        // Opening /dev/full succeeds and only writing to it fails, so the constructor gets through
        // and the error first shows when data is flushed.
        fs::create_symlink("/dev/full", "logs/Client.txt");
        Utility::FileLog log("Client");
        log.SetName("Client");
        Utility::Log::Write(&log, L"lost: the disk is full", 1, 0, 0, Utility::LogLevel::Info);

        // The path now leads to a writable file: the next failed line reopens onto it.
        fs::remove("logs/Client.txt");
        // The target is absolute because a relative one would be resolved from the logs folder.
        fs::create_symlink(directory_ / "real.txt", "logs/Client.txt");
        // The log still holds /dev/full open here, so this line fails as well. Reopening follows
        // the path again, reaches real.txt and writes the notice, but the failed line is not
        // repeated.
        Utility::Log::Write(&log, L"lost: written before the reopen", 2, 0, 0, Utility::LogLevel::Info);
        Utility::Log::Write(&log, L"kept", 3, 0, 0, Utility::LogLevel::Info);

        // The log is still alive at this point, so the lines must reach the file without waiting
        // for its destructor.
        const auto lines = ReadLines(directory_ / "real.txt");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "***** LOG FILE ERROR. REOPENING *****");
        EXPECT_EQ(lines[1], "1970/01/01 00:00:00 0 3 [INFO Client 0] kept");
    }

    TEST(ConsoleLogTest, PlainLinesCarryTheWholeLevelName)
    {
        UseUtc();
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        Utility::ConsoleLog log("client", 77, out, false);
        Utility::Log::Write(&log, L"plain", 972, 1704067200, 5, Utility::LogLevel::Warn);
        Utility::Log::Write(&log, L"K\u00E4se", 1, 1704067200, 6, Utility::LogLevel::Debug);
        // Unlike the file log, the console log leaves out the call site: 972 does not appear.
        EXPECT_EQ(ReadAll(out), "2024/01/01 00:00:00 5 [WARN client 77] plain\n"
                                "2024/01/01 00:00:00 6 [DEBUG client 77] K\xC3\xA4se\n");
        std::fclose(out);
    }

    TEST(ConsoleLogTest, TerminalLinesShowOneColouredLetter)
    {
        UseUtc();
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        Utility::ConsoleLog log("client", 77, out, true);
        for (auto level : {Utility::LogLevel::Info, Utility::LogLevel::Warn, Utility::LogLevel::Crit, Utility::LogLevel::Debug})
            Utility::Log::Write(&log, L"m", 1, 0, 9, level);
        // Info has no colour. Warn and Crit colour just the letter and reset at once, while Debug
        // starts its colour again for the message, including the space before it.
        EXPECT_EQ(ReadAll(out), "1970/01/01 00:00:00 9 [I client 77] m\n"
                                "1970/01/01 00:00:00 9 [\x1b[93mW\x1b[0m client 77] m\n"
                                "1970/01/01 00:00:00 9 [\x1b[91mC\x1b[0m client 77] m\n"
                                "1970/01/01 00:00:00 9 [\x1b[90mD\x1b[0m client 77]\x1b[90m m\x1b[0m\n");
        std::fclose(out);
    }

    TEST(ConsoleLogTest, LinesFromManyThreadsNeverMix)
    {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        Utility::ConsoleLog log("client", 1, out, false);
        const std::wstring payload(200, L'z');
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 200; ++i)
                    Utility::Log::Write(&log, payload, 1, 0, 0, Utility::LogLevel::Info);
            });
        // The threads use the log and the payload by reference, so they must finish before the
        // output is read and those locals go away.
        for (std::thread& t : threads)
            t.join();
        std::istringstream text(ReadAll(out));
        int count = 0;
        for (std::string line; std::getline(text, line); ++count)
            ASSERT_EQ(line, "1970/01/01 00:00:00 0 [INFO client 1] " + std::string(200, 'z'));
        // Comparing lines finds mixed ones but not missing ones; the count of 4 * 200 covers
        // those.
        EXPECT_EQ(count, 800);
        std::fclose(out);
    }

    // Records what reaches it, to check what the call-site helpers pass.
    struct RecordingLog : Utility::Log
    {
        struct Entry
        {
            std::uint32_t callSite;
            std::int64_t time;
            Utility::LogLevel level;
            std::string name;
            std::wstring message;
        };
        std::vector<Entry> entries;

        // The name given here comes back as an argument of Write, which is how the tests see that
        // the log passes on its own name.
        RecordingLog() : Log("recording", 5) {}
        void Write(std::uint32_t callSite, std::int64_t time, std::uint32_t, Utility::LogLevel level,
                   const std::string& name, std::uint32_t, const std::wstring& message) override
        {
            entries.push_back({callSite, time, level, name, message});
        }
    };

    // Makes a log the calling thread's for one scope.
    struct CurrentLogScope
    {
        // The initializer saves the old pointer before the body replaces it.
        explicit CurrentLogScope(Utility::Log* log) : previous(Utility::CurrentLog) { Utility::CurrentLog = log; }
        // Runs on an early return from a failed assertion too. Declared after the log it installs,
        // a scope is destroyed first, so the pointer does not outlive that log.
        ~CurrentLogScope() { Utility::CurrentLog = previous; }
        Utility::Log* previous;
    };

    TEST(CurrentLogTest, EveryThreadStartsWithTheConsoleLogAndChangesOnlyItsOwn)
    {
        EXPECT_EQ(Utility::CurrentLog, &Utility::ConsoleLog::Instance());
        // This is the name of the test executable, so renaming that target breaks the expectation.
        EXPECT_EQ(Utility::ConsoleLog::Instance().Name(), "utility_tests");
        EXPECT_EQ(Utility::ConsoleLog::Instance().ProcessId(), static_cast<std::uint32_t>(getpid()));

        RecordingLog recording;
        CurrentLogScope scope(&recording);
        Utility::Log* workerLog = nullptr;
        // Joining in the same statement ensures that workerLog is written before it is compared.
        std::thread([&] { workerLog = Utility::CurrentLog; }).join();
        EXPECT_EQ(workerLog, &Utility::ConsoleLog::Instance());
        EXPECT_EQ(Utility::CurrentLog, &recording);
    }

    TEST(CurrentLogTest, CallSiteMacrosPassLineLevelTimeAndMessage)
    {
        RecordingLog recording;
        CurrentLogScope scope(&recording);
        const int value = 7;
        const std::int64_t before = Utility::GetUnixTime();
        // The warning has to stay on the very next line, and the debug call three lines below it,
        // because the expectations count from here. Even a comment in between would break them.
        const std::uint32_t line = __LINE__ + 1;
        LOG_WARN(L"Ignored value " << value << L" at " << Utility::Point{1, 2} << " (narrow literal)");
        LOG_INFO(L"i");
        LOG_CRIT(L"c");
        LOG_DEBUG(L"d");
        ASSERT_EQ(recording.entries.size(), 4u);
        EXPECT_EQ(recording.entries[0].callSite, line);
        EXPECT_EQ(recording.entries[0].level, Utility::LogLevel::Warn);
        EXPECT_EQ(recording.entries[0].name, "recording");
        EXPECT_EQ(recording.entries[0].message, L"Ignored value 7 at (1, 2) (narrow literal)");
        // The clock may advance during the test, so the time is checked against a range instead of
        // one value.
        EXPECT_GE(recording.entries[0].time, before);
        EXPECT_LE(recording.entries[0].time, Utility::GetUnixTime());
        EXPECT_EQ(recording.entries[1].level, Utility::LogLevel::Info);
        EXPECT_EQ(recording.entries[2].level, Utility::LogLevel::Crit);
        EXPECT_EQ(recording.entries[3].level, Utility::LogLevel::Debug);
        EXPECT_EQ(recording.entries[3].callSite, line + 3);

        // Destroyed before the outer scope, this one puts the recording log back first, and the
        // outer one then restores the original.
        CurrentLogScope none(nullptr);
        LOG_INFO(L"nowhere"); // a thread without a log writes nothing
        EXPECT_EQ(recording.entries.size(), 4u);
    }

    TEST(CurrentLogTest, LogExceptionWritesWhatAtCritFromCallSite14)
    {
        RecordingLog recording;
        CurrentLogScope scope(&recording);
        Utility::LogException(std::runtime_error("Couldn't open \xC3\xA4 file"));
        // The byte E4 followed by a space is not valid UTF-8, so it is taken as the character of
        // the same number, U+00E4. The text above is valid, and its two bytes C3 A4 decode to that
        // same character.
        Utility::LogException(std::runtime_error("raw \xE4 byte"));
        ASSERT_EQ(recording.entries.size(), 2u);
        EXPECT_EQ(recording.entries[0].callSite, 14u);
        EXPECT_EQ(recording.entries[0].level, Utility::LogLevel::Crit);
        EXPECT_EQ(recording.entries[0].message, L"Couldn't open \u00E4 file");
        EXPECT_EQ(recording.entries[1].message, L"raw \u00E4 byte");
    }
}
