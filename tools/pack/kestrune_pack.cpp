// kestrune_pack: builds, lists, extracts and verifies content packs with the client's own pack
// reader and writer.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "utility/string_conversion.h"
#include "file/mapped_file.h"
#include "file/pack_file.h"
#include "file/pack_records.h"
#include "file/sha256.h"

namespace
{
    namespace fs = std::filesystem;

    constexpr const char* Usage =
        "Usage: kestrune_pack COMMAND ARGUMENTS\n"
        "  create DIR PACK        make a new pack PACK from the files below DIR\n"
        "  add PACK DIR           add or replace the files below DIR in PACK\n"
        "  list PACK [PATH]       list the files of PACK (below PATH) with their sizes\n"
        "  extract PACK PATH OUT  write the file PATH to OUT, or the directory PATH below the folder OUT\n"
        "  verify PACK            recompute every digest of PACK and compare it with the stored one\n";

    // Kept apart from other errors so that main can answer it with the usage text and exit status
    // 2.
    struct UsageError : std::runtime_error
    {
        using std::runtime_error::runtime_error;
    };

    // One status line, rewritten at most a few times a second, for long runs.
    class Progress
    {
    public:
        // The verb is held as a pointer, so it must outlive the object; the callers pass literals.
        Progress(const char* verb, std::size_t total) : verb_(verb), total_(total) {}
        // Ends the status line with the final count, if one was shown. This also happens while an
        // exception unwinds, so the error message starts on a line of its own.
        ~Progress()
        {
            if (shown_)
                std::fprintf(stderr, "\r%s %zu of %zu files\n", verb_, done_, total_);
        }
        void Step()
        {
            ++done_;
            const auto now = std::chrono::steady_clock::now();
            // The clock starts at construction, so a run shorter than 250 ms prints nothing.
            if (now - last_ < std::chrono::milliseconds(250))
                return;
            last_ = now;
            shown_ = true;
            std::fprintf(stderr, "\r%s %zu of %zu files", verb_, done_, total_);
            std::fflush(stderr);
        }

    private:
        const char* verb_;
        std::size_t total_;
        std::size_t done_ = 0;
        bool shown_ = false;
        std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
    };

    std::wstring Wide(const fs::path& path) { return Utility::ToWideString(path.string()); }
    std::string Narrow(std::wstring_view text) { return Utility::ToNarrowString(text); }

    // Files below a folder, as {disk path, pack path with '/'}, sorted by pack path.
    std::vector<std::pair<fs::path, std::wstring>> FilesBelow(const fs::path& folder)
    {
        if (!fs::is_directory(folder))
            throw std::runtime_error("not a folder: " + folder.string());
        std::vector<std::pair<fs::path, std::wstring>> files;
        // Links to folders are not followed, but a link to a regular file counts as one and is
        // packed with its target's content.
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files.emplace_back(entry.path(), Wide(entry.path().lexically_relative(folder).generic_string()));
        // The order of a directory iterator is unspecified; sorting makes the files go into the
        // pack in the same order for the same folder.
        std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        return files;
    }

    // Writes the files one by one, each record with its own digest, and leaves the digests of the
    // directories to UpdateHashes at the end, since those are built from the digests of their
    // entries.
    void AddFiles(File::PackFile& pack, const std::vector<std::pair<fs::path, std::wstring>>& files)
    {
        Progress progress("added", files.size());
        for (const auto& [disk, packPath] : files)
        {
            const std::uint64_t size = fs::file_size(disk);
            // Must come before the cast to 32 bits, which would turn a file of 4294967296 bytes
            // into one of 0.
            if (size > 0xFFFFFF00u)
                throw std::runtime_error("file too large for a pack: " + disk.string());
            const File::ChunkRef record = pack.CreateFile(packPath, static_cast<std::uint32_t>(size));
            const auto data = File::GetWritableFileData(*record);
            // An empty file has nothing to map or copy, but still gets its digest below; Verify
            // reports a record without one.
            if (size > 0)
            {
                File::MappedFile source(Wide(disk), false);
                const File::ChunkRef whole(source.MapEntireFile());
                std::memcpy(data.data(), whole->Data(), data.size());
            }
            // Taken from the bytes in the pack, not from the disk file, and stored straight into
            // the record.
            Utility::ComputeSha256(data.data(), data.size(), File::GetRecordDigest(*record).data());
            progress.Step();
        }
        pack.UpdateHashes();  // also waits until the pack is on disk
    }

