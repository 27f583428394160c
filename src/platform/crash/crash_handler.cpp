/*
 * Turns fault signals and the program's own raised codes into one call of a registered filter, and
 * supplies the writer that leaves a dump and a report on disk. PrepareCrashFiles and SetCrashField
 * fill fixed global buffers while the program is healthy; WriteCrashFiles reads them later and so
 * needs no heap. FaultHandler and RaiseException both go through RunExceptionFilter, which checks
 * the protected section, the filter and a one-shot flag. Once the filter returns, the signal's
 * default action ends the process. Preparation, filter and handlers therefore have to be in place
 * before the first fault.
 */
#include "platform/crash/crash_handler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace Platform
{
    namespace
    {
        constexpr std::size_t kPathCapacity = 4096;
        constexpr std::size_t kFieldCapacity = 1024;
        constexpr int kMaximumCandidates = 64;
        constexpr int kMaximumFrames = 128;

        // Read from signal handlers and from several threads. Atomics need no mutex, which a
        // handler could find already held by the code it interrupted.
        std::atomic<ExceptionFilter> g_filter{nullptr};
        std::atomic<int> g_protectedDepth{0};
        std::atomic<bool> g_filterRan{false};

        // Everything the writer needs, allocated before any crash.
        char g_folder[kPathCapacity];
        char g_parentFolder[kPathCapacity];
        char g_uploaderName[256];
        char g_candidateStorage[kMaximumCandidates][kPathCapacity];
        int g_candidateCount = 0;
        long g_utcOffsetSeconds = 0;

        struct Field
        {
            char text[kFieldCapacity];
            std::atomic<std::size_t> length{0};
        };
        // Indexed by the numeric value of CrashField, so the size must match the number of
        // enumerators.
        Field g_fields[4];

        // The handler and the filter it calls run on this stack. WriteCrashFiles puts three Text
        // objects of over 4096 bytes each on the stack, and CopyMaps a 4096-byte buffer on top of
        // them, so this size has to grow with those.
        alignas(16) unsigned char g_alternateStack[64 * 1024];

        // A fixed buffer that formats without allocating.
        class Text
        {
        public:
            Text& Append(std::string_view text)
            {
                // The last byte is kept for the terminator. Characters that no longer fit are
                // dropped, so an overlong path is cut instead of running past the buffer.
                for (char c : text)
                    if (m_length + 1 < sizeof(m_buffer))
                        m_buffer[m_length++] = c;
                m_buffer[m_length] = 0;
                return *this;
            }
            Text& Decimal(unsigned long long value, int width = 0)
            {
                char digits[24];
                int count = 0;
                // Digits come out lowest first and are then written backwards, after zeros up to
                // width. Decimal(7, 2) stores one digit, adds one zero and gives 07; a number
                // longer than width is written in full. The loop body runs once even for 0, so
                // that 0 still prints a digit, and 24 places hold the 20 digits of the largest
                // 64-bit value.
                do
                {
                    digits[count++] = char('0' + value % 10);
                    value /= 10;
                } while (value != 0);
                for (int i = count; i < width; ++i)
                    Append("0");
                while (count > 0)
                {
                    const char c[2] = {digits[--count], 0};
                    Append(c);
                }
                return *this;
            }
            Text& SignedDecimal(long long value)
            {
                if (value < 0)
                {
                    Append("-");
                    // Subtracting in unsigned arithmetic gives the magnitude even of the lowest
                    // long long, whose negation would overflow as a signed value.
                    return Decimal(0ull - static_cast<unsigned long long>(value));
                }
                return Decimal(static_cast<unsigned long long>(value));
            }
            Text& Hex(unsigned long long value, int width)
            {
                static const char kDigits[] = "0123456789ABCDEF";
                for (int shift = (width - 1) * 4; shift >= 0; shift -= 4)
                {
                    const char c[2] = {kDigits[(value >> shift) & 0xF], 0};
                    Append(c);
                }
                return *this;
            }
            const char* CString() const { return m_buffer; }
            std::size_t Length() const { return m_length; }

        private:
            char m_buffer[kPathCapacity] = {};
            std::size_t m_length = 0;
        };

        void WriteAll(int fd, const char* data, std::size_t length)
        {
            while (length > 0)
            {
                // write may take only part of the data, so the loop goes on from where it stopped.
                // An interrupted call is repeated; another error ends the output quietly, and the
                // caller carries on with its next step.
                const ssize_t written = ::write(fd, data, length);
                if (written < 0)
                {
                    if (errno == EINTR)
                        continue;
                    return;
                }
                data += written;
                length -= std::size_t(written);
            }
        }
        void WriteText(int fd, const Text& text) { WriteAll(fd, text.CString(), text.Length()); }
        void WriteText(int fd, std::string_view text) { WriteAll(fd, text.data(), text.size()); }

        struct CivilTime
        {
            long long year;
            unsigned month, day, hour, minute, second;
        };

        // Local time from the clock and the offset taken at start (localtime is not signal-safe).
        CivilTime LocalTimeNow()
        {
            const long long seconds = static_cast<long long>(::time(nullptr)) + g_utcOffsetSeconds;
            long long days = seconds / 86400;
            long long rest = seconds % 86400;
            // Division rounds toward zero, so a time before the epoch leaves a negative rest:
            // -3600 seconds gives day 0 and rest -3600, corrected to day -1 and 82800, which is
            // 23:00.
            if (rest < 0)
            {
                rest += 86400;
                --days;
            }
            // Days since 1970-01-01 to a civil date (proleptic Gregorian calendar).
            days += 719468;
            // An era is 400 years or 146097 days, and its years start in March so that a leap day
            // falls at the end. The clock's day 0 is 719468 here: era 4, day 135080 of the era,
            // year 369, day 306 of that year, month index 10, day 1. Index 10 maps to January,
            // which belongs to the next calendar year, so the result is January 1970.
            const long long era = (days >= 0 ? days : days - 146096) / 146097;
            const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
            const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
            const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
            const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
            CivilTime t{};
            t.day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
            t.month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
            t.year = static_cast<long long>(yearOfEra) + era * 400 + (t.month <= 2 ? 1 : 0);
            t.hour = unsigned(rest / 3600);
            t.minute = unsigned(rest % 3600 / 60);
            t.second = unsigned(rest % 60);
            return t;
        }

        void CopyMaps(int fd)
        {
            const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
            if (maps < 0)
                return;
            char buffer[4096];
            for (;;)
            {
                const ssize_t count = ::read(maps, buffer, sizeof(buffer));
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0)
                    break;
                WriteAll(fd, buffer, std::size_t(count));
            }
            ::close(maps);
        }

        void StartUploader()
        {
            if (g_candidateCount == 0)
                return;
            // The raw system call: no fork handlers run in a process that may be in any state.
            const long child = ::syscall(SYS_fork);
            if (child != 0)
                return;  // the parent, or a failed fork: the client does not wait
            for (int fd = 3; fd < 1024; ++fd)
                ::close(fd);  // no inherited handles
            char* arguments[] = {g_uploaderName, nullptr};
            // execve returns only on failure, so the loop tries the candidates in the order
            // PrepareCrashFiles stored them, and the first that starts replaces the child. _exit
            // follows when none did; unlike exit it runs no atexit handlers and flushes no stdio
            // buffers copied from the parent.
            for (int i = 0; i < g_candidateCount; ++i)
                ::execve(g_candidateStorage[i], arguments, environ);
            ::_exit(127);
        }

        void FaultHandler(int signal, siginfo_t* info, void*)
        {
            const std::uint32_t code = CodeForSignal(signal, info ? info->si_code : 0);
            // Code 0 means the signal has no mapping, as with a floating-point SIGFPE. The filter
            // is then passed over and only the default action follows.
            if (code != 0)
            {
                ExceptionInformation information;
                information.code = code;
                information.signal = signal;
                information.address = info ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
                RunExceptionFilter(information);
            }
            // Let the signal take its default course: the fault repeats on return, a sent signal is
            // delivered again once this handler ends.
            struct sigaction defaultAction
            {
            };
            // The signal is blocked while its own handler runs, so the raise below stays pending
            // until return. The default action has to be set before that, or this handler would be
            // entered again.
            defaultAction.sa_handler = SIG_DFL;
            sigemptyset(&defaultAction.sa_mask);
            ::sigaction(signal, &defaultAction, nullptr);
            ::raise(signal);
        }
    }

    std::uint32_t CodeForSignal(int signal, int signalCode)
    {
        switch (signal)
        {
        case SIGSEGV:
        case SIGBUS:
            return kAccessViolation;
        case SIGFPE:
            if (signalCode == FPE_INTDIV)
                return kIntegerDivideByZero;
            if (signalCode == FPE_INTOVF)
                return kIntegerOverflow;
            return 0;
        case SIGILL:
            return kIllegalInstruction;
        default:
            return 0;
        }
    }

    void InstallFaultHandlers()
    {
        // The first backtrace loads the unwinder; do it now rather than inside a handler.
        void* frames[4];
        ::backtrace(frames, 4);

        // A stack overflow leaves no room on the normal stack for a handler; with SA_ONSTACK it
        // runs here instead. sigaltstack sets this for the calling thread only.
        stack_t stack{};
        stack.ss_sp = g_alternateStack;
        stack.ss_size = sizeof(g_alternateStack);
        ::sigaltstack(&stack, nullptr);

        struct sigaction action
        {
        };
        action.sa_sigaction = FaultHandler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
            ::sigaction(signal, &action, nullptr);
    }

    void SetExceptionFilter(ExceptionFilter filter) { g_filter.store(filter); }

    // A counter lets sections nest. It is shared by the whole process, so a section open on one
    // thread also lets the filter run for a fault on another.
    ProtectedSection::ProtectedSection() { g_protectedDepth.fetch_add(1); }
    ProtectedSection::~ProtectedSection() { g_protectedDepth.fetch_sub(1); }
    bool InProtectedSection() { return g_protectedDepth.load() > 0; }

    void RunExceptionFilter(const ExceptionInformation& information)
    {
        if (!InProtectedSection())
            return;
        const ExceptionFilter filter = g_filter.load();
        // The order matters: a missing filter is tested first and so does not use up the single
        // run. The exchange lets only the first of several failing threads through, and also stops
        // a fault inside the filter from starting it again.
        if (!filter || g_filterRan.exchange(true))
            return;
        filter(information);
    }

    void RaiseException(std::uint32_t code)
    {
        ExceptionInformation information;
        information.code = code;
        information.address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
        RunExceptionFilter(information);
        // The default action is restored so that the SIGABRT below ends the process rather than
        // entering an installed handler. _exit is reached only should raise return.
        std::signal(SIGABRT, SIG_DFL);
        // Raised from inside the abort handler the signal is blocked; let it through.
        sigset_t abortOnly;
        sigemptyset(&abortOnly);
        sigaddset(&abortOnly, SIGABRT);
        ::sigprocmask(SIG_UNBLOCK, &abortOnly, nullptr);
        ::raise(SIGABRT);
        ::_exit(3);
    }

    void PrepareCrashFiles(const std::string& folder, const std::string& uploaderName)
    {
        std::string trimmed = folder;
        // A trailing slash would leave the last component empty and make the folder its own
        // parent. A lone / is kept.
        while (trimmed.size() > 1 && trimmed.back() == '/')
            trimmed.pop_back();
        std::snprintf(g_folder, sizeof(g_folder), "%s", trimmed.c_str());
        const std::size_t slash = trimmed.rfind('/');
        // One parent level is kept for mkdir: /var/dumps gives /var, while dumps and /dumps give
        // an empty string, which WriteCrashFiles skips.
        std::snprintf(g_parentFolder, sizeof(g_parentFolder), "%s",
                      slash == std::string::npos || slash == 0 ? "" : trimmed.substr(0, slash).c_str());
        std::snprintf(g_uploaderName, sizeof(g_uploaderName), "%s", uploaderName.c_str());

        std::vector<std::string> candidates;
        if (!uploaderName.empty())
        {
            char executable[kPathCapacity];
            const ssize_t length = ::readlink("/proc/self/exe", executable, sizeof(executable) - 1);
            if (length > 0)
            {
                std::string path(executable, std::size_t(length));
                candidates.push_back(path.substr(0, path.rfind('/') + 1) + uploaderName);
            }
            candidates.push_back("./" + uploaderName);
            if (const char* path = std::getenv("PATH"))
            {
                std::string_view rest = path;
                while (!rest.empty())
                {
                    const std::size_t colon = rest.find(':');
                    std::string_view entry = rest.substr(0, colon);
                    if (!entry.empty())
                        candidates.push_back(std::string(entry) + "/" + uploaderName);
                    if (colon == std::string_view::npos)
                        break;
                    rest.remove_prefix(colon + 1);
                }
            }
        }
        g_candidateCount = 0;
        for (const std::string& candidate : candidates)
        {
            // An overlong path is left out rather than cut, since a cut one would name a different
            // file. Shorter candidates after it still get their place, up to 64.
            if (g_candidateCount == kMaximumCandidates || candidate.size() >= kPathCapacity)
                continue;
            std::memcpy(g_candidateStorage[g_candidateCount], candidate.c_str(), candidate.size() + 1);
            ++g_candidateCount;
        }

        const std::time_t now = std::time(nullptr);
        std::tm local{};
        if (::localtime_r(&now, &local))
            g_utcOffsetSeconds = local.tm_gmtoff;
    }

    void SetCrashField(CrashField field, std::string_view value)
    {
        Field& target = g_fields[static_cast<int>(field)];
        const std::size_t length = value.size() < kFieldCapacity - 1 ? value.size() : kFieldCapacity - 1;
        // Length 0 first, then the bytes, then the real length: a crash in between finds an empty
        // field rather than a mix of old and new text.
        target.length.store(0);
        std::memcpy(target.text, value.data(), length);
        target.length.store(length);
    }

    int WriteCrashFiles(const ExceptionInformation& information, std::string_view buildTag)
    {
        const CivilTime time = LocalTimeNow();
        if (g_parentFolder[0] != 0)
            ::mkdir(g_parentFolder, 0755);
        ::mkdir(g_folder, 0755);

        const long processId = ::getpid();
        const long threadId = ::syscall(SYS_gettid);
        Text dumpPath;
        dumpPath.Append(g_folder).Append("/KSR-");
        // Fixed widths keep the names in time order when sorted: month 3 and day 5 give 0305. The
        // process and thread ids keep dumps of the same second apart.
        dumpPath.Decimal(static_cast<unsigned long long>(time.year), 4).Decimal(time.month, 2).Decimal(time.day, 2);
        dumpPath.Append("-").Decimal(time.hour, 2).Decimal(time.minute, 2).Decimal(time.second, 2);
        dumpPath.Append("-").SignedDecimal(processId).Append("-").SignedDecimal(threadId).Append(".dmp");

        const int dump = ::open(dumpPath.CString(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (dump >= 0)
        {
            Text header;
            header.Append("Kestrune crash dump 1\nCode: 0x").Hex(information.code, 8);
            header.Append("\nSignal: ").SignedDecimal(information.signal);
            header.Append("\nAddress: 0x").Hex(information.address, 16);
            header.Append("\nProcess: ").SignedDecimal(processId);
            header.Append("\nThread: ").SignedDecimal(threadId);
            header.Append("\nTime: ").Decimal(static_cast<unsigned long long>(time.year), 4).Append("-").Decimal(time.month, 2);
            header.Append("-").Decimal(time.day, 2).Append(" ").Decimal(time.hour, 2).Append(":").Decimal(time.minute, 2);
            header.Append(":").Decimal(time.second, 2).Append("\nStack:\n");
            // Written before the stack is walked, so that the header is in the file even if the
            // walk itself faults.
            WriteText(dump, header);
            void* frames[kMaximumFrames];
            const int count = ::backtrace(frames, kMaximumFrames);
            ::backtrace_symbols_fd(frames, count, dump);
            WriteText(dump, "Maps:\n");
            CopyMaps(dump);
            ::close(dump);
        }

        Text reportPath;
        reportPath.Append(dumpPath.CString()).Append(".txt");
        const int report = ::open(reportPath.CString(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (report >= 0)
        {
            auto field = [](CrashField which) {
                const Field& f = g_fields[static_cast<int>(which)];
                return std::string_view(f.text, f.length.load());
            };
            auto seedOrZero = [&](CrashField which) { return field(which).empty() ? std::string_view("0") : field(which); };
            WriteText(report, "User\n");
            WriteText(report, field(CrashField::UserName));
            WriteText(report, "\nArea\n");
            WriteText(report, field(CrashField::AreaName));
            WriteText(report, "\nSeed\n");
            WriteText(report, seedOrZero(CrashField::AreaSeed));
            WriteText(report, "\nBuild\n");
            WriteText(report, buildTag);
            WriteText(report, "\nOSBits\n");
            WriteText(report, seedOrZero(CrashField::OsBits));
            WriteText(report, "\n");
            ::close(report);
        }

        // Comes last, when both files have been written and closed.
        StartUploader();
        return 1;
    }
}
