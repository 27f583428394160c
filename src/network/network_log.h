#pragma once
// Log lines of the network code go to the calling thread's application log.

#include "utility/log.h"

#define NETWORK_LOG_CRIT(expr) LOG_CRIT(expr)
#define NETWORK_LOG_WARN(expr) LOG_WARN(expr)
