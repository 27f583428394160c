// The client settings over an arbitrary settings file on disk: the file is loaded, completed with
// the defaults, migrated and saved as at every start; then every typed getter and the key bindings
// read it, and a second start from the saved file must find exactly the same settings.
// Each input gets a fresh folder, so nothing carries over between inputs.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include <unistd.h>

#include "settings/client_settings.h"
#include "settings/key_bindings.h"
#include "fuzz_log.h"

namespace
{
    namespace fs = std::filesystem;

    // Ends the process through abort, which libFuzzer reports as a crash and saves the input for.
    // Being noreturn, it lets the checks below rely on the ones before them.
    [[noreturn]] void FailOnDisk(const char* what)
    {
        std::fprintf(stderr, "settings disk fuzz: %s\n", what);
        std::abort();
    }

    // The process id in the name keeps fuzzers running in parallel out of each other's files. The
    // path is worked out once, on the first call.
    const fs::path& Folder()
    {
        static const fs::path folder = [] {
            const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
            return base / ("kestrune-settings-fuzz-" + std::to_string(::getpid()));
        }();
        return folder;
    }

    // Works on a const reference, so it can run before and after the save alike. Getters with no
    // range to check are still called, with the result dropped, so that a crash or exception in
    // them shows.
    void ReadEverything(const Client::Settings& s)
    {
        const Client::DisplaySettings record = s.GetDisplaySettings();
        if (record.shadowType < 0 || record.shadowType > 2 || (record.borderless != 0 && record.borderless != 1))
            FailOnDisk("display record out of its range");
        // Switched off, the level must be exactly 0; switched on, 0 or more passes.
        if (record.antialiasEnabled == 0 ? record.antialiasLevel != 0 : record.antialiasLevel < 0)
            FailOnDisk("anti-aliasing level out of its range");
        for (const float volume : {s.GetSoundEffectsVolume(), s.GetMusicVolume(), s.GetDialogueVolume()})
            if (!(volume >= 0.0f && volume <= 1.0f))
                FailOnDisk("a volume outside 0..1");
        const std::int32_t ground = s.GetGroundItemDescriptions();
        if (ground < 0 || ground > 2)
            FailOnDisk("ground item descriptions out of range");
        const std::wstring corpse = s.GetCorpseTargetingText();
        if (corpse != L"key" && corpse != L"always")
            FailOnDisk("corpse targeting text out of range");
        // The two getters must agree both ways: "key" goes with 1, and "always" with any other
        // number.
        if ((corpse == L"key") != (s.GetCorpseTargeting() == 1))
            FailOnDisk("corpse targeting number and text disagree");
        (void)s.GetMinimapAlpha();
        (void)s.GetResolution();
        (void)s.GetAdapterName();
        (void)s.GetUsername();
        (void)s.GetGateway();
        (void)s.HasHashedPassword();
        (void)s.GetFilterWhiteItems();
        (void)s.GetMuteInBackground();

        const Client::ActionKeyList keys = s.GetActionKeys();
        // Must come before the loop, which indexes the list by action number.
        if (keys.size() != static_cast<std::size_t>(Client::ActionCount))
            FailOnDisk("not one binding per action");
        for (int action = 0; action < Client::ActionCount; ++action)
        {
            std::int32_t code = -1;
            const bool bound = s.GetActionKey(action, code);
            // Entry i must belong to action i. An unbound action is listed with code 0, so action
            // 3 without a key must appear as (3, 0).
            if (keys[static_cast<std::size_t>(action)].first != action || keys[static_cast<std::size_t>(action)].second != (bound ? code : 0))
                FailOnDisk("the binding list disagrees with the single bindings");
            std::wstring name, shortName, keyName;
            const bool named = s.GetActionKeyName(action, name);
            // Long and short names must exist together, and a named action must be bound to a code
            // that gives the same name. A bound code without a name passes.
            if (named != s.GetActionKeyShortName(action, shortName) || (named && (!bound || !Client::Settings::GetKeyName(code, keyName) || keyName != name)))
                FailOnDisk("key names disagree");
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static const bool quiet = [] {
        std::cerr.setstate(std::ios::failbit);  // parse errors are printed; keep the run readable
        Fuzz::CheckedLog::Install();
        return true;
    }();
    (void)quiet;

    std::error_code error;
    fs::remove_all(Folder(), error);
    fs::create_directories(Folder());
    const fs::path path = Folder() / "production_Config.ini";
    {
        // The inner scope closes the file, flushing it before the settings load it; binary mode
        // keeps the input's bytes unchanged.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    }

    Utility::SettingsFile::CategoryMap first;
    {
        Client::Settings settings(path.wstring(), 64);
        ReadEverything(settings);
        // Writing the bindings back as read changes no binding.
        const Client::ActionKeyList keys = settings.GetActionKeys();
        settings.SetActionKeys(keys);
        if (settings.GetActionKeys() != keys)
            FailOnDisk("bindings changed when written back as read");
        if (!settings.SaveIfDirty())
            FailOnDisk("the settings could not be saved");
        // Taken after the save and kept by value, since the settings object ends with this scope.
        first = settings.GetSettingsFile().GetCategories();
    }
    {
        Client::Settings again(path.wstring(), 64);
        ReadEverything(again);
        // Loading applies defaults and migration again, so this also requires that neither changes
        // an already saved file.
        if (again.GetSettingsFile().GetCategories() != first)
            FailOnDisk("a second start reads other settings than the first saved");
    }
    fs::remove_all(Folder(), error);
    return 0;
}
