/*
 * Gives a test its own directory on disk, which lives as long as its TestFolder object, and
 * helpers that read and write whole files as raw bytes.
 */
#pragma once
// A fresh folder under the system's temporary folder for one settings test, removed afterwards.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "tests/fixtures/log/captured_log.h"

namespace SettingsTests
{
    class TestFolder
    {
    public:
        TestFolder()
        {
            // The process id keeps test programs that run at once apart, and the counter does the
            // same for folders within one process. A folder left behind by an earlier process with
            // the same id is cleared before use.
            static int counter = 0;
            path_ = std::filesystem::temp_directory_path() /
                    ("kestrune-settings-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
            std::filesystem::remove_all(path_);
            std::filesystem::create_directories(path_);
        }
        ~TestFolder()
        {
            std::error_code error;
            // A test may have taken rights off the folder, so the owner's are added back before
            // deletion. The error_code overloads keep a failure here from throwing out of the
            // destructor.
            std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
            std::filesystem::remove_all(path_, error);
        }
        TestFolder(const TestFolder&) = delete;
        TestFolder& operator=(const TestFolder&) = delete;

        const std::filesystem::path& Path() const { return path_; }
        std::wstring File(const std::string& relative) const { return (path_ / relative).wstring(); }

    private:
        std::filesystem::path path_;
    };

    inline std::string ReadBytes(const std::filesystem::path& path)
    {
        // A file that cannot be opened reads as an empty string, the same as an empty file.
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    using Fixtures::CapturedLog;
}
