#include "utility/event.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
    using Log = std::vector<std::string>;

    struct Handler
    {
        Log* log;
        std::string name;
        void OnEvent(int value) { log->push_back(name + std::to_string(value)); }
    };

    std::vector<int>* g_functionCalls = nullptr;
    void FreeHandler(int value) { g_functionCalls->push_back(value); }
}

TEST(EventTest, CallsHandlersInSubscriptionOrderWithTheSameArguments)
{
    Log log;
    Handler a{&log, "a"}, b{&log, "b"};
    std::vector<int> calls;
    g_functionCalls = &calls;

    Utility::Event<int> event;
    event.Raise(1); // empty: nothing happens
    event.Subscribe(&a, &Handler::OnEvent);
    event.Subscribe(&FreeHandler);
    event.SubscribeFunctor([p = &log](int v) { p->push_back(std::string("f").append(std::to_string(v))); });
    event.Subscribe(&b, &Handler::OnEvent);
    event.Raise(7);
    EXPECT_EQ(log, (Log{"a7", "f7", "b7"}));
    EXPECT_EQ(calls, (std::vector<int>{7}));

    event.Unsubscribe(&FreeHandler);
    event.Unsubscribe(&a, &Handler::OnEvent);
    event.Unsubscribe(&a, &Handler::OnEvent); // not there any more: no effect
    log.clear();
    event.Raise(2);
    EXPECT_EQ(log, (Log{"f2", "b2"}));
    EXPECT_EQ(calls.size(), 1u);
}

TEST(EventTest, DuplicateSubscriptionNeedsTwoRemovals)
{
    Log log;
    Handler a{&log, "a"};
    Utility::Event<int> event;
    event.Subscribe(&a, &Handler::OnEvent);
    event.Subscribe(&a, &Handler::OnEvent);
    event.Unsubscribe(&a, &Handler::OnEvent);
    event.Raise(1);
    EXPECT_EQ(log, (Log{"a1"}));
}

