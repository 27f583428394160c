/*
 * Runs shader compiles in separate helper processes, so that a crash or a hang there costs one
 * request and not the caller. CompileHlslToSpirv and TranslateSpirv pack their arguments into a
 * byte string, and Run sends it over a socket pair to an idle or newly started process and waits
 * for the answer up to a deadline. ServeShaderCompiles is the other end: it reads one request at a
 * time, calls the in-process functions and writes the answer back. Both ends share the same
 * encoding and size limits, so a change to one needs the matching change to the other. A mutex
 * guards the pool of idle processes, while a process in use belongs to the one Run call that took
 * it.
 */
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

        // Byte limits that both ends apply: the caller checks before sending, and the reader
        // checks each length before allocating. 1u << 26 is 67,108,864 bytes, or 64 MiB.
        constexpr std::uint32_t kMaxSource = 1u << 26;
        constexpr std::uint32_t kMaxName = 4096;
        constexpr std::uint32_t kMaxMessages = 1u << 24;
        constexpr std::uint32_t kMaxPayload = 1u << 26;
        // Idle processes kept for later compiles; more run only while more threads compile at once.
        constexpr std::size_t kMaxIdle = 4;

        // Appends the value with its lowest byte first whatever the host's byte order, so 258
        // becomes the bytes 2, 1, 0, 0. Reader::U32 and Cursor::U32 undo this.
        void PutU32(std::string& out, std::uint32_t value)
        {
            for (int shift = 0; shift < 32; shift += 8)
                out.push_back(char((value >> shift) & 0xffu));
        }

        // The length goes first, as the bytes may hold anything, zeros included: "abc" becomes 3,
        // 0, 0, 0 and then the three letters.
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
            // Assumed until send() says otherwise; the answer is kept for the rest of this call
            // only.
            bool socket = true;
            while (left > 0)
            {
                ssize_t n = socket ? ::send(fd, p, left, MSG_NOSIGNAL) : ::write(fd, p, left);
                if (n < 0 && errno == ENOTSOCK && socket)
                {
                    socket = false;
                    // Nothing was sent by the refused call, so the same bytes are tried again with
                    // write().
                    continue;
                }
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return false;
                // The kernel may take only part of a large block, so the loop goes on from the
                // first byte not yet taken.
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

        // Blocking reads of whole values from a descriptor. The deadline is one fixed point in
        // time shared by all reads of an answer, so a process that sends a byte now and then
        // cannot extend it. With timed false the deadline is ignored and a read waits as long as
        // it must.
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
                        // Worked out afresh on each round, since an interrupted poll or a partial
                        // read has used up some of the time. The cast drops fractions, so less
                        // than one millisecond left counts as timed out.
                        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
                        if (left <= 0)
                            return Read::TimedOut;
                        pollfd request{fd, POLLIN, 0};
                        // poll takes an int, so a longer timeout is cut to INT_MAX instead of
                        // wrapping to a negative number, which would mean waiting forever.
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
                    // Zero means the other end has closed. That is Ended even when part of the
                    // value has arrived, so a caller never takes a short value for a whole one.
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

            // Reads what PutBytes wrote. A length of zero gives an empty string without touching
            // the descriptor again.
            Read String(std::string& out, std::uint32_t limit)
            {
                std::uint32_t size = 0;
                if (const Read r = U32(size); r != Read::Ok)
                    return r;
                // Must come before the resize: the length is whatever the other end sent, and
                // could otherwise ask for up to 4 GiB.
                if (size > limit)
                    return Read::Ended;
                out.resize(size);
                return Bytes(out.data(), size);
            }
        };

        // Turns a waitpid status into text for the error message, such as "exit status 1", or the
        // signal's number and name for a process that crashed.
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

        // Owns one child process and our end of its socket. Destroying it closes the socket, kills
        // the child and reaps it, so dropping the unique_ptr is enough on every path that gives a
        // process up.
        struct CompilerProcess
        {
            std::string executable;
            pid_t pid = -1;
            int fd = -1;

            CompilerProcess() = default;
            // A copy would close the same descriptor and reap the same pid a second time.
            CompilerProcess(const CompilerProcess&) = delete;
            CompilerProcess& operator=(const CompilerProcess&) = delete;
            ~CompilerProcess() { Stop(true); }

            // Reaps the process and says how it ended. A process that closed its end has exited,
            // or is about to; one still running after a while (or when forced) is killed.
            std::string Stop(bool force)
            {
                // Closing comes first because it is also the request to quit: a process waiting in
                // ServeShaderCompiles then reads end of input and returns.
                if (fd >= 0)
                    ::close(fd);
                fd = -1;
                // Makes a second call harmless, as when the destructor runs after an explicit
                // Stop.
                if (pid <= 0)
                    return "not running";
                int status = 0;
                const auto until = Clock::now() + std::chrono::seconds(5);
                pid_t reaped = 0;
                // Polls every 2 ms for up to 5 seconds, so that a process that is crashing can
                // finish and its real status is reported instead of our SIGKILL.
                while (!force && (reaped = ::waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < until)
                    ::usleep(2000);
                if (force || reaped == 0)
                {
                    ::kill(pid, SIGKILL);
                    // A blocking wait is enough here, since SIGKILL cannot be caught or ignored.
                    // Without the wait the child would stay behind as a zombie.
                    while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR)
                    {
                    }
                }
                // Once reaped, the number may be given to an unrelated process, so it must not be
                // kept for a later kill.
                pid = -1;
                return reaped > 0 ? DescribeStatus(status) : "not found";
            }
        };

        // The mutex guards the other three fields. The idle list holds only processes that have
        // answered their last request in full; one that is busy is not listed here.
        struct CompilerPool
        {
            std::mutex mutex;
            std::string executable;  // "" for the one beside the running executable
            std::chrono::milliseconds timeout{30000};
            std::vector<std::unique_ptr<CompilerProcess>> idle;
        };

        CompilerPool& ThePool()
        {
            // Built on first use, which the language makes safe between threads. Idle processes
            // are stopped when it is destroyed at exit.
            static CompilerPool pool;
            return pool;
        }

        // Returns an empty string and sets error when no path can be worked out. A configured path
        // is used as it is, without checking that the file exists.
        std::string ExecutablePath(const std::string& configured, std::string& error)
        {
            if (!configured.empty())
                return configured;
            std::string self(PATH_MAX, '\0');
            const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
            // readlink adds no terminator and cuts a long path silently, so a result that fills
            // the buffer may be incomplete and is refused.
            if (n <= 0 || std::size_t(n) >= self.size())
            {
                error = "The shader compiler could not be found: the running executable's folder is unknown";
                return "";
            }
            self.resize(std::size_t(n));
            // Keeps everything up to and including the last slash: "/opt/app/game" gives
            // "/opt/app/", and the compiler's file name is added to that.
            return self.substr(0, self.rfind('/') + 1) + kShaderCompilerExecutable;
        }

        std::unique_ptr<CompilerProcess> Start(const std::string& executable, std::string& error)
        {
            int ends[2];
            // One two-way socket serves as both input and output of the child. SOCK_CLOEXEC keeps
            // both ends out of other programs this process starts; the copies made by the dup2
            // actions do not carry the flag, so the child keeps those.
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            {
                error = std::string("The shader compiler could not be started: ") + std::strerror(errno);
                return nullptr;
            }
            // Requests on the process's input, answers on its output; its diagnostics are dropped
            // (the answers carry the compiler's messages). Nothing else of ours leaks into it.
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            // The actions run in the order they are added, so the socket must be copied to 0 and 1
            // before everything from 3 up is closed.
            posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
            posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
            posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addclosefrom_np(&actions, 3);
            posix_spawnattr_t attributes;
            posix_spawnattr_init(&attributes);
            sigset_t none;
            // The child would otherwise inherit the signals blocked in the calling thread and
            // start with them blocked.
            sigemptyset(&none);
            posix_spawnattr_setsigmask(&attributes, &none);
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
            std::string argument0 = executable;
            char* arguments[] = {argument0.data(), nullptr};
            pid_t pid = -1;
            // posix_spawn returns the error number itself and does not promise to set errno, hence
            // strerror(failed) below.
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
            // From here on the object owns both the pid and our end of the socket. The child's end
            // was closed above, so that reading ours reports the end of input once the child is
            // gone.
            auto process = std::make_unique<CompilerProcess>();
            process->executable = executable;
            process->pid = pid;
            process->fd = ends[0];
            return process;
        }

        // An idle process has nothing to say: its end readable means it has ended.
        bool EndedWhileIdle(const CompilerProcess& process)
        {
            pollfd state{process.fd, POLLIN, 0};
            // A zero timeout makes this a check without waiting. Anything but 0 counts as ended: a
            // hang-up, unexpected bytes left in the stream, or a failing poll.
            return ::poll(&state, 1, 0) != 0;
        }

        // The first word of a request. The fields follow in the order given here, each as a length
        // and its bytes, and ServeShaderCompiles must read them in that same order.
        enum Request : std::uint32_t
        {
            kCompileHlsl = 1,  // source, entry point, profile -> SPIR-V words
            kTranslate = 2,    // SPIR-V words -> CompiledShader
        };

        // Bounds-checked reading of a payload held in memory.
        struct Cursor
        {
            const std::string& bytes;
            std::size_t at = 0;
            bool ok = true;

            std::uint32_t U32()
            {
                if (bytes.size() - at < 4)
                {
                    ok = false;
                    return 0;
                }
                const auto b = [&](std::size_t i) { return std::uint32_t(std::uint8_t(bytes[at + i])); };
                const std::uint32_t value = b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
                at += 4;
                return value;
            }
            std::string String()
            {
                const std::uint32_t size = U32();
                if (!ok || bytes.size() - at < size)
                {
                    ok = false;
                    return {};
                }
                at += size;
                return bytes.substr(at - size, size);
            }
            // A count of items each at least minimum bytes long, so that a bad count cannot allocate.
            std::uint32_t Count(std::size_t minimum)
            {
                // Dividing avoids the overflow that count * minimum could have. With 40 bytes left
                // and a minimum of 8, a count of 5 passes and 6 is refused. A refused count
                // becomes 0, so the caller's resize allocates nothing.
                const std::uint32_t count = U32();
                if (ok && count > (bytes.size() - at) / minimum)
                    ok = false;
                return ok ? count : 0;
            }
            std::uint32_t Below(std::uint32_t limit)
            {
                // An out-of-range value is still returned, so an enum cast from it must not be
                // used until ok has been checked.
                const std::uint32_t value = U32();
                if (value >= limit)
                    ok = false;
                return value;
            }
        };

        std::string WordBytes(const std::uint32_t* words, std::size_t count)
        {
            std::string out;
            out.reserve(count * 4);
            for (std::size_t i = 0; i < count; ++i)
                PutU32(out, words[i]);
            return out;
        }

        // The inverse of WordBytes. An empty string is valid and gives no words, which is how an
        // answer without code passes through.
        bool WordsOf(const std::string& bytes, std::vector<std::uint32_t>& words)
        {
            if (bytes.size() % 4 != 0)
                return false;
            Cursor cursor{bytes};
            words.resize(bytes.size() / 4);
            for (std::uint32_t& word : words)
                word = cursor.U32();
            return true;
        }

        // The order of the writes is the format: there are no tags or field names. A field added
        // here must be read at the same place in ShaderOf, and the minimum item size given to
        // Count there must grow with it.
        std::string ShaderBytes(const CompiledShader& shader)
        {
            std::string out;
            const ShaderCode& code = shader.code;
            PutU32(out, std::uint32_t(code.stage));
            PutBytes(out, code.glsl);
            PutU32(out, code.registerCount);
            PutU32(out, std::uint32_t(code.uniforms.size()));
            for (const ShaderCode::Uniform& u : code.uniforms)
            {
                PutBytes(out, u.glslName);
                for (const std::uint32_t value : {std::uint32_t(u.kind), u.byteOffset, u.rows, u.columns, std::uint32_t(u.columnMajor), u.elements,
                                                  u.elementStride})
                    PutU32(out, value);
            }
            PutU32(out, std::uint32_t(code.samplers.size()));
            for (const ShaderCode::Sampler& sampler : code.samplers)
            {
                PutBytes(out, sampler.glslName);
                PutU32(out, sampler.index);
            }
            PutU32(out, std::uint32_t(code.varyings.size()));
            for (const ShaderCode::Varying& varying : code.varyings)
            {
                PutBytes(out, varying.glslName);
                PutU32(out, std::uint32_t(varying.slot));
                PutU32(out, varying.components);
            }
            PutU32(out, std::uint32_t(shader.constants.Stage()));
            PutU32(out, std::uint32_t(shader.constants.Constants().size()));
            for (const ShaderConstant& c : shader.constants.Constants())
            {
                PutBytes(out, c.name);
                for (const std::uint32_t value : {std::uint32_t(c.kind), c.byteOffset, c.rows, c.columns, std::uint32_t(c.columnMajor), c.elements,
                                                  c.elementStride, c.samplerIndex})
                    PutU32(out, value);
            }
            return out;
        }

        // Reads what ShaderBytes wrote into a local shader and moves it to out only when the whole
        // payload is good, so out is unchanged on failure.
        bool ShaderOf(const std::string& bytes, CompiledShader& out)
        {
            Cursor in{bytes};
            CompiledShader shader;
            ShaderCode& code = shader.code;
            code.stage = ShaderStage(in.Below(2));
            code.glsl = in.String();
            code.registerCount = in.U32();
            // The smallest encoded uniform is 32 bytes: 4 for the length of an empty name and
            // seven numbers of 4. The other counts follow the same sum: 4 + 4 is 8 for a sampler,
            // 4 + 8 is 12 for a varying, and 4 + 32 is 36 for a constant.
            code.uniforms.resize(in.Count(32));
            for (ShaderCode::Uniform& u : code.uniforms)
            {
                u.glslName = in.String();
                u.kind = ShaderCode::Uniform::Kind(in.Below(3));
                u.byteOffset = in.U32();
                u.rows = in.U32();
                u.columns = in.U32();
                u.columnMajor = in.Below(2) != 0;
                u.elements = in.U32();
                u.elementStride = in.U32();
            }
            code.samplers.resize(in.Count(8));
            for (ShaderCode::Sampler& sampler : code.samplers)
            {
                sampler.glslName = in.String();
                sampler.index = in.U32();
            }
            code.varyings.resize(in.Count(12));
            for (ShaderCode::Varying& varying : code.varyings)
            {
                varying.glslName = in.String();
                varying.slot = int(in.U32());
                varying.components = in.U32();
            }
            const ShaderStage tableStage = ShaderStage(in.Below(2));
            std::vector<ShaderConstant> constants(in.Count(36));
            for (ShaderConstant& c : constants)
            {
                c.name = in.String();
                c.kind = ConstantKind(in.Below(4));
                c.byteOffset = in.U32();
                c.rows = in.U32();
                c.columns = in.U32();
                c.columnMajor = in.Below(2) != 0;
                c.elements = in.U32();
                c.elementStride = in.U32();
                c.samplerIndex = in.U32();
            }
            // Bytes left over are refused too, since they show that the two ends disagree on the
            // layout.
            if (!in.ok || in.at != bytes.size())
                return false;
            shader.constants = ConstantTable(tableStage, std::move(constants));
            out = std::move(shader);
            return true;
        }

        // How one request went, which tells Run whether to keep the process, try again or report
        // the failure.
        enum class Exchange
        {
            Answered,
            NotSent,   // the process was gone before it had the request
            Ended,     // it ended, or answered nonsense, after it had the request
            TimedOut,
        };

        // Response: i32 result, messages, payload.
        Exchange Ask(CompilerProcess& process, const std::string& request, std::chrono::milliseconds timeout, HResult& result,
                     std::string& messages, std::string& payload)
        {
            // The clock starts before the request is written, so the time spent sending counts
            // against the timeout.
            Reader reader{process.fd, true, Clock::now() + timeout};
            // Sending everything before reading cannot lock up the two ends, as the process reads
            // a whole request before it writes any of the answer.
            if (!WriteAll(process.fd, request))
                return Exchange::NotSent;
            std::uint32_t code = 0;
            Read r = reader.U32(code);
            if (r == Read::Ok)
                r = reader.String(messages, kMaxMessages);
            if (r == Read::Ok)
                r = reader.String(payload, kMaxPayload);
            if (r != Read::Ok)
            {
                // A partly read answer must not reach the caller as if it were the compiler's text
                // or code.
                messages.clear();
                payload.clear();
                return r == Read::TimedOut ? Exchange::TimedOut : Exchange::Ended;
            }
            result = HResult(code);
            return Exchange::Answered;
        }

        // Sends the request to a compiler process, starting one where none is idle. Fails with
        // kFail and a message of ours when no process answers.
        HResult Run(const std::string& request, std::string& messages, std::string& payload)
        {
            CompilerPool& pool = ThePool();
            // A process may end while idle (killed by the system, say): such a process is replaced,
            // and a request it could not take goes once more to a new one before the source is blamed.
            for (int attempt = 0;; ++attempt)
            {
                // Local to each attempt, so leaving by any path without handing it back to the
                // pool stops the process.
                std::unique_ptr<CompilerProcess> process;
                std::string configured;
                std::chrono::milliseconds timeout;
                {
                    // Held only while a process is picked. The exchange itself runs unlocked, so
                    // several threads can compile at once, each with its own process.
                    std::lock_guard lock(pool.mutex);
                    configured = pool.executable;
                    timeout = pool.timeout;
                    while (!pool.idle.empty() && !process)
                    {
                        // Taken from the back, the one returned last. Taking it out of the list is
                        // what makes it exclusively ours.
                        process = std::move(pool.idle.back());
                        pool.idle.pop_back();
                        if (EndedWhileIdle(*process))
                            process.reset();
                    }
                }
                if (!process)
                {
                    const std::string executable = ExecutablePath(configured, messages);
                    if (executable.empty() || !(process = Start(executable, messages)))
                        return kFail;
                }
                HResult result = kFail;
                const Exchange exchange = Ask(*process, request, timeout, result, messages, payload);
                if (exchange == Exchange::Answered)
                {
                    std::lock_guard lock(pool.mutex);
                    // The executable may have been changed while this compile ran. Such a process
                    // belongs to the old setting, so it is not put back, and neither is one above
                    // the limit; both are stopped when process goes out of scope, after the lock
                    // is released.
                    if (pool.idle.size() < kMaxIdle && (pool.executable.empty() ? configured.empty() : process->executable == pool.executable))
                        pool.idle.push_back(std::move(process));
                    return result;
                }
                if (exchange == Exchange::TimedOut)
                {
                    // Forced, because a process still busy with the source would not notice the
                    // closed socket.
                    process->Stop(true);
                    messages = "The shader compiler did not finish this source within " + std::to_string(timeout.count()) +
                               " ms and was stopped";
                    return kFail;
                }
                // Not forced, so that the message can name the signal or exit status the process
                // really ended with.
                const std::string how = process->Stop(false);
                // Only a request that could not be delivered is repeated. After Ended the source
                // itself may have brought the process down, and would do the same to the next one.
                if (exchange == Exchange::NotSent && attempt == 0)
                    continue;
                messages = "The shader compiler stopped on this source (" + how + ")";
                return kFail;
            }
        }
    }

    void SetShaderCompilerExecutable(const std::string& path)
    {
        CompilerPool& pool = ThePool();
        // Declared before the lock and so destroyed after it is released: killing and reaping the
        // old processes does not hold up other threads. Processes in use are not touched here; Run
        // drops them when they finish.
        std::vector<std::unique_ptr<CompilerProcess>> ended;
        std::lock_guard lock(pool.mutex);
        pool.executable = path;
        ended.swap(pool.idle);
    }

    void SetShaderCompilerTimeout(std::chrono::milliseconds timeout)
    {
        CompilerPool& pool = ThePool();
        std::lock_guard lock(pool.mutex);
        // Run copies the value when it picks a process, so a compile already under way keeps the
        // old limit.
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
        // Checked on this side because the process answers an over-long string by exiting, which
        // would be reported as a crash on the source.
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
        // The 16 bytes are the request kind and three length prefixes, 4 bytes each.
        request.reserve(source.size() + entryPoint.size() + profile.size() + 16);
        PutU32(request, kCompileHlsl);
        PutBytes(request, source);
        PutBytes(request, entryPoint);
        PutBytes(request, profile);
        std::string payload;
        const HResult result = Run(request, messages, payload);
        // A failure with an empty payload passes this check and leaves words empty, so the result
        // and messages below are still those from Run.
        if (!WordsOf(payload, words))
        {
            words.clear();
            messages = "The shader compiler answered with malformed code";
            return kFail;
        }
        return result;
    }

    HResult TranslateSpirv(const std::uint32_t* words, std::size_t wordCount, CompiledShader& out, std::string& errors)
    {
        errors.clear();
        // Comparing the word count with kMaxPayload / 4, which is 16,777,216, avoids the overflow
        // that wordCount * 4 could have.
        if (words == nullptr || wordCount > kMaxPayload / 4)
        {
            errors = words == nullptr ? "not SPIR-V code" : "SPIR-V code too long";
            return kFail;
        }
        std::string request;
        PutU32(request, kTranslate);
        PutBytes(request, WordBytes(words, wordCount));
        std::string payload;
        const HResult result = Run(request, errors, payload);
        // out is left as it was on this path; it changes only when a complete shader has been
        // decoded.
        if (result != kOk)
            return result;
        if (!ShaderOf(payload, out))
        {
            errors = "The shader compiler answered with a malformed shader";
            return kFail;
        }
        return kOk;
    }

    // Returns 0 when the client has closed its end and 1 when a request is cut short or malformed.
    // After a bad request there is no way to tell where the next one starts, so the loop cannot go
    // on.
    int ServeShaderCompiles(int input, int output)
    {
        // Not timed: between requests the process waits as long as the client keeps the socket
        // open.
        Reader reader{input, false, {}};
        for (;;)
        {
            std::uint32_t kind = 0;
            if (reader.U32(kind) != Read::Ok)
                return 0;  // the client has gone
            HResult result = kFail;
            std::string messages, payload;
            if (kind == kCompileHlsl)
            {
                std::string source, entryPoint, profile;
                if (reader.String(source, kMaxSource) != Read::Ok || reader.String(entryPoint, kMaxName) != Read::Ok ||
                    reader.String(profile, kMaxName) != Read::Ok)
                    return 1;
                std::vector<std::uint32_t> words;
                result = CompileHlslToSpirvInProcess(source, entryPoint, profile, words, messages);
                payload = WordBytes(words.data(), words.size());
            }
            else if (kind == kTranslate)
            {
                std::string bytes;
                std::vector<std::uint32_t> words;
                if (reader.String(bytes, kMaxPayload) != Read::Ok || !WordsOf(bytes, words))
                    return 1;
                CompiledShader shader;
                result = TranslateSpirvInProcess(words.data(), words.size(), shader, messages);
                if (result == kOk)
                    payload = ShaderBytes(shader);
            }
            else
                return 1;
            // Text can be cut and still be of use, and the client would refuse the whole answer if
            // it were longer than this.
            if (messages.size() > kMaxMessages)
                messages.resize(kMaxMessages);
            // Cut code would be useless, so an over-long payload becomes a failure with no
            // payload.
            if (payload.size() > kMaxPayload)
            {
                result = kFail;
                messages = "compiled code too long";
                payload.clear();
            }
            std::string answer;
            // The 12 bytes are the result and the two length prefixes.
            answer.reserve(12 + messages.size() + payload.size());
            PutU32(answer, std::uint32_t(result));
            PutBytes(answer, messages);
            PutBytes(answer, payload);
            if (!WriteAll(output, answer))
                return 0;
        }
    }
}
