#pragma once
// An HTTP/1.1 server on a loopback port chosen at run time. Each connection has a thread of its
// own and is kept alive between requests, so a client may hold many at once. Unknown paths answer
// 404. Every request is recorded, and the connections and requests in flight are counted.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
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
            Response(int status = 200, std::string body = {}, bool gzip = false, bool never = false)
                : status(status), body(std::move(body)), gzip(gzip), never(never)
            {
            }
            int status = 200;
            std::string body;
            bool gzip = false;   // send the body gzip-encoded
            bool never = false;  // never answer (until the client goes away or the server stops)
            // Statuses of the first requests of this path, in order; later ones get `status`.
            std::vector<int> statuses;
            // "user:password" the request must authenticate with (basic); otherwise 401.
            std::string credentials;
            // A 200 sends only this many bytes of the (encoded) body, then closes the connection.
            long cutAfter = -1;
            // A 200 sends only this many bytes of the body, then holds the connection silently.
            long stallAfter = -1;
            // Holds each answer this long before sending it.
            int delayMilliseconds = 0;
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
        // Requests of one path so far.
        int RequestCount(const std::string& path);

        int Connections() const { return connections_; }
        // The most requests that were being answered at one moment.
        int MostInFlight() const { return mostInFlight_; }
        // From now on each 200 answer is cut off part-way (connection closed) with this
        // probability, drawn from a generator seeded with `seed`.
        void SetRandomCuts(unsigned seed, double probability);
        int InFlight() const { return inFlight_; }

    private:
        void Run();
        void Serve(int client);
        // False when the connection must end.
        bool Answer(int client, const Request& request);
        bool Stopping();

        int listener_ = -1;
        std::uint16_t port_ = 0;
        std::mutex mutex_;
        bool stop_ = false;
        std::map<std::string, std::shared_ptr<const Response>> routes_;
        std::map<std::string, int> counts_;
        std::vector<Request> requests_;
        std::atomic<int> connections_{0};
        std::atomic<int> inFlight_{0};
        std::atomic<int> mostInFlight_{0};
        std::list<std::thread> workers_;
        std::uint64_t cutState_ = 0;
        double cutProbability_ = 0;
        std::thread thread_;
    };

    std::string Gzip(const std::string& text);
    std::string Base64(const std::string& text);
}
