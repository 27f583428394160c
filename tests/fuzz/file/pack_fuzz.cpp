// Arbitrary bytes as a content pack: open it, walk, list (wildcard listings, directory listings)
// and read every file, then open it writable (which checks the free chain against the tree) and
// run the digest pass, a removal and a creation. Only the errors the pack documents for damaged
// input may come out; anything else (another exception, a crash, an access outside the file, a
// walk that does not end) is a finding.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "utility/string_conversion.h"
#include "file/file_system.h"
#include "file/pack_file.h"
#include "file/pack_records.h"

namespace
{
    // On a memory file system when there is one: the writer syncs its writes to disk.
    std::wstring PackPath()
    {
        static const std::wstring path = [] {
            struct stat info {};
            const std::wstring folder = ::stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode) ? L"/dev/shm" : L"/tmp";
            return folder + L"/kestrune-pack-fuzz-" + std::to_wstring(::getpid()) + L".vrak";
        }();
        return path;
    }

    // Every record once; a record reached again is not walked again.
    std::uint64_t ReadTree(File::PackFile& pack, const File::ChunkRef& directory, std::unordered_set<std::uint64_t>& seen)
    {
        std::uint64_t sum = 0;
        File::DirectoryIterator it(pack.GetMappedFile(), directory);
        for (File::ChunkRef child; (child = it.OpenEntry()); it.Next())
        {
            if (!seen.insert(child->Offset()).second)
                continue;
            const bool file = File::ChunkHasTag("FILE", *child);
            const bool folder = File::ChunkHasTag("PDIR", *child);
            if (!file && !folder)
                continue;
            sum += File::GetRecordName(*child).size() + File::GetRecordDigest(*child)[0];
            if (file)
                for (std::uint8_t byte : File::GetFileData(*child))
                    sum += byte;
            else
                sum += ReadTree(pack, child, seen);
        }
        return sum;
    }

    void Read()
    {
        File::PackFile pack(PackPath(), false);
        std::unordered_set<std::uint64_t> seen;
        volatile std::uint64_t sink = ReadTree(pack, pack.GetDirectory(L""), seen);
        (void)sink;
        for (const wchar_t* path : {L"a", L"a/b", L"Data/Stats.dat", L"", L"/", L"a//b", L"d/d/d/f.txt"})
        {
            pack.FileExists(path);
            pack.DirectoryExists(path);
        }
        for (const wchar_t* pattern : {L"*", L"*/*", L"*/*/*", L"a*/*b", L"Data/*", L"*/*.txt", L"*/*/*/*/*/*/*/*"})
            for (auto listing = pack.FindFiles(pattern); !listing.Done(); listing.Next())
                pack.GetFile(listing.Current());
        File::CurrentPack = &pack;
        struct Restore
        {
            ~Restore() { File::CurrentPack = nullptr; }
        } restore;
        for (const wchar_t* path : {L"", L"a", L"Data/", L"d/d"})
        {
            std::vector<std::wstring> listed;
            File::ListDirectory(path, listed);
            File::IsDirectory(path);
        }
        pack.HasHashes();
    }

    void Write()
    {
        File::PackFile pack(PackPath(), true);
        pack.UpdateHashes();
        File::DirectoryIterator it = pack.GetDirectoryIterator(L"");
        if (const File::ChunkRef first = it.OpenEntry())
        {
            if (File::ChunkHasTag("FILE", *first) || File::ChunkHasTag("PDIR", *first))
            {
                const std::wstring name = File::GetRecordName(*first);
                if (!name.empty())
                    pack.Remove(name);
            }
        }
        pack.CreateFile(L"new/file.txt", 10);
        pack.UpdateHashes();
    }

    // The documented failures of a damaged or refused pack; anything else escapes.
    template <typename Step>
    void Guarded(Step step)
    {
        try
        {
            step();
        }
        catch (const File::FileNotFound&)
        {
        }
        catch (const File::InvalidPackFormat&)
        {
        }
        catch (const File::CorruptPackFile&)
        {
        }
        catch (const File::RunReclamation&)
        {
        }
        catch (const File::CannotMapFile&)
        {
        }
        catch (const File::OutOfDiskSpace&)
        {
        }
        catch (const std::runtime_error& error)
        {
            // The writer refuses a name whose hash another name of the directory has.
            if (!std::string_view(error.what()).starts_with("Name hash collision"))
                throw;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An empty file would become a new 16 MiB pack on every run; it is covered by the tests.
    if (size == 0)
        return 0;
    {
        std::ofstream out(Utility::ToNarrowString(PackPath()), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Guarded(Read);
    Guarded(Write);
    std::remove(Utility::ToNarrowString(PackPath()).c_str());
    return 0;
}
