/*
 * Decides whether a content path is served by the pack or by disk, and screens disk paths before
 * the stream is built.
 */
#include "stats/content_file.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "file/pack_file.h"
#include "utility/string_conversion.h"

namespace Stats
{
    std::unique_ptr<File::InputFileStream> OpenContentFile(const std::wstring& path)
    {
        if (File::CurrentPack == nullptr || !File::CurrentPack->FileExists(path))
        {
            std::error_code error;
            const auto status = std::filesystem::status(Utility::ToNarrowString(path), error);
            // A missing path or a failed query passes, so that building the stream reports it
            // instead.
            if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
                throw std::runtime_error("Not a regular file");
        }
        return std::make_unique<File::InputFileStream>(path, File::CurrentPack);
    }
}
