/*
 * Answers HTTP/1.1 requests on the loopback address with responses that a test sets per path,
 * including delayed, stalled, cut and missing ones. One thread accepts connections and starts a
 * worker for each; the worker reads requests in turn and answers them until the client leaves, an
 * answer ends the connection or the server stops. Routes, the request log, the counts per path,
 * the state of the random cuts and the stop flag are shared under one mutex. Threads wait on
 * sockets in 20 ms slices so that they notice the stop flag. A path must be routed before it is
 * requested, or it gets a 404.
 */
#include "http_server.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string_view>
#include <stdexcept>

#include "platform/socket/socket.h"

namespace Peers
{
    namespace Socket = Platform::Socket;

    std::string Gzip(const std::string& text)
    {
        z_stream stream{};
        // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer in
        // place of its own.
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
        // Room for the worst case, so that a single deflate call with Z_FINISH completes; the
        // string is trimmed to the real size afterwards.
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

    std::string Base64(const std::string& text)
    {
        static const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        std::size_t i = 0;
        // Written as i + 2 < size because size - 2 would wrap round for texts shorter than two
        // bytes.
        for (; i + 2 < text.size(); i += 3)
        {
            // Three bytes become four 6-bit digits: "a:b" gives "YTpi". The casts keep bytes above
            // 127 from being sign-extended over their neighbours.
            const unsigned v = static_cast<unsigned char>(text[i]) << 16 | static_cast<unsigned char>(text[i + 1]) << 8 | static_cast<unsigned char>(text[i + 2]);
            out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
        }
        // One byte left over fills two digits and two pads ("M" gives "TQ=="); two bytes fill
        // three digits and one pad ("Ma" gives "TWE=").
        if (i + 1 == text.size())
        {
            const unsigned v = static_cast<unsigned char>(text[i]) << 16;
            out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
        }
        else if (i + 2 == text.size())
        {
            const unsigned v = static_cast<unsigned char>(text[i]) << 16 | static_cast<unsigned char>(text[i + 1]) << 8;
            out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
        }
        return out;
    }

    HttpServer::HttpServer()
    {
        listener_ = Socket::ListenLoopback(port_);
        if (listener_ == Socket::InvalidHandle)
            throw std::runtime_error("test HTTP server cannot listen");
        // Started last, because Run uses the listener from its first step.
        thread_ = std::thread([this] { Run(); });
    }

    HttpServer::~HttpServer()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        // The accepting thread goes first: only it adds to workers_, so the list cannot grow
        // during the loop below. The listener is closed once nobody accepts on it.
        thread_.join();
        for (std::thread& worker : workers_)
            worker.join();
        Socket::Close(listener_);
    }

