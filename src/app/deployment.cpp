/*
 * Defines the start-up constants once; the header's extern declarations give these const pointers
 * external linkage.
 */
#include "app/deployment.h"

namespace Client::Deployment
{
    const char* const LoginServerHosts[3] = {"login-a.kestrune.test", "login-b.kestrune.test", "login-c.kestrune.test"};
    const char* const PatchingPort = "12995";
    const char* const PatchContentPassword = "k7q2m9x4p1w8r3";
}
