// Arbitrary bytes as a content pack: open it, walk, list and read every file, then open it
// writable and run the digest pass and a removal. Only File errors and the standard errors of
// refused requests may come out; anything else (a crash, an access outside the file, a hang)
// is a finding.

#include <cstdint>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <unistd.h>

#include "utility/string_conversion.h"
#include "file/pack_file.h"
#include "file/pack_records.h"

namespace
{
    std::wstring PackPath()
    {
        static const std::wstring path = L"/tmp/kestrune-pack-fuzz-" + std::to_wstring(::getpid()) + L".vrak";
        return path;
    }

    std::uint64_t ReadTree(File::PackFile& pack, const File::ChunkRef& directory, int depth)
    {
        if (depth > 16)
            return 0;
        std::uint64_t sum = 0;
        File::DirectoryIterator it(pack.GetMappedFile(), directory);
        for (File::ChunkRef child; (child = it.OpenEntry()); it.Next())
        {
            const std::wstring name = File::GetRecordName(*child);
            if (File::ChunkHasTag("FILE", *child))
                for (std::uint8_t byte : File::GetFileData(*child))
                    sum += byte;
            else if (File::ChunkHasTag("PDIR", *child))
                sum += ReadTree(pack, child, depth + 1);
            sum += name.size();
        }
        return sum;
    }

    void Read()
    {
        File::PackFile pack(PackPath(), false);
        volatile std::uint64_t sink = ReadTree(pack, pack.GetDirectory(L""), 0);
        (void)sink;
        for (const wchar_t* path : {L"a", L"a/b", L"Data/Stats.dat", L"", L"/", L"a//b"})
        {
            pack.FileExists(path);
            pack.DirectoryExists(path);
        }
        for (const wchar_t* pattern : {L"*", L"*/*", L"*/*/*", L"a*/*b"})
            for (auto listing = pack.FindFiles(pattern); !listing.Done(); listing.Next())
                pack.GetFile(listing.Current());
        pack.HasHashes();
    }

    void Write()
    {
        File::PackFile pack(PackPath(), true);
        pack.UpdateHashes();
        File::DirectoryIterator it = pack.GetDirectoryIterator(L"");
        if (const File::ChunkRef first = it.OpenEntry())
        {
            const std::wstring name = File::GetRecordName(*first);
            if (!name.empty())
                pack.Remove(name);
        }
        pack.CreateFile(L"new/file.txt", 10);
        pack.UpdateHashes();
    }

    template <typename Step>
    void Guarded(Step step)
    {
        try
        {
            step();
        }
        catch (const std::exception&)
        {
            // Refused input is the expected outcome for most inputs.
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
