#pragma once
// Where the patcher reports to: values of this deployment.

namespace Patching::Deployment
{
    // The game's web service; the metrics form goes to its "/client/record-patching-metrics".
    extern const wchar_t* const WebServiceHost;
    extern const wchar_t* const MetricsPath;
}
