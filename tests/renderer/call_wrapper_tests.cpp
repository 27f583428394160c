/*
 * Checks how the renderer's wrappers around device calls report failure: each throws a
 * std::runtime_error whose text joins a fixed prefix to the name and description of the result
 * code. The tests provoke failures on a null device, or in the shader compiler, and compare the
 * text that MessageOf catches. The exact spacing and capitals of the messages are part of what is
 * tested. The last tests cover the error type that names a source position and the guards that put
 * render states back.
 */
#include "platform/device/null_device.h"
#include "renderer/call_wrappers.h"
#include "renderer/d3d_error.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

// The device layer's names are opened inside this file's own namespace: at file scope, in a unity
// batch, they would meet the names of the files after it.
namespace CallWrapperTests
{
    using namespace Platform;

    namespace
    {
        // Only std::runtime_error is caught, so an exception of an unrelated type leaves this
        // function and fails the test. The fixed text returned when nothing is thrown matches none
        // of the expected messages.
        std::string MessageOf(const std::function<void()>& call)
        {
            try
            {
                call();
            }
            catch (const std::runtime_error& error)
            {
                return error.what();
            }
            return "(no exception)";
        }
    }

    TEST(CallWrappers, FailuresThrowTheirPrefixAndTheResultText)
    {
        NullDevice device({16, 16, PixelFormat::X8R8G8B8, true});
        const std::string invalid = "D3DERR_INVALIDCALL Invalid call.";
        struct Case
        {
            const char* prefix;
            std::function<void()> call;
        };
        // Each call gets one kind of bad argument: an index format for a texture, a size of 0, an
        // empty declaration, empty code, or code for the wrong stage. The device itself is
        // working, so all of them end in the same invalid-call result.
        const Case cases[] = {
            {"Unable to create texture. ", [&] { Renderer::CreateTexture(device, 16, 16, 0, PixelFormat::Index16, Pool::Managed); }},
            {"Unable to create vertex buffer. ", [&] { Renderer::CreateVertexBuffer(device, 0, 0, Pool::Managed); }},
            {"Unable to create index buffer. ", [&] { Renderer::CreateIndexBuffer(device, 0, PixelFormat::Index16, Pool::Managed); }},
            {"Unable to create vertex declaration. ", [&] { Renderer::CreateVertexDeclaration(device, {}); }},
            {"Unable to create pixel shader. ", [&] { Renderer::CreatePixelShader(device, ShaderCode{}); }},
            {"Unable to create Vertex shader. ", [&] {
                 ShaderCode pixelCode;
                 pixelCode.stage = ShaderStage::Pixel;
                 // With the source filled in, it is the stage that makes this code unfit for a
                 // vertex shader.
                 pixelCode.glsl = "x";
                 Renderer::CreateVertexShader(device, pixelCode);
             }},
        };
        for (const Case& c : cases)
            EXPECT_EQ(MessageOf(c.call), c.prefix + invalid);

        // Line and font put the result right after their text.
        device.Lose();
        // The table above needed a working device. Once it is lost, the same kind of wrapper fails
        // with another result code.
        EXPECT_EQ(MessageOf([&] { Renderer::CreateLine(device); }), "Unable to create lineD3DERR_DEVICENOTRESET The device has been lost but can be reset at this time.");
        // Searching backwards from position 0 can match only at the very start, so this tests a
        // prefix and leaves the rest of the message unchecked.
        EXPECT_EQ(MessageOf([&] { Renderer::CreateFont(L"Tahoma", device); }).rfind("Unable to create fontD3DERR_DEVICENOTRESET", 0), 0u);
    }

    TEST(CallWrappers, IndexBufferLengthFollowsTheIndexSize)
    {
        NullDevice device({16, 16, PixelFormat::X8R8G8B8, true});
        // The wrapper takes a number of indices while the buffer reports bytes: 1000 * 2 = 2000
        // here and 1000 * 4 = 4000 for the wider format.
        EXPECT_EQ(Renderer::CreateIndexBuffer(device, 1000, PixelFormat::Index16, Pool::Managed)->GetLength(), 2000u);
        EXPECT_EQ(Renderer::CreateIndexBuffer(device, 1000, PixelFormat::Index32, Pool::Managed)->GetLength(), 4000u);
    }

