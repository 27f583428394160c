/*
 * Turns errno values into the system codes that callers compare with, and builds the messages and
 * detail fields of the file layer's exceptions. A failed system call's errno goes through
 * TranslateSystemError and the resulting code into an exception, whose constructor formats the
 * message at once.
 */
#include "file/file_exceptions.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>

#include "utility/string_conversion.h"

namespace File
{
    namespace
    {
        std::string NarrowPath(std::wstring_view path)
        {
            std::wstring kept;
            for (wchar_t unit : path)
                if (static_cast<std::uint32_t>(unit) < 256)
                    kept += unit;
            return Utility::ToNarrowString(kept);
        }

        // Lets TranslateSystemError tell code 2 from code 3. An empty path has no separator and
        // counts as present, so ENOENT without a path becomes ErrorFileNotFound.
        bool FolderExists(std::wstring_view path)
        {
            const auto slash = path.find_last_of(L"/\\");
            if (slash == std::wstring_view::npos)
                return true;  // the working directory
            // For "/x.pak" the separator is at 0 and one character is kept, giving "/" rather than
            // an empty name; "data/x.pak" gives "data".
            const std::string folder = Utility::ToNarrowString(path.substr(0, slash == 0 ? 1 : slash));
            struct stat info {};
            return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        }
    }

    std::uint32_t TranslateSystemError(int errnoValue, std::wstring_view path)
    {
        // errnoValue is a copy, so the stat in FolderExists may overwrite errno without changing
        // the result.
        switch (errnoValue)
        {
        case ENOENT: return FolderExists(path) ? ErrorFileNotFound : ErrorPathNotFound;
        case ENOTDIR: return ErrorPathNotFound;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: return ErrorAccessDenied;
        case EWOULDBLOCK: return ErrorSharingViolation;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return ErrorDiskFull;
        default: return static_cast<std::uint32_t>(errnoValue);
        }
    }

    FileNotFound::FileNotFound(std::wstring_view path, std::uint32_t errorCode)
        : std::runtime_error("Error opening file: " + NarrowPath(path)), path_(NarrowPath(path)), errorCode_(errorCode)
    {
    }

    InvalidPackFormat::InvalidPackFormat(std::uint32_t number)
        : std::runtime_error("An attempt was made to load a pack file with an invalid format"), number_(number)
    {
    }

    // UINT64_MAX stands for "no offset", because 0 is a valid position in a file.
    CorruptPackFile::CorruptPackFile() : std::runtime_error(Text), offset_(UINT64_MAX) {}

    CorruptPackFile::CorruptPackFile(std::uint64_t offset, std::string_view detail)
        : std::runtime_error(std::string(Text) + ": " + std::string(detail) + " at offset " + std::to_string(offset)),
          offset_(offset)
    {
    }

    RunReclamation::RunReclamation(std::uint64_t offset)
        : std::runtime_error(std::string(Text) + " (last good free record at offset " + std::to_string(offset) + ")"),
          offset_(offset)
    {
    }

    // The code, offset and size are kept in the message text alone.
    CannotMapFile::CannotMapFile(std::string_view step, std::uint32_t errorCode, std::int64_t offset, std::int64_t size)
        : std::runtime_error(std::string(step) + ". Error Code: " + std::to_string(errorCode) +
                             " Offset: " + std::to_string(offset) + " Size: " + std::to_string(size))
    {
    }
}
