/*
 * Opens and creates entries beneath one base folder, refusing paths that step outside it or cross
 * a symbolic link. The constructor takes a descriptor of the base and the other methods resolve
 * against it, so a later change of the current directory does not redirect them. Split checks a
 * path as text before the disk is touched; openat2 or the walk in OpenParent then enforces the
 * rule on the real folders.
 */
#include "patching/working_folder.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "patching/patch_paths.h"
#include "utility/string_conversion.h"

namespace Patching
{
    namespace
    {
        // The components of a relative path; false for an absolute path, an empty component, ".",
        // ".." or a name without an exact narrow form.
        bool Split(std::wstring_view path, std::vector<std::string>& components)
        {
            if (path.empty() || !HasExactNarrowForm(path))
                return false;
            std::size_t start = 0;
            for (;;)
            {
                // For "data/ui/a.bin" the slashes are found at 4 and 7, giving "data", "ui" and
                // "a.bin". A leading, doubled or trailing slash yields an empty name, which is
                // refused below.
                const std::size_t end = path.find(L'/', start);
                const std::wstring_view name = path.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
                // An embedded null would cut c_str() short, so the name opened would differ from
                // the name checked.
                if (name.empty() || name == L"." || name == L".." || name.find(L'\0') != std::wstring_view::npos)
                    return false;
                components.push_back(Utility::ToNarrowString(name));
                if (end == std::wstring_view::npos)
                    return true;
                start = end + 1;
            }
        }

        int OpenFolderAt(int parent, const std::string& name)
        {
            // With O_DIRECTORY and O_NOFOLLOW together, a link fails here even when it points to a
            // folder.
            return ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }

        // The descriptor of the folder that holds the last component, walked one component at a
        // time without following links; -1 with errno set.
        int OpenParent(int base, const std::vector<std::string>& components, bool create)
        {
            // The walk closes each descriptor it leaves, so it starts from a duplicate and the
            // caller's base stays open.
            int current = ::fcntl(base, F_DUPFD_CLOEXEC, 0);
            // Stops before the last component: three components open two folders, while a single
            // one returns the duplicate itself.
            for (std::size_t i = 0; current >= 0 && i + 1 < components.size(); ++i)
            {
                // EEXIST may also mean a file or a link of that name; the open below sorts those
                // out.
                if (create && ::mkdirat(current, components[i].c_str(), 0755) != 0 && errno != EEXIST)
                {
                    const int error = errno;
                    ::close(current);
                    errno = error;
                    return -1;
                }
                const int next = OpenFolderAt(current, components[i]);
                // close may overwrite errno, which callers read when the open failed.
                const int error = errno;
                ::close(current);
                errno = error;
                current = next;
            }
            return current;
        }
    }

    WorkingFolder::WorkingFolder(const std::wstring& base)
    {
        const std::string narrow = base.empty() ? "." : Utility::ToNarrowString(base);
        // Without O_NOFOLLOW the base itself may be a link; only what lies beneath it is
        // restricted.
        descriptor_ = ::open(narrow.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (descriptor_ < 0)
            openError_ = errno;
    }

    WorkingFolder::~WorkingFolder()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }

    int WorkingFolder::Open(std::wstring_view path, int flags, mode_t mode) const
    {
        if (descriptor_ < 0)
        {
            errno = openError_;
            return -1;
        }
        std::vector<std::string> components;
        // Also needed ahead of openat2, since RESOLVE_BENEATH alone would accept a ".." that stays
        // inside the folder, and the fallback walk relies on checked names.
        if (!Split(path, components))
        {
            errno = EINVAL;
            return -1;
        }
        flags |= O_NOFOLLOW | O_CLOEXEC;
        const std::string narrow = Utility::ToNarrowString(path);
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags);
        how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const long result = ::syscall(SYS_openat2, descriptor_, narrow.c_str(), &how, sizeof how);
        // EPERM can also come from the open itself; the walk then simply tries again and reports
        // its own error.
        if (result >= 0 || (errno != ENOSYS && errno != EPERM))
            return static_cast<int>(result);
        // A kernel without openat2 (or a filter refusing it): the same walk by hand.
        const int parent = OpenParent(descriptor_, components, false);
        if (parent < 0)
            return -1;
        // The parent is already free of links, and O_NOFOLLOW in flags covers the last component.
        const int opened = ::openat(parent, components.back().c_str(), flags, mode);
        const int error = errno;
        ::close(parent);
        errno = error;
        return opened;
    }

    bool WorkingFolder::CreateParents(std::wstring_view path) const
    {
        if (descriptor_ < 0)
        {
            errno = openError_;
            return false;
        }
        std::vector<std::string> components;
        if (!Split(path, components))
        {
            errno = EINVAL;
            return false;
        }
        const int parent = OpenParent(descriptor_, components, true);
        if (parent < 0)
            return false;
        ::close(parent);
        return true;
    }

    bool WorkingFolder::Reaches(std::wstring_view path) const
    {
        std::vector<std::string> components;
        if (descriptor_ < 0 || !Split(path, components))
            return false;
        // Checks the path as it stands now without creating anything; Open applies its own checks
        // again when the file is opened.
        int current = ::fcntl(descriptor_, F_DUPFD_CLOEXEC, 0);
        bool reaches = current >= 0;
        for (std::size_t i = 0; reaches && i < components.size(); ++i)
        {
            struct stat status{};
            if (::fstatat(current, components[i].c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
                break;  // missing from here down: it will be made as a plain folder or file
            const bool last = i + 1 == components.size();
            if (S_ISLNK(status.st_mode) || (!last && !S_ISDIR(status.st_mode)))
            {
                reaches = false;
                break;
            }
            if (last)
                break;
            const int next = OpenFolderAt(current, components[i]);
            ::close(current);
            current = next;
            // A failed open leaves current at -1, which ends the loop and skips the final close.
            reaches = current >= 0;
        }
        if (current >= 0)
            ::close(current);
        return reaches;
    }
}
