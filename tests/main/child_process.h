#pragma once
// Runs a program in a folder with extra environment variables, its output in files, and waits for
// it for a bounded time.

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

class ChildProcess
{
public:
    struct Result
    {
        bool finished = false;   // false: killed after the time-out
        bool exited = false;
        int exitCode = -1;
        int signal = 0;
        std::string output;      // standard output and standard error together
    };

    ChildProcess(const std::string& program, std::vector<std::string> arguments, const std::filesystem::path& folder,
                 std::vector<std::pair<std::string, std::string>> environment);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Id() const { return m_pid; }
    Result Wait(std::chrono::milliseconds timeout = std::chrono::seconds(300));

private:
    pid_t m_pid = -1;
    std::filesystem::path m_outputPath;
    bool m_waited = false;
};
