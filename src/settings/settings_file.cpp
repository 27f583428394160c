/*
 * Keeps settings as categories of key and value texts and moves them between memory and a
 * line-based file. Loading turns bytes into characters for Parse, which classes each line with
 * Interpret; saving writes the text, parses it again as a check and renames a finished temporary
 * file into place. Typed getters convert the stored text, and typed setters format a text and end
 * in SetString, which consults CanStore and raises the events. Parse fills the document directly,
 * without events. Handlers may change the document during a setter, so entries are looked up again
 * afterwards.
 */
#include "settings/settings_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utility/log.h"
#include "utility/log_text.h"
#include "utility/string_conversion.h"

namespace Utility
{
    namespace
    {
        // Rank of a character in UTF-16 code-unit order: characters above U+FFFF start with a lead
        // surrogate, so they sort after U+D7FF and before U+E000.
        std::uint32_t Utf16Rank(wchar_t c)
        {
            // Three bands give the order: values below U+E000 rank as themselves, characters above
            // U+FFFF rank from 0xE000 to 0x10DFFF, and U+E000 to U+FFFF move above 0x200000. So
            // U+10000 (rank 0xE000) sorts before U+FF01 (rank 0x20FF01), although its code is
            // larger.
            const auto v = static_cast<std::uint32_t>(c);
            if (v < 0xE000)
                return v;
            if (v < 0x10000)
                return v + 0x200000;
            return 0xE000 + (v - 0x10000);
        }

