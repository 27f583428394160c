#pragma once
// A settings document bound to a file: created when missing, loaded through the change
// notifications, written only when something changed since the last save.

#include "settings/settings_file.h"

#include <string>

namespace Utility
{
    class SettingsFileOnDisk : public SettingsFile
    {
    public:
        // Creates the file (and its folders) when none exists, then loads it; loaded is Load's result.
        SettingsFileOnDisk(std::wstring path, bool& loaded);
        ~SettingsFileOnDisk() override = default;

        Event<> Saved;

        // Reads the file into a scratch document and, when it was read, makes this document equal
        // to it. False (and this document unchanged) when the file cannot be opened or parsed.
        //
        // When the text held settings that the document cannot take (a line that fails to parse, or
        // settings after an "end" line), the next save would drop them; so a copy of the file is
        // kept beside it first and a warning names the line. When no copy can be made the file is
        // never overwritten: saves report failure instead.
        bool Load();

        // True at once when nothing changed; else writes the file. False when the write failed or
        // the file must not be overwritten; the document then stays flagged as changed.
        bool SaveIfDirty();

        bool IsDirty() const { return m_dirty; }
        const std::wstring& GetPath() const { return m_path; }
        // Where the last copy of an incompletely read file was kept; empty when none was needed.
        const std::wstring& GetBackupPath() const { return m_backupPath; }

    protected:
        void OnCategoryAdded(const std::wstring& category) override;
        void OnCategoryRemoved(const std::wstring& category) override;
        void OnSettingAdded(const std::wstring& category, const std::wstring& key) override;
        void OnSettingRemoved(const std::wstring& category, const std::wstring& key) override;
        void OnSettingChanged(const std::wstring& category, const std::wstring& key, const std::wstring& value) override;

    private:
        void KeepCopy(int line, const std::wstring& lineText);

        std::wstring m_path;
        bool m_dirty = false;
        bool m_overwriteBlocked = false;
        std::wstring m_backupPath;
    };
}
