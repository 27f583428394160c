/*
 * Serves a file's UTF-16LE text as a wide stream while its bytes stay in the pack record or the
 * disk mapping. Open picks the source and sets pointers to the bytes, which stay valid as long as
 * chunk_ holds them. The first read or seek decodes the whole text into text_, which becomes the
 * get area; later reads and seeks just move within it.
 */
#include "file/input_file_stream.h"

#include <algorithm>
#include <string>

#include "utility/string_conversion.h"
#include "file/pack_file.h"

namespace File
{
    namespace
    {
        const std::uint8_t* SkipByteOrderMark(const std::uint8_t* begin, const std::uint8_t* end)
        {
            // The length test covers empty and one-byte files. For FF FE 41 00 the text starts at
            // 41.
            if (end - begin >= 2 && begin[0] == 0xFF && begin[1] == 0xFE)
                return begin + 2;
            return begin;
        }

        // Game paths may use either separator; the disk wants '/'.
        std::wstring DiskPath(std::wstring_view path)
        {
            std::wstring disk(path);
            std::replace(disk.begin(), disk.end(), L'\\', L'/');
            return disk;
        }
    }

    // Releasing the last reference to a chunk calls ReleaseChunk on its MappedFile, so the file
    // must still exist then.
    MappedFileBuffer::~MappedFileBuffer()
    {
        chunk_.Reset();  // before the file that mapped it
        diskFile_.reset();
    }

    void MappedFileBuffer::Open(std::wstring_view path, PackFile* pack)
    {
        if (pack != nullptr)
        {
            try
            {
                ChunkRef record = pack->GetFile(path, false);
                const std::span<const std::uint8_t> data = GetFileData(*record);
                begin_ = data.data();
                end_ = data.data() + data.size();
                textBegin_ = SkipByteOrderMark(begin_, end_);
                // The pointers were taken while record still held the chunk; the move hands over
                // that hold and leaves the bytes in place.
                chunk_ = std::move(record);
                fromPack_ = true;
                return;
            }
            catch (const FileNotFound&)
            {
                // Not in the pack: the disk may have it.
            }
        }

        auto file = std::make_unique<MappedFile>(DiskPath(path), false);
        // MapEntireFile would throw ZeroByteFileMap here. The pointers stay null, which Decode
        // takes as an empty text.
        if (file->GetSize() == 0)
            return;  // an empty text; the file closes at once
        ChunkRef whole(file->MapEntireFile());
        begin_ = whole->Data();
        end_ = begin_ + whole->Length();
        textBegin_ = SkipByteOrderMark(begin_, end_);
        diskFile_ = std::move(file);
        chunk_ = std::move(whole);
    }

    void MappedFileBuffer::Decode()
    {
        if (decoded_)
            return;
        // Set before the conversion, so one that throws is not tried again and later reads report
        // the end.
        decoded_ = true;
        if (textBegin_ != nullptr)
            text_ = Utility::FromUtf16LE(textBegin_, static_cast<std::size_t>(end_ - textBegin_));
        wchar_t* start = text_.data();
        setg(start, start, start + text_.size());
    }

    MappedFileBuffer::int_type MappedFileBuffer::underflow()
    {
        if (!decoded_)
        {
            Decode();
            if (gptr() < egptr())
                return traits_type::to_int_type(*gptr());
        }
        return traits_type::eof();  // the whole text is in the get area
    }

    MappedFileBuffer::pos_type MappedFileBuffer::seekoff(off_type offset, std::ios_base::seekdir direction,
                                                         std::ios_base::openmode which)
    {
        // Must come first: before decoding, the current and end positions would both count as 0.
        // In a text of 10 characters, -3 from the end gives 7.
        Decode();
        off_type base = 0;
        if (direction == std::ios_base::cur)
            base = gptr() - eback();
        else if (direction == std::ios_base::end)
            base = egptr() - eback();
        return seekpos(pos_type(base + offset), which);
    }

    MappedFileBuffer::pos_type MappedFileBuffer::seekpos(pos_type position, std::ios_base::openmode)
    {
        Decode();
        // The position just past the last character is allowed: with 10 characters, 10 succeeds
        // and the next read meets the end, while 11 fails.
        const off_type target = off_type(position);
        // A position outside the text fails the seek rather than pointing outside the buffer.
        if (target < 0 || target > egptr() - eback())
            return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return position;
    }

    InputFileStream::InputFileStream(std::wstring_view path, PackFile* pack) : std::basic_istream<wchar_t>(nullptr)
    {
        buffer_.Open(path, pack);
        // The base class is built before buffer_ exists, so it starts with a null buffer and the
        // bad state set. Attaching the buffer clears that state.
        rdbuf(&buffer_);
    }

    InputFileStream::~InputFileStream() = default;
}