        std::wstring Trim(const std::wstring& text)
        {
            // The two ends cannot pass each other, so a text of nothing but white space gives an
            // empty result.
            std::size_t begin = 0, end = text.size();
            while (begin < end && std::iswspace(static_cast<wint_t>(text[begin])))
                ++begin;
            while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1])))
                --end;
            return text.substr(begin, end - begin);
        }

        // One line of any length; LF ends it and one CR before the LF is dropped. Lines are not cut
        // at a fixed length, so a long value is read back as it was written.
        bool ReadWholeLine(std::wistream& stream, std::wstring& line)
        {
            // A last line without a line feed still counts as a line, so a file that ends without
            // one loses nothing.
            if (!std::getline(stream, line))
                return false;
            if (!line.empty() && line.back() == L'\r')
                line.pop_back();
            return true;
        }

        // What one line of the text format means, after trimming. Parse and the check that a value
        // can be stored both go through here, so they cannot disagree.
        struct Line
        {
            enum Kind
            {
                Skip,       // empty or a comment
                End,        // "end": reading stops
                Header,     // first = category name
                Setting,    // first = key, second = value
                BadHeader,
                BadSetting,
            };
            // Skip is the starting kind, so Interpret can return early for blanks and comments.
            // The two texts are filled only for Header and Setting.
            Kind kind = Skip;
            std::wstring first, second;
        };

        // The tests run in order and the first that fits decides. Only the line as a whole is
        // trimmed, so spaces beside a bracket or an equals sign belong to the names: "[ a ]" names
        // the category " a ".
        Line Interpret(const std::wstring& raw)
        {
            Line result;
            const std::wstring line = Trim(raw);
            if (line.empty() || line[0] == L';')
                return result;
            if (line == L"end")
            {
                result.kind = Line::End;
                return result;
            }
            if (line[0] == L'[')
            {
                // The first closing bracket must also be the last character. "[a]b]" and "[a" are
                // both bad headers, while "[]" is a header with an empty name.
                const std::size_t close = line.find(L']');
                if (close != line.size() - 1)
                {
                    result.kind = Line::BadHeader;
                    return result;
                }
                result.kind = Line::Header;
                result.first = line.substr(1, close - 1);
                return result;
            }
            // The first equals sign splits the line, so a value may contain more of them but a key
            // cannot: "a=b=c" is key "a" with value "b=c". A lone "=" is refused by the length
            // test.
            const std::size_t equals = line.find(L'=');
            if (line.size() < 2 || equals == std::wstring::npos)
            {
                result.kind = Line::BadSetting;
                return result;
            }
            result.kind = Line::Setting;
            result.first = line.substr(0, equals);
            result.second = line.substr(equals + 1);
            return result;
        }

        // A line the writer can put out and the reader takes back as the same line: one byte per
        // character and no line feed (a carriage return inside a line survives; at its end it is
        // trimmed away, which Interpret shows).
        bool IsWritableLine(const std::wstring& line)
        {
            // The cast matters where wchar_t is signed: a negative value becomes a large one and
            // is refused instead of passing as small.
            for (wchar_t c : line)
                if (static_cast<std::uint32_t>(c) > 255 || c == L'\n')
                    return false;
            return true;
        }

        // A plain decimal text, which nearly every stored number is, is read without a stream, so
        // that a setting read each frame allocates nothing; any other text goes through the
        // stream's rules. Nine digits at most always fit.
        bool ReadPlainInt(const std::wstring& text, std::int32_t& out)
        {
            // For "-12" the digits start at index 1 and build 1, then 12, and the sign is applied
            // last. An empty text, a lone minus sign, or more than nine digits returns false and
            // leaves out untouched.
            const bool negative = !text.empty() && text[0] == L'-';
            const std::size_t first = negative ? 1 : 0;
            if (text.size() == first || text.size() - first > 9)
                return false;
            std::int32_t value = 0;
            for (std::size_t i = first; i < text.size(); ++i)
            {
                if (text[i] < L'0' || text[i] > L'9')
                    return false;
                value = value * 10 + static_cast<std::int32_t>(text[i] - L'0');
            }
            out = negative ? -value : value;
            return true;
        }

        std::wistringstream NumberStream(const std::wstring& text)
        {
            // The classic locale fixes the decimal point as "." and allows no digit grouping, so a
            // number reads the same whatever locale the process has set.
            std::wistringstream stream(text);
            stream.imbue(std::locale::classic());
            return stream;
        }
    }

    bool Utf16Less::operator()(std::wstring_view a, std::wstring_view b) const
    {
        // When one text is the beginning of the other, the shorter sorts first.
        const std::size_t n = std::min(a.size(), b.size());
        for (std::size_t i = 0; i < n; ++i)
        {
            const std::uint32_t ra = Utf16Rank(a[i]), rb = Utf16Rank(b[i]);
            if (ra != rb)
                return ra < rb;
        }
        return a.size() < b.size();
    }

    // Starts empty and takes over the settings only; handlers attached to the other document's
    // events are not copied.
    SettingsFile::SettingsFile(const SettingsFile& other)
    {
        Assign(other);
    }

    SettingsFile& SettingsFile::operator=(const SettingsFile& other)
    {
        if (this != &other)
            Assign(other);
        return *this;
    }

    // CannotOpen covers each case in which the bytes could not be taken in, including a file that
    // is too large or not regular. ParseFailed means they were read but a line was bad; settings
    // from the lines before it are already in the document then.
    int SettingsFile::LoadFromFile(const std::wstring& path)
    {
        const std::filesystem::path file(path);
        // Opened without waiting, so that a FIFO in the file's place cannot stall the start; only a
        // regular file is read.
        const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return CannotOpen;
        struct stat status{};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > MaxFileBytes)
        {
            const bool regular = S_ISREG(status.st_mode);
            ::close(fd);
            LOG_WARN(L"Settings file \"" << DescribeText(file.wstring(), 260) << L"\" not read: "
                                          << (regular ? L"it is larger than a settings file can be" : L"it is not a regular file"));
            return CannotOpen;
        }
        std::string bytes;
        char buffer[65536];
        for (;;)
        {
            // A read can return less than the buffer holds, so the loop goes on until it returns
            // 0. A call interrupted by a signal is repeated.
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // The size is checked again here, because the file can grow after fstat reported it.
            if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(MaxFileBytes))
            {
                ::close(fd);
                return CannotOpen;
            }
            if (n == 0)
                break;
            bytes.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        // One byte per character: bytes 0 to 255 are the characters 0 to 255.
        std::wstring text(bytes.size(), L'\0');
        // The step through unsigned char keeps bytes above 127 positive: 0xE9 becomes character
        // 233, not a negative value where char is signed.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
        std::wistringstream stream(std::move(text));
        return Parse(stream) ? Read : ParseFailed;
    }

    // Adds to what the document already holds and does not clear it first. A category that appears
    // twice is continued, and for a key that appears twice the later value wins.
    bool SettingsFile::Parse(std::wistream& stream)
    {
        // The record of a skipped line describes the latest Parse only; 0 means that nothing was
        // skipped.
        m_skippedLine = 0;
        m_skippedLineText.clear();
        if (stream.fail())
            return false;

        int counted = 0;
        int physical = 0;
        // The category that settings go into; null until the first header, so a setting above it
        // makes the parse fail.
        KeyMap* current = nullptr;
        std::wstring raw;
        const auto fail = [&](const char* message) {
            std::cerr << "Line " << counted << ": " << message << std::endl;
            m_skippedLine = physical;
            m_skippedLineText = raw;
            return false;
        };

        while (ReadWholeLine(stream, raw))
        {
            ++physical;
            Line line = Interpret(raw);
            if (line.kind == Line::Skip)
                continue;
            if (line.kind == Line::End)
            {
                // Reading stops here. Note it when settings follow, so that the owner can keep
                // them rather than lose them at the next save.
                const int endLine = physical;
                const std::wstring endText = raw;
                while (ReadWholeLine(stream, raw))
                {
                    // Blank lines and comments after "end" do not count as content. Anything else
                    // does, even a malformed line, and one is enough to stop looking.
                    if (Interpret(raw).kind != Line::Skip)
                    {
                        m_skippedLine = endLine;
                        m_skippedLineText = endText;
                        break;
                    }
                }
                break;
            }
            ++counted;
            switch (line.kind)
            {
            case Line::BadHeader:
                return fail("Bad category specification");
            case Line::Header:
                // The category is created even if no setting follows, so an empty one survives
                // loading and is written out again as a bare header.
                current = &m_categories[line.first];
                continue;
            default:
                break;
            }
            if (current == nullptr)
                return fail("No categories have been specified");
            if (line.kind == Line::BadSetting)
                return fail("Failed to parse setting");
            (*current)[std::move(line.first)] = std::move(line.second);
        }
        // Reaching the end of the input leaves the stream in a failed state; clearing it hands the
        // caller a usable stream.
        stream.clear();
        return true;
    }

    // On false, the lines before the refused one are already in the stream, so a caller should
    // write to a buffer first, as SaveToFile does.
    bool SettingsFile::WriteToStream(std::wostream& stream) const
    {
        const auto writeLine = [&stream](const std::wstring& line) {
            for (wchar_t c : line)
                if (static_cast<std::uint32_t>(c) > 255)
                    return false;
            // The carriage return written here is the one that ReadWholeLine drops again.
            stream << line << L"\r\n";
            return static_cast<bool>(stream);
        };
        for (const auto& [category, keys] : m_categories)
        {
            if (!writeLine(L"[" + category + L"]"))
                return false;
            for (const auto& [key, value] : keys)
                if (!writeLine(key + L"=" + value))
                    return false;
        }
        return static_cast<bool>(stream);
    }

    bool SettingsFile::SaveToFile(const std::wstring& widePath) const
    {
        namespace fs = std::filesystem;
        fs::path path(widePath);
        // Through symbolic links the file at the end of the chain is replaced, and the links stay;
        // a link to a file that is not there yet (a dangling one) makes that file.
        {
            constexpr int MaxLinks = 40;
            std::error_code error;
            int links = 0;
            // Each turn follows one link. The limit ends a loop of links that point at each other,
            // and a chain of 40 or more is refused as well.
            for (; links < MaxLinks && fs::is_symlink(fs::symlink_status(path, error)); ++links)
            {
                const fs::path target = fs::read_symlink(path, error);
                if (error)
                {
                    std::cerr << "Failed to write settings file \"" << path.string() << "\": the symbolic link cannot be read" << std::endl;
                    return false;
                }
                // A relative target counts from the folder of the link itself: for the link
                // "/a/s.ini" with target "../b/s.ini" the path becomes "/a/../b/s.ini".
                path = target.is_absolute() ? target : path.parent_path() / target;
            }
            if (links == MaxLinks)
            {
                std::cerr << "Failed to write settings file \"" << fs::path(widePath).string() << "\": too many symbolic links" << std::endl;
                return false;
            }
        }

        // The whole text is made in memory first, so a value that cannot be written is found
        // before the disk is touched.
        std::wostringstream text;
        if (!WriteToStream(text))
        {
            std::cerr << "Failed to write settings file \"" << path.string() << "\": a value holds a character that cannot be stored" << std::endl;
            return false;
        }
        const std::wstring content = text.str();
        // The setters refuse what the format cannot carry; this is the last guard, so that a save
        // never leaves a file that the next start reads differently (or not at all).
        {
            std::wistringstream reread(content);
            SettingsFile check;
            // The maps themselves are compared, so a bare category header must come back too, not
            // just the settings.
            if (!check.Parse(reread) || check.m_categories != m_categories)
            {
                std::cerr << "Failed to write settings file \"" << path.string() << "\": the settings would not read back as they are" << std::endl;
                return false;
            }
        }
        // Nothing is lost in this narrowing, since WriteToStream let through no character above
        // 255. It is the reverse of the widening in LoadFromFile.
        std::string bytes(content.size(), '\0');
        for (std::size_t i = 0; i < content.size(); ++i)
            bytes[i] = static_cast<char>(static_cast<unsigned char>(content[i]));

        std::error_code error;
        // A bare file name has no parent path and goes to the working directory, so there is
        // nothing to create for it.
        if (path.has_parent_path())
        {
            fs::create_directories(path.parent_path(), error);
            if (error || !fs::is_directory(path.parent_path()))
            {
                std::cerr << "Failed to create directory for file \"" << path.string() << "\"" << std::endl;
                return false;
            }
        }

        // Written beside the file and renamed over it, so the file is either the old one or the
        // complete new one, never a truncated mix.
        fs::path temporary = path;
        // The suffix is added to the resolved path, which keeps the temporary file in the target's
        // own folder. A rename within one folder replaces the file in a single step.
        temporary += ".tmp";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
        {
            std::cerr << "Failed to open \"" << temporary.string() << "\" for writing" << std::endl;
            return false;
        }
        bool ok = true;
        std::size_t written = 0;
        // A write may accept only part of the data, so each turn continues from the count written
        // so far.
        while (ok && written < bytes.size())
        {
            const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ok = false;
            else
                written += static_cast<std::size_t>(n);
        }
        // The content is forced to disk before the rename; otherwise a power loss could leave the
        // new name on a file whose data never arrived.
        ok = ok && ::fsync(fd) == 0;
        // The close comes first in the expression so that the descriptor is released even when an
        // earlier step failed.
        ok = (::close(fd) == 0) && ok;
        if (ok)
        {
            fs::rename(temporary, path, error);
            ok = !error;
        }
        if (!ok)
        {
            std::cerr << "Failed to write settings file \"" << path.string() << "\"" << std::endl;
            // After a failure the old settings file is still in place, and only the unfinished
            // copy is removed.
            fs::remove(temporary, error);
            return false;
        }
        return true;
    }

    // Saves a fresh empty document, so this object's own settings play no part; a file already at
    // the path is replaced by an empty one.
    bool SettingsFile::CreateEmptyFile(const std::wstring& path) const
    {
        return SettingsFile().SaveToFile(path);
    }

    // The pointer leads into the document itself, so it must not be kept across a change. Null
    // means that the category or the key is absent, whereas a stored empty value gives a valid
    // pointer.
    const std::wstring* SettingsFile::Find(std::wstring_view category, std::wstring_view key) const
    {
        const auto c = m_categories.find(category);
        if (c == m_categories.end())
            return nullptr;
        const auto k = c->second.find(key);
        return k == c->second.end() ? nullptr : &k->second;
    }

    bool SettingsFile::HasCategory(const std::wstring& category) const
    {
        return m_categories.count(category) != 0;
    }

    bool SettingsFile::HasSetting(std::wstring_view category, std::wstring_view key) const
    {
        return Find(category, key) != nullptr;
    }

    // The output is emptied first, so after Missing it holds an empty text and not the caller's
    // earlier value. The number and bool getters reset theirs in the same way.
    int SettingsFile::GetString(std::wstring_view category, std::wstring_view key, std::wstring& out) const
    {
        out.clear();
        const std::wstring* value = Find(category, key);
        if (value == nullptr)
            return Missing;
        out = *value;
        return Found;
    }

    int SettingsFile::GetInt(std::wstring_view category, std::wstring_view key, std::int32_t& out) const
    {
        out = 0;
        const std::wstring* value = Find(category, key);
        if (value == nullptr)
            return Missing;
        if (ReadPlainInt(*value, out))
            return Found;
        // The stream skips leading white space and stops at the first character that does not fit,
        // so "12 px" gives 12. Ten-digit numbers also come here: 1234567890 is read, while
        // 2147483648 does not fit and returns NotConvertible with out still 0.
        auto stream = NumberStream(*value);
        std::int32_t number = 0;
        if (!(stream >> number))
            return NotConvertible;
        out = number;
        return Found;
    }

    int SettingsFile::GetFloat(std::wstring_view category, std::wstring_view key, float& out) const
    {
        out = 0.0f;
        const std::wstring* value = Find(category, key);
        if (value == nullptr)
            return Missing;
        auto stream = NumberStream(*value);
        float number = 0.0f;
        if (!(stream >> number))
            return NotConvertible;
        out = number;
        return Found;
    }

    int SettingsFile::GetBool(std::wstring_view category, std::wstring_view key, bool& out) const
    {
        out = false;
        const std::wstring* value = Find(category, key);
        if (value == nullptr)
            return Missing;
        // The match is exact, so "True" and "1" are NotConvertible and leave out false. A caller
        // who must tell that from a stored "false" has to look at the result.
        if (*value == L"true")
        {
            out = true;
            return Found;
        }
        return *value == L"false" ? Found : NotConvertible;
    }

    bool SettingsFile::SetString(const std::wstring& category, const std::wstring& key, const wchar_t* text)
    {
        if (text == nullptr)
            return false;
        return SetString(category, key, std::wstring(text));
    }

    // Builds the two lines as the writer would and reads them back; each part must return
    // unchanged. A value "x " is refused because trimming would cut the space, a key "a=b" because
    // it would split at the first equals sign, and a key ";a" because its line would be a comment.
    // A value " x" passes, since its space lies inside the line.
    bool SettingsFile::CanStore(const std::wstring& category, const std::wstring& key, const std::wstring& value)
    {
        const std::wstring header = L"[" + category + L"]";
        const std::wstring setting = key + L"=" + value;
        if (!IsWritableLine(header) || !IsWritableLine(setting))
            return false;
        const Line readHeader = Interpret(header);
        const Line readSetting = Interpret(setting);
        return readHeader.kind == Line::Header && readHeader.first == category && readSetting.kind == Line::Setting &&
               readSetting.first == key && readSetting.second == value;
    }

    std::wstring SettingsFile::DescribeText(const std::wstring& text, std::size_t maxCharacters)
    {
        // The cut is made before escaping, and the count added at the end is the length of the
        // original text, not of the escaped one.
        std::wstring out = Utility::EscapeForLog(std::wstring_view(text).substr(0, maxCharacters));
        if (maxCharacters < text.size())
            out += L"... (" + std::to_wstring(text.size()) + L" characters)";
        return out;
    }

    // Makes the category and the key where they are absent and reports each addition, the category
    // first. The key has an empty value when its handlers run.
    void SettingsFile::InsertSetting(const std::wstring& category, const std::wstring& key)
    {
        auto c = m_categories.find(category);
        if (c == m_categories.end())
        {
            c = m_categories.emplace(category, KeyMap()).first;
            OnCategoryAdded(category);
        }
        if (c->second.emplace(key, std::wstring()).second)
            OnSettingAdded(category, key);
    }

    bool SettingsFile::SetString(const std::wstring& category, const std::wstring& key, const std::wstring& text)
    {
        // Storing the value that is already there succeeds without raising an event, so handlers
        // hear of real changes only.
        const std::wstring* stored = Find(category, key);
        if (stored != nullptr && *stored == text)
            return true;
        // Refused before anything changes: a value the file cannot carry would be written, and at
        // the next start the file would read differently or not at all.
        if (!CanStore(category, key, text))
        {
            LOG_WARN(L"Setting [" << DescribeText(category) << L"] \"" << DescribeText(key) << L"\" refused: the value \""
                                  << DescribeText(text) << L"\" cannot be stored in the settings file as it is");
            return false;
        }
        // Copies: the arguments may refer into this document, which the handlers may change.
        const std::wstring categoryName = category, keyName = key, value = text;
        InsertSetting(categoryName, keyName);
        const auto c = m_categories.find(categoryName);
        if (c == m_categories.end())
            return false;  // a handler removed it again
        const auto k = c->second.find(keyName);
        if (k == c->second.end())
            return false;
        // A new key holds an empty value at this point. Setting it to "5" therefore raises the
        // added event and then the changed event, while setting it to an empty text raises only
        // the first.
        if (k->second != value)
        {
            k->second = value;
            OnSettingChanged(categoryName, keyName, value);
        }
        return true;
    }

    bool SettingsFile::SetInt(const std::wstring& category, const std::wstring& key, std::int32_t value)
    {
        return SetString(category, key, std::to_wstring(value));
    }

    // Three significant digits are kept: 0.12345 becomes "0.123", and 1234.5 becomes "1.23e+03",
    // which reads back as 1230. An empty result means that formatting failed, and SetFloat then
    // stores nothing.
    std::wstring SettingsFile::FormatFloat(float value)
    {
        wchar_t buffer[64];
        const int n = std::swprintf(buffer, 64, L"%.3g", static_cast<double>(value));
        return n < 0 ? std::wstring() : std::wstring(buffer, static_cast<std::size_t>(n));
    }

    bool SettingsFile::SetFloat(const std::wstring& category, const std::wstring& key, float value)
    {
        const std::wstring text = FormatFloat(value);
        if (text.empty())
            return false;
        return SetString(category, key, text);
    }

    bool SettingsFile::SetBool(const std::wstring& category, const std::wstring& key, bool value)
    {
        return SetString(category, key, value ? L"true" : L"false");
    }

    // Returns the value already stored, or the empty one of a key added now. The reference leads
    // into the document, except when the key is refused or a handler has removed it; then it is
    // the shared empty text.
    const std::wstring& SettingsFile::AddSetting(const std::wstring& category, const std::wstring& key)
    {
        static const std::wstring empty;
        if (const std::wstring* value = Find(category, key))
            return *value;
        // The new key starts with an empty value, which must survive a reload like any other.
        if (!CanStore(category, key, empty))
        {
            LOG_WARN(L"Setting [" << DescribeText(category) << L"] \"" << DescribeText(key)
                                  << L"\" refused: it cannot be stored in the settings file with an empty value");
            return empty;
        }
        const std::wstring categoryName = category, keyName = key;
        InsertSetting(categoryName, keyName);
        // A handler may have changed the document; look the key up again.
        const std::wstring* value = Find(categoryName, keyName);
        return value != nullptr ? *value : empty;
    }

    bool SettingsFile::RemoveSetting(const std::wstring& category, const std::wstring& key)
    {
        const auto c = m_categories.find(category);
        if (c == m_categories.end())
            return false;
        const auto k = c->second.find(key);
        if (k == c->second.end())
            return false;
        // Copies: the arguments may refer to the very strings being erased.
        const std::wstring categoryName = category, keyName = key;
        c->second.erase(k);
        const bool categoryErased = c->second.empty();
        // A category goes away with its last key. The flag was taken before this erase because the
        // iterator is of no use after it.
        if (categoryErased)
            m_categories.erase(c);
        // The events come after the erasing, so a handler that looks the key up no longer finds
        // it.
        OnSettingRemoved(categoryName, keyName);
        if (categoryErased)
            OnCategoryRemoved(categoryName);
        return true;
    }

    // Drops the category with all its keys at once and, unlike RemoveSetting, raises no events.
    bool SettingsFile::RemoveCategory(const std::wstring& category)
    {
        return m_categories.erase(category) != 0;
    }

    std::vector<std::wstring> SettingsFile::GetCategoryNames() const
    {
        std::vector<std::wstring> names;
        names.reserve(m_categories.size());
        for (const auto& entry : m_categories)
            names.push_back(entry.first);
        return names;
    }

    // Settings that only the other document has stay as they are. Each value passes through the
    // other's SetString, so its storage check applies and its events are raised for what really
    // changes.
    void SettingsFile::MergeInto(SettingsFile& other) const
    {
        if (&other == this)
            return;
        for (const auto& [category, keys] : m_categories)
            for (const auto& [key, value] : keys)
                other.SetString(category, key, value);
    }

    // Changes this document step by step instead of replacing the maps, so events are raised only
    // for settings that differ and attached handlers stay in place.
    void SettingsFile::Assign(const SettingsFile& source)
    {
        if (&source == this)
            return;
        // The names are collected first because RemoveSetting erases from the very maps this loop
        // walks through.
        std::vector<std::pair<std::wstring, std::wstring>> missing;
        for (const auto& [category, keys] : m_categories)
            for (const auto& entry : keys)
                if (!source.HasSetting(category, entry.first))
                    missing.emplace_back(category, entry.first);
        for (const auto& [category, key] : missing)
            RemoveSetting(category, key);
        for (const auto& [category, keys] : source.m_categories)
            for (const auto& [key, value] : keys)
                SetString(category, key, value);
    }

    bool SettingsFile::operator==(const SettingsFile& other) const
    {
        if (m_categories.size() != other.m_categories.size())
            return false;
        for (const auto& [category, keys] : m_categories)
            for (const auto& [key, value] : keys)
            {
                const std::wstring* theirs = other.Find(category, key);
                if (theirs == nullptr || *theirs != value)
                    return false;
            }
        // The second pass finds what the first cannot: with x=1 here and x=1, y=2 in the same
        // category there, the first pass is content and only this one meets y.
        for (const auto& [category, keys] : other.m_categories)
            for (const auto& [key, value] : keys)
            {
                const std::wstring* ours = Find(category, key);
                if (ours == nullptr || *ours != value)
                    return false;
            }
        return true;
    }

    // Nothing is raised for categories; the three setting hooks below are the ones that raise
    // events.
    void SettingsFile::OnCategoryAdded(const std::wstring&) {}
    void SettingsFile::OnCategoryRemoved(const std::wstring&) {}

    void SettingsFile::OnSettingAdded(const std::wstring& category, const std::wstring& key)
    {
        SettingAdded.Raise(category, key);
    }

    void SettingsFile::OnSettingRemoved(const std::wstring& category, const std::wstring& key)
    {
        SettingRemoved.Raise(category, key);
    }

    void SettingsFile::OnSettingChanged(const std::wstring& category, const std::wstring& key, const std::wstring& value)
    {
        SettingChanged.Raise(category, key, value);
    }
}
