// Material atlases on arbitrary text: "Couldn't read from MaterialAtlas", "Invalid version number
// detected", the zero-size refusal, or the atlas's material failing to load; every rectangle is
// finite.

#include "materials_fuzz_support.h"
#include "renderer/material_atlas.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::wistringstream stream(FuzzSupport::Utf16Text(data, size));
    FuzzSupport::Expect([&] {
        const Materials::MaterialAtlasData atlas = Materials::ReadMaterialAtlas(stream, L"fuzz.atlas");
        for (const auto& [name, entry] : atlas.entries)
            for (const float f : entry.rectangle)
                if (entry.cellSize != 0 && !std::isfinite(f))
                    std::abort();
    });
    return 0;
}
