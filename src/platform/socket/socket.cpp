/*
 * Wraps blocking and non-blocking TCP socket calls, name lookup and network adapter queries for
 * Linux. Resolve yields address records whose family goes to Open and whose stored bytes go to
 * Connect; ListenLoopback and Accept form the other end of a connection. Timed waits all go
 * through one poll helper. No state is kept between calls: the caller owns each handle it gets and
 * ends it with Close. Failures come back as return values, with the errno value in an out
 * parameter where the caller needs to tell them apart.
 */
#include "platform/socket/socket.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform::Socket
{
    namespace
    {
#ifdef MSG_NOSIGNAL
        // Makes a send to a closed peer fail with EPIPE; without it the SIGPIPE signal would end
        // the process by default.
        constexpr int SendFlags = MSG_NOSIGNAL;
#else
        constexpr int SendFlags = 0;
#endif

        // Does for the whole socket what MSG_NOSIGNAL does for one send, on platforms that have
        // the option; elsewhere it compiles to nothing.
        void SuppressSigPipe([[maybe_unused]] Handle socket)
        {
#ifdef SO_NOSIGPIPE
            int one = 1;
            setsockopt(socket, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
        }

        // Ready means only that poll reported something, which includes an error or hang-up as
        // well as the requested events, so the next call on the socket shows which. A signal is
        // reported as Interrupted and not retried here, because only the caller knows how much of
        // its time is left. The error is written only for Interrupted and Failed.
        WaitResult Wait(Handle socket, short events, std::chrono::milliseconds timeout, int& error)
        {
            pollfd entry{socket, events, 0};
            // Any negative timeout becomes -1, which poll takes as waiting without limit.
            const int ms = timeout.count() < 0 ? -1 : static_cast<int>(timeout.count());
            const int result = poll(&entry, 1, ms);
            if (result > 0)
                return WaitResult::Ready;
            if (result == 0)
                return WaitResult::TimedOut;
            error = errno;
            return error == EINTR ? WaitResult::Interrupted : WaitResult::Failed;
        }
    }

    // Appends to the list without clearing it, so results of several lookups can be gathered.
    // Returns false, adding nothing, when the lookup fails.
    bool Resolve(const std::string& host, const std::string& service, std::vector<ResolvedAddress>& out)
    {
        addrinfo hints{};
        // Accepts both IPv4 and IPv6 results.
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* list = nullptr;
        if (getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0)
            return false;
        for (addrinfo* entry = list; entry; entry = entry->ai_next)
        {
            ResolvedAddress address;
            address.family = entry->ai_family;
            address.socketType = entry->ai_socktype;
            address.protocol = entry->ai_protocol;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry->ai_addr);
            // The address bytes are copied because freeaddrinfo releases the ones the entry points
            // to.
            address.address.assign(bytes, bytes + entry->ai_addrlen);
            out.push_back(std::move(address));
        }
        freeaddrinfo(list);
        return true;
    }

    bool IsTcpStream(const ResolvedAddress& address)
    {
        return address.socketType == SOCK_STREAM && address.protocol == IPPROTO_TCP;
    }

    Handle Open(int family)
    {
        // Close-on-exec keeps the descriptor from leaking into programs this process starts, where
        // it would hold the connection open after Close.
        const Handle socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (socket >= 0)
            SuppressSigPipe(socket);
        return socket < 0 ? InvalidHandle : socket;
    }

    void Close(Handle socket)
    {
        if (socket != InvalidHandle)
            ::close(socket);
    }

    bool SetNoDelay(Handle socket, bool on)
    {
        int value = on ? 1 : 0;
        return setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
    }

    bool SetNonBlocking(Handle socket, bool on)
    {
        // The current flags are read first so that only O_NONBLOCK changes and other status flags
        // survive.
        const int flags = fcntl(socket, F_GETFL, 0);
        if (flags < 0)
            return false;
        return fcntl(socket, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
    }

    // Starts the connection without blocking, then waits for its outcome within the timeout. The
    // socket is left non-blocking, also on success, and a failed attempt does not close it.
    bool Connect(Handle socket, const ResolvedAddress& address, std::chrono::milliseconds timeout)
    {
        if (!SetNonBlocking(socket, true))
            return false;
        const auto* target = reinterpret_cast<const sockaddr*>(address.address.data());
        if (::connect(socket, target, static_cast<socklen_t>(address.address.size())) == 0)
            return true;
        // After EINTR the attempt goes on in the background, just as with EINPROGRESS, so both are
        // waited for instead of calling connect again.
        if (errno != EINPROGRESS && errno != EINTR)
            return false;
        // A fixed deadline keeps signals from extending the wait: with a 500 ms timeout and an
        // interruption after 200 ms, the next poll gets at most 300 ms.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            int error = 0;
            const WaitResult waited = Wait(socket, POLLOUT, left, error);
            if (waited == WaitResult::Interrupted)
                continue;
            if (waited != WaitResult::Ready)
                return false;
            // Writable says only that the attempt has ended. SO_ERROR holds the outcome: 0 for
            // connected, otherwise an error such as ECONNREFUSED.
            int result = 0;
            socklen_t length = sizeof result;
            if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &result, &length) != 0)
                return false;
            return result == 0;
        }
    }

    // An unconnected socket counts as success with an all-zero address, though error is still set
    // to ENOTCONN. Shorter addresses keep zeros after their last byte, and longer ones are cut at
    // AddressSize.
    bool PeerAddress(Handle socket, std::uint8_t (&out)[AddressSize], int& error)
    {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        std::memset(out, 0, AddressSize);
        if (getpeername(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0)
        {
            error = errno;
            return error == ENOTCONN;
        }
        std::memcpy(out, &storage, std::min<std::size_t>(length, AddressSize));
        return true;
    }

    // Returns the byte count, 0 once the peer has ended its side, or -1 with error set. Signals
    // are retried here, so callers don't see EINTR.
    long Receive(Handle socket, void* buffer, std::size_t length, int& error)
    {
        for (;;)
        {
            const ssize_t n = ::recv(socket, buffer, length, 0);
            if (n >= 0)
                return static_cast<long>(n);
            if (errno == EINTR)
                continue;
            error = errno;
            return -1;
        }
    }

    // May accept fewer bytes than given; SendAll loops over this for callers that need everything
    // sent.
    long Send(Handle socket, const void* buffer, std::size_t length, int& error)
    {
        for (;;)
        {
            const ssize_t n = ::send(socket, buffer, length, SendFlags);
            if (n >= 0)
                return static_cast<long>(n);
            if (errno == EINTR)
                continue;
            error = errno;
            return -1;
        }
    }

    // Both names are tested because POSIX allows them to be different values.
    bool IsWouldBlock(int error) { return error == EWOULDBLOCK || error == EAGAIN; }
    bool IsInterrupted(int error) { return error == EINTR; }

    WaitResult WaitReadable(Handle socket, std::chrono::milliseconds timeout, int& error)
    {
        return Wait(socket, POLLIN, timeout, error);
    }

    WaitResult WaitWritable(Handle socket, std::chrono::milliseconds timeout, int& error)
    {
        return Wait(socket, POLLOUT, timeout, error);
    }

    // Ends only the sending direction: the peer reads what is still queued and then sees the end,
    // while this side can go on receiving.
    void ShutdownSend(Handle socket)
    {
        if (socket != InvalidHandle)
            ::shutdown(socket, SHUT_WR);
    }

    void ShutdownBoth(Handle socket)
    {
        if (socket != InvalidHandle)
            ::shutdown(socket, SHUT_RDWR);
    }

    Handle ListenLoopback(std::uint16_t& port)
    {
        const Handle socket = Open(AF_INET);
        if (socket == InvalidHandle)
            return InvalidHandle;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port, which getsockname then reads back into the
        // same structure. The port parameter is written only on success.
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket, 16) != 0 ||
            getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        {
            Close(socket);
            return InvalidHandle;
        }
        port = ntohs(address.sin_port);
        return socket;
    }

    // A timeout, an interrupted wait and a failed accept all give InvalidHandle.
    Handle Accept(Handle listener, std::chrono::milliseconds timeout)
    {
        int error = 0;
        if (Wait(listener, POLLIN, timeout, error) != WaitResult::Ready)
            return InvalidHandle;
        const Handle socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            return InvalidHandle;
        SuppressSigPipe(socket);
        return socket;
    }

    // Works on blocking and non-blocking sockets. On failure part of the data may already have
    // been sent, and the count is not reported.
    bool SendAll(Handle socket, const void* buffer, std::size_t length)
    {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        while (length > 0)
        {
            int error = 0;
            const long n = Send(socket, bytes, length, error);
            if (n < 0)
            {
                if (IsWouldBlock(error))
                {
                    // Waits without limit for buffer space. An interrupted wait simply leads to
                    // another send attempt.
                    if (Wait(socket, POLLOUT, std::chrono::milliseconds(-1), error) == WaitResult::Failed)
                        return false;
                    continue;
                }
                return false;
            }
            // Moves past what was accepted: if 4 of 10 bytes went out, the next send starts at
            // byte 4 with 6 left.
            bytes += n;
            length -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Joins the addresses without separators, in the order the system lists them, so two adapters
    // with 6-byte addresses give 12 bytes. Empty if the list can't be read.
    std::vector<std::uint8_t> AdapterHardwareAddresses()
    {
        std::vector<std::uint8_t> bytes;
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
            return bytes;
        for (ifaddrs* entry = list; entry; entry = entry->ifa_next)
        {
            // An entry may have no address at all, so the null test must come before the family is
            // read. AF_PACKET entries are the ones carrying hardware addresses.
            if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || (entry->ifa_flags & IFF_LOOPBACK))
                continue;
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            // The reported length is capped at the size of the array it describes, so the copy
            // stays inside it.
            const std::size_t length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
            bytes.insert(bytes.end(), link->sll_addr, link->sll_addr + length);
        }
        freeifaddrs(list);
        return bytes;
    }
}
