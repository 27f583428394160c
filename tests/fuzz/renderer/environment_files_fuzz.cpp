// Environment settings files, with their post-processing and post-transform blocks, on arbitrary
// text: only the readers' messages, the camera's first value never above 200, and no more global
// effects or spawner types than the text held.

#include "materials_fuzz_support.h"
#include "renderer/environment_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::wistringstream stream(FuzzSupport::Utf16Text(data, size));
    Renderer::EnvironmentSettings settings;
    FuzzSupport::Expect([&] {
        settings.Read(stream);
        if (settings.camera.first > 200.0f || settings.globalEffects.size() > size / 4 || settings.effectSpawners.types.size() > size / 4)
            std::abort();
    });
    return 0;
}
