#pragma once
// A current OpenGL 3.3 core context the GL device draws with: headless through EGL on Mesa's
// surfaceless platform, or a window's context (the SDL window makes its own).

#include <memory>
#include <string>

namespace Platform
{
    class GlContext
    {
    public:
        virtual ~GlContext() = default;
        virtual void MakeCurrent() = 0;
        // True when there is a window to show the back buffer in.
        virtual bool HasWindow() const = 0;
        // Shows the default framebuffer (a window's); a headless context only flushes.
        virtual void SwapBuffers() = 0;
        virtual void SetSwapInterval(int) {}
    };

    // A headless context without any surface; null (and the reason in error) when the platform
    // offers none.
    std::unique_ptr<GlContext> CreateHeadlessGlContext(std::string& error);
}
