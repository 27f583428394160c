#pragma once
// Diagnostic log. Every thread logs through its own CurrentLog: the console log (standard output)
// unless the thread set another; main makes the file log "Client" (logs/Client.txt) its own.
//
// Log from any call site with one of these; the argument is a wide-stream expression:
//
//   LOG_INFO(L"Connected to " << Utility::ToWideString(host) << L":" << port);
//   LOG_WARN(L"Ignored value " << value);
//   LOG_CRIT(L"Area " << areaId << L" failed: " << Utility::ToWideString(e.what()));
//   LOG_DEBUG(L"Placed room at " << point);          // Utility::Point prints as (x, y)
//
// Each passes the source line as the call site, the current time and tick and the level to the
// calling thread's log. Narrow literals stream as they are (ASCII); convert other narrow text with
// Utility::ToWideString first (a std::string does not stream into a wide stream).

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iosfwd>
#include <sstream>
#include <string>

#include "utility/clock.h"
#include "utility/critical_section.h"
#include "utility/geometry.h"

namespace Utility
{
    enum class LogLevel : std::uint32_t
    {
        Info = 0,
        Warn = 1,
        Crit = 2,
        Debug = 3,
    };

    // "INFO", "WARN", "CRIT", "DEBUG".
    const char* LogLevelName(LogLevel level);

    class Log
    {
    public:
        Log() = default;
        Log(std::string name, std::uint32_t processId) : name_(std::move(name)), processId_(processId) {}
        virtual ~Log() = default;
        Log(const Log&) = delete;
        Log& operator=(const Log&) = delete;

        // Writes one line. time: seconds since 1970; tick: milliseconds of the monotonic clock.
        virtual void Write(std::uint32_t callSite, std::int64_t time, std::uint32_t tick, LogLevel level,
                           const std::string& name, std::uint32_t processId, const std::wstring& message) = 0;

        // Writes through the log with its own name and process id; a null log writes nothing.
        static void Write(Log* log, const std::wstring& message, std::uint32_t callSite, std::int64_t time,
                          std::uint32_t tick, LogLevel level);

        // The local time of a time value as "YYYY/MM/DD hh:mm:ss".
        static void FormatTimestamp(std::wostream& stream, std::int64_t time);
        static std::string FormatTimestamp(std::int64_t time);

        const std::string& Name() const { return name_; }
        void SetName(std::string name) { name_ = std::move(name); }
        std::uint32_t ProcessId() const { return processId_; }
        void SetProcessId(std::uint32_t processId) { processId_ = processId; }

    private:
        std::string name_;
        std::uint32_t processId_ = 0;
    };

    // Appends to logs/<name>.txt in the current directory, as UTF-8. Used by one thread only.
    class FileLog : public Log
    {
    public:
        // Creates the "logs" folder when needed, opens the file for appending and writes the opening
        // line. Throws std::runtime_error "Unable to open log file " + path when it cannot open it.
        // The name and process id written in lines are set afterwards (SetName, SetProcessId).
        explicit FileLog(const std::string& fileName);

        void Write(std::uint32_t callSite, std::int64_t time, std::uint32_t tick, LogLevel level,
                   const std::string& name, std::uint32_t processId, const std::wstring& message) override;

        const std::string& Path() const { return path_; }

    private:
        std::string path_;
        std::ofstream stream_;
        bool flushEachLine_ = true;
    };

    // Writes to standard output (or another C stream), one whole line at a time under its lock so
    // that lines of different threads never mix. On a terminal the level shows as one coloured
    // letter and DEBUG messages in grey.
    class ConsoleLog : public Log
    {
    public:
        ConsoleLog(std::string name, std::uint32_t processId, std::FILE* out, bool colour);

        // The one console log of the process: named after the executable, with the process id,
        // writing to standard output, coloured when that is a terminal. Never destroyed, so threads
        // may log until the process ends.
        static ConsoleLog& Instance();

        void Write(std::uint32_t callSite, std::int64_t time, std::uint32_t tick, LogLevel level,
                   const std::string& name, std::uint32_t processId, const std::wstring& message) override;

    private:
        CriticalSection section_;
        std::FILE* out_;
        bool colour_;
    };

    // The calling thread's log; the console log until the thread sets another. Constant-initialised,
    // so reading it never runs an initialiser.
    extern constinit thread_local Log* CurrentLog;

    // Writes e.what() to the calling thread's log at CRIT (call site 14). The resource cache's
    // initial error-report hook.
    void LogException(const std::exception& e);
}

// Variadic so that commas inside the expression (Utility::Point{1, 2}) need no extra parentheses.
#define KESTRUNE_LOG_AT(level, ...)                                                                               \
    do                                                                                                            \
    {                                                                                                             \
        std::wostringstream kestruneLogMessage_;                                                                  \
        kestruneLogMessage_ << __VA_ARGS__;                                                                       \
        ::Utility::Log::Write(::Utility::CurrentLog, kestruneLogMessage_.str(), static_cast<std::uint32_t>(__LINE__), \
                              ::Utility::GetUnixTime(), ::Utility::GetTickCount(), level);                        \
    } while (false)

#define LOG_INFO(...) KESTRUNE_LOG_AT(::Utility::LogLevel::Info, __VA_ARGS__)
#define LOG_WARN(...) KESTRUNE_LOG_AT(::Utility::LogLevel::Warn, __VA_ARGS__)
#define LOG_CRIT(...) KESTRUNE_LOG_AT(::Utility::LogLevel::Crit, __VA_ARGS__)
#define LOG_DEBUG(...) KESTRUNE_LOG_AT(::Utility::LogLevel::Debug, __VA_ARGS__)
