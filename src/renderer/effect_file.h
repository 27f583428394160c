#pragma once
// Effect files of the screen passes (post-processing, blur): read through the pack-or-disk stream,
// their includes served by File::EffectIncludeHandler, compiled by the device layer's effects; and
// the pre-transformed screen quad those passes draw.

#include "platform/shader/effect.h"

#include <memory>
#include <string>
#include <vector>

namespace Renderer
{
    // A file that cannot be read shows "Error loading shader: " + path (caption "Fatal Error") and
    // fails with kFail; an effect that does not compile shows the compiler's text (no caption).
    Platform::HResult LoadEffectFile(const std::wstring& path, Platform::GraphicsDevice& device, const std::vector<Platform::EffectMacro>* macros,
                                     std::unique_ptr<Platform::Effect>& out);

    // Draws every pass of the effect's current technique over a quad of width x height with
    // pre-transformed corners (-0.5, -0.5) to (width - 0.5, height - 0.5) and coordinates 0..1.
    Platform::HResult DrawScreenQuad(Platform::GraphicsDevice& device, Platform::Effect& effect, std::uint32_t width, std::uint32_t height);
    inline constexpr std::uint32_t kScreenQuadFvf = 0x104;  // XYZRHW | TEX1
}
