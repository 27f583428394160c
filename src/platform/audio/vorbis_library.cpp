#include "platform/audio/vorbis_library.h"

#include "utility/log.h"

#include <dlfcn.h>

#include <mutex>

namespace Platform::Audio
{
    namespace
    {
        template <typename Function>
        bool Resolve(void* library, const char* name, Function& function)
        {
            function = reinterpret_cast<Function>(::dlsym(library, name));
            return function != nullptr;
        }

        bool LoadFrom(const char* libraryName, VorbisFile& vorbis)
        {
            void* library = ::dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
            if (library == nullptr)
            {
                const char* reason = ::dlerror();
                LOG_WARN(L"Ogg Vorbis decoding is not available (" << (reason ? reason : "no reason given")
                                                                   << L"); running without sound");
                return false;
            }
            bool ok = true;
#define KESTRUNE_RESOLVE(name) ok = Resolve(library, #name, vorbis.name) && ok
            KESTRUNE_RESOLVE(ov_open_callbacks);
            KESTRUNE_RESOLVE(ov_clear);
            KESTRUNE_RESOLVE(ov_info);
            KESTRUNE_RESOLVE(ov_pcm_total);
            KESTRUNE_RESOLVE(ov_time_total);
            KESTRUNE_RESOLVE(ov_read);
            KESTRUNE_RESOLVE(ov_raw_seek);
            KESTRUNE_RESOLVE(ov_time_seek);
            KESTRUNE_RESOLVE(ov_time_tell);
#undef KESTRUNE_RESOLVE
            if (!ok)
            {
                LOG_WARN(L"The Ogg Vorbis library lacks functions the client needs; running without sound");
                ::dlclose(library);
                return false;
            }
            return true;
        }
    }

    bool LoadVorbisFile(const char* libraryName, VorbisFile& table) { return LoadFrom(libraryName, table); }

    const VorbisFile* GetVorbisFile()
    {
        static VorbisFile table;
        static bool loaded = false;
        static std::once_flag once;
        std::call_once(once, [] { loaded = LoadVorbisFile("libvorbisfile.so.3", table); });
        return loaded ? &table : nullptr;
    }
}
