/*
 * Fills a table of vorbisfile function pointers from a library opened at run time, all of them
 * required. GetVorbisFile loads one shared table on first use and hands it out only if the load
 * succeeded.
 */
#include "platform/audio/vorbis_library.h"

#include "platform/audio/shared_library.h"

#include <mutex>

namespace Platform::Audio
{
    namespace
    {
        bool LoadFrom(const char* libraryName, VorbisFile& vorbis)
        {
            void* library = OpenSharedLibrary(libraryName, L"Ogg Vorbis decoding is not available");
            if (library == nullptr)
                return false;
            bool ok = true;
// Resolve runs first, so the remaining names are still looked up after one is missing.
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
                RejectSharedLibrary(library, L"The Ogg Vorbis library lacks functions the client needs");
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
        // The outcome is kept either way: after a failure later calls get null without another
        // attempt.
        std::call_once(once, [] { loaded = LoadVorbisFile("libvorbisfile.so.3", table); });
        return loaded ? &table : nullptr;
    }
}
