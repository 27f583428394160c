#pragma once
// Style variables: the named "$" constants that layout files define and controls look up when they
// build themselves. Seven process-wide tables: the names of every constant, and one table per kind of
// value. A name lives in at most one value table; the first definition wins until the tables are
// cleared. Main thread only.

#include <cstdint>
#include <string>
#include <utility>

namespace UI::Controls
{
    struct StylePoint
    {
        float x = 0.0f;
        float y = 0.0f;
    };
    struct StyleSize
    {
        float width = 0.0f;
        float height = 0.0f;
    };

    // Each returns whether it stored the value: false, changing nothing, when the name is taken
    // by a constant of any kind.
    bool AddStyleString(const std::wstring& name, const std::wstring& value);
    bool AddStyleBoolean(const std::wstring& name, bool value);
    bool AddStyleNumber(const std::wstring& name, float value);
    bool AddStylePoint(const std::wstring& name, StylePoint value);
    bool AddStyleSize(const std::wstring& name, StyleSize value);
    bool AddStyleColour(const std::wstring& name, std::uint32_t value);

    // Lookups by exact name; none of them creates an entry. A missing name gives found false with
    // an empty or zero value.
    std::pair<bool, std::wstring> FindStyleString(const std::wstring& name);
    const float* FindStyleNumber(const std::wstring& name);
    // The number truncated toward zero and kept to 16 bits (font sizes are read this way).
    std::pair<bool, std::int16_t> FindStyleInteger(const std::wstring& name);
    std::pair<bool, float> FindStyleFloat(const std::wstring& name);
    bool TryGetStyleNumber(const std::wstring& name, float& value);
    std::pair<bool, std::uint32_t> FindStyleColour(const std::wstring& name);
    const std::uint32_t* FindStyleColourNode(const std::wstring& name);
    const StylePoint* FindStylePointNode(const std::wstring& name);
    // Booleans and sizes are stored but nothing in the program reads them; these serve tests and tools.
    const bool* FindStyleBoolean(const std::wstring& name);
    const StyleSize* FindStyleSize(const std::wstring& name);
    bool StyleNameExists(const std::wstring& name);

    // Empties all seven tables.
    void ClearStyleTables();
}
