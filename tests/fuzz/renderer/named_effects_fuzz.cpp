// The parameter texts of the renderer's named effect types: the first byte picks the type, the
// rest is the text. Bad text fails only with the parameter kinds' messages (or a material that
// cannot be loaded); what reads writes back as text that reads again to the same text.

#include "materials_fuzz_support.h"
#include "renderer/named_effects.h"

#include <cstring>

namespace
{
    bool NamedEffectDocumented(const char* message)
    {
        static const char* const kMessages[] = {"Failed to read float draw data", "Expected single quote at start of texture name string.",
                                                "Unable to get texture name string.", "Expected single quote at start of material name string.",
                                                "Unable to get material name string."};
        for (const char* m : kMessages)
            if (std::strcmp(message, m) == 0)
                return true;
        return false;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto& names = Renderer::NamedEffectTypeNames();
    const std::string& name = names[data[0] % names.size()];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto effect = Renderer::CreateEffect(Renderer::GetEffectRegistry(), name);
    if (!effect)
        std::abort();
    try
    {
        Renderer::ReadEffectParameters(*effect, text);
        const std::string written = Renderer::WriteEffectParameters(*effect);
        const auto again = Renderer::CreateEffect(Renderer::GetEffectRegistry(), name);
        Renderer::ReadEffectParameters(*again, written);
        if (Renderer::WriteEffectParameters(*again) != written)
            std::abort();
    }
    catch (const Resource::Exception&)
    {
    }
    catch (const std::runtime_error& e)
    {
        if (!NamedEffectDocumented(e.what()))
            std::abort();
    }
    return 0;
}