TEST(EventTest, GrowsFromInlineStorageToTheHeapKeepingOrder)
{
    Log log;
    std::vector<Handler> handlers;
    for (int i = 0; i < 20; ++i)
        handlers.push_back({&log, std::string("h").append(std::to_string(i)) + ":"});
    Utility::Event<int> event;
    for (std::size_t i = 0; i < handlers.size(); ++i)
    {
        event.Subscribe(&handlers[i], &Handler::OnEvent);
        if (i + 1 == Utility::Event<int>::InlineCapacity)
        {
            EXPECT_TRUE(event.IsInline());
        }
    }
    EXPECT_FALSE(event.IsInline());
    EXPECT_GE(event.Capacity(), 20u);
    event.Raise(0);
    ASSERT_EQ(log.size(), 20u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(log[i], std::string("h").append(std::to_string(i)) + ":0");
}

namespace
{
    // A handler that does something to the event while it is being raised.
    struct Actor
    {
        Actor(std::string n, Log* l, Utility::Event<>* e = nullptr) : name(std::move(n)), log(l), event(e) {}
        std::string name;
        Log* log;
        Utility::Event<>* event = nullptr;
        std::function<void()> action;
        void On()
        {
            log->push_back(name);
            if (action)
                action();
        }
    };

    struct Fixture
    {
        Log log;
        Utility::Event<> event;
        Actor a{"A", &log, &event}, b{"B", &log, &event}, c{"C", &log, &event};
        Fixture()
        {
            event.Subscribe(&a, &Actor::On);
            event.Subscribe(&b, &Actor::On);
            event.Subscribe(&c, &Actor::On);
        }
    };
}

TEST(EventTest, HandlersThatUnsubscribeDuringARaise)
{
    struct Case
    {
        const char* what;
        char actor;
        char removed;
        Log expected;
    } cases[] = {
        {"A removes itself", 'A', 'A', {"A", "B", "C"}},
        {"A removes the later B", 'A', 'B', {"A", "C"}},
        {"B removes the earlier A", 'B', 'A', {"A", "B", "C"}},
        {"C removes the earlier B", 'C', 'B', {"A", "B", "C"}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        Fixture f;
        Actor* actors[] = {&f.a, &f.b, &f.c};
        Actor* removed = actors[test.removed - 'A'];
        actors[test.actor - 'A']->action = [&] { f.event.Unsubscribe(removed, &Actor::On); };
        f.event.Raise();
        EXPECT_EQ(f.log, test.expected);
        // The next raise sees the list without the removed handler.
        f.log.clear();
        actors[test.actor - 'A']->action = nullptr;
        f.event.Raise();
        Log rest;
        for (Actor* actor : actors)
            if (actor != removed)
                rest.push_back(actor->name);
        EXPECT_EQ(f.log, rest);
    }
}

TEST(EventTest, HandlerSubscribedDuringARaiseIsReachedEvenWhenTheBufferGrows)
{
    Fixture f;
    Log extra;
    std::vector<std::unique_ptr<Actor>> added;
    f.b.action = [&] {
        // Enough records to move the buffer to the heap in the middle of the raise.
        for (int i = 0; i < 10; ++i)
        {
            added.push_back(std::make_unique<Actor>(std::string("D").append(std::to_string(i)), &extra, &f.event));
            f.event.Subscribe(added.back().get(), &Actor::On);
        }
    };
    f.event.Raise();
    EXPECT_EQ(f.log, (Log{"A", "B", "C"}));
    EXPECT_EQ(extra.size(), 10u);
    EXPECT_FALSE(f.event.IsInline());
}

TEST(EventTest, HandlerThatDestroysTheEventEndsTheRaise)
{
    Log log;
    auto event = std::make_unique<Utility::Event<>>();
    Actor a{"A", &log}, b{"B", &log}, c{"C", &log};
    for (int i = 0; i < 6; ++i) // on the heap, so a read after the free would be seen by ASan
        event->SubscribeFunctor([] {});
    event->Subscribe(&a, &Actor::On);
    event->Subscribe(&b, &Actor::On);
    event->Subscribe(&c, &Actor::On);
    b.action = [&] { event.reset(); };
    event->Raise();
    EXPECT_EQ(log, (Log{"A", "B"}));
    EXPECT_EQ(event, nullptr);
}

TEST(EventTest, HandlerExceptionLeavesTheEventUsable)
{
    Log log;
    auto event = std::make_unique<Utility::Event<>>();
    Actor a{"A", &log}, b{"B", &log};
    bool fail = true;
    a.action = [&] {
        if (fail)
            throw std::runtime_error("handler failed");
    };
    event->Subscribe(&a, &Actor::On);
    event->Subscribe(&b, &Actor::On);
    EXPECT_THROW(event->Raise(), std::runtime_error);
    EXPECT_EQ(log, (Log{"A"})) << "the raise ends at the exception";
    fail = false;
    event->Raise();
    EXPECT_EQ(log, (Log{"A", "A", "B"}));
    // A thrown raise left no frame behind for the destructor to write into.
    event.reset();
}

TEST(EventTest, NestedRaisesStayCorrect)
{
    Fixture f;
    int depth = 0;
    // A raises the event again once; inside that inner raise, C removes A. Both raises must still
    // call every remaining handler once, and a destroy inside the inner raise must end both.
    f.a.action = [&] {
        if (depth++ == 0)
            f.event.Raise();
    };
    f.c.action = [&] { f.event.Unsubscribe(&f.a, &Actor::On); };
    f.event.Raise();
    EXPECT_EQ(f.log, (Log{"A", "A", "B", "C", "B", "C"}));

    Log log;
    auto event = std::make_unique<Utility::Event<>>();
    Actor x{"X", &log}, y{"Y", &log};
    int nested = 0;
    x.action = [&] {
        if (nested++ == 0)
            event->Raise();
    };
    y.action = [&] { event.reset(); };
    event->Subscribe(&x, &Actor::On);
    event->Subscribe(&y, &Actor::On);
    event->Raise();
    EXPECT_EQ(log, (Log{"X", "X", "Y"}));
}

TEST(EventTest, ForwarderRaisesTheOtherEventWithTheSameArguments)
{
    Log log;
    Handler h{&log, "h"};
    Utility::Event<int> inner, outer;
    inner.Subscribe(&h, &Handler::OnEvent);
    outer.Forward(inner);
    outer.Raise(5);
    EXPECT_EQ(log, (Log{"h5"}));
}

TEST(EventTest, ReferenceArgumentsLetHandlersSeeEachOthersChanges)
{
    Utility::Event<int&> event;
    event.SubscribeFunctor([](int& v) { v += 1; });
    event.SubscribeFunctor([](int& v) { v *= 10; });
    int value = 1;
    event.Raise(value);
    EXPECT_EQ(value, 20);
}

// A handler that throws ends the raise; the event must not keep a pointer to the raise's stack
// frame, which a later unsubscribe, raise or the event's destruction would write through.
TEST(EventTest, HandlerThatThrowsLeavesTheEventUsable)
{
    Log log;
    auto event = std::make_unique<Utility::Event<>>();
    Actor a{"A", &log}, b{"B", &log}, c{"C", &log};
    event->Subscribe(&a, &Actor::On);
    event->Subscribe(&b, &Actor::On);
    event->Subscribe(&c, &Actor::On);
    b.action = [] { throw std::runtime_error("handler failed"); };
    EXPECT_THROW(event->Raise(), std::runtime_error);
    EXPECT_FALSE(event->Raising());
    EXPECT_EQ(log, (Log{"A", "B"}));

    // Nested: the inner raise throws through the outer one.
    int depth = 0;
    a.action = [&] {
        if (depth++ == 0)
            event->Raise();
    };
    EXPECT_THROW(event->Raise(), std::runtime_error);
    EXPECT_FALSE(event->Raising());

    b.action = nullptr;
    event->Unsubscribe(&a, &Actor::On); // walks the raise frames: none may be left
    log.clear();
    event->Raise();
    EXPECT_EQ(log, (Log{"B", "C"}));
    event.reset(); // marks the raise frames: none may be left
}
