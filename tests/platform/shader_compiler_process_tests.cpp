/*
 * Exercises shader compiles that run in separate compiler processes, and checks what a caller sees
 * when such a process crashes, is killed, hangs, is missing or answers badly. The executable path
 * and the timeout are global settings, so the tests run on a fixture that puts them back. Most
 * scenarios first break something, then check the result code and the message, and finally compile
 * a sound shader to show that the pool has recovered. Process ids taken from the idle list tell a
 * restarted process from one that was kept.
 */
#include "platform/shader/shader_compiler.h"
#include "platform/shader/shader_compiler_process.h"
#include "test_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // An effect the fuzzer found: the front end dereferences a null node in addBinaryMath while
    // parsing VerticalPS's loop ("NUM_SAMPLES3 ++i"), and the vertex entry point of the same file
    // takes the whole process down with it.
    const char* const kFrontEndCrashSource = "#define NUM_SAMPLES 3\n" R"(
    // Separable blur of a texture: the horizontal pass reads the source at the offsets along x, the
    // vertical pass along y; both sum
    float bloom_weights[NUM_SAMPLES];
    float bloom_offsets[NUM_SAMPLES];
    sampler3D source_texture : register(s0);
    
    struct QuadOut
    {
        float2 position : POSITION;
        float2 uv : TEXCOORD0;
    };
    
    // Screen quads come pre-transformed; this only passes them through where a device runs it.
    QuadOut QuadVS(float4 position : POSITION, float2 uv : TEXCOORD0)
    {
        QuadOut o;
        o.position = position;
        o.uv = uv;
        return o;
    }
    
    float4 HorazontalPS(float2 uv : TEXCOORD0) : COLOR0
    {
        float4 sum = 0;
        for (int i = 0; i < NUM_SAMPLES; ++i)
            sum += bloom_weights[i] * tex2D(source_texture, uv + float2(bloom_offsets[i], 0));
        return sum;
    }
    
    float4 VerticalPS(float2 uv : TEXCOORD0) : COLOR0
    {
        float4 sum = 0;
        for (int i = 0; i < NUM_SAMPLES3 ++i)
            sum += bloom_weights[i] * tex2D(source_texture, uv + float2(0, bloom_offsets[i]));
        return sum;
    }
    
    technique HorizontalBlurTechnique
    {
        pass P0
        {
            VertexShader = compile vs_3_0 QuadVS();
            PixelShader = compile ps_2_0 HorizontalPS();
        }
    }
    
    technique VerticalBlurTechnique
    {
        pass P0
        {
            VertexShader = compile vs_2_0 QuadVS();
            PixelShader = compile ps_2_0 VerticalPS();
        }
    }
    )";

    // Sound source for ps_2_0. It also goes to the broken compilers below, so a failure there can
    // only come from the process and not from the shader.
    const char* const kGoodPixelShader = "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return float4(uv, 0, 1); }";

    // Goes through the whole path to GLSL, not just to SPIR-V. It uses EXPECT rather than ASSERT,
    // so a failure is recorded and the calling test still runs its remaining steps.
    void ExpectGoodCompile()
    {
        Platform::CompiledShader out;
        std::string errors;
        EXPECT_EQ(Platform::CompileShader(kGoodPixelShader, "main", "ps_2_0", out, errors), Platform::kOk) << errors;
        EXPECT_THAT(out.code.glsl, testing::HasSubstr("void main()"));
    }

    // Restores the compiler process's defaults whatever a test changed.
    struct CompilerProcessSettings : testing::Test
    {
        // Runs even when an ASSERT leaves the test body early. The settings belong to the whole
        // test process, so a script path or a 300 ms limit left behind would break later tests.
        ~CompilerProcessSettings() override
        {
            Platform::SetShaderCompilerExecutable("");
            Platform::SetShaderCompilerTimeout(std::chrono::seconds(30));
        }
    };

    // Whether the process dies (and waits to be reaped by the pool) within a few seconds.
    bool EndsAsZombie(int pid)
    {
        // 500 tries with 10 ms of sleep between them give a limit of about five seconds.
        for (int i = 0; i < 500; ++i)
        {
            // A process that has already been reaped has no stat file: the line stays empty, no
            // bracket is found, and the loop runs out to false. The function therefore needs a
            // process whose parent has not collected it yet.
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string line;
            std::getline(stat, line);
            // The command name stands in brackets and may itself contain spaces or brackets, so
            // the search starts from the end. In "42 (a) b) Z 1" the last bracket is the one
            // before the state letter, and ") Z" matches there.
            const std::size_t close = line.rfind(')');
            if (close != std::string::npos && line.compare(close, 3, ") Z") == 0)
                return true;
            ::usleep(10000);
        }
        return false;
    }

    // A compiler executable of the test's own: a shell script that misbehaves.
    std::string WriteScript(const std::filesystem::path& folder, const std::string& body)
    {
        // The name is fixed, so a second call with the same folder replaces the earlier script.
        const std::filesystem::path path = folder / "compiler.sh";
        // The temporary stream closes at the end of this statement. The script is then complete on
        // disk and no longer open for writing when it is started, since Linux refuses to execute a
        // file that is still open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0700);
        return path.string();
    }
}

