// The "segments" value and the attachment-group string on arbitrary UTF-16 text: parsing never
// reads outside the text, and what it gives back holds no separator, no blank edge and no empty
// piece. The first byte picks the parser.

#include "game/client/render_dressing.h"

#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <string>

namespace
{
    bool Blank(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

    void Require(bool condition)
    {
        if (!condition)
            std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::wstring text;
    for (std::size_t i = 1; i + 1 < size; i += 2)
        text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    if (data[0] % 2 == 0)
    {
        for (const auto& group : Game::Components::ParseSegmentGroups(text))
        {
            Require(!group.empty());
            for (const std::wstring& name : group)
                Require(!name.empty() && !Blank(name.front()) && !Blank(name.back()) && name.find_first_of(L",!") == std::wstring::npos);
        }
        return 0;
    }
    for (const auto& group : Game::Components::ParseAttachmentGroups(text))
        for (const auto& entry : group)
        {
            Require(!entry.meshPath.empty());
            for (const std::wstring* token = &entry.meshPath; token != nullptr; token = nullptr)
                Require(token->find_first_of(L"&!~") == std::wstring::npos);
            for (const std::wstring& conflict : entry.conflicts)
            {
                Require(!conflict.empty() && conflict.find_first_of(L"&!~") == std::wstring::npos);
                for (wchar_t c : conflict)
                    Require(!Blank(c));
            }
            for (wchar_t c : entry.meshPath)
                Require(!Blank(c));
        }
    return 0;
}
