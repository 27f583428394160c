#pragma once
// The get-or-load of a file-backed resource by path: a missing file is tried once more under its
// replacement name while the replacement table is active; a replacement naming the path itself
// would only fail the same way again.

#include "file/file_exceptions.h"
#include "resource/handle.h"
#include "resource/replaced_names.h"

#include <string>
#include <string_view>

namespace File
{
    template <typename T>
    ::Resource::Handle<T> LoadOrReplacement(std::wstring_view path, ::Resource::Manager& manager)
    {
        try
        {
            return ::Resource::Handle<T>::Load(path, manager);
        }
        catch (const FileNotFound&)
        {
            if (!::Resource::IsReplacementTableActive())
                throw;
            const std::wstring replacement = ::Resource::ResolveReplacedName(path);
            if (replacement.empty() || replacement == path)
                throw;
            return ::Resource::Handle<T>::Load(replacement, manager);
        }
    }
}
