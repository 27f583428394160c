#include "platform/crash/deployment.h"

namespace Platform
{
    // Installed beside the client; started with no arguments after a crash.
    const char* const kCrashUploaderFileName = "kestrune_crash_uploader";
}
