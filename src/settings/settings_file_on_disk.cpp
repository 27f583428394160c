#include "settings/settings_file_on_disk.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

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

    namespace
    {
        // Copies kept of files that were not read completely: a file that stays unreadable start
        // after start is kept once, and a run of different ones takes no more than this many.
        constexpr int MaxCopies = 3;

        bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b)
        {
            std::error_code error;
            const auto size = std::filesystem::file_size(a, error);
            if (error || std::filesystem::file_size(b, error) != size || error)
                return false;
            std::ifstream first(a, std::ios::binary);
            std::ifstream second(b, std::ios::binary);
            std::vector<char> one(65536), two(65536);
            while (first && second)
            {
                first.read(one.data(), std::streamsize(one.size()));
                second.read(two.data(), std::streamsize(two.size()));
                if (first.gcount() != second.gcount() || !std::equal(one.begin(), one.begin() + first.gcount(), two.begin()))
                    return false;
            }
            return first.eof() && second.eof();
        }
    }

    void SettingsFileOnDisk::KeepCopy(int line, const std::wstring& lineText)
    {
        namespace fs = std::filesystem;
        const fs::path path(m_path);
        std::error_code error;
        const std::wstring where = line != 0 ? L" at line " + std::to_wstring(line) + L" (\"" + DescribeText(lineText) + L"\")" : std::wstring();

        // The same text kept before is not kept again; else the first free name, and when all are
        // taken, the one written longest ago makes room.
        fs::path copy;
        fs::path oldest;
        fs::file_time_type oldestTime = fs::file_time_type::max();
        for (int n = 1; n <= MaxCopies; ++n)
        {
            fs::path candidate = path;
            candidate += n == 1 ? std::wstring(L".bak") : L".bak" + std::to_wstring(n);
            if (!fs::exists(fs::symlink_status(candidate, error)))
            {
                if (copy.empty())
                    copy = candidate;
                continue;
            }
            if (SameBytes(path, candidate))
            {
                m_backupPath = candidate.wstring();
                LOG_WARN(L"Settings file \"" << m_path << L"\" was not read completely" << where << L"; a copy of it is already kept as \""
                                         << m_backupPath << L"\"");
                return;
            }
            const fs::file_time_type written = fs::last_write_time(candidate, error);
            if (!error && fs::is_regular_file(fs::symlink_status(candidate, error)) && written < oldestTime)
            {
                oldest = candidate;
                oldestTime = written;
            }
        }
        bool copied = false;
        if (!copy.empty())
            copied = fs::copy_file(path, copy, error) && !error;
        else if (!oldest.empty())
        {
            copy = oldest;
            copied = fs::copy_file(path, copy, fs::copy_options::overwrite_existing, error) && !error;
        }
        if (copied)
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
