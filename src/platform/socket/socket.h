#pragma once
// The socket layer: POSIX non-blocking TCP sockets. Sends never raise SIGPIPE; a closed peer shows
// up as an error code instead.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Socket
{
    using Handle = int;
    inline constexpr Handle InvalidHandle = -1;

    // The size of the system's largest socket address of the two families used (IPv6).
    inline constexpr std::size_t AddressSize = 28;

    struct ResolvedAddress
    {
        int family = 0;
        int socketType = 0;
        int protocol = 0;
        std::vector<std::uint8_t> address;  // the system's socket address bytes
    };

    // getaddrinfo for (host, service) with an unspecified family, stream sockets and TCP.
    // False when the name does not resolve.
    bool Resolve(const std::string& host, const std::string& service, std::vector<ResolvedAddress>& out);
    bool IsTcpStream(const ResolvedAddress& address);

    Handle Open(int family);
    void Close(Handle socket);
    bool SetNoDelay(Handle socket, bool on);
    bool SetNonBlocking(Handle socket, bool on);

    // Connects within the time limit; the socket is non-blocking afterwards either way.
    bool Connect(Handle socket, const ResolvedAddress& address, std::chrono::milliseconds timeout);

    // Reads the peer address into a zeroed buffer of AddressSize bytes. A socket that is not
    // connected (ENOTCONN) is not an error: the address stays zero. Otherwise false, error set.
    bool PeerAddress(Handle socket, std::uint8_t (&out)[AddressSize], int& error);

    // recv/send: the count moved, 0 from Receive when the peer closed, -1 with error set otherwise.
    long Receive(Handle socket, void* buffer, std::size_t length, int& error);
    long Send(Handle socket, const void* buffer, std::size_t length, int& error);

    bool IsWouldBlock(int error);
    bool IsInterrupted(int error);

    enum class WaitResult { Ready, TimedOut, Interrupted, Failed };
    // A negative timeout waits without limit.
    WaitResult WaitReadable(Handle socket, std::chrono::milliseconds timeout, int& error);
    WaitResult WaitWritable(Handle socket, std::chrono::milliseconds timeout, int& error);

    void ShutdownSend(Handle socket);
    void ShutdownBoth(Handle socket);

    // The hardware addresses of the machine's network adapters (loopback excluded), concatenated in
    // the order the system lists them; empty when there are none or the list cannot be read.
    std::vector<std::uint8_t> AdapterHardwareAddresses();

    // Loopback listener for servers made in tests: binds 127.0.0.1 on a port the system chooses.
    Handle ListenLoopback(std::uint16_t& port);
    // Accepts one connection within the time limit; InvalidHandle when none came.
    Handle Accept(Handle listener, std::chrono::milliseconds timeout);
    // Blocking send of every byte; false when the connection broke.
    bool SendAll(Handle socket, const void* buffer, std::size_t length);
}
