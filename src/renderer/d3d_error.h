#pragma once
// Failures of device calls: Resource::D3DError for a resource file being processed, and the text of
// a device result ("name description") that every failure message ends with.

#include "platform/device/device_types.h"
#include "resource/exception.h"

#include <string>

namespace Resource
{
    class D3DError : public Exception
    {
    public:
        // The message names the call site (source file and line), the resource and the result.
        D3DError(Platform::HResult result, const std::wstring& sourceFile, int line, const std::wstring& resourceName);
        Platform::HResult Result() const { return m_result; }

    private:
        Platform::HResult m_result;
    };
}

namespace Renderer
{
    // The result's name, one space, its description.
    std::string DescribeHResult(Platform::HResult result);
}
