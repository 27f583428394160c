// The two post-processing blocks of environment files and the effect files' technique blocks on
// arbitrary bytes. The blocks fail only with Resource::Exception and their own messages, never
// read past the text and leave the record they write untouched on failure; the effect reader fails
// only with a result and a message, leaving no effect. The first byte picks the reader; the blocks
// read the rest as one character per byte.

#include "platform/device/null_device.h"
#include "platform/shader/effect.h"
#include "renderer/post_processing.h"
#include "resource/exception.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int kind = data[0] % 3;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (kind == 2)
    {
        static Platform::NullDevice device{Platform::PresentParameters{}};
        std::unique_ptr<Platform::Effect> effect;
        std::string messages;
        const Platform::HResult result = Platform::Effect::Create(device, bytes, {{"NUM_SAMPLES", "3"}}, nullptr, effect, messages);
        if ((result < 0) == bool(effect) || (result < 0 && messages.empty()))
            std::abort();
        return 0;
    }
    std::wstring text(bytes.begin(), bytes.end());
    std::wistringstream stream(text);
    try
    {
        if (kind == 0)
        {
            Renderer::PostProcessingSettings settings;
            settings.bloomDeviation = -7.0f;
            try
            {
                Renderer::ReadPostProcessingSettings(stream, settings);
            }
            catch (const Resource::Exception& error)
            {
                const std::wstring message = error.Message();
                if (settings.bloomDeviation != -7.0f ||
                    (message != L"Expected { to open PostProcessingSettings" && message != L"Failed to read PostProcessingSettings"))
                    std::abort();
            }
        }
        else
        {
            const Renderer::PostTransformSettings settings = Renderer::ReadPostTransformSettings(stream);
            if (settings.texture && settings.texture->Path().empty())
                std::abort();
        }
    }
    catch (const Resource::Exception& error)
    {
        if (kind != 1 || error.Message() != L"Failed to read PostTransform settings")
            std::abort();
    }
    return 0;
}
