#include "app/screenshots.h"

#include "app/program_entry.h"
#include "utility/string_conversion.h"
#include "app/window_callbacks.h"
#include "file/file_system.h"
#include "platform/device/graphics_device.h"

#include <cstdint>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <sstream>
#include <vector>

namespace Client
{
    std::wstring GetScreenshotFolder() { return GetGameFolder() + L"/Screenshots"; }

    std::wstring GetNextScreenshotPath() { return GetNextScreenshotPath(GetScreenshotFolder()); }

    std::wstring GetNextScreenshotPath(const std::wstring& folder)
    {
        std::vector<std::wstring> files;
        File::ListFilesOnDisk(folder, L"screenshot-*.png", 0x12, false, files);

        std::uint32_t next = 0;
        for (const std::wstring& path : files)
        {
            const std::size_t slash = path.find_last_of(L"/\\");
            const std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
            constexpr std::wstring_view prefix = L"screenshot-";
            const std::size_t dot = name.find(L'.', prefix.size());
            std::wistringstream stream(name.substr(prefix.size(), dot == std::wstring::npos ? std::wstring::npos : dot - prefix.size()));
            stream >> std::ws;
            // A sign would make the stream wrap the number round; such names are not ours.
            if (stream.peek() == L'-' || stream.peek() == L'+')
                continue;
            std::uint32_t number = 0;
            if (!(stream >> number))
                continue;
            // The highest number has no successor: taking it would overwrite screenshot-0000.png.
            if (number == std::numeric_limits<std::uint32_t>::max())
                continue;
            if (number >= next)
                next = number + 1;
        }
        std::wostringstream path;
        path << folder << L"/screenshot-" << std::setw(4) << std::setfill(L'0') << next << L".png";
        return path.str();
    }

    bool TakeScreenshot()
    {
        const std::wstring path = GetNextScreenshotPath();
        const std::size_t slash = path.find_last_of(L'/');
        if (!File::CreateDirectories(path.substr(0, slash)))
            return false;
        Platform::Window* framework = GetFramework();
        Platform::GraphicsDevice* device = framework ? framework->GetDevice() : nullptr;
        if (!device)
            return false;
        // Render target 0 as it stands; a multisampled target would be resolved first, and the
        // pixels go out as X8R8G8B8 whatever the back buffer's format.
        Platform::Image image;
        if (device->ReadBackBuffer(image) < 0)
            return false;
        const std::string narrowPath = Utility::ToNarrowString(path);
        if (Platform::SavePng(narrowPath, image))
            return true;
        // A full disk leaves part of a file behind; only a regular file is ours to remove.
        std::error_code error;
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(narrowPath, error)))
            std::filesystem::remove(narrowPath, error);
        return false;
    }
}