    // Both checks follow symbolic links, so a link to a pack is accepted, while a folder or a
    // device is refused.
    File::PackFile OpenExisting(const std::string& path, bool writable)
    {
        // Opening a missing pack would create an empty one; a tool should say it is missing.
        std::error_code error;
        if (!fs::exists(fs::status(path, error)))
            throw std::runtime_error("no such pack: " + path);
        if (!fs::is_regular_file(fs::status(path, error)))
            throw std::runtime_error("not a regular file: " + path);
        return File::PackFile(Utility::ToWideString(path), writable);
    }

    // CheckReached and Find both refuse anything else, so code behind them may take a record that
    // is not FILE for a directory.
    bool IsNamedRecord(const File::ChunkRef& record)
    {
        return File::ChunkHasTag("FILE", *record) || File::ChunkHasTag("PDIR", *record);
    }

    // A record that a directory entry names: a file or a directory, and reached only once (a
    // record shared by two entries would make every walk repeat it, a loop without end).
    void CheckReached(const File::ChunkRef& record, std::unordered_set<std::uint64_t>& reached, const std::wstring& parent)
    {
        // The root has an empty path, shown as a slash in messages.
        const std::string where = parent.empty() ? "/" : Narrow(parent);
        if (!IsNamedRecord(record))
            throw File::CorruptPackFile(record->Offset(), "entry of " + where + " names a record that is neither a file nor a directory");
        // The offset identifies a record; insert reports false if it was there already.
        if (!reached.insert(record->Offset()).second)
            throw File::CorruptPackFile(record->Offset(), "entry of " + where + " names a record reached twice in the tree");
    }

    // As deep as the pack library's own walks go.
    constexpr std::size_t MaximumDepth = 1024;

    using Visit = std::function<void(const File::ChunkRef&, const std::wstring&)>;

    // Visits every record below a directory, depth first in stored order, with its path; `leave`
    // (when given) sees each directory again after its entries, the starting one last with the
    // empty path. Iterative, with one path that grows and shrinks as the walk goes, so that a deep
    // tree costs neither stack nor a copy of the path per level; a tree deeper than MaximumDepth
    // is refused.
    void WalkTree(File::PackFile& pack, const File::ChunkRef& directory, const Visit& visit, const Visit& leave = {})
    {
        struct Frame
        {
            File::DirectoryIterator entries;
            std::size_t pathLength;  // of the path that names the directory
        };
        // The starting directory counts as reached, so an entry that leads back to it is refused
        // as well.
        std::unordered_set<std::uint64_t> reached{directory->Offset()};
        std::wstring path;
        std::vector<Frame> stack;
        stack.push_back({File::DirectoryIterator(pack.GetMappedFile(), directory), 0});
        while (!stack.empty())
        {
            // This reference is good until the stack is pushed or popped, as either may end or
            // move the frame.
            Frame& top = stack.back();
            // Drops the name of the entry handled last: after "a/b" within "a", the path is cut
            // back to length 1.
            path.resize(top.pathLength);
            File::ChunkRef child = top.entries.OpenEntry();
            if (!child)
            {
                // Fetched before the pop, which destroys the frame. The path is by now the
                // directory's own, so it can go to leave as it is.
                const File::ChunkRef done = top.entries.Directory();
                stack.pop_back();
                if (leave)
                    leave(done, path);
                continue;
            }
            // Advances before a subdirectory is pushed, so that the walk goes on with the
            // following entry when it returns here.
            top.entries.Next();
            CheckReached(child, reached, path);
            // Entries of the starting directory get no leading slash.
            if (!path.empty())
                path += L'/';
            path += File::GetRecordName(*child);
            // A directory is visited before its entries; Verify needs this to open a digest for it
            // in time.
            visit(child, path);
            if (File::ChunkHasTag("PDIR", *child))
            {
                // The starting directory counts too: with 1024 directories open, one more is
                // refused.
                if (stack.size() >= MaximumDepth)
                    throw File::CorruptPackFile(child->Offset(), "directory tree deeper than " + std::to_string(MaximumDepth));
                stack.push_back({File::DirectoryIterator(pack.GetMappedFile(), child), path.size()});
            }
        }
    }

    // Takes a full walk of its own, so a tree that fails the checks throws before Extract has
    // written a file or Verify has computed a digest.
    std::size_t CountFiles(File::PackFile& pack, const File::ChunkRef& directory)
    {
        std::size_t count = 0;
        WalkTree(pack, directory, [&](const File::ChunkRef& record, const std::wstring&) {
            count += File::ChunkHasTag("FILE", *record) ? 1 : 0;
        });
        return count;
    }

