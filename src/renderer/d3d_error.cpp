/*
 * Builds the text of a failed device call from its result code: the exception's constructor
 * streams its whole message into itself, while DescribeHResult returns a short narrow string for
 * other messages.
 */
#include "renderer/d3d_error.h"

namespace Resource
{
    namespace
    {
        // Each char becomes one wchar_t with no decoding, so only ASCII text keeps its meaning.
        std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }
    }

    D3DError::D3DError(Platform::HResult result, const std::wstring& sourceFile, int line, const std::wstring& resourceName)
        : Exception(resourceName), m_result(result)
    {
        *this << L"In source code file: " << sourceFile << L" at line " << line << L",\n"
              << L"Processing file: " << resourceName << L"\n"
              << L"Error: " << Widen(Platform::GetResultName(result)) << L"\n"
              << L"Description: " << Widen(Platform::GetResultDescription(result)) << L"\n";
    }
}

namespace Renderer
{
    std::string DescribeHResult(Platform::HResult result)
    {
        return Platform::GetResultName(result) + " " + Platform::GetResultDescription(result);
    }
}
