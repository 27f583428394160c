#pragma once
// The login screen's decisions that need no controls: which gateways the gateway box lists, which
// server a login goes to, and the texts the screen builds from server answers.

#include <cstdint>
#include <string>
#include <vector>

namespace States::Login
{
    inline constexpr const wchar_t* SelectGatewayText = L"Select Gateway...";

    // One row of the realms table: a server of a gateway. Rows sharing a gateway name are the
    // servers of one gateway.
    struct RealmServer
    {
        std::wstring gateway;
        std::wstring server;
    };

    struct GatewayItem
    {
        std::wstring name;
        int firstRow = 0;
    };

    // Each gateway name once, in table order, with the index of its first row.
    std::vector<GatewayItem> ListGateways(const std::vector<RealmServer>& realms);

    // The servers of the gateway typed or chosen, shuffled with the C library's generator seeded
    // with the given tick count, first one returned; the text itself when no row has that gateway
    // (so an empty box or "Select Gateway..." reaches the caller's check, and a host typed by hand
    // is used as the server name).
    std::wstring PickLoginServer(const std::wstring& gatewayText, const std::vector<RealmServer>& realms,
                                 std::uint32_t tickCount);

    // Whether the login may go ahead with the picked server.
    bool IsUsableServer(const std::wstring& server);

    // The queue frame's text; secondsToOpenBeta is the time left until the open beta starts (0 once
    // it has).
    std::wstring QueueMessageText(std::uint32_t ahead, std::int64_t secondsToOpenBeta);

    // Seconds from now until the moment, 0 when not positive.
    std::int64_t SecondsUntil(std::int64_t moment, std::int64_t now);

    // The build label shown at the bottom of the login screen.
    std::wstring BuildLabelText();

    // The open-beta countdown is shown when the screen opens no later than this moment.
    std::int64_t OpenBetaTimerDeadline();
    // The queue's wording changes at this moment.
    std::int64_t OpenBetaStart();
}
