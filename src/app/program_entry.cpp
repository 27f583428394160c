/*
 * Routes several ways the process can die into one crash filter. Abort, terminate and pure virtual
 * calls are raised as platform exceptions with their own codes, and a C++ exception leaving main
 * is passed to the filter by hand. CrashExceptionFilter picks the known codes and WriteCrashDump
 * has the files written. The heap may be broken by then, so RunMainProtected prepares the crash
 * files and the build tag before it installs a handler.
 */
#include "app/program_entry.h"

#include "settings/current_account.h"

#include "utility/string_conversion.h"
#include "file/file_system.h"
#include "platform/crash/crash_handler.h"
#include "platform/crash/deployment.h"
#include "platform/window/window.h"

#include <csignal>
#include <string>

namespace Client
{
    namespace
    {
        struct ReportValues
        {
            std::wstring areaName;
            std::uint32_t areaSeed = 0;
            std::uint32_t osBits = 32;
        };
        // Made on first use, so the setters and getters do not depend on the order in which
        // globals are initialised.
        ReportValues& Values()
        {
            static ReportValues values;
            return values;
        }

        bool IsCrashCode(std::uint32_t code)
        {
            switch (code)
            {
            case Platform::kAccessViolation:
            case Platform::kIntegerDivideByZero:
            case Platform::kThrownException:
            case AbortSignalCode:
            case PureVirtualCallCode:
            case TerminateCode:
            case UnexpectedCode:
                return true;
            default:
                return false;
            }
        }

        // The build tag is fixed, so it can be made before any crash and read without allocating.
        const std::string& BuildTag()
        {
            static const std::string tag = std::string("beta") + " tags/0.10.1d";
            return tag;
        }
    }

    void CrashReportInfo::SetUserName(const std::wstring& name) { CurrentAccountName::Set(name); }
    const std::wstring& CrashReportInfo::GetUserName() { return CurrentAccountName::Wide(); }
    // The name is kept twice: wide for GetAreaName, and as narrow text in a crash field, so that
    // the conversion is done now and not during a crash.
    void CrashReportInfo::SetAreaName(const std::wstring& name)
    {
        Values().areaName = name;
        Platform::SetCrashField(Platform::CrashField::AreaName, Utility::ToNarrowString(name));
    }
    const std::wstring& CrashReportInfo::GetAreaName() { return Values().areaName; }
    void CrashReportInfo::SetAreaSeed(std::uint32_t seed)
    {
        Values().areaSeed = seed;
        Platform::SetCrashField(Platform::CrashField::AreaSeed, std::to_string(seed));
    }
    std::uint32_t CrashReportInfo::GetAreaSeed() { return Values().areaSeed; }
    void CrashReportInfo::SetOsBits(std::uint32_t bits)
    {
        Values().osBits = bits;
        Platform::SetCrashField(Platform::CrashField::OsBits, std::to_string(bits));
    }
    std::uint32_t CrashReportInfo::GetOsBits() { return Values().osBits; }

    std::string GetBuildTag() { return BuildTag(); }

    std::wstring GetGameFolder()
    {
        // Without a documents folder the game folder lies in the current folder.
        const std::wstring documents = File::GetDocumentsFolder();
        return (documents.empty() ? std::wstring(L".") : documents) + L"/My Games/Kestrune";
    }

    void CrashExceptionFilter(const Platform::ExceptionInformation& information)
    {
        if (IsCrashCode(information.code))
            WriteCrashDump(information);
    }

    int WriteCrashDump(const Platform::ExceptionInformation& information)
    {
        // Nothing here may allocate: the process may have failed inside the allocator.
        return Platform::WriteCrashFiles(information, BuildTag());
    }

    void OnAbortSignal(int signal)
    {
        // C allows the handler to be reset to the default when the signal is delivered, so it is
        // installed again before raising; otherwise a second abort signal could bypass it.
        std::signal(signal, OnAbortSignal);
        Platform::RaiseException(AbortSignalCode);
    }

    void OnTerminate() { Platform::RaiseException(TerminateCode); }
    void OnUnexpected() { Platform::RaiseException(UnexpectedCode); }
    void OnPureVirtualCall() { Platform::RaiseException(PureVirtualCallCode); }

    void ShowExceptionMessage(const std::exception& e) { Platform::ShowMessageBox("Exception", e.what()); }

    int RunMainProtected(const ProcessInstance& instance, MainFunction main)
    {
        // Everything the crash writer needs is made now, while allocating is still safe.
        Platform::PrepareCrashFiles(Utility::ToNarrowString(GetGameFolder()), Platform::kCrashUploaderFileName);
        // Called for its side effect: the static string is built here, so WriteCrashDump later
        // only reads it.
        BuildTag();
        // Stores the seed back onto itself so that the crash field holds a text, "0" if none was
        // set, before any area is entered.
        CrashReportInfo::SetAreaSeed(CrashReportInfo::GetAreaSeed());
        Platform::SetExceptionFilter(CrashExceptionFilter);
        Platform::InstallFaultHandlers();
        std::signal(SIGABRT, OnAbortSignal);
        std::set_terminate(OnTerminate);
        // Unexpected handlers no longer exist in the language; OnUnexpected stays for its code.

        Platform::ProtectedSection section;
        try
        {
            return main(instance);
        }
        catch (...)
        {
            // The exception has been caught here, so the filter needs a record built by hand. The
            // address is the one RunMainProtected returns to in its caller, not the place of the
            // throw. The bare throw then passes on the same exception object with its type intact.
            Platform::ExceptionInformation information;
            information.code = Platform::kThrownException;
            information.address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
            Platform::RunExceptionFilter(information);
            throw;
        }
    }
}

// Every pure virtual slot of the program lands here.
extern "C" void __cxa_pure_virtual() { Client::OnPureVirtualCall(); }
