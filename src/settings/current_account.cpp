/*
 * Holds one process-wide pair of texts, the account name and its narrow copy, which Set writes
 * together before it passes the narrow one to the crash report.
 */
#include "settings/current_account.h"

#include "platform/crash/crash_handler.h"
#include "utility/string_conversion.h"

namespace Client
{
    namespace
    {
        struct Names
        {
            std::wstring wide;
            std::string narrow;
        };

        Names& Current()
        {
            // Built on the first call and empty until Set runs.
            static Names names;
            return names;
        }
    }

    void CurrentAccountName::Set(const std::wstring& name)
    {
        Names& names = Current();
        names.wide = name;
        names.narrow = Utility::ToNarrowString(name);
        Platform::SetCrashField(Platform::CrashField::UserName, names.narrow);
    }

    const std::wstring& CurrentAccountName::Wide() { return Current().wide; }
    const std::string& CurrentAccountName::Narrow() { return Current().narrow; }
}
