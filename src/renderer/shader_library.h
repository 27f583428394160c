#pragma once
// The shader library: the fragment files (.ffx) and what they define, the linker that turns a
// list of fragment names into one HLSL entry function, and the compile queue with its background
// thread and the two shader caches.
//
// Fragment file grammar (white-space separated words; bodies raw up to the first "}}"):
//     DECLARATIONS {{ text }}
//     DECLARATIONS name { word name } {{ text }}
//     FRAGMENT name { include name | (in | out) type name : semantic } {{ text }}
//     AUTOINCREMENT tag
//
// Threads: everything is called on the main thread except the linking and compiling of queued
// requests, which the compile thread does. It reads the fragment tables without a lock, so they
// are filled once, before the first request, and not changed afterwards.

#include "platform/device/device_types.h"
#include "platform/shader/shader_compiler.h"
#include "renderer/shader_cache.h"
#include "utility/event_object.h"
#include "file/sha256.h"
#include "utility/thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace File
{
    class PackFile;
}

namespace Renderer
{
    class FragmentFileParseError : public std::runtime_error
    {
    public:
        FragmentFileParseError(std::wstring path, std::wstring message);
        const std::wstring& Path() const { return m_path; }
        const std::wstring& Message() const { return m_message; }

    private:
        std::wstring m_path;
        std::wstring m_message;
    };

    class ShaderCompileError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    struct FragmentParameter
    {
        std::string type;
        std::string name;
        std::string semantic;
    };

    struct FragmentDefinition
    {
        std::vector<FragmentParameter> inputs;
        std::vector<FragmentParameter> outputs;
        // Each newline followed by a tab, so that the body sits indented in its block.
        std::string body;
        std::string autoincrementTag;
        std::vector<std::string> includes;
        int fileIndex = 0;
    };

    struct NamedDeclarations
    {
        std::string body;
        std::vector<std::string> includes;
    };

    struct FragmentFileRecord
    {
        std::wstring path;
        // Of the file's bytes as stored, byte-order mark included.
        Utility::Sha256Digest digest{};
    };

    // Macro name to value; an empty value defines the name without one. Ordered by name: the
    // macros enter shader keys in this order, so keys are the same from run to run.
    using ShaderMacros = std::map<std::string, std::string>;

    // What a compiled shader is turned into for the device: its code for the device and its
    // constant table.
    using ShaderTable = Platform::CompiledShader;

    // Receives the code and the table built from it (null when none could be built). The code is
    // valid only during the call.
    using ShaderReadyCallback = std::function<void(std::span<const std::uint8_t> code, const ShaderTable* table)>;

    // The compiler behind the library. The default one compiles HLSL to SPIR-V and builds the
    // table by translating the SPIR-V; tests put a fake in its place.
    class ShaderCompilerBackend
    {
    public:
        virtual ~ShaderCompilerBackend() = default;
        // Any text in messages makes the compile a failure, warnings included.
        virtual Platform::HResult Compile(const std::string& source, const std::string& entryName, const ShaderMacros& macros,
                                          const std::string& profile, std::vector<std::uint8_t>& code, std::string& messages) = 0;
        // False when the code yields no table.
        virtual bool BuildTable(std::span<const std::uint8_t> code, ShaderTable& out) = 0;
    };
    std::unique_ptr<ShaderCompilerBackend> MakeDefaultShaderCompiler();

    // The code of a compiled shader with its table (both empty for a miss).
    struct CompiledShader
    {
        std::vector<std::uint8_t> code;
        std::shared_ptr<const ShaderTable> table;
        explicit operator bool() const { return table != nullptr; }
    };

    struct ShaderCompileJob
    {
        std::wstring key;
        std::string entryName;
        std::vector<std::string> fragmentNames;
        ShaderMacros macros;
        std::string profile;
        CompiledShader result;
        std::string error;
        std::vector<ShaderReadyCallback> callbacks;
    };

    class ShaderLibrary
    {
    public:
        // The 18 fragment files in the order they are loaded.
        static const std::vector<std::wstring>& FragmentFilePaths();

        struct Options
        {
            // Where the fragment files and ShaderCache.dat are looked for first (then the disk).
            File::PackFile* pack = nullptr;
            std::string cacheFolder = "ShaderCache";
            std::unique_ptr<ShaderCompilerBackend> compiler;  // null: the default compiler
        };
        ShaderLibrary();
        explicit ShaderLibrary(Options options);
        // Stops the compile thread after at most the job it is working on; undelivered jobs are
        // dropped without their callbacks.
        ~ShaderLibrary();
        ShaderLibrary(const ShaderLibrary&) = delete;
        ShaderLibrary& operator=(const ShaderLibrary&) = delete;

