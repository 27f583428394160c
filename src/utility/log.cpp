#include "utility/log.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <new>
#include <filesystem>
#include <ostream>
#include <stdexcept>

#include <unistd.h>

#include "utility/string_conversion.h"

namespace Utility
{
    namespace
    {
        // UTF-8 with '?' for every character that has no encoding (lone surrogates, values past
        // U+10FFFF), so that one bad character never costs the line.
        void AppendUtf8Replacing(std::wstring_view text, std::string& out)
        {
            std::wstring safe(text);
            for (wchar_t& c : safe)
            {
                const auto value = static_cast<std::uint32_t>(c);
                if ((value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
                    c = L'?';
            }
            out += ToNarrowString(safe);
        }

        // Narrow text of this platform is UTF-8; bytes that are not are widened one by one.
        std::wstring WidenNarrow(const char* text)
        {
            if (text == nullptr)
                return {};
            try
            {
                return ToWideString(text);
            }
            catch (const std::exception&)
            {
                std::wstring wide;
                for (const char* p = text; *p != '\0'; ++p)
                    wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));
                return wide;
            }
        }

        // Time stamp, tick and the bracket's opening, shared by both logs.
        std::string LinePrefix(std::int64_t time, std::uint32_t tick)
        {
            return Log::FormatTimestamp(time) + ' ' + std::to_string(tick);
        }

        constexpr char openingText[] = " ***** LOG FILE OPENING *****";
        constexpr char reopeningText[] = "***** LOG FILE ERROR. REOPENING *****";

        // Terminal colours in place of the console attributes 14 (yellow), 12 (red), 8 (grey), 7.
        constexpr char warnColour[] = "\x1b[93m";
        constexpr char critColour[] = "\x1b[91m";
        constexpr char debugColour[] = "\x1b[90m";
        constexpr char normalColour[] = "\x1b[0m";
    }

    namespace
    {
        // The console log lives at a fixed address known before it is built, so that every thread's
        // CurrentLog can start out pointing at it without a dynamic initialiser. It is built on first
        // use (at the latest during static initialisation, below) and never destroyed.
        union ConsoleLogStorage
        {
            ConsoleLog log;
            constexpr ConsoleLogStorage() {}
            ~ConsoleLogStorage() {}
        };
        ConsoleLogStorage consoleLogStorage;
        std::once_flag consoleLogBuilt;
    }

    const char* LogLevelName(LogLevel level)
    {
        switch (level)
        {
        case LogLevel::Info: return "INFO";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Crit: return "CRIT";
        case LogLevel::Debug: return "DEBUG";
        }
        return "UNKNOWN";
    }

    void Log::Write(Log* log, const std::wstring& message, std::uint32_t callSite, std::int64_t time,
                    std::uint32_t tick, LogLevel level)
    {
        if (log == &consoleLogStorage.log)
            ConsoleLog::Instance(); // a static initialiser that runs before this file's may log
        if (log != nullptr)
            log->Write(callSite, time, tick, level, log->name_, log->processId_, message);
    }

    std::string Log::FormatTimestamp(std::int64_t time)
    {
        const auto value = static_cast<std::time_t>(time);
        std::tm local{};
        if (localtime_r(&value, &local) == nullptr)
        {
            // Beyond what the calendar functions handle: all fields zero.
            local = std::tm{};
            local.tm_mon = -1;
            local.tm_year = -1900;
        }
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        return buffer;
    }

    void Log::FormatTimestamp(std::wostream& stream, std::int64_t time)
    {
        stream << ToWideString(FormatTimestamp(time));
    }

    FileLog::FileLog(const std::string& fileName)
    {
        std::error_code ignored;
        std::filesystem::create_directory("logs", ignored);
        path_ = "logs/" + fileName + ".txt";
        stream_.open(path_, std::ios::out | std::ios::app | std::ios::binary);
        if (!stream_.is_open())
            throw std::runtime_error("Unable to open log file " + path_);
        stream_ << FormatTimestamp(GetUnixTime()) << openingText << '\n';
        stream_.flush();
    }

    void FileLog::Write(std::uint32_t callSite, std::int64_t time, std::uint32_t tick, LogLevel level,
                        const std::string& name, std::uint32_t processId, const std::wstring& message)
    {
        char callSiteText[16];
        std::snprintf(callSiteText, sizeof callSiteText, "%x", callSite);
        std::string line = LinePrefix(time, tick);
        line += ' ';
        line += callSiteText;
        line += " [";
        line += LogLevelName(level);
        line += ' ';
        line += name;
        line += ' ';
        line += std::to_string(processId);
        line += "] ";
        AppendUtf8Replacing(message, line);
        line += '\n';
        stream_ << line;
        if (flushEachLine_)
            stream_.flush();

        if (stream_.fail())
        {
            // A line was lost: start over on the same file and say so in it. When the file cannot be
            // opened again the stream stays failed and the next line tries once more.
            stream_.close();
            stream_.clear();
            stream_.open(path_, std::ios::out | std::ios::app | std::ios::binary);
            if (!stream_.is_open())
                stream_.setstate(std::ios::failbit);
            stream_ << reopeningText << '\n';
            stream_.flush();
        }
    }

    ConsoleLog::ConsoleLog(std::string name, std::uint32_t processId, std::FILE* out, bool colour)
        : Log(std::move(name), processId), out_(out), colour_(colour)
    {
    }

    ConsoleLog& ConsoleLog::Instance()
    {
        std::call_once(consoleLogBuilt, [] {
            std::string name = program_invocation_name != nullptr ? program_invocation_name : "";
            const std::size_t slash = name.find_last_of("/\\");
            if (slash != std::string::npos)
                name.erase(0, slash + 1);
            new (&consoleLogStorage.log) ConsoleLog(std::move(name), static_cast<std::uint32_t>(getpid()), stdout,
                                                    isatty(STDOUT_FILENO) != 0);
        });
        return consoleLogStorage.log;
    }

    namespace
    {
        [[maybe_unused]] const bool consoleLogReady = (ConsoleLog::Instance(), true);
    }

    void ConsoleLog::Write(std::uint32_t, std::int64_t time, std::uint32_t tick, LogLevel level,
                           const std::string& name, std::uint32_t processId, const std::wstring& message)
    {
        std::string line = LinePrefix(time, tick);
        line += " [";
        const char* levelName = LogLevelName(level);
        if (colour_)
        {
            const char* colour = level == LogLevel::Warn    ? warnColour
                                 : level == LogLevel::Crit  ? critColour
                                 : level == LogLevel::Debug ? debugColour
                                                            : nullptr;
            if (colour != nullptr)
                line += colour;
            line += levelName[0];
            if (colour != nullptr)
                line += normalColour;
        }
        else
            line += levelName;
        line += ' ';
        line += name;
        line += ' ';
        line += std::to_string(processId);
        line += ']';
        const bool greyMessage = colour_ && level == LogLevel::Debug;
        if (greyMessage)
            line += debugColour;
        line += ' ';
        AppendUtf8Replacing(message, line);
        if (greyMessage)
            line += normalColour;
        line += '\n';

        CriticalSectionLock lock(section_);
        std::fwrite(line.data(), 1, line.size(), out_);
        std::fflush(out_);
    }

    constinit thread_local Log* CurrentLog = &consoleLogStorage.log;

    void LogException(const std::exception& e)
    {
        Log::Write(CurrentLog, WidenNarrow(e.what()), 14, GetUnixTime(), GetTickCount(), LogLevel::Crit);
    }
}
