#include "file/mapped_file.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "utility/byte_order.h"
#include "utility/string_conversion.h"

namespace File
{
    namespace
    {
        std::mutex& ObserverMutex()
        {
            static std::mutex mutex;
            return mutex;
        }
        DurabilityObserver& Observer()
        {
            static DurabilityObserver observer;
            return observer;
        }
        std::atomic<bool> g_observed{false};

        // 0, or the errno value the observer asks the call to fail with.
        int Observe(DurabilityCall call, const ChunkedFile* file, std::uint64_t offset, std::uint64_t length)
        {
            if (!g_observed.load(std::memory_order_acquire))
                return 0;
            DurabilityObserver observer;
            {
                std::lock_guard lock(ObserverMutex());
                observer = Observer();
            }
            return observer ? observer({call, file, offset, length}) : 0;
        }
    }

    void SetDurabilityObserver(DurabilityObserver observer)
    {
        std::lock_guard lock(ObserverMutex());
        g_observed.store(static_cast<bool>(observer), std::memory_order_release);
        Observer() = std::move(observer);
    }

    void ChunkHandle::Release()
    {
        if (--references_ <= 0)
            owner_->ReleaseChunk(this);
    }

    MappedFile::MappedFile(const std::wstring& path, bool writable) : ChunkedFile(path), writable_(writable)
    {
        const std::string narrow = Utility::ToNarrowString(path);
        // Non-blocking, so that a FIFO in the file's place is refused below instead of hanging
        // the open until some writer appears.
        const int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
        descriptor_ = ::open(narrow.c_str(), flags);
        if (descriptor_ < 0 && errno == ENOENT && writable)
        {
            // Only a missing file is created, never the target of a dangling symbolic link.
            descriptor_ = ::open(narrow.c_str(), flags | O_CREAT | O_EXCL, 0644);
        }
        if (descriptor_ < 0)
        {
            const int error = errno;
            struct stat link {};
            // A dangling link is not a missing file: the caller must not create a pack in its place.
            if ((error == ENOENT || error == EEXIST) && ::lstat(narrow.c_str(), &link) == 0)
                throw FileNotFound(path, ErrorPathNotFound);
            throw FileNotFound(path, TranslateSystemError(error, path));
        }

        const auto fail = [&](std::uint32_t code) {
            ::close(descriptor_);
            descriptor_ = -1;
            throw FileNotFound(path, code);
        };
        struct stat info {};
        if (::fstat(descriptor_, &info) != 0)
            fail(TranslateSystemError(errno, path));
        if (!S_ISREG(info.st_mode))
            fail(ErrorAccessDenied);
        ::fcntl(descriptor_, F_SETFL, ::fcntl(descriptor_, F_GETFL) & ~O_NONBLOCK);
        // Other readers may share the file; a writer must have it alone.
        if (::flock(descriptor_, (writable ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0)
            fail(errno == EWOULDBLOCK ? ErrorSharingViolation : TranslateSystemError(errno, path));

        size_ = static_cast<std::uint64_t>(info.st_size);
        if (size_ != 0)
        {
            try
            {
                MapFile(0);
            }
            catch (...)
            {
                ::close(descriptor_);
                descriptor_ = -1;
                throw;
            }
        }
    }

    MappedFile::~MappedFile()
    {
        UnmapAll();
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }

    void MappedFile::UnmapAll()
    {
        for (ChunkHandle* chunk : tracked_)
            chunk->address_ = nullptr;
        if (view_)
            ::munmap(view_, viewSize_);
        view_ = nullptr;
        viewSize_ = 0;
    }

    void MappedFile::MapFile(std::uint64_t maximumSize)
    {
        const std::uint64_t target = maximumSize == 0 ? size_ : maximumSize;
        const bool grows = target > size_;
        // Puts the file back to the size the object knows, so that a failed growth leaves the
        // file as long as the map thinks it is.
        const auto undoGrowth = [&] {
            if (grows)
                [[maybe_unused]] const int ignored = ::ftruncate(descriptor_, static_cast<off_t>(size_));
        };
        if (grows)
        {
            // Reserve the blocks now: a sparse extension would only fail later, as a fault on
            // some write through the view, when the disk is full.
            const int error = ::posix_fallocate(descriptor_, static_cast<off_t>(size_), static_cast<off_t>(target - size_));
            if (error != 0)
            {
                undoGrowth();
                const std::uint32_t code = TranslateSystemError(error);
                if (code == ErrorDiskFull)
                    throw OutOfDiskSpace();
                throw CannotMapFile("Unable to CreateFileMapping in MapFile.", code, 0, static_cast<std::int64_t>(target));
            }
        }
        if (target == viewSize_ && view_)
            return;

        const int protection = PROT_READ | (writable_ ? PROT_WRITE : 0);
        void* view = nullptr;
        if (!view_)
        {
            view = ::mmap(nullptr, target, protection, MAP_SHARED, descriptor_, 0);
            if (view == MAP_FAILED)
            {
                const int error = errno;
                undoGrowth();
                throw CannotMapFile("Unable to CreateFileMapping in MapFile.", TranslateSystemError(error), 0,
                                    static_cast<std::int64_t>(target));
            }
        }
        else
        {
            // A failed mremap leaves the old view as it was, so the chunks keep their addresses.
            view = ::mremap(view_, viewSize_, target, MREMAP_MAYMOVE);
            if (view == MAP_FAILED)
            {
                const int error = errno;
                undoGrowth();
                throw CannotMapFile("Unable to MapViewOfFile in MapFile.", TranslateSystemError(error), 0,
                                    static_cast<std::int64_t>(target));
            }
        }
        view_ = static_cast<std::uint8_t*>(view);
        viewSize_ = target;
        for (ChunkHandle* chunk : tracked_)
            chunk->address_ = view_ + chunk->offset_;
    }

    ChunkHandle* MappedFile::NewChunk(std::uint64_t offset, std::uint32_t length, bool writable)
    {
        auto* chunk = new ChunkHandle(view_ + offset, this, offset, length, writable);
        if (writable_)
            tracked_.insert(chunk);
        return chunk;
    }

    ChunkHandle* MappedFile::AllocateSpaceForChunk(std::uint32_t length)
    {
        if (!writable_)
            throw TriedToWriteReadOnly();
        const std::uint64_t oldSize = size_;
        MapFile(size_ + length);
        size_ = oldSize + length;
        return NewChunk(oldSize, length, true);
    }

    ChunkHandle* MappedFile::MapChunk(std::uint64_t offset, bool writable)
    {
        if (writable && !writable_)
            throw TriedToWriteReadOnly();
        if (offset > size_ || size_ - offset < 8)
            throw CorruptPackFile(offset, "record header past the end of the file");
        const std::uint32_t length = Utility::ReadLE32(view_ + offset);
        if (length > size_ - offset)
            throw CorruptPackFile(offset, "record of " + std::to_string(length) + " bytes past the end of the file");
        if (length < 8)
            throw CorruptPackFile(offset, "record of " + std::to_string(length) + " bytes, shorter than its header");
        return NewChunk(offset, length, writable);
    }

    void MappedFile::ReleaseChunk(ChunkHandle* chunk)
    {
        if (writable_)
            tracked_.erase(chunk);
        delete chunk;
    }

    int MappedFile::WriteAt(std::uint64_t offset, const void* bytes, std::size_t length) noexcept
    {
        if (!writable_)
            return EBADF;
        if (offset > size_ || length > size_ - offset)
            return EINVAL;
        if (const int refused = Observe(DurabilityCall::Write, this, offset, length))
            return refused;
        const auto* from = static_cast<const std::uint8_t*>(bytes);
        while (length > 0)
        {
            const ssize_t put = ::pwrite(descriptor_, from, length, static_cast<off_t>(offset));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return put < 0 ? errno : EIO;
            from += put;
            offset += static_cast<std::uint64_t>(put);
            length -= static_cast<std::size_t>(put);
        }
        return 0;
    }

    void MappedFile::StartWriteBack(std::uint64_t offset, std::uint64_t length) noexcept
    {
        if (!writable_ || length == 0 || Observe(DurabilityCall::StartWriteBack, this, offset, length) != 0)
            return;
        // Only a hint: the wait that makes the bytes durable is FlushAll's.
        ::sync_file_range(descriptor_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
    }

    void MappedFile::FlushAll()
    {
        if (!writable_)
            throw TriedToWriteReadOnly();
        // Waits until the data, and the size that reaches them, are on the disk: the file's
        // pages written through the shared mapping are the file's pages, so one call covers both
        // ways in, without walking the view.
        int result = Observe(DurabilityCall::SyncData, this, 0, size_);
        if (result == 0)
            result = ::fdatasync(descriptor_) == 0 ? 0 : errno;
        if (result != 0)
        {
            const std::uint32_t code = TranslateSystemError(result);
            if (code == ErrorDiskFull)
                throw OutOfDiskSpace();
            throw CannotMapFile("Unable to write the file to disk in FlushAll", code, 0, static_cast<std::int64_t>(size_));
        }
    }

    ChunkHandle* MappedFile::MapEntireFile()
    {
        if (!view_)
        {
            if (size_ == 0)
                throw ZeroByteFileMap();
            throw CannotMapFile("INVALID_HANDLE_VALUE in MapEnterFile", 0, 0, 0);
        }
        return NewChunk(0, static_cast<std::uint32_t>(size_), writable_);
    }

    void MappedFile::TruncateFile(std::uint64_t size)
    {
        if (!writable_)
            throw TriedToWriteReadOnly();
        // A chunk past the new end would fault on its next access.
        for (const ChunkHandle* chunk : tracked_)
            if (chunk->offset_ + chunk->length_ > size)
                throw std::logic_error("TruncateFile: the chunk at offset " + std::to_string(chunk->offset_) +
                                       " reaches past the new end " + std::to_string(size));
        if (size > size_)
        {
            // Growth reserves the blocks and undoes itself when the view cannot follow.
            MapFile(size);
            size_ = size;
            return;
        }
        if (size == size_)
            return;
        if (::ftruncate(descriptor_, static_cast<off_t>(size)) != 0)
            throw CannotMapFile("Unable to SetEndOfFile in TruncateFile", TranslateSystemError(errno), 0,
                                static_cast<std::int64_t>(size));
        size_ = size;
        if (size == 0)
        {
            UnmapAll();
            return;
        }
        // Shrinking in place keeps every address; should it fail, the longer view stays, which is
        // harmless since nothing is handed out past size_.
        void* view = ::mremap(view_, viewSize_, size, 0);
        if (view != MAP_FAILED)
            viewSize_ = size;
    }
}
