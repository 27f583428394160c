/*
 * Wraps dlopen, dlsym and dlclose for the audio library loaders and logs why a library cannot be
 * used.
 */
#include "platform/audio/shared_library.h"

#include "utility/log.h"

#include <dlfcn.h>

namespace Platform::Audio
{
    void* OpenSharedLibrary(const char* libraryName, const wchar_t* unavailable)
    {
        // RTLD_NOW makes unresolved symbols fail here rather than at a later call.
        void* library = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
        {
            const char* reason = ::dlerror();
            LOG_WARN(unavailable << L" (" << (reason ? reason : "no reason given") << L"); running without sound");
        }
        return library;
    }

    void* FindSymbol(void* library, const char* name) { return ::dlsym(library, name); }

    void RejectSharedLibrary(void* library, const wchar_t* incomplete)
    {
        LOG_WARN(incomplete << L"; running without sound");
        ::dlclose(library);
    }
}
