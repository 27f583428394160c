#pragma once
// Folders and paths: existence tests and listings in the content pack or on disk, creating folder
// chains, the user's documents folder and the pieces of a path. Paths are wide text; either '/' or
// '\\' separates components.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace File
{
    class PackFile;

    // Attribute bits of a listing's mask: an entry sharing a bit with the mask is left out.
    // Hidden entries are those whose name begins with '.'.
    inline constexpr std::uint32_t AttributeHidden = 0x2;
    inline constexpr std::uint32_t AttributeDirectory = 0x10;

    // The pack holds a file at the path, or the path exists on disk (a folder counts).
    bool Exists(std::wstring_view path, PackFile* pack);
    // With a current pack, whether the pack has a directory at the path (the disk is not asked);
    // otherwise whether the path is a folder on disk.
    bool IsDirectory(std::wstring_view path);
    // With a current pack: the files directly inside the directory, as the pack stores their paths.
    // Otherwise every non-hidden file below the disk folder, recursively.
    void ListDirectory(std::wstring_view path, std::vector<std::wstring>& out);
    void ListDirectoryOnDisk(std::wstring_view folder, std::vector<std::wstring>& out);
    // Appends folder + "/" + name for each entry matching the pattern ('*' and '?', ASCII case
    // ignored) whose attributes share no bit with the mask, in name order; when recursive, then
    // does the same in each non-hidden subfolder. Returns the number of paths appended.
    int ListFilesOnDisk(std::wstring_view folder, std::wstring_view pattern, std::uint32_t attributeMask, bool recursive,
                        std::vector<std::wstring>& out);
    // Appends folder + "/" + name for each matching subfolder; when recursive, a folder's own
    // subfolders come before it.
    void ListSubdirectories(std::wstring_view folder, std::wstring_view pattern, bool includeHidden, bool recursive,
                            std::vector<std::wstring>& out);
    // The non-hidden subfolders directly inside the folder.
    void ListSubdirectoriesOf(std::wstring_view folder, std::wstring_view pattern, std::vector<std::wstring>& out);

    // Creates every folder of the chain, ignoring failures (callers find out when they open a file
    // there). Always true.
    bool CreateDirectories(std::wstring_view path);

    // $XDG_DOCUMENTS_DIR, else $HOME/Documents, without a trailing separator; empty when neither
    // variable is set.
    std::wstring GetDocumentsFolder();
    // With '/' separators.
    std::wstring GetCurrentDirectory();

    // Every run of '/' and '\\' becomes one separator.
    std::wstring NormaliseSeparators(std::wstring_view path, wchar_t separator);
    // The text before the last separator; empty when there is none.
    std::wstring GetDirectoryName(std::wstring_view path);
    // The text after the last separator of the normalised path; the whole path when it has none.
    std::wstring GetLastComponent(std::wstring_view path);
    // The rest of the path after the base (ASCII case ignored), without one leading separator; the
    // path unchanged when it does not begin with the base.
    std::wstring MakeRelativePath(std::wstring_view base, std::wstring_view path);
    // Whether the path equals the base or begins with it, by characters (C:/game is a prefix of
    // C:/gamedata/x), separators normalised and ASCII case ignored.
    bool IsPathWithin(std::wstring_view path, std::wstring_view base);
    // Whether the path exists on disk (folders too).
    bool FileExistsOnDisk(std::wstring_view path);
}
