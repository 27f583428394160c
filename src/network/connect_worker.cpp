/*
 * Opens a TcpStream on a separate thread, so that the creator can go on and collect the result
 * later with TakeStream. Thread and worker share one reference-counted block, which lets the
 * worker be destroyed while a connect is still running.
 */
#include "network/connect_worker.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include "network/network_log.h"
#include "utility/string_conversion.h"

namespace Network
{
    // The mutex guards finished, abandoned and stream. Host, port and timeout are set before the
    // thread starts and only read afterwards.
    struct ConnectWorker::Shared
    {
        std::string host;
        std::string port;
        std::chrono::milliseconds connectTimeout;
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        bool abandoned = false;
        std::unique_ptr<TcpStream> stream;
    };

    ConnectWorker::ConnectWorker(const std::string& host, const std::string& port, std::chrono::milliseconds connectTimeout)
        : shared_(std::make_shared<Shared>())
    {
        shared_->host = host;
        shared_->port = port;
        shared_->connectTimeout = connectTimeout;
        thread_.Start(&ConnectWorker::Connect, shared_);
    }

    ConnectWorker::~ConnectWorker()
    {
        if (finished_)
            return;
        std::unique_lock lock(shared_->mutex);
        // The predicate is tested before waiting, so a connect that has already finished costs no
        // delay. The lock is held again on timeout, so the thread cannot store a stream between
        // the test and the abandoned mark.
        if (!shared_->done.wait_for(lock, DestroyWait, [&] { return shared_->finished; }))
        {
            shared_->abandoned = true;
            thread_.Detach();
        }
        // The shared block outlives this worker while the thread runs; an untaken stream dies with it.
    }

    bool ConnectWorker::Connect(std::shared_ptr<Shared> shared)
    {
        std::unique_ptr<TcpStream> stream;
        try
        {
            stream = std::make_unique<TcpStream>(shared->host, shared->port, true, shared->connectTimeout);
        }
        catch (const std::exception& e)
        {
            NETWORK_LOG_WARN(L"Connect to " << Utility::ToWideString(shared->host) << L" failed: " << Utility::ToWideString(e.what()));
        }
        const bool connected = stream && stream->IsConnected();
        // Taken only after the connect, so a slow one never blocks the destructor beyond its timed
        // wait. Failure sets finished too, or that wait would run to its limit.
        std::lock_guard lock(shared->mutex);
        if (connected && !shared->abandoned)
            shared->stream = std::move(stream);
        shared->finished = true;
        shared->done.notify_all();
        return connected;
    }

    // Null when the connect failed. Setting finished_ lets the destructor skip its wait.
    std::unique_ptr<TcpStream> ConnectWorker::TakeStream()
    {
        thread_.Wait();
        finished_ = true;
        std::lock_guard lock(shared_->mutex);
        return std::move(shared_->stream);
    }
}
