#pragma once
// Scratch folders and packs for the stream and file-system tests.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "utility/string_conversion.h"
#include "file/pack_file.h"
#include "pack/pack_builder.h"

namespace StreamTestSupport
{
    using Bytes = std::vector<std::uint8_t>;

    // UTF-16LE bytes of a text, with a byte-order mark in front when asked.
    inline Bytes Utf16(std::wstring_view text, bool byteOrderMark)
    {
        Bytes bytes;
        if (byteOrderMark)
            bytes = {0xFF, 0xFE};
        Utility::AppendUtf16LE(text, bytes);
        return bytes;
    }

    // A fresh folder below the system's temporary folder, removed with everything in it.
    class ScratchFolder
    {
    public:
        ScratchFolder()
        {
            std::string pattern = (std::filesystem::temp_directory_path() / "kestrune-stream-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr)
                throw std::runtime_error("mkdtemp failed");
            path_ = pattern;
        }
        ~ScratchFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
        ScratchFolder(const ScratchFolder&) = delete;
        ScratchFolder& operator=(const ScratchFolder&) = delete;

        const std::filesystem::path& Path() const { return path_; }
        std::wstring Wide() const { return Utility::ToWideString(path_.string()); }
        std::wstring Wide(const std::string& relative) const { return Utility::ToWideString((path_ / relative).string()); }

        void Write(const std::string& relative, const Bytes& bytes) const
        {
            const std::filesystem::path file = path_ / relative;
            std::filesystem::create_directories(file.parent_path());
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        void MakeFolder(const std::string& relative) const { std::filesystem::create_directories(path_ / relative); }

    private:
        std::filesystem::path path_;
    };

    // Runs a scope with the working directory changed, restoring it afterwards.
    class WorkingDirectory
    {
    public:
        explicit WorkingDirectory(const std::filesystem::path& folder) : previous_(std::filesystem::current_path())
        {
            std::filesystem::current_path(folder);
        }
        ~WorkingDirectory()
        {
            std::error_code ignored;
            std::filesystem::current_path(previous_, ignored);
        }

    private:
        std::filesystem::path previous_;
    };

    // A pack at `path` holding the given files, opened for reading.
    inline std::unique_ptr<File::PackFile> MakePack(const std::filesystem::path& path,
                                                    const std::vector<std::pair<std::wstring, Bytes>>& files)
    {
        const std::wstring widePath = Utility::ToWideString(path.string());
        std::vector<Fixtures::PackEntry> entries;
        for (const auto& [name, bytes] : files)
            entries.emplace_back(name, bytes);
        Fixtures::WritePack(widePath, entries);
        return std::make_unique<File::PackFile>(widePath, false);
    }

    // Makes a pack the current one for a scope.
    class CurrentPackScope
    {
    public:
        explicit CurrentPackScope(File::PackFile* pack) : previous_(File::CurrentPack) { File::CurrentPack = pack; }
        ~CurrentPackScope() { File::CurrentPack = previous_; }

    private:
        File::PackFile* previous_;
    };
}
