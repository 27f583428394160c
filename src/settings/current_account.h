#pragma once
// The account the client plays as, process-wide: filled at start-up from the settings' user name
// and replaced when a login starts, so that a crash report names the account that logged in.

#include <string>

namespace Client
{
    class CurrentAccountName
    {
    public:
        // Keeps the name and its narrow copy, and hands the copy to the crash report.
        static void Set(const std::wstring& name);
        static const std::wstring& Wide();
        static const std::string& Narrow();
    };
}
