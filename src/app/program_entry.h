#pragma once
// The safety net around the program main: handlers that turn abort, terminate and pure virtual
// calls into the program's own exception codes, and a filter that writes a crash dump and report
// into the user's documents and starts the crash uploader for the codes it knows. The filter never
// handles anything: after it the process ends as it would have without it.

#include <cstdint>
#include <exception>
#include <string>

namespace Platform
{
    struct ExceptionInformation;
}

namespace Client
{
    inline constexpr std::uint32_t AbortSignalCode = 0xE0000001;
    inline constexpr std::uint32_t PureVirtualCallCode = 0xE0000002;
    inline constexpr std::uint32_t TerminateCode = 0xE0000003;
    inline constexpr std::uint32_t UnexpectedCode = 0xE0000004;

    // What the process was started with.
    struct ProcessInstance
    {
        int argc = 0;
        char** argv = nullptr;
    };
    using MainFunction = int (*)(const ProcessInstance&);

    // Values the crash report writes; only the main thread sets them.
    class CrashReportInfo
    {
    public:
        // The current account's name (Client::CurrentAccountName).
        static void SetUserName(const std::wstring& name);
        static const std::wstring& GetUserName();
        static void SetAreaName(const std::wstring& name);
        static const std::wstring& GetAreaName();
        static void SetAreaSeed(std::uint32_t seed);
        static std::uint32_t GetAreaSeed();
        static void SetOsBits(std::uint32_t bits);
        static std::uint32_t GetOsBits();
    };

    // "beta" followed by " tags/0.10.1d".
    std::string GetBuildTag();
    // The user's documents folder + "/My Games/Kestrune": crash files, settings and screenshots.
    std::wstring GetGameFolder();

    // Installs the runtime handlers and the crash filter, then runs main inside the protected
    // section; returns main's result. An exception leaving main has the filter run with the code of
    // a thrown exception, then goes on to the caller.
    int RunMainProtected(const ProcessInstance& instance, MainFunction main);

    // Writes the dump and the report and starts the uploader for the seven codes it knows.
    void CrashExceptionFilter(const Platform::ExceptionInformation& information);
    int WriteCrashDump(const Platform::ExceptionInformation& information);

    void OnAbortSignal(int signal);
    [[noreturn]] void OnTerminate();
    [[noreturn]] void OnUnexpected();
    [[noreturn]] void OnPureVirtualCall();

    // A message box titled "Exception" with the exception's text; also the resource cache's
    // error-report hook.
    void ShowExceptionMessage(const std::exception& e);
}
