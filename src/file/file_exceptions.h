#pragma once
// The errors of the file layer: opening and mapping files and reading or writing the content pack.
// Every type is a std::runtime_error whose what() is the fixed text below; the fields carry the
// details callers act on (the start-up code tells a non-pack from a pack of another version by
// InvalidPackFormat::Number, and a pack held by another writer by FileNotFound::ErrorCode 32).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace File
{
    // System error codes that callers compare with; POSIX errors are translated to these.
    inline constexpr std::uint32_t ErrorFileNotFound = 2;
    inline constexpr std::uint32_t ErrorPathNotFound = 3;
    inline constexpr std::uint32_t ErrorAccessDenied = 5;
    inline constexpr std::uint32_t ErrorSharingViolation = 32;
    inline constexpr std::uint32_t ErrorDiskFull = 112;

    // Translates errno to the codes above; other errors keep their errno value. `path` tells a
    // missing file (2) from a missing folder (3).
    std::uint32_t TranslateSystemError(int errnoValue, std::wstring_view path = {});

    // "Error opening file: " + path. The narrow path keeps the units below 256 and leaves out
    // every other unit.
    class FileNotFound : public std::runtime_error
    {
    public:
        FileNotFound(std::wstring_view path, std::uint32_t errorCode);
        const std::string& Path() const { return path_; }
        // The system error of a failed open; 0 for a path that a pack lookup did not find.
        std::uint32_t ErrorCode() const { return errorCode_; }

    private:
        std::string path_;
        std::uint32_t errorCode_;
    };

    class InvalidPackFormat : public std::runtime_error
    {
    public:
        explicit InvalidPackFormat(std::uint32_t number);
        // 0 when the first record is not a root record, else the version found.
        std::uint32_t Number() const { return number_; }

    private:
        std::uint32_t number_;
    };

    // A record that reaches past the end of the file or whose fields contradict its length. The
    // text begins with the fixed sentence and goes on with what was wrong and at which offset.
    class CorruptPackFile : public std::runtime_error
    {
    public:
        static constexpr const char* Text = "The pack file has unrecoverable corruption and must be discarded";
        CorruptPackFile();
        CorruptPackFile(std::uint64_t offset, std::string_view detail);
        // Offset of the offending record; UINT64_MAX when none was given.
        std::uint64_t Offset() const { return offset_; }

    private:
        std::uint64_t offset_;
    };

    class RunReclamation : public std::runtime_error
    {
    public:
        static constexpr const char* Text = "The pack file has corruption that can be fixed by running reclamation";
        explicit RunReclamation(std::uint64_t offset);
        // Offset of the last good free record before the broken link; 0 for the root record's link.
        std::uint64_t Offset() const { return offset_; }

    private:
        std::uint64_t offset_;
    };

    // "<step>. Error Code: <code> Offset: <offset> Size: <size>"
    class CannotMapFile : public std::runtime_error
    {
    public:
        CannotMapFile(std::string_view step, std::uint32_t errorCode, std::int64_t offset, std::int64_t size);
    };

    class TriedToWriteReadOnly : public std::runtime_error
    {
    public:
        TriedToWriteReadOnly() : std::runtime_error("A write operation was performed on a read only object") {}
    };

    class OutOfDiskSpace : public std::runtime_error
    {
    public:
        OutOfDiskSpace() : std::runtime_error("Not enough space on the disk") {}
    };

    class ZeroByteFileMap : public std::runtime_error
    {
    public:
        ZeroByteFileMap() : std::runtime_error("An attempt was made to map a zero byte file") {}
    };
}
