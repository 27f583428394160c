/*
 * Checks that one ExitAllAndClear call takes down three stacked states and forgets a fourth that
 * was registered but not pushed, using one shared log to show the order of the callbacks.
 */
#include "app/state_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
    struct LoggingState : States::State
    {
        LoggingState(std::wstring name, std::vector<std::wstring>& log) : State(std::move(name), false, false, false), log(log) {}
        void Exit() override { log.push_back(GetName() + L" exit"); }
        // Recorded so that a stray call would show up: the expected log has no such entry.
        void Uncovered() override { log.push_back(GetName() + L" uncovered"); }
        std::vector<std::wstring>& log;
    };
}

TEST(StateManagerShutdown, ExitsEveryStackedStateFromTheTopWithoutUncoveringAndForgetsAll)
{
    std::vector<std::wstring> log;
    States::StateManager manager;
    auto a = std::make_shared<LoggingState>(L"A", log);
    auto b = std::make_shared<LoggingState>(L"B", log);
    auto c = std::make_shared<LoggingState>(L"C", log);
    auto registeredOnly = std::make_shared<LoggingState>(L"D", log);
    // The braced list copies the pointers but ends with the loop, so the use count of 1 checked on
    // a at the end depends on the manager's references alone.
    for (const auto& state : {a, b, c, registeredOnly})
        manager.RegisterState(state);
    manager.PushState(a);
    manager.PushState(b);
    manager.PushState(c);

    manager.ExitAllAndClear();
    EXPECT_EQ(log, (std::vector<std::wstring>{L"C exit", L"B exit", L"A exit"}));
    EXPECT_EQ(manager.GetStateCount(), 0u);
    EXPECT_EQ(manager.FindState(L"A"), nullptr);
    EXPECT_EQ(manager.FindState(L"D"), nullptr);
    EXPECT_EQ(a.use_count(), 1) << "the manager holds no state any more";
}
