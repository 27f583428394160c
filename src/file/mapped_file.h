#pragma once
// A file read and written only through a memory mapping, handing out the byte ranges it maps as
// counted chunk handles. The pack reads its records in place through these handles.
//
// The whole file is mapped once; a chunk is a range of that view, so a lookup costs no system
// call. A writable file keeps track of its chunks because growing the file may move the view:
// after any growth, read a chunk's address from its handle again rather than keeping a copy.
//
// Sharing: a writable file is held exclusively and a read-only one shared (advisory locks), so
// several readers may open a file together but a writer only alone; the loser gets
// File::FileNotFound with code 32.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <utility>

#include "file/file_exceptions.h"

namespace File
{
    class ChunkedFile;

    // The calls that put a file's bytes on the disk outside its mapping: a write at an offset,
    // the start of write-back for a range, and the wait until the file's data are on the disk.
    enum class DurabilityCall
    {
        Write,
        StartWriteBack,
        SyncData,
    };
    struct DurabilityEvent
    {
        DurabilityCall call;
        const ChunkedFile* file;
        std::uint64_t offset;  // Write and StartWriteBack
        std::uint64_t length;
    };
    // The seam through which tests and benchmarks see the order of those calls (and make one
    // fail): the observer runs before each call, on the calling thread, and returns 0 to let it
    // go ahead or an errno value that the call then fails with. Empty: none.
    using DurabilityObserver = std::function<int(const DurabilityEvent&)>;
    void SetDurabilityObserver(DurabilityObserver observer);

    class ChunkHandle
    {
    public:
        std::uint8_t* Data() const { return address_; }
        std::uint64_t Offset() const { return offset_; }
        std::uint32_t Length() const { return length_; }
        bool IsWritable() const { return writable_; }
        std::span<const std::uint8_t> Bytes() const { return {address_, length_}; }
        ChunkedFile* Owner() const { return owner_; }

        void AddRef() { ++references_; }
        // Drops one reference; the last one returns the chunk to its file.
        void Release();

    private:
        friend class MappedFile;
        ChunkHandle(std::uint8_t* address, ChunkedFile* owner, std::uint64_t offset, std::uint32_t length, bool writable)
            : address_(address), owner_(owner), offset_(offset), length_(length), writable_(writable)
        {
        }

        std::uint8_t* address_;
        ChunkedFile* owner_;
        std::uint64_t offset_;
        std::uint32_t length_;
        std::int32_t references_ = 0;
        bool writable_;
    };

    // Counted pointer to a chunk handle. Not thread-safe, like the file it comes from.
    class ChunkRef
    {
    public:
        ChunkRef() = default;
        ChunkRef(ChunkHandle* handle) : handle_(handle) { if (handle_) handle_->AddRef(); }
        ChunkRef(const ChunkRef& other) : ChunkRef(other.handle_) {}
        ChunkRef(ChunkRef&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
        ChunkRef& operator=(ChunkRef other) noexcept { std::swap(handle_, other.handle_); return *this; }
        ~ChunkRef() { Reset(); }

        void Reset() { if (handle_) std::exchange(handle_, nullptr)->Release(); }
        ChunkHandle* Get() const { return handle_; }
        ChunkHandle* operator->() const { return handle_; }
        ChunkHandle& operator*() const { return *handle_; }
        explicit operator bool() const { return handle_ != nullptr; }

    private:
        ChunkHandle* handle_ = nullptr;
    };

    class ChunkedFile
    {
    public:
        explicit ChunkedFile(std::wstring path) : path_(std::move(path)) {}
        virtual ~ChunkedFile() = default;
        ChunkedFile(const ChunkedFile&) = delete;
        ChunkedFile& operator=(const ChunkedFile&) = delete;

        // Appends `length` zero bytes to the file and returns them as a writable chunk.
        virtual ChunkHandle* AllocateSpaceForChunk(std::uint32_t length) = 0;
        // Maps the record at `offset`: its u32 length field (first 4 bytes) gives its extent.
        virtual ChunkHandle* MapChunk(std::uint64_t offset, bool writable) = 0;
        virtual void ReleaseChunk(ChunkHandle* chunk) = 0;
        // Writes the bytes at the file offset, past the mapping (which sees them at once): for
        // bulk data, whose pages then need no write-protection when they go to the disk. 0, or
        // the errno value of the failure; the file's size never changes.
        virtual int WriteAt(std::uint64_t offset, const void* bytes, std::size_t length) noexcept = 0;
        // Starts writing the file's range back to disk without waiting for it.
        virtual void StartWriteBack(std::uint64_t offset, std::uint64_t length) noexcept = 0;
        // Returns once every byte written to the file, through the mapping or not, is on disk;
        // a failure raises.
        virtual void FlushAll() = 0;
        virtual std::uint64_t GetSize() const = 0;
        virtual ChunkHandle* MapEntireFile() = 0;
        // Refuses (std::logic_error) while a chunk reaches past the new end.
        virtual void TruncateFile(std::uint64_t size) = 0;

        const std::wstring& Path() const { return path_; }

    private:
        std::wstring path_;
    };

    class MappedFile final : public ChunkedFile
    {
    public:
        // Read-only: opens an existing file. Writable: opens it or creates it empty. Only regular
        // files are opened (code 5 otherwise); a dangling symbolic link gives code 3 and is
        // never created through.
        MappedFile(const std::wstring& path, bool writable);
        // Every chunk of a read-only file must have been released before.
        ~MappedFile() override;

        ChunkHandle* AllocateSpaceForChunk(std::uint32_t length) override;
        ChunkHandle* MapChunk(std::uint64_t offset, bool writable) override;
        void ReleaseChunk(ChunkHandle* chunk) override;
        int WriteAt(std::uint64_t offset, const void* bytes, std::size_t length) noexcept override;
        void StartWriteBack(std::uint64_t offset, std::uint64_t length) noexcept override;
        void FlushAll() override;
        std::uint64_t GetSize() const override { return size_; }
        ChunkHandle* MapEntireFile() override;
        void TruncateFile(std::uint64_t size) override;

        bool IsWritable() const { return writable_; }

    private:
        void MapFile(std::uint64_t maximumSize);
        void UnmapAll();
        ChunkHandle* NewChunk(std::uint64_t offset, std::uint32_t length, bool writable);

        bool writable_;
        int descriptor_ = -1;
        std::uint8_t* view_ = nullptr;
        std::size_t viewSize_ = 0;
        std::set<ChunkHandle*> tracked_;
        std::uint64_t size_ = 0;
    };

    // Maps the record at `offset` as a counted reference.
    inline ChunkRef MapRecord(ChunkedFile& file, std::uint64_t offset, bool writable)
    {
        return ChunkRef(file.MapChunk(offset, writable));
    }
}
