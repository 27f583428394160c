/*
 * Answers questions about paths and lists folders, from the content pack or from disk. IsDirectory
 * and ListDirectory follow the shared CurrentPack, while Exists is told which pack to ask. Disk
 * listings go through ReadFolder, which matches, stats and sorts one folder's entries; the listing
 * functions filter these and call themselves for subfolders. A system call that fails here does
 * not throw: it leads to false, an empty result or a missing entry. The functions that take paths
 * apart or compare them work on the text alone.
 */
#include "file/file_system.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utility/string_conversion.h"
#include "utility/text.h"
#include "file/pack_file.h"

namespace File
{
    namespace
    {
        bool IsSeparator(wchar_t c)
        {
            return c == L'/' || c == L'\\';
        }

        // Without the replacement a POSIX call would take '\\' as an ordinary character of a name,
        // so "maps\\a" would be one file instead of a in maps.
        std::string DiskPath(std::wstring_view path)
        {
            std::string narrow = Utility::ToNarrowString(path);
            std::replace(narrow.begin(), narrow.end(), '\\', '/');
            return narrow;
        }

        // Trimmed, '/'-separated, without one trailing '/'; empty when nothing is left.
        std::wstring PrepareFolder(std::wstring_view folder)
        {
            // Runs of separators are collapsed first, so removing one trailing '/' is enough: "
            // data\\sub// " becomes "data/sub/" and then "data/sub". The size test keeps the root
            // "/" from becoming empty.
            std::wstring prepared = NormaliseSeparators(Utility::TrimWhitespace(folder), L'/');
            if (prepared.size() > 1 && prepared.back() == L'/')
                prepared.pop_back();
            return prepared;
        }

        struct Entry
        {
            std::wstring name;
            // Comes from stat, which follows links, so a link to a folder counts as a folder.
            bool directory;
            bool hidden;
        };

        // The entries of a folder matching the pattern, in name order so that listings do not
        // depend on the file system's own order. A folder that cannot be read gives none.
        std::vector<Entry> ReadFolder(const std::wstring& folder, std::wstring_view pattern)
        {
            std::vector<Entry> entries;
            const std::string narrowFolder = DiskPath(folder);
            DIR* directory = ::opendir(narrowFolder.c_str());
            if (directory == nullptr)
                return entries;
            const std::string narrowPattern = Utility::ToNarrowString(pattern);
            while (const dirent* item = ::readdir(directory))
            {
                const std::string_view name = item->d_name;
                // Both names match "*" and would send a recursion that includes hidden folders
                // back into the same folder or its parent.
                if (name == "." || name == "..")
                    continue;
                // FNM_NOESCAPE makes a backslash in the pattern an ordinary character. FNM_PERIOD
                // is not given, so "*" matches names that begin with '.' too; leaving hidden
                // entries out is up to the callers.
                if (::fnmatch(narrowPattern.c_str(), item->d_name, FNM_NOESCAPE | FNM_CASEFOLD) != 0)
                    continue;
                struct stat info {};
                const std::string full = narrowFolder + "/" + item->d_name;
                if (::stat(full.c_str(), &info) != 0)
                    continue;  // a dangling link or an entry gone meanwhile
                try
                {
                    entries.push_back({Utility::ToWideString(name), S_ISDIR(info.st_mode), name.front() == '.'});
                }
                catch (const std::runtime_error&)
                {
                    // A name that is not UTF-8 cannot be named by the rest of the client.
                }
            }
            ::closedir(directory);
            // Compares character values, so "Z.txt" comes before "a.txt" although the pattern
            // match ignores case.
            std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
            return entries;
        }

        // A visible file has no bits at all, so no mask can leave it out. A hidden folder has 0x10
        // | 0x2 = 0x12 and is left out by a mask with either bit.
        std::uint32_t Attributes(const Entry& entry)
        {
            return (entry.directory ? AttributeDirectory : 0u) | (entry.hidden ? AttributeHidden : 0u);
        }

        // The root already ends in '/', so adding another would give "//name".
        std::wstring Join(const std::wstring& folder, const std::wstring& name)
        {
            return folder == L"/" ? folder + name : folder + L"/" + name;
        }

        bool StatPath(std::wstring_view path, struct stat& info)
        {
            if (path.empty())
                return false;
            return ::stat(DiskPath(path).c_str(), &info) == 0;
        }
    }

