/*
 * Exercises the threading helpers with real threads: the restartable Thread record, the re-entrant
 * CriticalSection with its scoped lock, and the EventObject that releases one waiter per Set. The
 * thread tests hold a worker at a Gate, so that they can look at the record while the function is
 * known to be running. Short sleeps give a wrong early release time to show, while bounded polls
 * and timed waits turn most hangs into failures. What a worker points to is declared in a scope
 * that outlives it.
 */
#include "utility/critical_section.h"
#include "utility/event_object.h"
#include "utility/thread.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace
{
    // Polls as an owner does once per frame, with a generous bound so that a hang fails the test.
    template <typename T>
    bool PollUntilFinished(const T& thread)
    {
        // 5000 rounds of at least 1 ms each bound the wait at roughly five seconds or a little
        // more.
        for (int i = 0; i < 5000; ++i)
        {
            if (thread.IsFinished())
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    // Meeting point of a test and its worker: the worker raises entered and then blocks on open
    // until the test sets it. It is passed by plain pointer, so it must outlive the thread.
    struct Gate
    {
        Utility::EventObject open;
        std::atomic<bool> entered{false};
    };

    int WaitAtGate(Gate* gate)
    {
        // Set before the wait, so that a test that sees it knows the function has begun and cannot
        // return until the gate opens.
        gate->entered = true;
        gate->open.Wait();
        return 42;
    }

    TEST(ThreadTest, RecordThatNeverStartedIsFinished)
    {
        Utility::Thread<int(Gate*)> withResult;
        Utility::Thread<void(int)> withoutResult;
        EXPECT_TRUE(withResult.IsFinished());
        EXPECT_FALSE(withResult.IsRunning());
        EXPECT_TRUE(withoutResult.IsFinished());
        withResult.Wait(); // nothing to wait for
    }

    TEST(ThreadTest, FinishedOnlyAfterTheFunctionReturnedAndResultIsThen)
    {
        Gate gate;
        Utility::Thread<int(Gate*)> thread(&WaitAtGate, &gate);
        // Without this wait, the checks below might look at a thread that has not reached the
        // function yet.
        while (!gate.entered)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(thread.IsFinished());
        EXPECT_TRUE(thread.IsRunning());

        gate.open.Set();
        ASSERT_TRUE(PollUntilFinished(thread)); // before any Wait
        EXPECT_EQ(thread.GetResult(), 42);
        // Waiting for a thread that has already finished must return and leave the result in
        // place.
        thread.Wait();
        EXPECT_EQ(thread.GetResult(), 42);
    }

    TEST(ThreadTest, RecordCanBeStartedAgainAndTakesCallables)
    {
        Utility::Thread<int(int)> thread;
        thread.Start([](int v) { return v * 2; }, 21);
        thread.Wait();
        EXPECT_EQ(thread.GetResult(), 42);
        // The record is started again only after Wait, and the second result replaces the first: 6
        // + 1 = 7.
        thread.Start([](int v) { return v + 1; }, 6);
        thread.Wait();
        EXPECT_EQ(thread.GetResult(), 7);

        // Declared before the record, so it is destroyed after it and the thread's pointer stays
        // valid.
        std::atomic<int> seen{0};
        Utility::Thread<void(std::atomic<int>*)> noResult([](std::atomic<int>* s) { *s = 5; }, &seen);
        ASSERT_TRUE(PollUntilFinished(noResult));
        EXPECT_EQ(seen, 5);
    }

    TEST(ThreadTest, DestroyingTheRecordWaitsForTheThread)
    {
        std::atomic<bool> done{false};
        {
            Utility::Thread<void(std::atomic<bool>*)> thread(
                [](std::atomic<bool>* d) {
                    std::this_thread::sleep_for(50ms);
                    *d = true;
                },
                &done);
        }
        // The 50 ms sleep keeps the thread busy past the end of the inner scope, so the flag can
        // be true here only because the destructor waited.
        EXPECT_TRUE(done);
    }

    TEST(ThreadTest, DetachedThreadOutlivesItsRecordSafely)
    {
        // The gate and the promise live outside the inner scope because the thread goes on using
        // them after its record is gone.
        auto gate = std::make_shared<Gate>();
        std::promise<void> ended;
        auto endedFuture = ended.get_future();
        {
            auto record = std::make_unique<Utility::Thread<int(Gate*)>>(
                [&ended](Gate* g) {
                    const int r = WaitAtGate(g);
                    // Fulfilled before the function returns, so a ready future does not yet mean
                    // that the result was stored; the sleep at the end covers that gap.
                    ended.set_value();
                    return r;
                },
                gate.get());
            record->Detach();
        } // returns at once although the thread is blocked at the gate
        // A timeout shows that the thread is still held at the gate, so destroying the detached
        // record neither waited for it nor ended it.
        EXPECT_EQ(endedFuture.wait_for(0ms), std::future_status::timeout);
        gate->open.Set();
        EXPECT_EQ(endedFuture.wait_for(5s), std::future_status::ready);
        // The thread stores its result after the record is gone; the sanitizers see any stray write.
        std::this_thread::sleep_for(20ms);
    }

    TEST(CriticalSectionTest, ExcludesOtherThreadsAndIsLeftOnEveryPath)
    {
        Utility::CriticalSection section;
        std::atomic<bool> otherEntered{false};
        std::thread other;
        {
            Utility::CriticalSectionLock lock(section);
            {
                // When this inner lock goes, the outer one must still hold: the section has to
                // count its entries, or the first leave would let the other thread in.
                Utility::CriticalSectionLock again(section); // the holder may enter again
                Utility::CriticalSectionLock none(nullptr);  // a null section does nothing
            }
            other = std::thread([&] {
                Utility::CriticalSectionLock otherLock(section);
                otherEntered = true;
            });
            std::this_thread::sleep_for(30ms);
            EXPECT_FALSE(otherEntered);
        }
        // Joined only after the scope has released the section; a join inside it would wait for a
        // thread that is itself waiting for the lock.
        other.join();
        EXPECT_TRUE(otherEntered);

        try
        {
            Utility::CriticalSectionLock lock(section);
            throw std::runtime_error("leave anyway");
        }
        catch (const std::runtime_error&)
        {
        }
        // Entered from another thread on purpose: the section is re-entrant, so the same thread
        // would get in even if the exception had left it locked.
        auto entered = std::async(std::launch::async, [&] { Utility::CriticalSectionLock lock(section); });
        EXPECT_EQ(entered.wait_for(5s), std::future_status::ready);
    }

    TEST(CriticalSectionTest, GuardsACounterAcrossThreads)
    {
        Utility::CriticalSection section;
        long counter = 0; // deliberately not atomic
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 10000; ++i)
                {
                    Utility::CriticalSectionLock lock(section);
                    ++counter;
                }
            });
        for (std::thread& t : threads)
            t.join();
        // 4 threads times 10000 increments; two unguarded increments that overlap could lose one
        // and give a smaller sum.
        EXPECT_EQ(counter, 40000);
    }

    TEST(EventObjectTest, StartsUnsetAndResetsAfterReleasingOneWaiter)
    {
        Utility::EventObject event;
        EXPECT_FALSE(event.WaitFor(10ms));
        event.Set();
        event.Set(); // not counted
        // The two Sets leave a single release behind: this wait takes it without blocking, and the
        // next one times out.
        EXPECT_TRUE(event.WaitFor(0ms));
        EXPECT_FALSE(event.WaitFor(10ms));
    }

    TEST(EventObjectTest, EachSetReleasesExactlyOneWaiter)
    {
        Utility::EventObject event;
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 2; ++i)
            waiters.emplace_back([&] {
                event.Wait();
                ++released;
            });
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(released, 0);
        event.Set();
        for (int i = 0; i < 5000 && released < 1; ++i)
            std::this_thread::sleep_for(1ms);
        // The loop stops at the first release; this pause gives a second waiter, wrongly let go by
        // the same Set, time to be counted.
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(released, 1);
        // The second waiter needs its own Set, or the join below would never return.
        event.Set();
        for (std::thread& t : waiters)
            t.join();
        EXPECT_EQ(released, 2);
    }
}
