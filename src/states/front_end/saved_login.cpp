/*
 * Keeps one 32-byte digest in a file on disk and decides after a login whether it is stored or
 * removed. StoreAfterLogin leads to Write or Delete, and Read accepts only a complete digest from
 * a regular file. Each operation works out the location again through GetPath, so nothing is
 * cached between calls. Writing goes through a temporary file and a rename, so a reader finds
 * either the old content or the new.
 */
#include "states/front_end/saved_login.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file/file_system.h"
#include "utility/string_conversion.h"

namespace Client
{
    namespace
    {
        std::string DiskPath(const std::wstring& path)
        {
            std::string narrow = Utility::ToNarrowString(File::NormaliseSeparators(path, L'/'));
            return narrow;
        }

        bool WriteAll(int fd, const std::uint8_t* data, std::size_t size)
        {
            // One write may take fewer bytes than asked: after 20 of 32 the pointer moves on by 20
            // and 12 remain.
            while (size > 0)
            {
                const ssize_t written = ::write(fd, data, size);
                if (written < 0)
                {
                    if (errno == EINTR)
                        continue;
                    return false;
                }
                data += written;
                size -= static_cast<std::size_t>(written);
            }
            return true;
        }
    }

    std::wstring SavedLogin::GetPath()
    {
        return File::GetDocumentsFolder() + L"/" + L"My Games/Kestrune" + L"/" + L"production_login.credentials";
    }

    bool SavedLogin::Read(Digest& out)
    {
        out.fill(0);
        // Non-blocking so that opening a FIFO returns at once; anything but a regular file is refused.
        const int fd = ::open(DiskPath(GetPath()).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return false;
        struct stat info {};
        bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        Digest buffer{};
        std::size_t got = 0;
        while (ok && got < buffer.size())
        {
            const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            // An error or an early end of file leaves got below 32, which the size check below
            // turns into false.
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        ::close(fd);
        if (!ok || got != buffer.size())
            return false;
        out = buffer;
        return true;
    }

    bool SavedLogin::Write(const Digest& digest)
    {
        const std::wstring path = GetPath();
        File::CreateDirectories(File::GetDirectoryName(path));
        const std::string target = DiskPath(path);
        // The temporary file sits in the target's own folder and so on the same file system, which
        // rename needs.
        std::string temporary = target + ".XXXXXX";
        const int fd = ::mkstemp(temporary.data()); // created 0600
        if (fd < 0)
            return false;
        bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && WriteAll(fd, digest.data(), digest.size()) && ::fsync(fd) == 0;
        // close stands first so that the descriptor is released even after a failed write; its own
        // error counts as well.
        ok = (::close(fd) == 0) && ok;
        if (ok && ::rename(temporary.c_str(), target.c_str()) == 0)
            return true;
        ::unlink(temporary.c_str());
        return false;
    }

    void SavedLogin::Delete()
    {
        ::unlink(DiskPath(GetPath()).c_str());
    }

    bool SavedLogin::Exists()
    {
        return File::FileExistsOnDisk(File::NormaliseSeparators(GetPath(), L'/'));
    }

    void SavedLogin::StoreAfterLogin(bool rememberLogin, const Digest& received)
    {
        if (!rememberLogin)
        {
            Delete();
            return;
        }
        if (std::any_of(received.begin(), received.end(), [](std::uint8_t b) { return b != 0; }))
            Write(received);
    }
}
