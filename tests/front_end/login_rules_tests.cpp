/*
 * Checks the rules behind the login screen on a small realm table: how rows group into gateways,
 * which server a text in the gateway box leads to, and what the queue and build texts say. The
 * tick and the times are passed in as arguments, so the tests need no clock and no connection.
 */
#include "states/front_end/login_rules.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    using namespace States::Login;

    // Europe's rows 0, 2 and 4 are not neighbours, so grouping has to look for a name in the whole
    // list and not just at the row before.
    const std::vector<RealmServer> kRealmsWithThreeServers = {
        {L"Europe", L"eu1.example"}, {L"America", L"us1.example"}, {L"Europe", L"eu2.example"},
        {L"Local", L"localhost"},    {L"Europe", L"eu3.example"},
    };

    TEST(LoginGateways, ListsEachGatewayOnceInTableOrderWithItsFirstRow)
    {
        const std::vector<GatewayItem> items = ListGateways(kRealmsWithThreeServers);
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0].name, L"Europe");
        EXPECT_EQ(items[0].firstRow, 0);
        EXPECT_EQ(items[1].name, L"America");
        EXPECT_EQ(items[1].firstRow, 1);
        EXPECT_EQ(items[2].name, L"Local");
        // Row 3 and not 2: firstRow counts rows of the realm table, not gateways.
        EXPECT_EQ(items[2].firstRow, 3);
    }

    TEST(LoginGateways, UnknownTextIsUsedAsTheServerAndPlaceholdersAreRefused)
    {
        struct Case
        {
            std::wstring typed;
            std::wstring server;
            bool usable;
        };
        const Case cases[] = {
            {L"Local", L"localhost", true},
            {L"127.0.0.1", L"127.0.0.1", true},
            {L"europe", L"europe", true}, // gateway names match exactly
            {SelectGatewayText, SelectGatewayText, false},
            {L"", L"", false},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.typed.begin(), c.typed.end()));
            const std::wstring server = PickLoginServer(c.typed, kRealmsWithThreeServers, 1234);
            // Text that matches no gateway comes back unchanged, placeholder and empty text
            // included; refusing those is left to IsUsableServer.
            EXPECT_EQ(server, c.server);
            EXPECT_EQ(IsUsableServer(server), c.usable);
        }
    }

    TEST(LoginGateways, EveryServerOfAGatewayIsPickedAboutEqually)
    {
        std::map<std::wstring, int> picks;
        constexpr int logins = 3000;
        // 7919 is not a multiple of 3, so even a plain remainder by the number of servers would
        // reach all three.
        for (std::uint32_t tick = 0; tick < logins; ++tick)
            ++picks[PickLoginServer(L"Europe", kRealmsWithThreeServers, tick * 7919u + 12345u)];
        ASSERT_EQ(picks.size(), 3u);
        for (const auto& [server, count] : picks)
        {
            SCOPED_TRACE(std::string(server.begin(), server.end()));
            // An even share is 3000 / 3 = 1000, and 3000 / 12 allows 250 either way, so 750 to
            // 1250 picks pass.
            EXPECT_NEAR(count, logins / 3, logins / 12);
        }
    }

    TEST(LoginTexts, QueueMessageBeforeAndAfterTheOpenBeta)
    {
        EXPECT_EQ(QueueMessageText(5, 0), L"The servers are currently full while we work on adding capacity.\n"
                                          L"There are <colour:rgb(255,0,0)>{5} people ahead of you in the queue.");
        // 4000000000 is above the signed 32-bit maximum of 2147483647, so a signed conversion on
        // the way would show as a negative number.
        EXPECT_EQ(QueueMessageText(4000000000u, 1),
                  L"The Open Beta servers are not yet online. You have been placed in a queue to log in when they come "
                  L"up. There are <colour:rgb(255,0,0)>{4000000000} people ahead of you in the queue.");
        // After the start date the time left is 0, never negative.
        EXPECT_EQ(SecondsUntil(OpenBetaStart(), OpenBetaStart() + 10), 0);
        EXPECT_EQ(SecondsUntil(OpenBetaStart(), OpenBetaStart() - 10), 10);
        EXPECT_EQ(BuildLabelText(), L"beta tags/0.10.1d");
    }
}
