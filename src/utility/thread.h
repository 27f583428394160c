#pragma once
// The thread record through which the client's worker threads start: a function with one argument
// runs on a new thread, and the owner polls IsFinished once per frame, then waits for the thread
// and reads the result.
//
//   Utility::Thread<int(ConnectWorker*)> thread;      // with result
//   thread.Start(&ConnectWorker::Connect, this);
//   ... if (thread.IsFinished()) { thread.Wait(); int ok = thread.GetResult(); }
//
//   Utility::Thread<void(Request*)> thread(&Request::Run, this);   // without result
//
// Destroying a record whose thread still runs waits for the thread, unless Detach was called.
// The result and the finished state live in a block shared with the thread, so a detached thread
// never touches its destroyed record.

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

namespace Utility
{
    template <typename Signature>
    class Thread;

    template <typename Result, typename Argument>
    class Thread<Result(Argument)>
    {
    public:
        using Function = std::function<Result(Argument)>;

        Thread() = default;
        // Starts at once; throws std::runtime_error "Can not create thread" when the system refuses.
        Thread(Function function, Argument argument) { Start(std::move(function), std::move(argument)); }
        Thread(const Thread&) = delete;
        Thread& operator=(const Thread&) = delete;
        ~Thread() { Release(); }

        // Runs function(argument) on a new thread. A thread started earlier by this record is first
        // waited for (or let go, when detached). Throws std::runtime_error "Can not create thread"
        // when the system refuses.
        void Start(Function function, Argument argument)
        {
            Release();
            detached_ = false;
            auto state = std::make_shared<State>();
            try
            {
                thread_ = std::thread(&Thread::ThreadProc, state, std::move(function), std::move(argument));
            }
            catch (const std::system_error&)
            {
                throw std::runtime_error("Can not create thread");
            }
            state_ = std::move(state);
        }

        // True when no thread was started, or once the function has returned (even before Wait).
        bool IsFinished() const { return !state_ || state_->finished.load(std::memory_order_acquire); }
        bool IsRunning() const { return !IsFinished(); }

        // Waits without time-out for the thread to end; does nothing when there is none to wait for.
        void Wait()
        {
            if (thread_.joinable())
                thread_.join();
        }

        // The record's destruction (or the next Start) will not wait for the running thread.
        void Detach() { detached_ = true; }

        // The function's return value; meaningful once IsFinished is true or after Wait.
        Result GetResult() const
            requires(!std::is_void_v<Result>)
        {
            return state_ ? state_->result : Result{};
        }

    private:
        struct Empty
        {
        };
        struct State
        {
            std::atomic<bool> finished{false};
            [[no_unique_address]] std::conditional_t<std::is_void_v<Result>, Empty, Result> result{};
        };

        static void ThreadProc(std::shared_ptr<State> state, Function function, Argument argument)
        {
            if constexpr (std::is_void_v<Result>)
                function(std::move(argument));
            else
                state->result = function(std::move(argument));
            state->finished.store(true, std::memory_order_release);
        }

        void Release()
        {
            if (thread_.joinable())
            {
                if (detached_)
                    thread_.detach();
                else
                    thread_.join();
            }
        }

        std::thread thread_;
        std::shared_ptr<State> state_;
        bool detached_ = false;
    };
}
