/*
 * Starts a program by fork and exec with its output sent to a file, then waits for it and reports
 * how it ended. The constructor returns at once in the parent; Wait polls until the child ends or
 * the time runs out, kills it in the latter case, and reads the output file back. m_waited records
 * that Wait has dealt with the child, so a second Wait gives a default Result and the destructor
 * leaves the pid alone.
 */
#include "child_process.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

ChildProcess::ChildProcess(const std::string& program, std::vector<std::string> arguments, const std::filesystem::path& folder,
                           std::vector<std::pair<std::string, std::string>> environment)
{
    static int counter = 0;
    // The process id and the counter keep the files of parallel runs and of successive children in
    // one folder apart.
    m_outputPath = folder / ("output-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".txt");
    std::vector<std::string> argumentTexts;
    argumentTexts.push_back(program);
    for (std::string& argument : arguments)
        argumentTexts.push_back(std::move(argument));

    // A failed fork gives -1, which also returns here; Wait then hands back a default Result and
    // the destructor does nothing.
    m_pid = ::fork();
    if (m_pid != 0)
        return;
    // The child: only what is safe after a fork in a process that may have threads.
    const int output = ::open(m_outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The file is opened before the chdir, after which a relative folder would no longer resolve.
    // Exit code 126 means this set-up failed, 127 that the program could not be executed.
    if (output < 0 || ::chdir(folder.c_str()) != 0)
        ::_exit(126);
    ::dup2(output, 1);
    ::dup2(output, 2);
    for (const auto& [name, value] : environment)
        ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (std::string& argument : argumentTexts)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

ChildProcess::~ChildProcess()
{
    // A child nobody waited for is killed and then reaped, so it neither runs on nor stays behind
    // as a zombie.
    if (m_pid > 0 && !m_waited)
    {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

ChildProcess::Result ChildProcess::Wait(std::chrono::milliseconds timeout)
{
    Result result;
    if (m_pid <= 0 || m_waited)
        return result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pid_t waited = 0;
    while ((waited = ::waitpid(m_pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (waited == 0)
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
    }
    else
        result.finished = true;
    m_waited = true;
    result.exited = WIFEXITED(status);
    result.exitCode = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    std::ifstream in(m_outputPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    result.output = text.str();
    return result;
}
