#pragma once
// The libvorbisfile functions the audio code calls, taken with dlopen on first use, so that the
// client starts where the library is missing (it then runs silent).

#ifndef OV_EXCLUDE_STATIC_CALLBACKS
#define OV_EXCLUDE_STATIC_CALLBACKS
#endif
#include <vorbis/vorbisfile.h>

namespace Platform::Audio
{
    struct VorbisFile
    {
        int (*ov_open_callbacks)(void* source, OggVorbis_File* file, const char* initial, long initialBytes,
                                 ov_callbacks callbacks) = nullptr;
        int (*ov_clear)(OggVorbis_File* file) = nullptr;
        vorbis_info* (*ov_info)(OggVorbis_File* file, int link) = nullptr;
        ogg_int64_t (*ov_pcm_total)(OggVorbis_File* file, int link) = nullptr;
        double (*ov_time_total)(OggVorbis_File* file, int link) = nullptr;
        long (*ov_read)(OggVorbis_File* file, char* buffer, int length, int bigEndian, int wordSize, int isSigned,
                        int* bitstream) = nullptr;
        int (*ov_raw_seek)(OggVorbis_File* file, ogg_int64_t position) = nullptr;
        int (*ov_time_seek)(OggVorbis_File* file, double seconds) = nullptr;
        double (*ov_time_tell)(OggVorbis_File* file) = nullptr;
    };

    // The library's table, loaded on the first call; null (logged once as a warning) when the
    // library or one of its functions cannot be had.
    const VorbisFile* GetVorbisFile();

    // Loads the table from the named library; false (with one warning) when the library or a needed
    // function is missing. GetVorbisFile uses it with the library's usual name.
    bool LoadVorbisFile(const char* libraryName, VorbisFile& table);
}
