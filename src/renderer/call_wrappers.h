#pragma once
// Device calls whose failure the renderer cannot survive: each performs the call and, on a failing
// result, throws std::runtime_error with a fixed prefix and the result's text. Two scoped records
// put render states back when a drawing step ends, also by exception.

#include "platform/device/graphics_device.h"
#include "platform/device/line.h"
#include "platform/text/text_font.h"
#include "platform/shader/shader_compiler.h"

#include <memory>
#include <string>
#include <utility>

namespace Renderer
{
    std::shared_ptr<Platform::Surface> GetRenderTarget(Platform::GraphicsDevice& device);
    std::shared_ptr<Platform::Surface> GetSurfaceLevel(Platform::Texture& texture);
    // Reads the file through the pack-or-disk stream (File::FileNotFound when it is in neither place)
    // and makes a texture of its size, levels and format in the pool. The sRGB flag asks for filtering
    // in linear light; no level is filtered here (the file's levels are taken as they are), so it
    // changes nothing yet.
    std::shared_ptr<Platform::Texture> CreateTextureFromFile(const std::wstring& path, Platform::GraphicsDevice& device, Platform::Pool pool,
                                                             bool srgb);
    std::shared_ptr<Platform::Texture> CreateTexture(Platform::GraphicsDevice& device, std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t usage, Platform::PixelFormat format, Platform::Pool pool);
    std::shared_ptr<Platform::VertexBuffer> CreateVertexBuffer(Platform::GraphicsDevice& device, std::uint32_t length, std::uint32_t usage,
                                                               Platform::Pool pool);
    // length = count x 2 for 16-bit indices, x 4 otherwise; write-only.
    std::shared_ptr<Platform::IndexBuffer> CreateIndexBuffer(Platform::GraphicsDevice& device, std::uint32_t indexCount,
                                                             Platform::PixelFormat format, Platform::Pool pool);
    std::shared_ptr<Platform::VertexDeclaration> CreateVertexDeclaration(Platform::GraphicsDevice& device,
                                                                         const std::vector<Platform::VertexElement>& elements);
    // The compiled code and its constant table. A failure with compiler text throws that text, one
    // space, then "Unable to compile shader. " and the result's text.
    Platform::CompiledShader CompileShader(const std::string& source, const std::string& entryPoint, const std::string& profile);
    std::shared_ptr<Platform::Shader> CreatePixelShader(Platform::GraphicsDevice& device, const Platform::ShaderCode& code);
    std::shared_ptr<Platform::Shader> CreateVertexShader(Platform::GraphicsDevice& device, const Platform::ShaderCode& code);
    std::unique_ptr<Platform::Line> CreateLine(Platform::GraphicsDevice& device);
    // Height 14, normal weight.
    std::unique_ptr<Platform::TextFont> CreateFont(const std::wstring& faceName, Platform::GraphicsDevice& device);

    // Throws std::runtime_error(prefix + DescribeHResult(result)) when result fails.
    void ThrowIfFailed(Platform::HResult result, const char* prefix);

    class ScopedRenderState
    {
    public:
        ScopedRenderState(Platform::GraphicsDevice& device, std::uint32_t state) : m_device(device), m_state(state)
        {
            device.GetRenderState(state, m_saved);
        }
        ~ScopedRenderState() { m_device.SetRenderState(m_state, m_saved); }
        ScopedRenderState(const ScopedRenderState&) = delete;
        ScopedRenderState& operator=(const ScopedRenderState&) = delete;

    private:
        Platform::GraphicsDevice& m_device;
        std::uint32_t m_state;
        std::uint32_t m_saved = 0;
    };

    // Restores the depth test, then depth writes.
    class ScopedDepthState
    {
    public:
        explicit ScopedDepthState(Platform::GraphicsDevice& device) : m_device(device)
        {
            device.GetRenderState(Platform::kRsZWriteEnable, m_zWrite);
            device.GetRenderState(Platform::kRsZEnable, m_zEnable);
        }
        ~ScopedDepthState()
        {
            m_device.SetRenderState(Platform::kRsZEnable, m_zEnable);
            m_device.SetRenderState(Platform::kRsZWriteEnable, m_zWrite);
        }
        ScopedDepthState(const ScopedDepthState&) = delete;
        ScopedDepthState& operator=(const ScopedDepthState&) = delete;

    private:
        Platform::GraphicsDevice& m_device;
        std::uint32_t m_zWrite = 0;
        std::uint32_t m_zEnable = 0;
    };

    // Releases what the pointer holds; the pointer keeps its value as a raw release would leave it
    // dangling, so callers reset it themselves when they go on using it.
    template <typename T>
    void SafeRelease(std::shared_ptr<T>& pointer)
    {
        pointer.reset();
    }
}
