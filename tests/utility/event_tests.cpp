/*
 * Checks the event's promises by recording handler calls in a log and comparing it with the
 * expected order. The first tests cover plain subscribing, removing and growth. The middle ones
 * let a handler change, clear, re-raise, throw out of or destroy the event while Raise is still on
 * the stack, using actors whose action can be set per test. The last test runs random scripts of
 * such changes on the real event and then on a plain list model, and requires equal call
 * sequences. Handlers are subscribed by address, so the objects must stay in place while the event
 * can call them.
 */
#include "utility/event.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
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

    // A free function has no receiver to carry a log, so it reaches the running test's vector
    // through this pointer. A test must set it before raising an event that calls FreeHandler.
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
    // The functor copies a pointer to the log instead of holding the log by value, so its entries
    // land in the same sequence as those of a and b.
    event.SubscribeFunctor([p = &log](int v) { p->push_back(std::string("f").append(std::to_string(v))); });
    event.Subscribe(&b, &Handler::OnEvent);
    event.Raise(7);
    EXPECT_EQ(log, (Log{"a7", "f7", "b7"}));
    EXPECT_EQ(calls, (std::vector<int>{7}));

    // Both kinds of subscription are removed by naming the same function, or object and method,
    // again. The functor has no such name here and stays, which is why "f2" still appears below.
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
    // All handlers are built before the first Subscribe. A push_back after that could reallocate
    // the vector and leave the event with addresses of moved elements.
    std::vector<Handler> handlers;
    for (int i = 0; i < 20; ++i)
        handlers.push_back({&log, std::string("h").append(std::to_string(i)) + ":"});
    Utility::Event<int> event;
    for (std::size_t i = 0; i < handlers.size(); ++i)
    {
        event.Subscribe(&handlers[i], &Handler::OnEvent);
        // i + 1 is the number of subscriptions so far. A count of exactly InlineCapacity must
        // still fit inline, so the move to the heap may come with the next one at the earliest.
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
        // Left empty, the actor is a plain recorder. The function belongs to the actor and not to
        // the event, so an action may destroy the event without destroying the code it is running.
        std::function<void()> action;
        void On()
        {
            // The name is logged before the action runs, so the call is on record even when the
            // action throws or destroys the event.
            log->push_back(name);
            if (action)
                action();
        }
    };

    // Three actors subscribed in the order A, B, C. The event holds the addresses of members of
    // this object, so a Fixture must not be copied or moved once built.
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
    // Removing an entry at or before the running one shifts the rest down. When B removes A, two
    // entries have been passed and the list shrinks to B, C; a raise that kept position 2 would
    // miss C, so it has to step back to 1. Removing a later entry needs no step back, it is just
    // not called.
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
        // With the action gone, the second raise tests the list alone, without another Unsubscribe
        // in the middle of it.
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
    // The added actors write to their own log, so the order of A, B, C and the number of late
    // handlers can be checked separately.
    Log extra;
    std::vector<std::unique_ptr<Actor>> added;
    f.b.action = [&] {
        // Enough records to move the buffer to the heap in the middle of the raise.
        for (int i = 0; i < 10; ++i)
        {
            // Each actor is allocated on its own because the vector of pointers grows between
            // subscriptions, and the addresses given to the event must not change.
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
    // The reset runs inside Raise, called from B. After B returns, the raise must notice that its
    // event is gone and touch neither the list nor C.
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
        // The postfix increment lets only the first call raise again; without it A would recurse
        // without end.
        if (depth++ == 0)
            f.event.Raise();
    };
    f.c.action = [&] { f.event.Unsubscribe(&f.a, &Actor::On); };
    // The outer raise calls A, whose inner raise logs A, B, C. C then removes A while the outer
    // raise stands at position 1, which must drop to 0 so that the outer raise goes on with B and
    // C.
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
    // The order shows in the result: (1 + 1) * 10 is 20, while the reverse order would give 1 * 10
    // + 1 = 11.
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
    // On its first call A starts an inner raise, where A does nothing more and B throws. The
    // exception then passes through the inner raise, this action and the outer raise, so two
    // frames have to be unwound.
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

namespace
{
    struct Five
    {
        std::string* out;
        void On(int a, char b, const std::string& c, double d, bool e)
        {
            *out += std::to_string(a) + b + c + std::to_string(int(d)) + (e ? "T" : "F");
        }
    };
}

TEST(EventTest, ZeroToFiveArguments)
{
    std::string out;
    Utility::Event<> zero;
    zero.SubscribeFunctor([p = &out] { *p += "0;"; });
    zero.Raise();
    Utility::Event<int, int> two;
    two.SubscribeFunctor([p = &out](int a, int b) { *p += std::to_string(a * 10 + b) + ";"; });
    two.Raise(4, 2);
    Utility::Event<int, char, const std::string&, double, bool> five;
    Five handler{&out};
    five.Subscribe(&handler, &Five::On);
    // The cast to int in the handler cuts 3.9 down to 3, and true becomes T, giving "1xyz3T".
    five.Raise(1, 'x', std::string("yz"), 3.9, true);
    EXPECT_EQ(out, "0;42;1xyz3T");
    five.Unsubscribe(&handler, &Five::On);
    five.Raise(1, 'x', std::string("yz"), 3.9, true);
    EXPECT_EQ(out, "0;42;1xyz3T") << "removed by value";
}

TEST(EventTest, ClearDuringARaiseStopsIt)
{
    Fixture f;
    f.b.action = [&] { f.event.Clear(); };
    f.event.Raise();
    EXPECT_EQ(f.log, (Log{"A", "B"}));
    EXPECT_TRUE(f.event.Empty());
    // The log is not emptied after the first raise, so the "C" expected below comes from this new
    // subscription and not from the raise that was stopped.
    f.event.Subscribe(&f.c, &Actor::On);
    f.event.Raise();
    EXPECT_EQ(f.log, (Log{"A", "B", "C"})) << "usable after a clear";
}

namespace
{
    // The reference behaviour: node ids in subscription order, and a pointer to the position of
    // each raise in progress so that removals can correct them all. The flag stands for the
    // destroyed event.
    struct Model
    {
        std::vector<int> list;
        std::vector<std::size_t*> frames;
        bool destroyed = false;
    };
    struct World;
    struct Node
    {
        World* world;
        int id;
        void On();
    };
    struct World
    {
        std::mt19937 random;
        std::unique_ptr<Utility::Event<>> event = std::make_unique<Utility::Event<>>();
        std::vector<std::unique_ptr<Node>> nodes;
        Model model;
        std::vector<int> calls, expected;
        // Counts nested raises, to bound recursion at three levels below the outermost. Both
        // passes must change it by the same rules, or they would read the script differently.
        int depth = 0;

        void ModelRaise()
        {
            std::size_t position = 0;
            model.frames.push_back(&position);
            while (!model.destroyed && position < model.list.size())
            {
                // The position moves past the entry before its action runs, so a handler that
                // removes itself counts as already passed and the position is corrected.
                const int id = model.list[position++];
                expected.push_back(id);
                Act(id);
            }
            // After a destroy the frame pointers are left behind, which is harmless because every
            // loop ends at once and the test leaves its rounds without using the model's frames
            // again.
            if (!model.destroyed)
                model.frames.pop_back();
        }
        // The same random action for the real raise and the model: drawn once, applied to both.
        std::vector<std::pair<int, int>> script;  // (operation, operand) per call, in call order
        std::size_t next = 0;
        bool modelPass = false;

        void Act(int id)
        {
            // The real pass draws new entries at the end of the script; the model pass starts from
            // an earlier index and finds them there. Should the model make more calls than the
            // event did, it draws extra ones and the call lists differ.
            if (script.size() <= next)
                script.emplace_back(int(random() % 10), int(random() % nodes.size()));
            // The pair is copied and the index advanced before anything is applied. A nested raise
            // takes the following entries and may grow the script, which would invalidate a
            // reference into it.
            const auto [operation, operand] = script[next++];
            (void)id;
            if (modelPass)
                ApplyModel(operation, operand);
            else
                ApplyReal(operation, operand);
        }
        void ApplyReal(int operation, int operand)
        {
            Node* target = nodes[std::size_t(operand)].get();
            switch (operation)
            {
            case 0: case 1: event->Subscribe(target, &Node::On); break;
            case 2: case 3: event->Unsubscribe(target, &Node::On); break;
            // The nested raise may have destroyed the event, so the pointer is tested before depth
            // is restored. The model skips the decrement in the same case.
            case 4: if (depth < 3) { ++depth; event->Raise(); if (event) --depth; } break;
            case 5: if (operand == 0) event->Clear(); break;
            case 6: if (operand == 1) event.reset(); break;
            default: break;
            }
        }
        void ApplyModel(int operation, int operand)
        {
            switch (operation)
            {
            case 0: case 1: model.list.push_back(operand); break;
            case 2: case 3:
                // Only the first match goes, so a node subscribed twice keeps its later entry.
                for (std::size_t i = 0; i < model.list.size(); ++i)
                    if (model.list[i] == operand)
                    {
                        model.list.erase(model.list.begin() + std::ptrdiff_t(i));
                        for (std::size_t* frame : model.frames)
                            if (i < *frame)
                                --*frame;
                        break;
                    }
                break;
            case 4: if (depth < 3) { ++depth; ModelRaise(); if (!model.destroyed) --depth; } break;
            case 5: if (operand == 0) { model.list.clear(); for (std::size_t* frame : model.frames) *frame = 0; } break;
            case 6: if (operand == 1) model.destroyed = true; break;
            default: break;
            }
        }
    };


    void Node::On()
    {
        // Recorded before acting, since the action can start a nested raise whose calls must come
        // later in the list.
        world->calls.push_back(id);
        world->Act(id);
    }
}

// Handlers subscribe, unsubscribe (themselves, others, absent ones), clear, raise again and destroy
// the event in random order during raises; every call must match a plain model of the list and its
// raise positions, and ASan must see no access to a destroyed event.
TEST(EventTest, RandomisedChangesDuringRaisesMatchAModel)
{
    for (unsigned seed = 1; seed <= 300; ++seed)
    {
        SCOPED_TRACE(seed);
        World world;
        world.random.seed(seed);
        for (int i = 0; i < 12; ++i)
            world.nodes.push_back(std::make_unique<Node>(Node{&world, i}));
        std::vector<int> initial;
        for (int i = 0; i < 6; ++i)
        {
            // Ids are drawn with repetition, so the starting list can already hold duplicates.
            const int id = int(world.random() % 12);
            initial.push_back(id);
            world.event->Subscribe(world.nodes[std::size_t(id)].get(), &Node::On);
        }
        for (int round = 0; round < 4 && world.event; ++round)
        {
            world.depth = 0;
            const std::size_t start = world.next;
            world.event->Raise();
            // Replay the same script on the model from the state before this round.
            world.modelPass = true;
            world.next = start;
            // Needed because a destroyed event leaves the real pass with depth above zero, and the
            // model must start the round from the same value.
            world.depth = 0;
            // The model gets its list once; in later rounds it carries on from its own changes, so
            // errors cannot be hidden by copying state from the event.
            if (round == 0)
                world.model.list = initial;
            world.ModelRaise();
            world.modelPass = false;
            ASSERT_EQ(world.calls, world.expected) << "round " << round;
            if (world.model.destroyed)
            {
                EXPECT_EQ(world.event, nullptr);
                break;
            }
            // Equal calls do not prove equal lists, so the sizes are compared as well.
            EXPECT_EQ(world.event->Size(), world.model.list.size());
            EXPECT_FALSE(world.event->Raising());
        }
    }
}
