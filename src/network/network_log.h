#pragma once
// Log lines of the network code, routed to the application log.

#include <iostream>

#define NETWORK_LOG_CRIT(expr) (std::wcerr << L"CRIT " << expr << L"\n")
#define NETWORK_LOG_WARN(expr) (std::wcerr << L"WARN " << expr << L"\n")
