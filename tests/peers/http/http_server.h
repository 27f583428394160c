#pragma once
// An HTTP/1.1 server on a loopback port chosen at run time, answering one connection at a time on
// its own thread. Unknown paths answer 404. Every request is recorded.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Peers
{
    class HttpServer
    {
    public:
        struct Response
        {
            int status = 200;
            std::string body;
            bool gzip = false;   // send the body gzip-encoded
            bool never = false;  // never answer (until the client goes away or the server stops)
        };

        struct Request
        {
            std::string method;
            std::string path;
            std::map<std::string, std::string> headers;  // names in lower case
            std::string body;
        };

        HttpServer();
        ~HttpServer();
        HttpServer(const HttpServer&) = delete;
        HttpServer& operator=(const HttpServer&) = delete;

        void Route(const std::string& path, Response response);
        std::wstring Url(const std::string& path) const;
        std::vector<Request> Requests();

    private:
        void Run();
        void Serve(int client);

        int listener_ = -1;
        std::uint16_t port_ = 0;
        std::mutex mutex_;
        bool stop_ = false;
        std::map<std::string, Response> routes_;
        std::vector<Request> requests_;
        std::thread thread_;
    };

    std::string Gzip(const std::string& text);
}
