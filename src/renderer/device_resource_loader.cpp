/*
 * Opens a file through the current pack, copies its bytes out and turns read failures into the
 * resource exception that carries the path.
 */
#include "renderer/device_resource_loader.h"

#include "file/input_file_stream.h"
#include "file/pack_file.h"

namespace Renderer
{
    std::vector<std::uint8_t> ReadResourceFile(const std::wstring& path)
    {
        try
        {
            File::InputFileStream stream(path, File::CurrentPack);
            if (!stream)
                throw ::Resource::Exception(path) << L"Error: File not found: " << path;
            // Copied because the stream ends with this block, while the result goes on to the
            // caller.
            const auto bytes = stream.Bytes();
            return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        }
        catch (const File::FileNotFound&)
        {
            // Passed on with its type intact: GetDeviceResource retries under the replacement name
            // for this type only.
            throw;
        }
        catch (const ::Resource::Exception&)
        {
            throw;
        }
        catch (const std::exception& error)
        {
            // A file that exists but cannot be mapped (a folder, a FIFO, an empty file).
            throw ::Resource::Exception(path) << L"Error: File not found: " << path << L" (" << error.what() << L")";
        }
    }
}
