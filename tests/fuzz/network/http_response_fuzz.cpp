// Arbitrary bytes as the whole answer of an HTTP server (status line, headers, body) to the
// client's request: the transfer, its decoding (chunks, gzip) and the client's own reading of the
// body as text. A loopback listener of this process answers each request with the input and closes
// the connection. The result must come back as text or as the documented failure text; a request
// must end in bounded time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "network/http_request.h"

namespace
{
    struct Listener
    {
        Listener()
        {
            fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
                ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            {
                std::perror("listener");
                std::abort();
            }
            const std::string text = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/news.txt";
            url.assign(text.begin(), text.end());
        }
        int fd = -1;
        std::wstring url;
    };

    // Reads the request up to its blank line (or until the client gives up).
    void SkipRequest(int client)
    {
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos)
        {
            pollfd p{client, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0)
                return;
            const long n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, std::size_t(n));
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Listener listener;
    if (size > 65536)
        return 0;
    Network::HttpRequest request(listener.url, L"", std::chrono::milliseconds(3000));
    pollfd p{listener.fd, POLLIN, 0};
    if (::poll(&p, 1, 3000) > 0)
    {
        const int client = ::accept(listener.fd, nullptr, nullptr);
        if (client >= 0)
        {
            SkipRequest(client);
            std::size_t sent = 0;
            while (sent < size)
            {
                const long n = ::send(client, data + sent, size - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                sent += std::size_t(n);
            }
            ::close(client);
        }
    }
    const std::wstring result = request.GetResult();
    if (request.Failed() && result.rfind(L"Failed to download. Error code: ", 0) != 0)
        std::abort();
    return 0;
}
