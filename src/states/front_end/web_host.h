#pragma once
// The game's web host: the news feed and the account-creation page are served from it.

namespace States::Deployment
{
    extern const wchar_t* const WebHost;
}