    TEST(CallWrappers, CompileFailuresCarryTheCompilersText)
    {
        // The name nothing is not declared in this shader, so the compiler's own complaint has to
        // mention it. That complaint comes first, and the wrapper's prefix and result follow it.
        const std::string message = MessageOf([] { Renderer::CompileShader("float4 main() : COLOR0 { return nothing; }", "main", "ps_2_0"); });
        EXPECT_THAT(message, testing::HasSubstr("nothing"));
        EXPECT_THAT(message, testing::EndsWith(" Unable to compile shader. E_FAIL An undetermined error occurred."));
        // Without compiler text the message starts with the prefix.
        EXPECT_EQ(MessageOf([] { Renderer::CompileShader("", "main", "xs_1_0"); }),
                  "unknown profile xs_1_0 Unable to compile shader. D3DERR_INVALIDCALL Invalid call.");
        const Platform::CompiledShader compiled = Renderer::CompileShader("float4 main() : COLOR0 { return 1; }", "main", "ps_2_0");
        // A success has to hand back generated source, not merely avoid throwing.
        EXPECT_FALSE(compiled.code.glsl.empty());
        // Code that compiles but whose constants and registers cannot be read has its own message.
        EXPECT_THAT(MessageOf([] { Renderer::CompileShader("float4 main(float4 c : UNHEARD) : COLOR0 { return c; }", "main", "ps_3_0"); }),
                    testing::EndsWith(" Unable to get constant table for shader. E_FAIL An undetermined error occurred."));
    }

    TEST(D3DError, MessageNamesTheCallSiteTheFileAndTheResult)
    {
        // Name gives the file being processed, not the source file that raised the error; the
        // source file and its line appear only in the message.
        const Resource::D3DError error(kInvalidData, L"Resource\\TextureResource", 37, L"Art/Textures/a.dds");
        EXPECT_EQ(error.Name(), L"Art/Textures/a.dds");
        EXPECT_EQ(error.Message(), L"In source code file: Resource\\TextureResource at line 37,\n"
                                   L"Processing file: Art/Textures/a.dds\n"
                                   L"Error: D3DXERR_INVALIDDATA\n"
                                   L"Description: The data is invalid.\n");
        EXPECT_EQ(Renderer::DescribeHResult(kOutOfMemory), "E_OUTOFMEMORY Ran out of memory.");
    }

    TEST(ScopedStates, RestoreWhenTheStepEndsByException)
    {
        NullDevice device({16, 16, PixelFormat::X8R8G8B8, true});
        // Gives the blend guard a known value to return to. The depth states are not set here, so
        // the 1s expected for them at the end are the device's starting values.
        ASSERT_EQ(device.SetRenderState(kRsAlphaBlendEnable, 1), kOk);
        try
        {
            // Both guards have to exist before the states change, since they put back what they
            // found. The throw destroys them, the newer one first, before the handler is entered,
            // so the reads below see the restored values.
            Renderer::ScopedRenderState blend(device, kRsAlphaBlendEnable);
            Renderer::ScopedDepthState depth(device);
            device.SetRenderState(kRsAlphaBlendEnable, 0);
            device.SetRenderState(kRsZEnable, 0);
            device.SetRenderState(kRsZWriteEnable, 0);
            throw std::runtime_error("step failed");
        }
        catch (const std::runtime_error&)
        {
        }
        std::uint32_t value = 0;
        device.GetRenderState(kRsAlphaBlendEnable, value);
        EXPECT_EQ(value, 1u);
        device.GetRenderState(kRsZEnable, value);
        EXPECT_EQ(value, 1u);
        device.GetRenderState(kRsZWriteEnable, value);
        EXPECT_EQ(value, 1u);
    }
}
