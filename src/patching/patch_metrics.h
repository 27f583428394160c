#pragma once
// The report of one download phase, posted as a form to the game's web service.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Patching
{
    struct PatchMetrics
    {
        std::uint64_t elapsedMilliseconds = 1;
        std::uint32_t failedAttempts = 0;
        std::map<int, int> curlErrors;
        std::map<int, int> httpErrors;
        std::map<int, int> backupCurlErrors;
        std::map<int, int> backupHttpErrors;
        std::uint32_t filesStarted = 0;
        std::uint32_t filesListed = 0;
        std::uint64_t webRootBytes = 0;
        std::uint64_t totalBytes = 0;
        std::uint32_t filesMovedToBackup = 0;
        std::uint64_t backupBytes = 0;
        std::string exitCode;
    };

    using MetricFields = std::vector<std::pair<std::string, std::string>>;

    // "code:count;code:count" in ascending codes; empty for none.
    std::string FormatErrorCounts(const std::map<int, int>& counts);
    // The eleven fields in the service's order.
    MetricFields BuildMetricFields(const PatchMetrics& metrics);
    // Posts the fields to the address and waits; the result is not looked at.
    void PostMetrics(const std::wstring& url, const MetricFields& fields);
}
