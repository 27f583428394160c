#pragma once
// File::InputFileStream: a wide input stream over one file, found in the content pack or, failing
// that, on disk. The file's bytes stay where they are (the pack record or a mapping of the disk
// file) for as long as the stream lives.
//
// Two views of the same file:
//  - the stream's characters: the file as UTF-16LE text, a leading byte-order mark (FF FE) skipped,
//    decoded on the first read; a trailing odd byte is not part of the text;
//  - Bytes(): the file's exact bytes, byte-order mark included, for binary readers (tables), which
//    must not lose a leading FF FE that is data.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>

#include "file/mapped_file.h"

namespace File
{
    class PackFile;

    class MappedFileBuffer : public std::basic_streambuf<wchar_t>
    {
    public:
        MappedFileBuffer() = default;
        MappedFileBuffer(const MappedFileBuffer&) = delete;
        MappedFileBuffer& operator=(const MappedFileBuffer&) = delete;
        ~MappedFileBuffer() override;

        // Finds the file in the pack (when one is given) and otherwise on disk. Throws
        // File::FileNotFound when it is in neither place; other pack errors pass through.
        void Open(std::wstring_view path, PackFile* pack);

        std::span<const std::uint8_t> Bytes() const { return {begin_, end_}; }
        // The bytes behind the text: without a leading byte-order mark, with a trailing odd byte.
        std::span<const std::uint8_t> TextBytes() const { return {textBegin_, end_}; }
        bool IsFromPack() const { return fromPack_; }

    protected:
        int_type underflow() override;
        pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override;
        pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

    private:
        void Decode();

        // The disk file, when the bytes come from disk; released after the chunk below.
        std::unique_ptr<MappedFile> diskFile_;
        // The pack record or the whole disk file mapping.
        ChunkRef chunk_;
        const std::uint8_t* begin_ = nullptr;
        const std::uint8_t* textBegin_ = nullptr;
        const std::uint8_t* end_ = nullptr;
        bool fromPack_ = false;
        bool decoded_ = false;
        // Internal text is wide, so the UTF-16 units are decoded once, on the first read or seek.
        // Positions count characters of this text (one per UTF-16 unit, except one per pair).
        std::wstring text_;
    };

    class InputFileStream : public std::basic_istream<wchar_t>
    {
    public:
        // Pass File::CurrentPack to look in the pack first, or null to read from disk only.
        InputFileStream(std::wstring_view path, PackFile* pack);
        InputFileStream(const InputFileStream&) = delete;
        InputFileStream& operator=(const InputFileStream&) = delete;
        ~InputFileStream() override;

        std::span<const std::uint8_t> Bytes() const { return buffer_.Bytes(); }
        std::span<const std::uint8_t> TextBytes() const { return buffer_.TextBytes(); }
        bool IsFromPack() const { return buffer_.IsFromPack(); }

    private:
        MappedFileBuffer buffer_;
    };
}