    void HttpServer::Route(const std::string& path, Response response)
    {
        std::lock_guard lock(mutex_);
        // Swaps the pointer only, so an answer under way keeps the response it began with. The
        // count of the path is not reset.
        routes_[path] = std::make_shared<const Response>(std::move(response));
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

    int HttpServer::RequestCount(const std::string& path)
    {
        std::lock_guard lock(mutex_);
        const auto found = counts_.find(path);
        // Requests for paths without a route count too. Uses find so that asking adds no entry.
        return found == counts_.end() ? 0 : found->second;
    }

    void HttpServer::SetRandomCuts(unsigned seed, double probability)
    {
        std::lock_guard lock(mutex_);
        // One step of a 64-bit linear generator, wrapping by design. The same seed gives the same
        // draws, but with several connections the order of arrival decides which request gets
        // which.
        cutState_ = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        cutProbability_ = probability;
    }

    bool HttpServer::Stopping()
    {
        std::lock_guard lock(mutex_);
        return stop_;
    }

    void HttpServer::Run()
    {
        while (!Stopping())
        {
            const int client = Socket::Accept(listener_, std::chrono::milliseconds(20));
            if (client == Socket::InvalidHandle)
                continue;
            ++connections_;
            // The client handle is captured by value, as the variable ends with this pass of the
            // loop. Finished workers stay in the list until the destructor joins them.
            workers_.emplace_back([this, client] {
                Serve(client);
                Socket::Close(client);
            });
        }
    }

    void HttpServer::Serve(int client)
    {
        // Lives across requests: bytes of the next request that came with this one stay here for
        // the next pass.
        std::string data;
        for (;;)
        {
            std::size_t headerEnd = std::string::npos;
            std::size_t contentLength = 0;
            Request request;
            // Reads until the whole request is there; returns when the client left or the server stops.
            for (;;)
            {
                // Runs once per request, when the blank line has arrived; headerEnd then stays set
                // while the body comes in.
                if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos)
                {
                    const std::string head = data.substr(0, headerEnd);
                    std::size_t lineEnd = head.find("\r\n");
                    const std::string first = head.substr(0, lineEnd);
                    request.method = first.substr(0, first.find(' '));
                    // Everything between the first and the last space: in "GET /a HTTP/1.1" they
                    // are at 3 and 6, so two characters from 4 on.
                    request.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
                    while (lineEnd != std::string::npos)
                    {
                        const std::size_t next = head.find("\r\n", lineEnd + 2);
                        const std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
                        const std::size_t colon = line.find(':');
                        if (colon != std::string::npos)
                        {
                            std::string name = line.substr(0, colon);
                            // Header names ignore case, so they are stored in lower case, the form
                            // every lookup here uses.
                            for (char& c : name)
                                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                            const std::size_t value = line.find_first_not_of(' ', colon + 1);
                            request.headers[name] = value == std::string::npos ? "" : line.substr(value);
                        }
                        lineEnd = next;
                    }
                    if (const auto length = request.headers.find("content-length"); length != request.headers.end())
                        contentLength = std::stoul(length->second);
                    if (request.headers.count("expect"))
                    {
                        // A client that sent Expect may hold its body back until it sees this,
                        // while the loop below waits for that body.
                        const std::string proceed = "HTTP/1.1 100 Continue\r\n\r\n";
                        Socket::SendAll(client, proceed.data(), proceed.size());
                    }
                }
                if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + contentLength)
                    break;
                int error = 0;
                if (Socket::WaitReadable(client, std::chrono::milliseconds(20), error) != Socket::WaitResult::Ready)
                {
                    if (Stopping())
                        return;
                    continue;
                }
                char buffer[8192];
                const long n = Socket::Receive(client, buffer, sizeof buffer, error);
                if (n <= 0)
                    return;
                data.append(buffer, static_cast<std::size_t>(n));
            }
            // Takes only the announced length; whatever follows belongs to the next request.
            request.body = data.substr(headerEnd + 4, contentLength);
            data.erase(0, headerEnd + 4 + contentLength);
            const int now = ++inFlight_;
            // Raises the maximum without a lock. A failed exchange reloads most, so if this thread
            // has 3 and another has just stored 4, the loop ends and 4 stands.
            for (int most = mostInFlight_; now > most && !mostInFlight_.compare_exchange_weak(most, now);)
            {
            }
            const bool keep = Answer(client, request);
            --inFlight_;
            if (!keep)
                return;
        }
    }

    bool HttpServer::Answer(int client, const Request& request)
    {
        // Routes are shared, never copied: a test serving a program of hundreds of megabytes made
        // each answer copy it three times (once under the lock every connection waits on), which on
        // a busy machine kept the first byte back past the client's low-speed limit.
        static const Response missing(404, "missing");
        std::shared_ptr<const Response> route;
        int status = missing.status;
        long cutAfter = -1;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            // The number of earlier requests for this path, so 0 picks the first entry of
            // statuses. Once the list is used up, the route's plain status applies.
            const int count = counts_[request.path]++;
            if (const auto found = routes_.find(request.path); found != routes_.end())
            {
                route = found->second;
                status = static_cast<std::size_t>(count) < route->statuses.size() ? route->statuses[static_cast<std::size_t>(count)] : route->status;
                cutAfter = route->cutAfter;
                // A cut set on the route itself wins, and then no draw is used up.
                if (cutProbability_ > 0 && cutAfter < 0)
                {
                    cutState_ = cutState_ * 6364136223846793005ULL + 1442695040888963407ULL;
                    // The top 53 bits over 2^53 give a value from 0 up to but not including 1, so
                    // a probability of 1 cuts every time.
                    const double draw = static_cast<double>(cutState_ >> 11) / 9007199254740992.0;
                    if (draw < cutProbability_)
                        cutAfter = static_cast<long>(route->body.size() / 2);
                }
            }
        }
        const Response& response = route ? *route : missing;
        // Waits while watching the connection, and gives false once the server stops or the client
        // leaves. Bytes that arrive meanwhile are read and thrown away.
        const auto hold = [&](int milliseconds) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            while (std::chrono::steady_clock::now() < until)
            {
                if (Stopping())
                    return false;
                int error = 0;
                if (Socket::WaitReadable(client, std::chrono::milliseconds(20), error) == Socket::WaitResult::Ready)
                {
                    char byte;
                    if (Socket::Receive(client, &byte, 1, error) <= 0)
                        return false;
                }
            }
            return true;
        };
        if (response.never)
        {
            // About twelve days, so in practice it ends when the client leaves or the server
            // stops.
            hold(1 << 30);
            return false;
        }
        if (response.delayMilliseconds > 0 && !hold(response.delayMilliseconds))
            return false;
        std::string_view body = response.body;
        bool gzip = response.gzip;
        if (route && !response.credentials.empty())
        {
            const auto authorisation = request.headers.find("authorization");
            // Missing or different credentials turn the answer into a 401, which also switches off
            // cuts and stalls, as those need status 200.
            if (authorisation == request.headers.end() || authorisation->second != "Basic " + Base64(response.credentials))
            {
                status = 401;
                body = "unauthorised";
                gzip = false;
            }
        }
        gzip = gzip && request.headers.count("accept-encoding") && request.headers.at("accept-encoding").find("gzip") != std::string::npos;
        std::string packed;
        if (gzip)
        {
            // packed is declared outside this block because body becomes a view into it.
            packed = Gzip(std::string(body));
            body = packed;
        }
        const bool close = request.headers.count("connection") && request.headers.at("connection") == "close";
        // Announces the full length, after packing, even when the body will be cut or stalled;
        // that is how the client can tell that bytes are missing.
        std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Status") +
                           "\r\nContent-Length: " + std::to_string(body.size()) + (close ? "\r\nConnection: close\r\n" : "\r\n");
        if (gzip)
            head += "Content-Encoding: gzip\r\n";
        head += "\r\n";
        // A small body goes in the head's write (two small writes would wait on the peer's delayed
        // acknowledgement); a large one is sent from where it is.
        const auto send = [&](std::size_t bytes) {
            // A cut or stall point past the end means the whole body.
            bytes = std::min(bytes, body.size());
            if (bytes <= 65536)
            {
                const std::string whole = head + std::string(body.substr(0, bytes));
                return Socket::SendAll(client, whole.data(), whole.size());
            }
            return Socket::SendAll(client, head.data(), head.size()) && Socket::SendAll(client, body.data(), bytes);
        };
        if (cutAfter >= 0 && status == 200)
        {
            send(static_cast<std::size_t>(cutAfter));
            // False makes Serve return and its worker close the socket, which ends the body early
            // for the client.
            return false;
        }
        if (response.stallAfter >= 0 && status == 200)
        {
            send(static_cast<std::size_t>(response.stallAfter));
            hold(1 << 30);
            return false;
        }
        if (!send(body.size()))
            return false;
        return !close;
    }
}
