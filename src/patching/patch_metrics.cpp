#include "patching/patch_metrics.h"

#include "network/http_request.h"

namespace Patching
{
    std::string FormatErrorCounts(const std::map<int, int>& counts)
    {
        std::string text;
        for (const auto& [code, count] : counts)
        {
            if (!text.empty())
                text += ';';
            text += std::to_string(code) + ':' + std::to_string(count);
        }
        return text;
    }

    MetricFields BuildMetricFields(const PatchMetrics& m)
    {
        const double seconds = static_cast<double>(m.elapsedMilliseconds == 0 ? 1 : m.elapsedMilliseconds) * 0.001;
        const auto speed = static_cast<std::uint64_t>(static_cast<double>(m.webRootBytes) / seconds);
        return {
            {"average_speed", std::to_string(speed)},
            {"num_errors", std::to_string(m.failedAttempts)},
            {"curl_errors", FormatErrorCounts(m.curlErrors)},
            {"http_errors", FormatErrorCounts(m.httpErrors)},
            {"backup_curl_errors", FormatErrorCounts(m.backupCurlErrors)},
            {"backup_http_errors", FormatErrorCounts(m.backupHttpErrors)},
            {"num_files", std::to_string(m.filesStarted) + "/" + std::to_string(m.filesListed)},
            {"tot_file_size", std::to_string(m.webRootBytes) + "/" + std::to_string(m.totalBytes)},
            {"backup_num_files", std::to_string(m.filesMovedToBackup)},
            {"backup_tot_file_size", std::to_string(m.backupBytes)},
            {"exit_code", m.exitCode},
        };
    }

    void PostMetrics(const std::wstring& url, const MetricFields& fields)
    {
        if (url.empty())
            return;
        Network::HttpRequest request(url, L"", fields);
        request.GetResult();
    }
}
