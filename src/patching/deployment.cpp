/*
 * Sets the host and path strings declared for metrics reporting.
 */
#include "patching/deployment.h"

namespace Patching::Deployment
{
    const wchar_t* const WebServiceHost = L"http://web.kestrune.invalid";
    const wchar_t* const MetricsPath = L"/client/record-patching-metrics";
}