TEST_F(CompilerProcessSettings, AFrontEndCrashFailsTheCompileAndTheNextCompileWorks)
{
    for (const char* profile : {"vs_3_0", "vs_2_0"})
    {
        Platform::CompiledShader out;
        std::string errors;
        EXPECT_EQ(Platform::CompileShader(kFrontEndCrashSource, "QuadVS", profile, out, errors), Platform::kFail) << profile;
        EXPECT_THAT(errors, testing::HasSubstr("The shader compiler stopped on this source")) << profile;
        EXPECT_TRUE(out.code.glsl.empty());
        // Compiling inside the loop makes the second profile start from a pool that has already
        // recovered from the first crash.
        ExpectGoodCompile();
    }
}

TEST_F(CompilerProcessSettings, AProcessEndedBetweenCompilesIsStartedAgain)
{
    ExpectGoodCompile();
    // The compile above has finished, so its process is back in the pool and must be listed as
    // idle.
    const std::vector<int> idle = Platform::IdleShaderCompilerProcesses();
    ASSERT_FALSE(idle.empty());
    for (const int pid : idle)
    {
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        // kill returns before the process is gone. Without this wait the next compile could still
        // reach a live process, and the test would not cover the restart.
        ASSERT_TRUE(EndsAsZombie(pid));
    }
    ExpectGoodCompile();
    const std::vector<int> now = Platform::IdleShaderCompilerProcesses();
    ASSERT_FALSE(now.empty());
    for (const int pid : now)
        EXPECT_THAT(idle, testing::Not(testing::Contains(pid)));
    // A compile error is an answer, not a crash: the process stays for the next compile.
    std::vector<std::uint32_t> words;
    std::string messages;
    EXPECT_EQ(Platform::CompileHlslToSpirv("float4 main() : COLOR0 { return nothing; }", "main", "ps_2_0", words, messages), Platform::kFail);
    EXPECT_THAT(messages, testing::HasSubstr("nothing"));
    // The same ids before and after mean that no process was ended or started for the failed
    // compile.
    EXPECT_EQ(Platform::IdleShaderCompilerProcesses(), now);
}

TEST_F(CompilerProcessSettings, AMissingHangingOrSilentCompilerIsAClearError)
{
    TestFolder folder;
    std::vector<std::uint32_t> words;
    std::string messages;
    // The folder is new and nothing has been written to it, so this path names no file.
    const std::string missing = (folder.Path() / Platform::kShaderCompilerExecutable).string();
    Platform::SetShaderCompilerExecutable(missing);
    EXPECT_EQ(Platform::CompileHlslToSpirv(kGoodPixelShader, "main", "ps_2_0", words, messages), Platform::kFail);
    EXPECT_EQ(messages, "The shader compiler " + missing + " could not be started: No such file or directory");

    // exec replaces the shell with sleep, so stopping the started process id stops the sleep too
    // instead of leaving it behind as a child. Its 30 seconds are far beyond the 300 ms limit set
    // next.
    Platform::SetShaderCompilerExecutable(WriteScript(folder.Path(), "exec sleep 30"));
    Platform::SetShaderCompilerTimeout(std::chrono::milliseconds(300));
    EXPECT_EQ(Platform::CompileHlslToSpirv(kGoodPixelShader, "main", "ps_2_0", words, messages), Platform::kFail);
    EXPECT_EQ(messages, "The shader compiler did not finish this source within 300 ms and was stopped");

    // The 300 ms limit still applies here, but the script ends at once, so the message reports the
    // exit status and not the timeout.
    Platform::SetShaderCompilerExecutable(WriteScript(folder.Path(), "exit 3"));
    EXPECT_EQ(Platform::CompileHlslToSpirv(kGoodPixelShader, "main", "ps_2_0", words, messages), Platform::kFail);
    EXPECT_EQ(messages, "The shader compiler stopped on this source (exit status 3)");
    EXPECT_TRUE(words.empty());

    // Half an answer, then the end.
    Platform::SetShaderCompilerExecutable(WriteScript(folder.Path(), "head -c 12 >/dev/null; printf '\\000\\000\\000\\000\\377\\377'"));
    // The script takes 12 bytes of the request, writes six bytes and ends. Only the start of the
    // message is compared, which leaves the reason in brackets open.
    EXPECT_EQ(Platform::CompileHlslToSpirv(kGoodPixelShader, "main", "ps_2_0", words, messages), Platform::kFail);
    EXPECT_THAT(messages, testing::StartsWith("The shader compiler stopped on this source"));

    // Restored here as well as in the fixture, because the last compile has to run with the real
    // compiler after all these failures.
    Platform::SetShaderCompilerExecutable("");
    Platform::SetShaderCompilerTimeout(std::chrono::seconds(30));
    ExpectGoodCompile();
}