    bool Exists(std::wstring_view path, PackFile* pack)
    {
        // The pack is asked first; a hit there spares the disk call.
        if (pack != nullptr && pack->FileExists(path))
            return true;
        return FileExistsOnDisk(path);
    }

    bool IsDirectory(std::wstring_view path)
    {
        if (CurrentPack != nullptr)
            return CurrentPack->DirectoryExists(path);
        struct stat info {};
        return StatPath(path, info) && S_ISDIR(info.st_mode);
    }

    void ListDirectory(std::wstring_view path, std::vector<std::wstring>& out)
    {
        if (CurrentPack == nullptr)
        {
            ListDirectoryOnDisk(path, out);
            return;
        }
        std::wstring pattern(path);
        pattern += (!pattern.empty() && pattern.back() == L'/') ? L"*" : L"/*";
        for (DirectoryListing listing = CurrentPack->FindFiles(pattern); !listing.Done(); listing.Next())
            out.push_back(listing.Current());
    }

    void ListDirectoryOnDisk(std::wstring_view folder, std::vector<std::wstring>& out)
    {
        // The mask keeps folders and hidden files out of the result. It does not stop the descent,
        // since ListFilesOnDisk finds the folders to enter by a separate search.
        ListFilesOnDisk(folder, L"*", AttributeDirectory | AttributeHidden, true, out);
    }

    // Lists the folder's own matches first, then descends. With a.txt in data and b.txt in
    // data/maps, a recursive "*.txt" appends "data/a.txt" and "data/maps/b.txt" and returns 2.
    // Results are added to out without clearing it.
    int ListFilesOnDisk(std::wstring_view folder, std::wstring_view pattern, std::uint32_t attributeMask, bool recursive,
                        std::vector<std::wstring>& out)
    {
        const std::wstring prepared = PrepareFolder(folder);
        if (prepared.empty())
            return 0;
        int appended = 0;
        for (const Entry& entry : ReadFolder(prepared, pattern))
        {
            if ((Attributes(entry) & attributeMask) == 0)
            {
                out.push_back(Join(prepared, entry.name));
                ++appended;
            }
        }
        if (recursive)
        {
            std::vector<std::wstring> subfolders;
            // The search uses "*" rather than the caller's pattern, or "*.txt" would enter no
            // folder called maps. It fetches one level only, because the call below goes deeper
            // itself; fetching all levels here would list deep files more than once.
            ListSubdirectoriesOf(prepared, L"*", subfolders);
            for (const std::wstring& subfolder : subfolders)
                appended += ListFilesOnDisk(subfolder, pattern, attributeMask, true, out);
        }
        return appended;
    }

    // Uses the folder as given, so it should come without a trailing separator: "maps/" would give
    // "maps//x".
    void ListSubdirectories(std::wstring_view folder, std::wstring_view pattern, bool includeHidden, bool recursive,
                            std::vector<std::wstring>& out)
    {
        const std::wstring base(folder);
        for (const Entry& entry : ReadFolder(base, pattern))
        {
            // A hidden folder that is skipped is not entered either, so visible folders below it
            // are missing from the result as well.
            if (!entry.directory || (entry.hidden && !includeHidden))
                continue;
            const std::wstring path = Join(base, entry.name);
            // The pattern applies to the first level only; below a matching folder every name is
            // accepted. Recursing before the push puts "maps/old" ahead of "maps".
            if (recursive)
                ListSubdirectories(path, L"*", includeHidden, true, out);
            out.push_back(path);
        }
    }

    void ListSubdirectoriesOf(std::wstring_view folder, std::wstring_view pattern, std::vector<std::wstring>& out)
    {
        const std::wstring prepared = PrepareFolder(folder);
        if (prepared.empty())
            return;
        ListSubdirectories(prepared, pattern, false, false, out);
    }

    bool CreateDirectories(std::wstring_view path)
    {
        const std::wstring normalised = NormaliseSeparators(path, L'/');
        std::vector<std::wstring> pieces;
        Utility::SplitAndTrim(normalised, L'/', pieces);
        // An absolute path stays absolute (the split alone would make it relative to the working
        // directory).
        std::wstring prefix = (!normalised.empty() && normalised.front() == L'/') ? L"/" : L"";
        // mkdir creates one level at a time, so parents must come first: "saves/slot1" makes
        // "saves", then "saves/slot1".
        for (const std::wstring& piece : pieces)
        {
            prefix += piece;
            ::mkdir(DiskPath(prefix).c_str(), 0755);  // an existing or refused folder is not an error here
            prefix += L'/';
        }
        return true;
    }

