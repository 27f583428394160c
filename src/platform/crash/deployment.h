#pragma once

namespace Platform
{
    // The crash uploader's file name (deployment configuration).
    extern const char* const kCrashUploaderFileName;
}
