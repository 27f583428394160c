#pragma once
// An INI-like settings document: named categories of key/value texts, read from and written to a
// one-byte-per-character (ISO 8859-1) text, with typed access and change notifications.

#include "utility/event.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Utility
{
    // Orders names by their UTF-16 code units, as the file is written. Transparent, so that a read
    // by a literal name builds no string.
    struct Utf16Less
    {
        using is_transparent = void;
        bool operator()(std::wstring_view a, std::wstring_view b) const;
    };

    class SettingsFile
    {
    public:
        using KeyMap = std::map<std::wstring, std::wstring, Utf16Less>;
        using CategoryMap = std::map<std::wstring, KeyMap, Utf16Less>;

        // Getter status results.
        enum Status : int
        {
            Found = 0,
            NotConvertible = 1,
            Missing = 2,
        };

        // LoadFromFile results.
        enum LoadResult : int
        {
            CannotOpen = 1,
            ParseFailed = 2,
            Read = 3,
        };

        SettingsFile() = default;
        // A copy is built empty and filled with Assign, so it raises its own notifications.
        SettingsFile(const SettingsFile& other);
        SettingsFile& operator=(const SettingsFile& other);
        virtual ~SettingsFile() = default;

        Event<const std::wstring&, const std::wstring&> SettingAdded;
        Event<const std::wstring&, const std::wstring&> SettingRemoved;
        Event<const std::wstring&, const std::wstring&, const std::wstring&> SettingChanged;

        // Larger files are not read: no settings file comes near this.
        static constexpr long long MaxFileBytes = 64LL * 1024 * 1024;

        // Adds the file's settings to the current content. Anything but a regular file (a FIFO, a
        // folder, a device) is not opened for reading and gives CannotOpen, as does a file larger
        // than MaxFileBytes.
        int LoadFromFile(const std::wstring& path);
        bool Parse(std::wistream& stream);
        // Writes through a temporary file in the same folder that then replaces the file, so a
        // failed write leaves the previous file as it was; through a symbolic link, the file it
        // points to is replaced. False when anything failed.
        bool SaveToFile(const std::wstring& path) const;
        bool WriteToStream(std::wostream& stream) const;
        bool CreateEmptyFile(const std::wstring& path) const;

        int GetString(std::wstring_view category, std::wstring_view key, std::wstring& out) const;
        int GetInt(std::wstring_view category, std::wstring_view key, std::int32_t& out) const;
        int GetFloat(std::wstring_view category, std::wstring_view key, float& out) const;
        int GetBool(std::wstring_view category, std::wstring_view key, bool& out) const;

        bool SetString(const std::wstring& category, const std::wstring& key, const wchar_t* text);
        // False, with a warning in the log and nothing changed, when the text is missing or the
        // setting could not be read back as it is (see CanStore).
        bool SetString(const std::wstring& category, const std::wstring& key, const std::wstring& text);
        bool SetInt(const std::wstring& category, const std::wstring& key, std::int32_t value);
        bool SetFloat(const std::wstring& category, const std::wstring& key, float value);
        bool SetBool(const std::wstring& category, const std::wstring& key, bool value);

        // The stored value, creating the setting when missing; a setting that cannot be stored is
        // refused (warning in the log) and the empty text is returned.
        const std::wstring& AddSetting(const std::wstring& category, const std::wstring& key);
        bool RemoveSetting(const std::wstring& category, const std::wstring& key);
        bool RemoveCategory(const std::wstring& category);
        std::vector<std::wstring> GetCategoryNames() const;
        bool HasCategory(const std::wstring& category) const;
        bool HasSetting(std::wstring_view category, std::wstring_view key) const;

        void MergeInto(SettingsFile& other) const;
        void Assign(const SettingsFile& other);
        bool operator==(const SettingsFile& other) const;

        const CategoryMap& GetCategories() const { return m_categories; }

        // What the last Parse left out of the document although the text held it: the physical line
        // (1-based) of an "end" line that had settings after it, or of the line that failed to
        // parse, and that line's text. 0 when nothing was left out.
        int GetSkippedLine() const { return m_skippedLine; }
        const std::wstring& GetSkippedLineText() const { return m_skippedLineText; }

        static std::wstring FormatFloat(float value);

        // Whether a setting written out reads back as the same category, key and value. Values that
        // would not (a line feed, blanks the reader trims, a character past 255, a key the reader
        // takes for a comment or a header, ...) are refused by the setters.
        static bool CanStore(const std::wstring& category, const std::wstring& key, const std::wstring& value);

        // A text from the file or a caller, fit for one log line: cut to maxCharacters (the full
        // length is added) and with control characters escaped.
        static std::wstring DescribeText(const std::wstring& text, std::size_t maxCharacters = 80);

    protected:
        virtual void OnCategoryAdded(const std::wstring& category);
        virtual void OnCategoryRemoved(const std::wstring& category);
        virtual void OnSettingAdded(const std::wstring& category, const std::wstring& key);
        virtual void OnSettingRemoved(const std::wstring& category, const std::wstring& key);
        virtual void OnSettingChanged(const std::wstring& category, const std::wstring& key, const std::wstring& value);

    private:
        const std::wstring* Find(std::wstring_view category, std::wstring_view key) const;
        // Creates the category and the key (empty value) when missing, with their notifications.
        void InsertSetting(const std::wstring& category, const std::wstring& key);

        CategoryMap m_categories;
        int m_skippedLine = 0;
        std::wstring m_skippedLineText;
    };
}
