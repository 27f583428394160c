// ChooseGroundLayout over arbitrary corners: four corner materials and a centre picked from five
// materials or none, the user-mask flag, ground indices and corner codes of any byte value, any
// tile position and blend floats. It answers a layout whose case, slots and counts agree, or
// MaterialLayoutUnsupported; nothing else.

#include "renderer/ground_draw_calls.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace
{
    using namespace Renderer::DrawCalls::Terrain;

    const std::array<MaterialHandle, 5>& Pool()
    {
        static const std::array<MaterialHandle, 5> materials = [] {
            char pattern[] = "/tmp/ground_fuzz_XXXXXX";
            const char* folder = mkdtemp(pattern);
            if (!folder)
                std::abort();
            std::array<MaterialHandle, 5> made;
            for (int i = 0; i < 5; ++i)
            {
                const std::string path = std::string(folder) + "/m" + std::to_string(i) + ".mat";
                // "Version 3" as UTF-16LE.
                std::ofstream out(path, std::ios::binary);
                for (const char c : std::string("Version 3"))
                    out.put(c).put('\0');
                out.close();
                made[std::size_t(i)] = Materials::GetMaterial(std::filesystem::path(path).wstring(), Resource::GetDeviceResourceManager());
            }
            return made;
        }();
        return materials;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 24)
        return 0;
    const auto& materials = Pool();
    GroundCorners c;
    for (std::size_t i = 0; i < 4; ++i)
        c.materials[i] = data[i] % 6 == 5 ? MaterialHandle() : materials[data[i] % 6];
    if (data[4] % 6 != 5)
        c.centre = materials[data[4] % 6];
    c.userMask = data[5] & 1;
    std::memcpy(c.groundIndices.data(), data + 6, 4);
    std::memcpy(c.cornerCodes.data(), data + 10, 4);
    std::memcpy(&c.x, data + 14, 4);
    std::memcpy(&c.y, data + 18, 4);
    c.f1 = float(data[22]) / 255.0f;
    c.f2 = float(data[23]) / 255.0f;
    try
    {
        const GroundLayout layout = ChooseGroundLayout(c);
        if (layout.groundCase < 0 || layout.groundCase > 11)
            std::abort();
        const int count = GroundCaseMaterialCounts[std::size_t(layout.groundCase)];
        for (int k = count; k < 4; ++k)
            if (layout.materials[std::size_t(k)])
                std::abort();
    }
    catch (const MaterialLayoutUnsupported&)
    {
    }
    return 0;
}
