#pragma once
// The get-or-load of file-backed device resources, and the reading of their files: one place for
// the look-up, the type check, the missing-file retry under the replacement name and the
// registration with the device-resource manager.

#include "file/file_exceptions.h"
#include "renderer/device_resource_manager.h"
#include "resource/exception.h"
#include "resource/handle.h"
#include "resource/replaced_names.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Renderer
{
    // The bytes of a file from the current pack or the disk. File::FileNotFound passes on; a file
    // that opens but cannot be read gives Resource::Exception "Error: File not found: " + path.
    std::vector<std::uint8_t> ReadResourceFile(const std::wstring& path);

    // The resource of type T cached under the path, or a new T(path, manager) added to the manager
    // with the handler (which brings it to the device's state at once). A missing file is tried once
    // more under its replacement name while the replacement table is active. Failures are reported
    // once through the error-report hook and passed on; nothing is registered then.
    template <typename T>
    ::Resource::Handle<T> GetDeviceResource(const std::wstring& path, ::Resource::DeviceResourceManager& manager,
                                            ::Resource::DeviceResourceHandler handler)
    {
        const auto found = [&manager](const std::wstring& name) -> ::Resource::Handle<T> {
            ::Resource::Resource* resource = manager.Find(name);
            if (!resource)
                return {};
            ::Resource::Handle<::Resource::Resource> held(resource);  // counted before anything can fail
            if (T* typed = dynamic_cast<T*>(resource))
                return ::Resource::Handle<T>(typed);
            ::Resource::Exception error{name};
            error << L"Resource is already loaded as another type";
            ::Resource::ReportError(error);
            throw error;
        };
        if (::Resource::Handle<T> cached = found(path))
            return cached;
        // Construction failures are reported here; Add reports the handler's own.
        const auto create = [&](const std::wstring& name) {
            std::unique_ptr<T> created;
            try
            {
                created = std::make_unique<T>(name, manager);
            }
            catch (const std::exception& error)
            {
                ::Resource::ReportError(error);
                throw;
            }
            manager.Add(*created, handler);
            return ::Resource::Handle<T>(created.release());
        };
        try
        {
            return create(path);
        }
        catch (const File::FileNotFound&)
        {
            const std::wstring replacement = ::Resource::ResolveReplacedName(path);
            if (replacement.empty())
                throw;
            if (::Resource::Handle<T> cached = found(replacement))
                return cached;
            return create(replacement);
        }
    }
}
