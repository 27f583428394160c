/*
 * Creates an OpenGL 3.3 core context that needs no window, through EGL's surfaceless platform.
 * CreateHeadlessGlContext works down a chain in which each step needs the one before: client
 * extension, display, API, config, context, and a first make-current that proves the context works
 * without a surface. Once that holds, EglContext takes the context over and releases it when
 * destroyed. A step that fails puts its reason in error and returns null.
 */
#include "platform/device/gl/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <cstring>

namespace Platform
{
    namespace
    {
        class EglContext final : public GlContext
        {
        public:
            EglContext(EGLDisplay display, EGLContext context) : m_display(display), m_context(context) {}
            ~EglContext() override
            {
                // Unbinds first, because EGL only marks a current context for deletion and keeps
                // it alive until it is released.
                eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
                eglDestroyContext(m_display, m_context);
                // The display stays initialised: EGL counts nothing, and terminating it would pull
                // the display from under any other context of the process.
            }
            void MakeCurrent() override { eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context); }
            bool HasWindow() const override { return false; }
            void SwapBuffers() override {}

        private:
            EGLDisplay m_display;
            EGLContext m_context;
        };

        // Matches whole names in a space-separated list: a hit counts only with a space or an end
        // of the list on both sides, so "EGL_foo" is not found inside "EGL_foo_bar".
        bool HasExtension(const char* list, const char* name)
        {
            // EGL returns null here when it does not support client extensions.
            if (!list)
                return false;
            const std::size_t length = std::strlen(name);
            for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length)
                if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
                    return true;
            return false;
        }
    }

    std::unique_ptr<GlContext> CreateHeadlessGlContext(std::string& error)
    {
        const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
        if (!HasExtension(clientExtensions, "EGL_MESA_platform_surfaceless"))
        {
            error = "EGL has no surfaceless platform";
            return nullptr;
        }
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay)
        {
            error = "eglGetPlatformDisplayEXT is missing";
            return nullptr;
        }
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0, minor = 0;
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        {
            error = "EGL display cannot be initialised";
            return nullptr;
        }
        // The bound API decides what kind of context eglCreateContext makes, so this has to come
        // before it.
        if (!eglBindAPI(EGL_OPENGL_API))
        {
            error = "EGL has no desktop OpenGL";
            return nullptr;
        }
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0)
        {
            // Surfaceless displays may offer configs without any surface type.
            const EGLint anyConfig[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
            if (!eglChooseConfig(display, anyConfig, &config, 1, &count) || count == 0)
                config = nullptr;
        }
        const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        // Without a matching config the context is requested with none at all; a driver that
        // cannot do so returns EGL_NO_CONTEXT, which is handled below.
        EGLContext context = eglCreateContext(display, config ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
        if (context == EGL_NO_CONTEXT)
        {
            error = "EGL cannot create an OpenGL 3.3 core context";
            return nullptr;
        }
        if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        {
            // No EglContext owns the context yet, so it is destroyed by hand.
            eglDestroyContext(display, context);
            error = "EGL cannot make a context current without a surface";
            return nullptr;
        }
        return std::make_unique<EglContext>(display, context);
    }
}
