#include "http_server.h"

#include <zlib.h>

#include <cctype>
#include <stdexcept>

#include "platform/socket/socket.h"

namespace Peers
{
    namespace Socket = Platform::Socket;

    std::string Gzip(const std::string& text)
    {
        z_stream stream{};
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 32, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream.avail_in = static_cast<uInt>(text.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        out.resize(stream.total_out);
        deflateEnd(&stream);
        return out;
    }

    HttpServer::HttpServer()
    {
        listener_ = Socket::ListenLoopback(port_);
        if (listener_ == Socket::InvalidHandle)
            throw std::runtime_error("test HTTP server cannot listen");
        thread_ = std::thread([this] { Run(); });
    }

    HttpServer::~HttpServer()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        thread_.join();
        Socket::Close(listener_);
    }

    void HttpServer::Route(const std::string& path, Response response)
    {
        std::lock_guard lock(mutex_);
        routes_[path] = std::move(response);
    }

    std::wstring HttpServer::Url(const std::string& path) const
    {
        const std::string url = "http://127.0.0.1:" + std::to_string(port_) + path;
        return std::wstring(url.begin(), url.end());
    }

    std::vector<HttpServer::Request> HttpServer::Requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    void HttpServer::Run()
    {
        for (;;)
        {
            {
                std::lock_guard lock(mutex_);
                if (stop_)
                    return;
            }
            const int client = Socket::Accept(listener_, std::chrono::milliseconds(20));
            if (client == Socket::InvalidHandle)
                continue;
            Serve(client);
            Socket::Close(client);
        }
    }

    void HttpServer::Serve(int client)
    {
        std::string data;
        std::size_t headerEnd = std::string::npos;
        std::size_t contentLength = 0;
        Request request;
        auto stopping = [&] {
            std::lock_guard lock(mutex_);
            return stop_;
        };
        // Reads until the whole request is there; false when the client left or the server stops.
        for (;;)
        {
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength)
                break;
            int error = 0;
            if (Socket::WaitReadable(client, std::chrono::milliseconds(20), error) != Socket::WaitResult::Ready)
            {
                if (stopping())
                    return;
                continue;
            }
            char buffer[8192];
            const long n = Socket::Receive(client, buffer, sizeof buffer, error);
            if (n <= 0)
                return;
            data.append(buffer, static_cast<std::size_t>(n));
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos)
            {
                const std::string head = data.substr(0, headerEnd);
                std::size_t lineEnd = head.find("\r\n");
                const std::string first = head.substr(0, lineEnd);
                request.method = first.substr(0, first.find(' '));
                request.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
                while (lineEnd != std::string::npos)
                {
                    const std::size_t next = head.find("\r\n", lineEnd + 2);
                    const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
                    const std::size_t colon = line.find(':');
                    if (colon != std::string::npos)
                    {
                        std::string name = line.substr(0, colon);
                        for (char& c : name)
                            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                        request.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
                    }
                    lineEnd = next;
                }
                if (const auto length = request.headers.find("content-length"); length != request.headers.end())
                    contentLength = std::stoul(length->second);
                if (request.headers.count("expect"))
                {
                    const std::string proceed = "HTTP/1.1 100 Continue\r\n\r\n";
                    Socket::SendAll(client, proceed.data(), proceed.size());
                }
            }
        }
        request.body = data.substr(headerEnd + 4, contentLength);
        Response response;
        response.status = 404;
        response.body = "missing";
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (const auto route = routes_.find(request.path); route != routes_.end())
                response = route->second;
        }
        if (response.never)
        {
            // Hold the connection until the client gives up or the server stops.
            for (;;)
            {
                int error = 0;
                if (Socket::WaitReadable(client, std::chrono::milliseconds(20), error) == Socket::WaitResult::Ready)
                {
                    char byte;
                    if (Socket::Receive(client, &byte, 1, error) <= 0)
                        return;
                }
                if (stopping())
                    return;
            }
        }
        const std::string body = response.gzip ? Gzip(response.body) : response.body;
        std::string reply = "HTTP/1.1 " + std::to_string(response.status) + (response.status == 200 ? " OK" : " Not Found") +
                            "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
        if (response.gzip)
            reply += "Content-Encoding: gzip\r\n";
        reply += "\r\n" + body;
        Socket::SendAll(client, reply.data(), reply.size());
    }
}
