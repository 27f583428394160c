#pragma once
// HLSL of the Shader Model 2 and 3 profiles compiled to what the device runs: glslang's HLSL front
// end makes SPIR-V, SPIRV-Cross turns it into GLSL 330 with the shader's float constants flattened
// into one float4 register array (so that register numbers stay those of the source), and the
// constant table is read from the reflected uniforms.

#include "platform/device/device_objects.h"
#include "platform/shader/constant_table.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
    struct CompiledShader
    {
        ShaderCode code;
        ConstantTable constants;
    };

    // profile is "vs_2_0", "vs_3_0", "ps_2_0", "ps_3_0" (also "vs_2_a", "ps_2_a", "ps_2_b").
    // Fails with kInvalidCall for an unknown profile and kFail for source that does not compile;
    // errors then holds the compiler's text.
    HResult CompileShader(const std::string& source, const std::string& entryPoint, const std::string& profile, CompiledShader& out,
                          std::string& errors);

    // The two halves of CompileShader, for callers that keep the compiled code (a shader cache):
    // HLSL to SPIR-V words, and SPIR-V words back to what the device runs with the constant table
    // and its register numbering. The stage is read from the code.
    // messages holds the compiler's text: the errors of a failure, and any warnings of a success.
    // The front end runs in the compiler process (shader_compiler_process.h): it crashes on some
    // malformed sources, which then fail with kFail and a message instead of ending the caller.
    HResult CompileHlslToSpirv(const std::string& source, const std::string& entryPoint, const std::string& profile,
                               std::vector<std::uint32_t>& words, std::string& messages);
    // The ...InProcess functions run the libraries in this process: for the compiler process only,
    // as a crash there ends the caller.
    HResult CompileHlslToSpirvInProcess(const std::string& source, const std::string& entryPoint, const std::string& profile,
                                        std::vector<std::uint32_t>& words, std::string& messages);
    // Fails with kFail for words that are not SPIR-V of a vertex or pixel shader the device can run.
    // Runs in the compiler process too: cached words come from content packs.
    HResult TranslateSpirv(const std::uint32_t* words, std::size_t wordCount, CompiledShader& out, std::string& errors);
    HResult TranslateSpirvInProcess(const std::uint32_t* words, std::size_t wordCount, CompiledShader& out, std::string& errors);
}
