#pragma once
// Connects a TcpStream on a thread of its own so that resolving and connecting never block the
// main thread. The owner polls IsFinished once per frame, then takes the stream (or null).

#include <chrono>
#include <memory>
#include <string>

#include "utility/thread.h"
#include "network/tcp_stream.h"

namespace Network
{
    class ConnectWorker
    {
    public:
        // How long destruction waits for a connect still in progress before letting it finish alone.
        static constexpr std::chrono::milliseconds DestroyWait{500};

        // Copies both texts and starts the thread; throws std::runtime_error "Can not create thread"
        // when the system refuses.
        ConnectWorker(const std::string& host, const std::string& port,
                      std::chrono::milliseconds connectTimeout = TcpStream::DefaultConnectTimeout);
        // Never hangs: waits at most DestroyWait; a connect that is still running then finishes on its
        // own and closes the stream it made. A stream that was made but not taken is closed too.
        ~ConnectWorker();
        ConnectWorker(const ConnectWorker&) = delete;
        ConnectWorker& operator=(const ConnectWorker&) = delete;

        bool IsFinished() const { return thread_.IsFinished(); }
        // Waits for the thread (done at once when IsFinished) and hands over the connected stream,
        // or null when the connection failed.
        std::unique_ptr<TcpStream> TakeStream();

    private:
        struct Shared;
        static bool Connect(std::shared_ptr<Shared> shared);

        std::shared_ptr<Shared> shared_;
        Utility::Thread<bool(std::shared_ptr<Shared>)> thread_;
        bool finished_ = false;
    };
}
