#pragma once
// A log for the settings fuzz targets: keeps the run quiet and stops it on a line that would be
// unfit for a terminal, since file contents and caller texts reach the log: every line must be
// short and hold no control character.

#include <cstdlib>
#include <cstdio>
#include <string>

#include "utility/log.h"

namespace Fuzz
{
    class CheckedLog : public Utility::Log
    {
    public:
        static constexpr std::size_t MaxLine = 4096;

        void Write(std::uint32_t, std::int64_t, std::uint32_t, Utility::LogLevel, const std::string&, std::uint32_t,
                   const std::wstring& message) override
        {
            if (message.size() > MaxLine)
                Fail("a log line longer than the limit", message);
            for (wchar_t c : message)
            {
                const auto code = static_cast<std::uint32_t>(c);
                if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code == 0x2028 || code == 0x2029 ||
                    (code >= 0x202A && code <= 0x202E) || code > 0x10FFFF)
                    Fail("a control character in a log line", message);
            }
        }

        static void Install()
        {
            static CheckedLog log;
            Utility::CurrentLog = &log;
        }

    private:
        [[noreturn]] static void Fail(const char* what, const std::wstring& message)
        {
            std::fprintf(stderr, "%s (%zu characters)\n", what, message.size());
            std::abort();
        }
    };
}
