#include "platform/shader/shader_compiler_process.h"

#include "platform/shader/shader_compiler.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Platform
{
    namespace
    {
        using Clock = std::chrono::steady_clock;

        constexpr std::uint32_t kMaxSource = 1u << 26;
        constexpr std::uint32_t kMaxName = 4096;
        constexpr std::uint32_t kMaxMessages = 1u << 24;
        constexpr std::uint32_t kMaxWords = 1u << 24;
        // Idle processes kept for later compiles; more run only while more threads compile at once.
        constexpr std::size_t kMaxIdle = 4;

        void PutU32(std::string& out, std::uint32_t value)
        {
            for (int shift = 0; shift < 32; shift += 8)
                out.push_back(char((value >> shift) & 0xffu));
        }

        void PutBytes(std::string& out, const std::string& bytes)
        {
            PutU32(out, std::uint32_t(bytes.size()));
            out += bytes;
        }

        // False once the other end is gone. send() so that a dead peer gives EPIPE, not SIGPIPE;
        // write() when the output is not a socket (the process run by hand).
        bool WriteAll(int fd, const std::string& data)
        {
            const char* p = data.data();
            std::size_t left = data.size();
            bool socket = true;
            while (left > 0)
            {
                ssize_t n = socket ? ::send(fd, p, left, MSG_NOSIGNAL) : ::write(fd, p, left);
                if (n < 0 && errno == ENOTSOCK && socket)
                {
                    socket = false;
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                p += n;
                left -= std::size_t(n);
            }
            return true;
        }

        enum class Read
        {
            Ok,
            Ended,     // end of input, an error or malformed data
            TimedOut,
        };

        struct Reader
        {
            int fd;
            bool timed;
            Clock::time_point deadline;

            Read Bytes(void* data, std::size_t size)
            {
                char* p = static_cast<char*>(data);
                while (size > 0)
                {
                    if (timed)
                    {
                        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                        if (left <= 0)
                            return Read::TimedOut;
                        pollfd request{fd, POLLIN, 0};
                        const int ready = ::poll(&request, 1, int(std::min<long long>(left, INT_MAX)));
                        if (ready < 0 && errno == EINTR)
                            continue;
                        if (ready == 0)
                            return Read::TimedOut;
                        if (ready < 0)
                            return Read::Ended;
                    }
                    const ssize_t n = ::read(fd, p, size);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        return Read::Ended;
                    p += n;
                    size -= std::size_t(n);
                }
                return Read::Ok;
            }

            Read U32(std::uint32_t& value)
            {
                unsigned char b[4];
                const Read r = Bytes(b, 4);
                value = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
                return r;
            }

            Read String(std::string& out, std::uint32_t limit)
            {
                std::uint32_t size = 0;
                if (const Read r = U32(size); r != Read::Ok)
                    return r;
                if (size > limit)
                    return Read::Ended;
                out.resize(size);
                return Bytes(out.data(), size);
            }
        };

        std::string DescribeStatus(int status)
        {
            if (WIFSIGNALED(status))
            {
                const char* name = ::strsignal(WTERMSIG(status));
                return "signal " + std::to_string(WTERMSIG(status)) + (name ? std::string(", ") + name : std::string());
            }
            if (WIFEXITED(status))
                return "exit status " + std::to_string(WEXITSTATUS(status));
            return "unknown status";
        }

        struct CompilerProcess
        {
            std::string executable;
            pid_t pid = -1;
            int fd = -1;
            bool used = false;  // has answered a request: it may have ended while idle

            CompilerProcess() = default;
            CompilerProcess(const CompilerProcess&) = delete;
            CompilerProcess& operator=(const CompilerProcess&) = delete;
            ~CompilerProcess() { Stop(true); }

            // Reaps the process and says how it ended. A process that closed its end has exited,
            // or is about to; one still running after a while (or when forced) is killed.
            std::string Stop(bool force)
            {
                if (fd >= 0)
                    ::close(fd);
                fd = -1;
                if (pid <= 0)
                    return "not running";
                int status = 0;
                const auto until = Clock::now() + std::chrono::seconds(5);
                pid_t reaped = 0;
                while (!force && (reaped = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < until)
                    ::usleep(2000);
                if (force || reaped == 0)
                {
                    ::kill(pid, SIGKILL);
                    while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR)
                    {
                    }
                }
                pid = -1;
                return reaped > 0 ? DescribeStatus(status) : "not found";
            }
        };

        struct CompilerPool
        {
            std::mutex mutex;
            std::string executable;  // "" for the one beside the running executable
            std::chrono::milliseconds timeout{30000};
            std::vector<std::unique_ptr<CompilerProcess>> idle;
        };

        CompilerPool& ThePool()
        {
            static CompilerPool pool;
            return pool;
        }

        std::string ExecutablePath(const std::string& configured, std::string& error)
        {
            if (!configured.empty())
                return configured;
            std::string self(PATH_MAX, '\0');
            const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
            if (n <= 0 || std::size_t(n) >= self.size())
            {
                error = "The shader compiler could not be found: the running executable's folder is unknown";
                return "";
            }
            self.resize(std::size_t(n));
            return self.substr(0, self.rfind('/') + 1) + kShaderCompilerExecutable;
        }

        std::unique_ptr<CompilerProcess> Start(const std::string& executable, std::string& error)
        {
            int ends[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            {
                error = std::string("The shader compiler could not be started: ") + std::strerror(errno);
                return nullptr;
            }
            // Requests on the process's input, answers on its output; its diagnostics are dropped
            // (the answers carry the compiler's messages). Nothing else of ours leaks into it.
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
            posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addclosefrom_np(&actions, 3);
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            sigset_t none;
            sigemptyset(&none);
            posix_spawnattr_setsigmask(&attributes, &none);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
            std::string argument0 = executable;
            char* arguments[] = {argument0.data(), nullptr};
            pid_t pid = -1;
            const int failed = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, arguments, environ);
            posix_spawnattr_destroy(&attributes);
            posix_spawn_file_actions_destroy(&actions);
            ::close(ends[1]);
            if (failed != 0)
            {
                ::close(ends[0]);
                error = "The shader compiler " + executable + " could not be started: " + std::strerror(failed);
                return nullptr;
            }
            auto process = std::make_unique<CompilerProcess>();
            process->executable = executable;
            process->pid = pid;
            process->fd = ends[0];
            return process;
        }

        enum class Exchange
        {
            Answered,
            Ended,
            TimedOut,
        };

        Exchange Ask(CompilerProcess& process, const std::string& request, std::chrono::milliseconds timeout, HResult& result,
                     std::vector<std::uint32_t>& words, std::string& messages)
        {
            Reader reader{process.fd, true, Clock::now() + timeout};
            if (!WriteAll(process.fd, request))
                return Exchange::Ended;
            std::uint32_t code = 0, count = 0;
            Read r = reader.U32(code);
            if (r == Read::Ok)
                r = reader.String(messages, kMaxMessages);
            if (r == Read::Ok)
                r = reader.U32(count);
            if (r == Read::Ok && count > kMaxWords)
                r = Read::Ended;
            if (r == Read::Ok)
            {
                std::string bytes;
                bytes.resize(std::size_t(count) * 4);
                r = reader.Bytes(bytes.data(), bytes.size());
                words.resize(count);
                for (std::size_t i = 0; i < count; ++i)
                    words[i] = std::uint32_t(std::uint8_t(bytes[4 * i])) | std::uint32_t(std::uint8_t(bytes[4 * i + 1])) << 8 |
                               std::uint32_t(std::uint8_t(bytes[4 * i + 2])) << 16 | std::uint32_t(std::uint8_t(bytes[4 * i + 3])) << 24;
            }
            if (r != Read::Ok)
            {
                words.clear();
                messages.clear();
                return r == Read::TimedOut ? Exchange::TimedOut : Exchange::Ended;
            }
            result = HResult(code);
            return Exchange::Answered;
        }
    }

    void SetShaderCompilerExecutable(const std::string& path)
    {
        CompilerPool& pool = ThePool();
        std::vector<std::unique_ptr<CompilerProcess>> ended;
        std::lock_guard lock(pool.mutex);
        pool.executable = path;
        ended.swap(pool.idle);
    }

    void SetShaderCompilerTimeout(std::chrono::milliseconds timeout)
    {
        CompilerPool& pool = ThePool();
        std::lock_guard lock(pool.mutex);
        pool.timeout = timeout;
    }

    std::vector<int> IdleShaderCompilerProcesses()
    {
        CompilerPool& pool = ThePool();
        std::lock_guard lock(pool.mutex);
        std::vector<int> pids;
        for (const auto& process : pool.idle)
            pids.push_back(int(process->pid));
        return pids;
    }

    HResult CompileHlslToSpirv(const std::string& source, const std::string& entryPoint, const std::string& profile,
                               std::vector<std::uint32_t>& words, std::string& messages)
    {
        words.clear();
        messages.clear();
        if (source.size() > kMaxSource)
        {
            messages = "shader source too long";
            return kInvalidCall;
        }
        if (entryPoint.size() > kMaxName || profile.size() > kMaxName)
        {
            messages = "entry point or profile name too long";
            return kInvalidCall;
        }
        std::string request;
        request.reserve(source.size() + entryPoint.size() + profile.size() + 12);
        PutBytes(request, source);
        PutBytes(request, entryPoint);
        PutBytes(request, profile);

        CompilerPool& pool = ThePool();
        // A process that has answered before may have ended while idle: the request goes once more
        // to a new one before the source is blamed.
        for (int attempt = 0;; ++attempt)
        {
            std::unique_ptr<CompilerProcess> process;
            std::string configured;
            std::chrono::milliseconds timeout;
            {
                std::lock_guard lock(pool.mutex);
                configured = pool.executable;
                timeout = pool.timeout;
                if (!pool.idle.empty())
                {
                    process = std::move(pool.idle.back());
                    pool.idle.pop_back();
                }
            }
            if (!process)
            {
                const std::string executable = ExecutablePath(configured, messages);
                if (executable.empty() || !(process = Start(executable, messages)))
                    return kFail;
            }
            HResult result = kFail;
            const Exchange exchange = Ask(*process, request, timeout, result, words, messages);
            if (exchange == Exchange::Answered)
            {
                process->used = true;
                std::lock_guard lock(pool.mutex);
                if (pool.idle.size() < kMaxIdle && (pool.executable.empty() ? configured.empty() : process->executable == pool.executable))
                    pool.idle.push_back(std::move(process));
                return result;
            }
            if (exchange == Exchange::TimedOut)
            {
                process->Stop(true);
                messages = "The shader compiler did not finish this source within " + std::to_string(timeout.count()) +
                           " ms and was stopped";
                return kFail;
            }
            const bool used = process->used;
            const std::string how = process->Stop(false);
            if (used && attempt == 0)
                continue;
            messages = "The shader compiler stopped on this source (" + how + ")";
            return kFail;
        }
    }

    int ServeShaderCompiles(int input, int output)
    {
        Reader reader{input, false, {}};
        for (;;)
        {
            std::string source, entryPoint, profile;
            std::uint32_t size = 0;
            const Read first = reader.U32(size);
            if (first == Read::Ended)
                return 0;  // the client has gone
            if (size > kMaxSource)
                return 1;
            source.resize(size);
            if (reader.Bytes(source.data(), size) != Read::Ok || reader.String(entryPoint, kMaxName) != Read::Ok ||
                reader.String(profile, kMaxName) != Read::Ok)
                return 1;
            std::vector<std::uint32_t> words;
            std::string messages;
            HResult result = CompileHlslToSpirvInProcess(source, entryPoint, profile, words, messages);
            if (result == kOk)
            {
                // Translated once here, so that code the translator would crash on stays here too.
                CompiledShader translated;
                std::string errors;
                if (const HResult translation = TranslateSpirv(words.data(), words.size(), translated, errors); translation != kOk)
                {
                    result = translation;
                    messages = errors;
                    words.clear();
                }
            }
            if (messages.size() > kMaxMessages)
                messages.resize(kMaxMessages);
            std::string answer;
            answer.reserve(12 + messages.size() + words.size() * 4);
            PutU32(answer, std::uint32_t(result));
            PutBytes(answer, messages);
            PutU32(answer, std::uint32_t(words.size()));
            for (const std::uint32_t word : words)
                PutU32(answer, word);
            if (!WriteAll(output, answer))
                return 0;
        }
    }
}
