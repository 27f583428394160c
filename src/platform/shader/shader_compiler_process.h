#pragma once
// The HLSL front end runs in a process of its own, kestrune_shader_compiler, because shader sources
// come from content packs and the front end crashes on some malformed ones. The process is started
// with posix_spawn (forking a client with driver threads and sanitizer locks is not safe), kept for
// later compiles and started again after it ends; one that crashes or hangs on a source makes that
// compile fail with a message, and the caller carries on.
//
// Requests and responses travel over a socket pair (a two-way pipe whose writes fail with EPIPE
// instead of raising SIGPIPE) as little-endian u32 fields, byte strings as a u32 count and bytes:
//   request:  kind, then for 1 (HLSL to SPIR-V) source, entry point and profile,
//             for 2 (SPIR-V to what the device runs) the words as bytes
//   response: result, messages, payload (the words, or the compiled shader and its constant table)
// SPIR-V is translated there as well, since cached code comes from content packs too.

#include <chrono>
#include <string>
#include <vector>

namespace Platform
{
    inline constexpr const char* kShaderCompilerExecutable = "kestrune_shader_compiler";

    // The executable started: "" (the default) for kestrune_shader_compiler beside the running
    // executable. Idle processes of another executable are ended.
    void SetShaderCompilerExecutable(const std::string& path);
    // How long one compile may take before its process is ended (30 s unless set).
    void SetShaderCompilerTimeout(std::chrono::milliseconds timeout);
    // The compiler processes waiting for a request, for tests that end one between compiles.
    std::vector<int> IdleShaderCompilerProcesses();

    // The compiler process's side: answers requests read from input on output until input ends.
    // Returns the process's exit status.
    int ServeShaderCompiles(int input, int output);
}
