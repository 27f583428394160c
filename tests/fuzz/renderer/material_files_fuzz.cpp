// Material files on arbitrary text: the reader answers with its messages (Resource::Exception, or
// an effect parameter's std::runtime_error turned into one), never reads past the text, and a
// failed read leaves the render object without effects it could still reach.

#include "materials_fuzz_support.h"
#include "renderer/material.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::wistringstream stream(FuzzSupport::Utf16Text(data, size));
    Materials::MaterialDefinition definition;
    Renderer::RenderObject object;
    std::vector<std::unique_ptr<Renderer::DrawCallEffectList>> effects;
    try
    {
        Materials::ReadMaterial(stream, L"fuzz.mat", definition, object, effects);
        if (object.variant < 0 || object.variant > 9 || definition.addressU < 1 || definition.addressU > 5 || definition.addressV < 1 ||
            definition.addressV > 5)
            std::abort();
    }
    catch (const Resource::Exception&)
    {
    }
    return 0;
}
