/*
 * Turns the result codes of device, shader compiler and font calls into exceptions, so a caller
 * gets either a finished object or a throw. The usual path is an empty pointer handed to the call
 * that fills it, a test of the result in ThrowIfFailed, and the return of the pointer. Where a
 * call gives no result code, or an argument or the device is tested beforehand, a code is picked
 * first so that the failure takes the same route. CompileShader chains two steps and builds its
 * own message, because compiler text may come before the prefix. Nothing is kept between calls.
 */
#include "renderer/call_wrappers.h"

#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "renderer/d3d_error.h"
#include "renderer/texture_resource.h"

#include <stdexcept>

namespace Renderer
{
    using namespace Platform;

    void ThrowIfFailed(HResult result, const char* prefix)
    {
        // Only negative results are failures; zero and positive codes pass without a throw.
        if (result < 0)
            throw std::runtime_error(std::string(prefix) + DescribeHResult(result));
    }

    std::shared_ptr<Surface> GetRenderTarget(GraphicsDevice& device)
    {
        std::shared_ptr<Surface> surface;
        ThrowIfFailed(device.GetRenderTarget(0, surface), "Failed to get render target. ");
        return surface;
    }

    std::shared_ptr<Surface> GetSurfaceLevel(Texture& texture)
    {
        std::shared_ptr<Surface> surface = texture.GetSurfaceLevel(0);
        // The texture call returns a pointer and no result, so a null surface is reported as
        // kInvalidCall to reach the common error path.
        ThrowIfFailed(surface ? kOk : kInvalidCall, "Failed to get surface level ");
        return surface;
    }

    std::shared_ptr<Texture> CreateTextureFromFile(const std::wstring& path, GraphicsDevice& device, Pool pool, bool /*srgb*/)
    {
        File::InputFileStream stream(path, File::CurrentPack);
        const auto bytes = stream.Bytes();
        std::shared_ptr<Texture> texture;
        // The span only points at the bytes, so they stay in a local until the texture has been
        // made. A failed open has already thrown from the stream's constructor.
        ThrowIfFailed(Resource::CreateTextureFromMemoryAsStored(device, std::span<const std::uint8_t>(bytes.data(), bytes.size()), pool, texture),
                      "Unable to create texture. ");
        return texture;
    }

    std::shared_ptr<Texture> CreateTexture(GraphicsDevice& device, std::uint32_t width, std::uint32_t height, std::uint32_t usage,
                                           PixelFormat format, Pool pool)
    {
        std::shared_ptr<Texture> texture;
        ThrowIfFailed(device.CreateTexture(width, height, 1, usage, format, pool, texture), "Unable to create texture. ");
        return texture;
    }

    std::shared_ptr<VertexBuffer> CreateVertexBuffer(GraphicsDevice& device, std::uint32_t length, std::uint32_t usage, Pool pool)
    {
        std::shared_ptr<VertexBuffer> buffer;
        ThrowIfFailed(device.CreateVertexBuffer(length, usage, 0, pool, buffer), "Unable to create vertex buffer. ");
        return buffer;
    }

    std::shared_ptr<IndexBuffer> CreateIndexBuffer(GraphicsDevice& device, std::uint32_t indexCount, PixelFormat format, Pool pool)
    {
        // The product is formed in 64 bits because it can exceed 32: 0x40000000 indices of 4 bytes
        // make 0x100000000, which would wrap to a length of 0. The range test below refuses such a
        // length with kInvalidCall before the device is asked.
        const std::uint64_t length = std::uint64_t(indexCount) * (format == PixelFormat::Index16 ? 2 : 4);
        std::shared_ptr<IndexBuffer> buffer;
        const HResult result = length > 0xFFFFFFFFu ? kInvalidCall : device.CreateIndexBuffer(std::uint32_t(length), kUsageWriteOnly, format, pool, buffer);
        ThrowIfFailed(result, "Unable to create index buffer. ");
        return buffer;
    }

    std::shared_ptr<VertexDeclaration> CreateVertexDeclaration(GraphicsDevice& device, const std::vector<VertexElement>& elements)
    {
        std::shared_ptr<VertexDeclaration> declaration;
        ThrowIfFailed(device.CreateVertexDeclaration(elements, declaration), "Unable to create vertex declaration. ");
        return declaration;
    }

    CompiledShader CompileShader(const std::string& source, const std::string& entryPoint, const std::string& profile)
    {
        // Two steps with their own messages: the compile, then the constant table (here the
        // translation that reads the constants and registers out of the compiled code).
        const auto fail = [](const std::string& errors, const char* what, HResult result) {
            // Compiler text is put in front only when there is some, so a failure without text
            // starts directly with the step's own message.
            throw std::runtime_error((errors.empty() ? std::string() : errors + " ") + what + DescribeHResult(result));
        };
        std::vector<std::uint32_t> code;
        std::string errors;
        // A failure here throws inside the lambda, so the translation below never runs on code
        // from a failed compile.
        HResult result = Platform::CompileHlslToSpirv(source, entryPoint, profile, code, errors);
        if (result < 0)
            fail(errors, "Unable to compile shader. ", result);
        CompiledShader compiled;
        if ((result = Platform::TranslateSpirv(code.data(), code.size(), compiled, errors)) < 0)
            fail(errors, "Unable to get constant table for shader. ", result);
        return compiled;
    }

    std::shared_ptr<Shader> CreatePixelShader(GraphicsDevice& device, const ShaderCode& code)
    {
        std::shared_ptr<Shader> shader;
        ThrowIfFailed(device.CreatePixelShader(code, shader), "Unable to create pixel shader. ");
        return shader;
    }

    std::shared_ptr<Shader> CreateVertexShader(GraphicsDevice& device, const ShaderCode& code)
    {
        std::shared_ptr<Shader> shader;
        ThrowIfFailed(device.CreateVertexShader(code, shader), "Unable to create Vertex shader. ");
        return shader;
    }

    std::unique_ptr<Line> CreateLine(GraphicsDevice& device)
    {
        // Lines need only a device that is not lost.
        ThrowIfFailed(device.TestCooperativeLevel() < 0 ? device.TestCooperativeLevel() : kOk, "Unable to create line");
        // A lost device is refused with its own cooperative-level result, so the text tells why;
        // any non-negative level counts as kOk.
        return std::make_unique<Line>(device);
    }

    std::unique_ptr<TextFont> CreateFont(const std::wstring& faceName, GraphicsDevice& device)
    {
        // The checks run in order: an empty face name gives kInvalidArgument whatever the device's
        // state, and only then is the device's level looked at. Creation below uses the same
        // prefix, so only the result's text tells the failures apart.
        ThrowIfFailed(faceName.empty() ? kInvalidArgument : device.TestCooperativeLevel() < 0 ? device.TestCooperativeLevel() : kOk,
                      "Unable to create font");
        std::unique_ptr<TextFont> font;
        ThrowIfFailed(TextFont::Create(&device, 14, 400, false, faceName, font), "Unable to create font");
        return font;
    }
}
