#pragma once
// The OpenAL functions the sound system calls, taken from OpenAL Soft with dlopen on first use.
// Callers go through a table rather than the library's own symbols, so that the client starts where
// the library is missing and tests can wrap single calls (a device that refuses 32 sources).

#ifndef AL_NO_PROTOTYPES
#define AL_NO_PROTOTYPES
#endif
#ifndef ALC_NO_PROTOTYPES
#define ALC_NO_PROTOTYPES
#endif
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

namespace Platform::Audio
{
    struct OpenAl
    {
        LPALCOPENDEVICE alcOpenDevice = nullptr;
        LPALCCLOSEDEVICE alcCloseDevice = nullptr;
        LPALCCREATECONTEXT alcCreateContext = nullptr;
        LPALCMAKECONTEXTCURRENT alcMakeContextCurrent = nullptr;
        LPALCDESTROYCONTEXT alcDestroyContext = nullptr;
        LPALCGETPROCADDRESS alcGetProcAddress = nullptr;
        LPALCISEXTENSIONPRESENT alcIsExtensionPresent = nullptr;
        LPALCGETERROR alcGetError = nullptr;
        LPALCGETINTEGERV alcGetIntegerv = nullptr;

        LPALGETERROR alGetError = nullptr;
        LPALGENSOURCES alGenSources = nullptr;
        LPALDELETESOURCES alDeleteSources = nullptr;
        LPALGENBUFFERS alGenBuffers = nullptr;
        LPALDELETEBUFFERS alDeleteBuffers = nullptr;
        LPALBUFFERDATA alBufferData = nullptr;
        LPALGETBUFFERI alGetBufferi = nullptr;
        LPALSOURCEI alSourcei = nullptr;
        LPALSOURCEF alSourcef = nullptr;
        LPALSOURCE3F alSource3f = nullptr;
        LPALGETSOURCEI alGetSourcei = nullptr;
        LPALGETSOURCEF alGetSourcef = nullptr;
        LPALGETSOURCE3F alGetSource3f = nullptr;
        LPALSOURCEPLAY alSourcePlay = nullptr;
        LPALSOURCESTOP alSourceStop = nullptr;
        LPALSOURCEQUEUEBUFFERS alSourceQueueBuffers = nullptr;
        LPALSOURCEUNQUEUEBUFFERS alSourceUnqueueBuffers = nullptr;
        LPALLISTENERFV alListenerfv = nullptr;
        LPALLISTENER3F alListener3f = nullptr;

        // ALC_SOFT_loopback: a device that mixes into the caller's buffer instead of a sound card.
        // Null when the library does not offer it.
        LPALCLOOPBACKOPENDEVICESOFT alcLoopbackOpenDeviceSOFT = nullptr;
        LPALCISRENDERFORMATSUPPORTEDSOFT alcIsRenderFormatSupportedSOFT = nullptr;
        LPALCRENDERSAMPLESSOFT alcRenderSamplesSOFT = nullptr;
    };

    // The library's table, loaded on the first call. Null when the library or one of the functions
    // above (the loopback ones excepted) cannot be had; that is logged once as a warning.
    const OpenAl* GetOpenAl();

    // Loads the table from the named library; false (with one warning) when the library or a needed
    // function is missing. GetOpenAl uses it with the library's usual name.
    bool LoadOpenAl(const char* libraryName, OpenAl& table);
}