    std::wstring GetDocumentsFolder()
    {
        // A variable that is unset, empty or not convertible gives empty text in each case, so the
        // caller moves on to the next source.
        const auto fromVariable = [](const char* name) -> std::wstring {
            const char* value = std::getenv(name);
            if (value == nullptr || *value == '\0')
                return {};
            try
            {
                return Utility::ToWideString(value);
            }
            catch (const std::runtime_error&)
            {
                return {};
            }
        };
        std::wstring folder = fromVariable("XDG_DOCUMENTS_DIR");
        if (folder.empty())
        {
            folder = fromVariable("HOME");
            if (folder.empty())
                return {};
            // The text is not empty here and normalising keeps at least one character, so back()
            // is valid. "/home/user" and "/home/user/" both lead to "/home/user/Documents".
            folder = NormaliseSeparators(folder, L'/');
            if (folder.back() != L'/')
                folder += L'/';
            folder += L"Documents";
        }
        // Stops at one character so that "/" stays the root.
        while (folder.size() > 1 && IsSeparator(folder.back()))
            folder.pop_back();
        return folder;
    }

    std::wstring GetCurrentDirectory()
    {
        // With a null buffer the C library allocates one of the needed size, which must be
        // released with free.
        char* buffer = ::getcwd(nullptr, 0);
        if (buffer == nullptr)
            return {};
        std::wstring result;
        // The exception is held here so that the buffer is still freed; a folder name that cannot
        // be converted gives empty text.
        try
        {
            result = NormaliseSeparators(Utility::ToWideString(buffer), L'/');
        }
        catch (const std::runtime_error&)
        {
        }
        std::free(buffer);
        return result;
    }

    std::wstring NormaliseSeparators(std::wstring_view path, wchar_t separator)
    {
        std::wstring result;
        result.reserve(path.size());
        for (std::size_t i = 0; i < path.size(); ++i)
        {
            if (!IsSeparator(path[i]))
            {
                result += path[i];
                continue;
            }
            result += separator;
            // Stops on the last separator of the run, which the loop's own increment then passes.
            // A leading run shrinks too: "//host/x" becomes "/host/x".
            while (i + 1 < path.size() && IsSeparator(path[i + 1]))
                ++i;
        }
        return result;
    }

    std::wstring GetDirectoryName(std::wstring_view path)
    {
        // "a/b.txt" gives "a". "/b.txt" gives empty text, just as a bare "b.txt" does.
        const std::size_t last = path.find_last_of(L"/\\");
        if (last == std::wstring_view::npos)
            return {};
        return std::wstring(path.substr(0, last));
    }

    std::wstring GetLastComponent(std::wstring_view path)
    {
        const std::wstring normalised = NormaliseSeparators(path, L'/');
        const std::size_t last = normalised.rfind(L'/');
        if (last == std::wstring::npos)
            return normalised;
        // A path that ends in a separator, such as "a/b/", gives empty text.
        return normalised.substr(last + 1);
    }

    std::wstring MakeRelativePath(std::wstring_view base, std::wstring_view path)
    {
        // The length test comes first so that the prefix taken has the base's full length.
        // Separators are compared as they stand, so '/' does not match '\\'. The result keeps the
        // path's own case: base "data" and path "Data/Maps/x" give "Maps/x".
        if (path.size() < base.size() || Utility::ToLower(path.substr(0, base.size())) != Utility::ToLower(base))
            return std::wstring(path);
        std::wstring_view rest = path.substr(base.size());
        if (!rest.empty() && IsSeparator(rest.front()))
            rest.remove_prefix(1);
        return std::wstring(rest);
    }

    bool IsPathWithin(std::wstring_view path, std::wstring_view base)
    {
        const std::wstring lowerPath = Utility::ToLower(NormaliseSeparators(path, L'/'));
        const std::wstring lowerBase = Utility::ToLower(NormaliseSeparators(base, L'/'));
        // MakeRelativePath returns its input unchanged when the base is no prefix, so a changed
        // result means a match. The equality test is needed when both are empty, where nothing can
        // be removed.
        return lowerPath == lowerBase || MakeRelativePath(lowerBase, lowerPath) != lowerPath;
    }

    bool FileExistsOnDisk(std::wstring_view path)
    {
        struct stat info {};
        return StatPath(path, info);
    }
}
