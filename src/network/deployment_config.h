#pragma once
// Values of the server deployment the client talks to, as hexadecimal text (big-endian).

namespace Network::Deployment
{
    extern const char* const StaticGroupModulus;
    extern const char* const StaticGroupOrder;
    extern const char* const StaticGroupGenerator;
    extern const char* const EphemeralGroupModulus;
    extern const char* const EphemeralGroupOrder;
    extern const char* const EphemeralGroupGenerator;
    // Byte strings of exactly the static group's private and public key lengths.
    extern const char* const ClientStaticPrivateKey;
    extern const char* const ServerStaticPublicKey;
    extern const char* const ServerStaticPrivateKey;
    // The client build that the login server accepts (32 bytes).
    extern const char* const BuildDigest;
    // Appended to bare login host names (letters and digits only).
    extern const wchar_t* const LoginDomainSuffix;
}
