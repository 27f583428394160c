#pragma once
// Values of the deployment that start-up chooses from: the login-server hosts that also serve
// patches, the patching port and the patch-content password.

namespace Client::Deployment
{
    extern const char* const LoginServerHosts[3];
    extern const char* const PatchingPort;
    // 14 lowercase letters and digits; the default credential is "patch:" followed by it.
    extern const char* const PatchContentPassword;
}
