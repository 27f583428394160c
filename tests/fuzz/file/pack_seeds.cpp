// Writes the small seed packs of the pack fuzz target: each a shape that reaches one path of the
// reader or of the writable open. Usage: file_pack_seeds FOLDER

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "pack/raw_pack.h"

namespace
{
    using Fixtures::RawPack;

    void Save(const std::string& folder, const char* name, const RawPack& raw)
    {
        std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(raw.bytes.data()), static_cast<std::streamsize>(raw.bytes.size()));
    }

    // Two levels with wildcards to match, a directory named like a file, and a free chain of two.
    RawPack Nested()
    {
        RawPack raw;
        const auto stats = raw.AddFile(L"Stats.dat", "stats");
        const auto deep = raw.AddFile(L"deep.txt", "deep");
        const auto sub = raw.AddDirectory(L"Sub", {{L"deep.txt", deep}});
        const auto data = raw.AddDirectory(L"Data", {{L"Stats.dat", stats}, {L"Sub", sub}});
        const auto a = raw.AddFile(L"a.dds", "a");
        const auto x = raw.AddDirectory(L"x.dds", {});
        const auto art = raw.AddDirectory(L"Art", {{L"a.dds", a}, {L"x.dds", x}});
        const auto second = raw.AddFree(48, 0);
        const auto first = raw.AddFree(64, second);
        raw.SetRoot(raw.AddDirectory(L"", {{L"Data", data}, {L"Art", art}}));
        raw.SetFirstFree(first);
        return raw;
    }

    // Entries naming a free record and a record of an unknown tag.
    RawPack OddEntries()
    {
        RawPack raw;
        const auto good = raw.AddFile(L"good.txt", "ok");
        const auto free = raw.AddFree(32, 0);
        const auto odd = raw.AddOther("ZZZZ", 8);
        const auto a = raw.AddDirectory(L"a", {{L"good.txt", good}, {L"free.txt", free}, {L"odd.txt", odd}});
        raw.SetRoot(raw.AddDirectory(L"", {{L"a", a}}));
        return raw;
    }

    // Three levels whose three entries all name the directory below.
    RawPack SharedDirectory()
    {
        RawPack raw;
        std::uint64_t below = raw.AddDirectory(L"d", {{L"f.txt", raw.AddFile(L"f.txt", "f")}});
        for (int level = 0; level < 3; ++level)
            below = raw.AddDirectoryWithEntries(level == 2 ? L"" : L"d", {{1, below}, {2, below}, {3, below}});
        raw.SetRoot(below);
        return raw;
    }

    // The chain's first free record lies inside a file's data.
    RawPack FreeInsideAFile()
    {
        RawPack raw;
        const auto file = raw.AddFile(L"f.txt", std::string(40, 'x'));
        const auto inside = file + 60;
        Utility::WriteLE32(raw.bytes.data() + inside, 16);
        ::File::Record::SetTag(raw.bytes.data() + inside, "FREE");
        Utility::WriteLE64(raw.bytes.data() + inside + 8, 0);
        raw.SetRoot(raw.AddDirectory(L"", {{L"f.txt", file}}));
        raw.SetFirstFree(inside);
        return raw;
    }

    // A directory whose only entry is itself.
    RawPack Loop()
    {
        RawPack raw;
        const auto a = raw.AddDirectoryWithEntries(L"a", {{0, 0}});
        Utility::WriteLE32(raw.bytes.data() + a + 50 + 2, ::File::Record::HashName(std::wstring_view(L"a")));
        Utility::WriteLE64(raw.bytes.data() + a + 50 + 2 + 4, a);
        raw.SetRoot(raw.AddDirectory(L"", {{L"a", a}}));
        return raw;
    }
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "Usage: file_pack_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    Save(folder, "nested.vrak", Nested());
    Save(folder, "odd_entries.vrak", OddEntries());
    Save(folder, "shared_directory.vrak", SharedDirectory());
    Save(folder, "free_inside_a_file.vrak", FreeInsideAFile());
    Save(folder, "loop.vrak", Loop());
    return 0;
}