        // --- fragment files
        // Empties the tables; the declarations text becomes the two CONCAT macro lines.
        void Reset();
        // The 18 files in order, then ShaderCache.dat unless a packed cache is loaded.
        void LoadFragmentFiles();
        // Throws FragmentFileParseError, or File::FileNotFound for a missing file. What was parsed
        // before a failure stays.
        void ParseFragmentFile(const std::wstring& path);
        // The same over a file already open: its text as a wide stream and its bytes as stored.
        void ParseFragmentStream(const std::wstring& path, std::wistream& stream, std::span<const std::uint8_t> bytes);

        const std::string& Declarations() const { return m_declarations; }
        const FragmentDefinition* FindFragment(const std::string& name) const;
        const NamedDeclarations* FindNamedDeclarations(const std::string& name) const;
        const std::vector<FragmentFileRecord>& Files() const { return m_files; }
        const std::unordered_map<std::string, FragmentDefinition>& Fragments() const { return m_fragments; }
        const Utility::Sha256Digest& FileDigest(int fileIndex) const { return m_files.at(std::size_t(fileIndex)).digest; }

        // --- linker
        static bool IsSystemSemantic(std::string_view semantic);
        static std::string DeclareVariable(const std::string& type, const std::string& name);
        static std::string DescribeParameter(const FragmentParameter& parameter);
        // Throws ShaderCompileError.
        std::string LinkFragments(const std::vector<std::string>& fragmentNames, const std::string& entryName) const;

        // --- caches
        // Throws ShaderCompileError "Fragment F was not found." for a name that is not loaded.
        std::wstring ComputeShaderKey(const std::vector<std::string>& fragmentNames, const ShaderMacros& macros,
                                      const std::string& profile) const;
        void SetPackedCache(PackedShaderCache cache) { m_packed = std::move(cache); }
        bool HasPackedCache() const { return m_packed.has_value(); }
        // The folder entry with its table; a corrupt entry is deleted (one CRIT line) and missed.
        CompiledShader LoadCachedShader(const std::wstring& key) const;
        const ShaderCacheFolder& CacheFolder() const { return m_folder; }

        // --- compile queue
        // The callback runs at once on a packed-cache hit, else at a later delivery, or never
        // when the compile fails or the callbacks are cancelled. Throws ShaderCompileError for a
        // fragment that is not loaded; nothing is queued then.
        void RequestShader(const std::vector<std::string>& fragmentNames, const std::string& entryName, const std::string& profile,
                           const ShaderMacros& macros, ShaderReadyCallback callback);
        // Once per frame, on the main thread.
        void DeliverFinishedShaders();
        void CancelPendingCallbacks();
        // Runs on the compile thread; throws on failure.
        CompiledShader CompileShader(const ShaderCompileJob& job) const;

        std::size_t PendingCount() const { return m_pending.size(); }
        // Compiles started by the thread (folder hits not counted): for tests and benchmarks.
        std::uint64_t CompileCount() const { return m_compileCount.load(std::memory_order_relaxed); }
        // Jobs the thread has put on the result list so far.
        std::uint64_t FinishedCount() const { return m_finishedCount.load(std::memory_order_acquire); }

    private:
        // A lock-free last-in-first-out list of jobs with one pushing and one popping thread
        // (which is what makes a plain compare-and-swap pop safe).
        class JobStack
        {
        public:
            ~JobStack();
            void Push(ShaderCompileJob* job);
            ShaderCompileJob* Pop();

        private:
            struct Node
            {
                Node* next;
                ShaderCompileJob* job;
            };
            std::atomic<Node*> m_head{nullptr};
        };

        void CompileThreadMain();
        std::string ReadBody(std::wistream& stream, bool& complete) const;
        [[noreturn]] void ParseFail(const std::wstring& path, std::wstring message) const;
        void ResolveNamedDeclarations(const std::vector<std::string>& includes, std::vector<std::string>& needed,
                                      std::vector<std::string>& resolving) const;

        File::PackFile* m_pack = nullptr;
        std::unique_ptr<ShaderCompilerBackend> m_compiler;
        ShaderCacheFolder m_folder;

        std::string m_declarations;
        std::unordered_map<std::string, NamedDeclarations> m_namedDeclarations;
        std::unordered_map<std::string, FragmentDefinition> m_fragments;
        std::vector<FragmentFileRecord> m_files;

        std::optional<PackedShaderCache> m_packed;

        std::map<std::wstring, std::unique_ptr<ShaderCompileJob>> m_pending;
        JobStack m_requests;
        JobStack m_results;
        std::unique_ptr<Utility::EventObject> m_wake;
        std::atomic<bool> m_stop{false};
        mutable std::atomic<std::uint64_t> m_compileCount{0};
        std::atomic<std::uint64_t> m_finishedCount{0};
        Utility::Thread<void(ShaderLibrary*)> m_thread;
    };
}