    // The record at a path given on the command line: a file or a directory.
    File::ChunkRef Find(File::PackFile& pack, const std::string& path)
    {
        const File::ChunkRef record = pack.Walk(Utility::ToWideString(path), false);
        if (!record)
            throw std::runtime_error("not in the pack: " + path);
        if (!IsNamedRecord(record))
            throw File::CorruptPackFile(record->Offset(), path + " names a record that is neither a file nor a directory");
        return record;
    }

    // Makes the missing folders above the file and overwrites a file already there. A bare file
    // name has no parent path, hence the test.
    void WriteDiskFile(const fs::path& path, std::span<const std::uint8_t> bytes)
    {
        if (path.has_parent_path())
            fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }

    // Returns 0 or throws. The pack is filled under a temporary name beside the target, then
    // renamed.
    int Create(const std::string& folder, const std::string& packPath)
    {
        std::error_code error;
        // symlink_status looks at the link itself and status at its target, so this finds a link
        // whose target is missing.
        if (fs::is_symlink(fs::symlink_status(packPath, error)) && !fs::exists(fs::status(packPath, error)))
            throw File::FileNotFound(Utility::ToWideString(packPath), File::ErrorPathNotFound);  // a dangling link
        if (fs::exists(fs::symlink_status(packPath, error)))
            throw std::runtime_error("pack already exists: " + packPath + " (use add)");
        // Listed before the partial pack exists, so a pack made inside the folder does not take
        // itself in. A bad folder also fails here, with nothing created.
        const auto files = FilesBelow(folder);
        // The pack is built under a name of its own and takes its real name only once complete,
        // so that a failure part-way leaves no pack behind.
        const std::string partial = packPath + ".partial-" + std::to_string(::getpid());
        // Outside the try block, because the handler removes the partial file and this one belongs
        // to someone else.
        if (fs::exists(fs::symlink_status(partial, error)))
            throw std::runtime_error("a file is in the way: " + partial);
        try
        {
            {
                // The inner block closes the pack before it is renamed.
                File::PackFile pack(Utility::ToWideString(partial), true);
                AddFiles(pack, files);
            }
            // Never replaces a pack that appeared meanwhile.
            if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, packPath.c_str(), RENAME_NOREPLACE) != 0)
                throw std::runtime_error("cannot name the pack " + packPath + ": " + std::strerror(errno));
        }
        catch (...)
        {
            // The error code overload does not throw for a failed removal, so the first exception
            // is the one passed on.
            fs::remove(partial, error);
            throw;
        }
        return 0;
    }

    int Add(const std::string& packPath, const std::string& folder)
    {
        // The folder is read first, so a wrong one fails before the pack is opened for writing.
        const auto files = FilesBelow(folder);
        File::PackFile pack = OpenExisting(packPath, true);
        AddFiles(pack, files);
        return 0;
    }

    int List(const std::string& packPath, const std::string& path)
    {
        File::PackFile pack = OpenExisting(packPath, false);
        const std::wstring start = Utility::ToWideString(path);
        const File::ChunkRef record = Find(pack, path);
        if (File::ChunkHasTag("FILE", *record))
        {
            std::printf("%10zu  %s\n", File::GetFileData(*record).size(), path.c_str());
            return 0;
        }
        // The walk gives paths relative to its start, so the start is put back in front: "art"
        // becomes "art/", "art/" stays, and an empty start adds nothing.
        const std::wstring prefix = start.empty() || start.back() == L'/' || start.back() == L'\\' ? start : start + L"/";
        WalkTree(pack, record, [&](const File::ChunkRef& child, const std::wstring& childPath) {
            if (File::ChunkHasTag("FILE", *child))
                std::printf("%10zu  %s\n", File::GetFileData(*child).size(), Narrow(prefix + childPath).c_str());
        });
        return 0;
    }

    // A single file is written to OUT itself. A directory's files go below OUT by their path
    // within it: for the directory art, art/a/b.txt becomes OUT/a/b.txt.
    int Extract(const std::string& packPath, const std::string& path, const std::string& out)
    {
        File::PackFile pack = OpenExisting(packPath, false);
        const File::ChunkRef record = Find(pack, path);
        if (File::ChunkHasTag("FILE", *record))
        {
            WriteDiskFile(out, File::GetFileData(*record));
            return 0;
        }
        Progress progress("extracted", CountFiles(pack, record));
        WalkTree(pack, record, [&](const File::ChunkRef& child, const std::wstring& childPath) {
            // Folders come into being with the files in them, so an empty directory leaves nothing
            // on disk.
            if (!File::ChunkHasTag("FILE", *child))
                return;
            const fs::path target = fs::path(out) / fs::path(Narrow(childPath));
            // A damaged pack must not make us write outside OUT.
            for (const auto& piece : fs::path(Narrow(childPath)))
                if (piece.empty() || piece == "." || piece == ".." || piece.is_absolute())
                    throw std::runtime_error("refusing to extract the name " + Narrow(childPath));
            // Reached after all pieces of the name have passed the test above.
            WriteDiskFile(target, File::GetFileData(*child));
            progress.Step();
        });
        return 0;
    }

    // Recomputes the digests bottom up during one walk. The list of running digests grows when
    // fileDigest meets a directory and shrinks when directoryDigest leaves it, so its last element
    // belongs to the directory being read.
    int Verify(const std::string& packPath)
    {
        File::PackFile pack = OpenExisting(packPath, false);
        const File::ChunkRef root = pack.GetDirectory(L"");
        std::size_t problems = 0;
        Progress progress("verified", CountFiles(pack, root));
        const auto check = [&](const File::ChunkRef& record, const Utility::Sha256Digest& computed, const std::wstring& path) {
            const auto stored = File::GetRecordDigest(*record);
            // Zeros throughout are taken as a digest not filled in, and reported apart from a
            // mismatch; both count as problems.
            if (std::all_of(stored.begin(), stored.end(), [](std::uint8_t b) { return b == 0; }))
            {
                ++problems;
                std::fprintf(stderr, "no digest: %s\n", Narrow(path.empty() ? L"/" : path).c_str());
            }
            else if (!std::equal(stored.begin(), stored.end(), computed.begin()))
            {
                ++problems;
                std::fprintf(stderr, "digest mismatch: %s\n", Narrow(path.empty() ? L"/" : path).c_str());
            }
        };
        // One running digest per open directory, the root's first.
        std::vector<Utility::Sha256> open(1);
        const auto fileDigest = [&](const File::ChunkRef& record, const std::wstring& path) {
            if (!File::ChunkHasTag("FILE", *record))
            {
                // Starts the subdirectory's digest; what follows goes into it until the walk
                // leaves that directory.
                open.emplace_back();
                return;
            }
            const auto data = File::GetFileData(*record);
            const Utility::Sha256Digest result = Utility::ComputeSha256(data.data(), data.size());
            progress.Step();
            check(record, result, path);
            open.back().Update(result.data(), result.size());
        };
        const auto directoryDigest = [&](const File::ChunkRef& record, const std::wstring& path) {
            Utility::Sha256Digest result{};
            // The digest must be finished before it can be stored.
            open.back().Final();
            open.back().StoreDigest(result.data());
            // Popped first, so that the last element is then the parent, which takes in this
            // result. After the root none is left.
            open.pop_back();
            check(record, result, path);
            if (!open.empty())
                open.back().Update(result.data(), result.size());
        };
        // The walk does not visit the root but does leave it last, which is why its running digest
        // is there from the start.
        WalkTree(pack, root, fileDigest, directoryDigest);
        if (problems)
        {
            std::fprintf(stderr, "%zu problem(s) found\n", problems);
            return 1;
        }
        std::printf("all digests match\n");
        return 0;
    }

    int Run(const std::vector<std::string>& args)
    {
        if (args.empty())
            throw UsageError("no command given");
        const std::string& command = args[0];
        // The number of arguments after the command; a known command with a wrong number falls
        // through to the error at the end.
        const std::size_t n = args.size() - 1;
        if (command == "create" && n == 2)
            return Create(args[1], args[2]);
        if (command == "add" && n == 2)
            return Add(args[1], args[2]);
        // Without a path the empty string is passed on, which lists the whole pack.
        if (command == "list" && (n == 1 || n == 2))
            return List(args[1], n == 2 ? args[2] : "");
        if (command == "extract" && n == 3)
            return Extract(args[1], args[2], args[3]);
        if (command == "verify" && n == 1)
            return Verify(args[1]);
        // Help that was asked for goes to standard output with status 0, whatever follows it;
        // after a usage error the same text goes to standard error.
        if (command == "help" || command == "--help" || command == "-h")
        {
            std::fputs(Usage, stdout);
            return 0;
        }
        throw UsageError("wrong command or arguments: " + command);
    }
}

int main(int argc, char** argv)
{
    try
    {
        return Run(std::vector<std::string>(argv + 1, argv + argc));
    }
    catch (const UsageError& error)
    {
        // This handler has to stand before the one for std::exception, which would catch a
        // UsageError too and give status 1.
        std::fprintf(stderr, "kestrune_pack: %s\n%s", error.what(), Usage);
        return 2;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "kestrune_pack: error: %s\n", error.what());
        return 1;
    }
}
