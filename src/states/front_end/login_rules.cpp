/*
 * Holds the login screen's rules as free functions: which gateways to list, which server to use,
 * and how the queue message reads. LoginFlow runs the gateway text through PickLoginServer and
 * then IsUsableServer, and feeds SecondsUntil into QueueMessageText. Nothing is kept between calls
 * except the C library's random seed.
 */
#include "states/front_end/login_rules.h"

#include <cstdlib>
#include <utility>

#include "utility/string_conversion.h"
#include "utility/utc_time.h"

namespace States::Login
{
    std::vector<GatewayItem> ListGateways(const std::vector<RealmServer>& realms)
    {
        std::vector<GatewayItem> items;
        for (std::size_t row = 0; row < realms.size(); ++row)
        {
            // Each gateway is listed once, with the row where it first appears: rows A, B, A give
            // A with 0 and B with 1.
            bool listed = false;
            for (const GatewayItem& item : items)
                listed = listed || item.name == realms[row].gateway;
            if (!listed)
                items.push_back({realms[row].gateway, static_cast<int>(row)});
        }
        return items;
    }

    std::wstring PickLoginServer(const std::wstring& gatewayText, const std::vector<RealmServer>& realms,
                                 std::uint32_t tickCount)
    {
        std::vector<std::wstring> servers;
        for (const RealmServer& realm : realms)
            if (realm.gateway == gatewayText)
                servers.push_back(realm.server);
        if (servers.empty())
            return gatewayText;
        std::srand(tickCount);
        // Shuffles the matches so that the load spreads over a gateway's servers. With three, k =
        // 1 swaps with index 0 or 1, then k = 2 with 0 to 2. A single match skips the loop.
        for (std::size_t k = 1; k < servers.size(); ++k)
            std::swap(servers[k], servers[static_cast<std::size_t>(std::rand()) % (k + 1)]);
        return servers.front();
    }

    bool IsUsableServer(const std::wstring& server)
    {
        return !server.empty() && server != SelectGatewayText;
    }

    std::wstring QueueMessageText(std::uint32_t ahead, std::int64_t secondsToOpenBeta)
    {
        std::wstring text = secondsToOpenBeta != 0
                                ? L"The Open Beta servers are not yet online. You have been placed in a queue to log in when "
                                  L"they come up. "
                                : L"The servers are currently full while we work on adding capacity.\n";
        text += L"There are <colour:rgb(255,0,0)>{";
        text += std::to_wstring(ahead);
        text += L"} people ahead of you in the queue.";
        return text;
    }

    std::int64_t SecondsUntil(std::int64_t moment, std::int64_t now)
    {
        // Never negative: moment 160 gives 60 at now 100, and 0 at now 200.
        return moment > now ? moment - now : 0;
    }

    std::wstring BuildLabelText()
    {
        return Utility::ToWideString(std::string("beta") + std::string(" tags/0.10.1d"));
    }

    std::int64_t OpenBetaTimerDeadline() { return Utility::MakeUtcTime(-3, 4); }
    std::int64_t OpenBetaStart() { return Utility::MakeUtcTime(-3, 24); }
}
