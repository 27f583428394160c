#pragma once
// Crash handling: fault signals become the exception codes the client's crash filter knows, the
// filter runs only inside a protected section, and the crash files (a dump of our own format and a
// short report) are written without allocating, so that they can be written from a signal handler.
//
// Dump format, text, one item per line:
//   "Kestrune crash dump 1", "Code: 0x%08X", "Signal: %d", "Address: 0x%016X", "Process: %d",
//   "Thread: %d", "Time: YYYY-MM-DD HH:MM:SS" (local), "Stack:" then one frame per line,
//   "Maps:" then the process's memory map, so that the frames can be resolved later.

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform
{
    inline constexpr std::uint32_t kAccessViolation = 0xC0000005;
    inline constexpr std::uint32_t kIntegerDivideByZero = 0xC0000094;
    inline constexpr std::uint32_t kIntegerOverflow = 0xC0000095;
    inline constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
    inline constexpr std::uint32_t kThrownException = 0xE06D7363;

    struct ExceptionInformation
    {
        std::uint32_t code = 0;
        int signal = 0;               // 0 when the program raised the code itself
        std::uintptr_t address = 0;   // the faulting address, or where the code was raised
    };

    using ExceptionFilter = void (*)(const ExceptionInformation&);

    // Code of a fault signal and its si_code (0 when the signal is not a fault this layer maps).
    std::uint32_t CodeForSignal(int signal, int signalCode);

    // Handlers of SIGSEGV, SIGBUS, SIGFPE and SIGILL on an alternate stack. Inside a protected
    // section they run the filter; then the signal takes its default course, so the process ends
    // as it would have without them.
    void InstallFaultHandlers();
    void SetExceptionFilter(ExceptionFilter filter);

    class ProtectedSection
    {
    public:
        ProtectedSection();
        ~ProtectedSection();
        ProtectedSection(const ProtectedSection&) = delete;
        ProtectedSection& operator=(const ProtectedSection&) = delete;
    };
    bool InProtectedSection();

    // Runs the filter when inside a protected section (at most once per process).
    void RunExceptionFilter(const ExceptionInformation& information);
    // Raises one of the program's own codes: the filter sees it, then nothing handles it and the
    // process ends by SIGABRT.
    [[noreturn]] void RaiseException(std::uint32_t code);

    // Crash files. Prepare once at start (allocates); the writer itself only uses what was prepared.
    // folder: where dumps go, created (with its parent) at the time of the crash.
    // uploaderName: the uploader's file name, looked for beside the executable, in the current
    // folder, then along PATH.
    void PrepareCrashFiles(const std::string& folder, const std::string& uploaderName);
    enum class CrashField
    {
        UserName,
        AreaName,
        AreaSeed,
        OsBits,
    };
    // Copies a value into the report's fixed storage (cut at 1023 bytes).
    void SetCrashField(CrashField field, std::string_view value);
    // Writes the dump and the report, then starts the uploader; each step runs even when the one
    // before it failed. Async-signal-safe. Returns 1.
    int WriteCrashFiles(const ExceptionInformation& information, std::string_view buildTag);
}
