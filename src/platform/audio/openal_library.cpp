/*
 * Fills a table of OpenAL function pointers from a library opened at run time. LoadFrom opens the
 * library, resolves the required functions, and adds the loopback ones when the extension is
 * reported. GetOpenAl does this once for a table shared by the whole process and remembers whether
 * it worked.
 */
#include "platform/audio/openal_library.h"

#include "platform/audio/shared_library.h"

#include <mutex>

namespace Platform::Audio
{
    namespace
    {
        bool LoadFrom(const char* libraryName, OpenAl& al)
        {
            void* library = OpenSharedLibrary(libraryName, L"OpenAL is not available");
            if (library == nullptr)
                return false;
            bool ok = true;
// Resolve stands before "&& ok" so that it still runs after an earlier failure; one missing
// function clears ok for good.
#define KESTRUNE_RESOLVE(name) ok = Resolve(library, #name, al.name) && ok
            KESTRUNE_RESOLVE(alcOpenDevice);
            KESTRUNE_RESOLVE(alcCloseDevice);
            KESTRUNE_RESOLVE(alcCreateContext);
            KESTRUNE_RESOLVE(alcMakeContextCurrent);
            KESTRUNE_RESOLVE(alcDestroyContext);
            KESTRUNE_RESOLVE(alcGetProcAddress);
            KESTRUNE_RESOLVE(alcIsExtensionPresent);
            KESTRUNE_RESOLVE(alcGetError);
            KESTRUNE_RESOLVE(alcGetIntegerv);
            KESTRUNE_RESOLVE(alGetError);
            KESTRUNE_RESOLVE(alGenSources);
            KESTRUNE_RESOLVE(alDeleteSources);
            KESTRUNE_RESOLVE(alGenBuffers);
            KESTRUNE_RESOLVE(alDeleteBuffers);
            KESTRUNE_RESOLVE(alBufferData);
            KESTRUNE_RESOLVE(alGetBufferi);
            KESTRUNE_RESOLVE(alSourcei);
            KESTRUNE_RESOLVE(alSourcef);
            KESTRUNE_RESOLVE(alSource3f);
            KESTRUNE_RESOLVE(alGetSourcei);
            KESTRUNE_RESOLVE(alGetSourcef);
            KESTRUNE_RESOLVE(alGetSource3f);
            KESTRUNE_RESOLVE(alSourcePlay);
            KESTRUNE_RESOLVE(alSourceStop);
            KESTRUNE_RESOLVE(alSourceQueueBuffers);
            KESTRUNE_RESOLVE(alSourceUnqueueBuffers);
            KESTRUNE_RESOLVE(alListenerfv);
            KESTRUNE_RESOLVE(alListener3f);
#undef KESTRUNE_RESOLVE
            // After this the table may still hold addresses from the closed library, so a caller
            // must not use it when false is returned.
            if (!ok)
            {
                RejectSharedLibrary(library, L"OpenAL library lacks functions the client needs");
                return false;
            }
            // The null device asks about the library as a whole, as no device is open yet. The
            // loopback functions are extensions, so they come from alcGetProcAddress, and their
            // absence does not fail the load.
            if (al.alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
            {
                al.alcLoopbackOpenDeviceSOFT =
                    reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(al.alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
                al.alcIsRenderFormatSupportedSOFT =
                    reinterpret_cast<LPALCISRENDERFORMATSUPPORTEDSOFT>(al.alcGetProcAddress(nullptr, "alcIsRenderFormatSupportedSOFT"));
                al.alcRenderSamplesSOFT =
                    reinterpret_cast<LPALCRENDERSAMPLESSOFT>(al.alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
            }
            // The library stays loaded until the process ends: sources and buffers may outlive
            // every user that could close it.
            return true;
        }
    }

    bool LoadOpenAl(const char* libraryName, OpenAl& table) { return LoadFrom(libraryName, table); }

    const OpenAl* GetOpenAl()
    {
        static OpenAl table;
        static bool loaded = false;
        static std::once_flag once;
        // call_once makes concurrent first callers wait for the load. A failed load also counts as
        // done, so later calls return null without trying or warning again.
        std::call_once(once, [] { loaded = LoadOpenAl("libopenal.so.1", table); });
        return loaded ? &table : nullptr;
    }
}
