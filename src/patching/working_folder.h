#pragma once
// The installation folder as the patcher writes into it. Every file and folder below it is opened
// relative to one descriptor of the folder and refused when its path leaves the folder or passes
// through a symbolic link, so that neither a name from the server nor a link planted in the folder
// can direct a write elsewhere.

#include <sys/types.h>

#include <string>
#include <string_view>

namespace Patching
{
    class WorkingFolder
    {
    public:
        // The folder at `base` ("" or a path ending in '/'; "" is the current folder). When it
        // cannot be opened, every operation fails with the error of that open.
        explicit WorkingFolder(const std::wstring& base);
        ~WorkingFolder();
        WorkingFolder(const WorkingFolder&) = delete;
        WorkingFolder& operator=(const WorkingFolder&) = delete;

        // Opens a '/'-separated relative path beneath the folder (O_NOFOLLOW and O_CLOEXEC
        // added); -1 with errno set on failure (ELOOP or ENOTDIR for a link on the way, EXDEV or
        // EINVAL for a path that leaves the folder).
        int Open(std::wstring_view path, int flags, mode_t mode = 0644) const;
        // Creates the missing folders above the path's last component, never through a link.
        // False with errno set when one cannot be made or is not a plain folder.
        bool CreateParents(std::wstring_view path) const;
        // True when nothing on the path that exists already is a link or, above the last
        // component, something other than a folder: a write to it would stay beneath the folder.
        bool Reaches(std::wstring_view path) const;

    private:
        int descriptor_ = -1;
        int openError_ = 0;
    };
}
