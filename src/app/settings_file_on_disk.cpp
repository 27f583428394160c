#include "app/settings_file_on_disk.h"

#include <filesystem>
#include <system_error>

#include "utility/log.h"

namespace Utility
{
    SettingsFileOnDisk::SettingsFileOnDisk(std::wstring path, bool& loaded) : m_path(std::move(path))
    {
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::path(m_path), error))
            CreateEmptyFile(m_path);
        loaded = Load();
    }

    bool SettingsFileOnDisk::Load()
    {
        SettingsFile read;
        const int result = read.LoadFromFile(m_path);
        if (result == Read)
        {
            if (read.GetSkippedLine() != 0)
                KeepCopy(read.GetSkippedLine(), read.GetSkippedLineText());
            Assign(read);
            return true;
        }
        if (result == ParseFailed)
        {
            KeepCopy(read.GetSkippedLine(), read.GetSkippedLineText());
        }
        else
        {
            // A file that exists but cannot be read must not be replaced by what we write later.
            std::error_code error;
            if (std::filesystem::exists(std::filesystem::path(m_path), error))
                KeepCopy(0, std::wstring());
        }
        return false;
    }

    void SettingsFileOnDisk::KeepCopy(int line, const std::wstring& lineText)
    {
        namespace fs = std::filesystem;
        const fs::path path(m_path);
        std::error_code error;
        fs::path copy;
        for (int n = 1; n < 1000; ++n)
        {
            fs::path candidate = path;
            candidate += n == 1 ? std::wstring(L".bak") : L".bak" + std::to_wstring(n);
            if (!fs::exists(candidate, error))
            {
                copy = candidate;
                break;
            }
        }
        const std::wstring where = line != 0 ? L" at line " + std::to_wstring(line) + L" (\"" + DescribeText(lineText) + L"\")" : std::wstring();
        if (!copy.empty() && fs::copy_file(path, copy, error) && !error)
        {
            m_backupPath = copy.wstring();
            LOG_WARN(L"Settings file \"" << m_path << L"\" was not read completely" << where << L"; a copy of it is kept as \""
                                     << m_backupPath << L"\"");
            return;
        }
        m_overwriteBlocked = true;
        LOG_WARN(L"Settings file \"" << m_path << L"\" was not read completely" << where
                                 << L" and no copy of it could be made; it will not be overwritten");
    }

    bool SettingsFileOnDisk::SaveIfDirty()
    {
        if (!m_dirty)
            return true;
        if (m_overwriteBlocked || !SaveToFile(m_path))
            return false;
        m_dirty = false;
        Saved.Raise();
        return true;
    }

    void SettingsFileOnDisk::OnCategoryAdded(const std::wstring&)
    {
        m_dirty = true;
    }

    void SettingsFileOnDisk::OnCategoryRemoved(const std::wstring&)
    {
        m_dirty = true;
    }

    void SettingsFileOnDisk::OnSettingAdded(const std::wstring& category, const std::wstring& key)
    {
        // Flagged before the handlers run: one that throws must not leave a change that is
        // never saved.
        m_dirty = true;
        SettingAdded.Raise(category, key);
    }

    void SettingsFileOnDisk::OnSettingRemoved(const std::wstring& category, const std::wstring& key)
    {
        // Flagged before the handlers run: one that throws must not leave a change that is
        // never saved.
        m_dirty = true;
        SettingRemoved.Raise(category, key);
    }

    void SettingsFileOnDisk::OnSettingChanged(const std::wstring& category, const std::wstring& key, const std::wstring& value)
    {
        // Flagged before the handlers run: one that throws must not leave a change that is
        // never saved.
        m_dirty = true;
        SettingChanged.Raise(category, key, value);
    }
}
