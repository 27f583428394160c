/*
 * Defines the one host name that the header declares.
 */
#include "states/front_end/web_host.h"

namespace States::Deployment
{
    const wchar_t* const WebHost = L"www.kestrune.example";
}
