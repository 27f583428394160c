#pragma once
// Opening the audio libraries with dlopen: where one is missing or incomplete the client runs
// silent, with one warning saying why.

namespace Platform::Audio
{
    // Opens the library for the rest of the process; null, after the warning
    // "<unavailable> (<reason>); running without sound", when it cannot be opened.
    void* OpenSharedLibrary(const char* libraryName, const wchar_t* unavailable);

    // Stores the named function's address into `function`; false when the library lacks it.
    void* FindSymbol(void* library, const char* name);
    template <typename Function>
    bool Resolve(void* library, const char* name, Function& function)
    {
        function = reinterpret_cast<Function>(FindSymbol(library, name));
        return function != nullptr;
    }

    // Closes a library that lacks functions after the warning "<incomplete>; running without sound".
    void RejectSharedLibrary(void* library, const wchar_t* incomplete);
}
