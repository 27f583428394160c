#pragma once
// Shader programs: the vertex and pixel shaders built from a draw call's complete fragment chain
// and its variant, with the constant handle of every shader parameter; the set that keeps one
// entry per (shader key, variant) and rebuilds them when the settings change; and the switch from
// one program to the next while drawing.
//
// Programs are device resources shared by every entry whose fragment lists, macros and profiles
// are the same (their path is the SHA-256 of those). A program is not ready until both of its
// shaders have arrived from the shader library; draws that use it are skipped until then.

#include "renderer/device_resource_manager.h"
#include "renderer/fragment_chain.h"
#include "renderer/graphics_object.h"
#include "renderer/render_system.h"
#include "renderer/shader_library.h"
#include "resource/handle.h"
#include "resource/resource.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Renderer
{
    class Scene;

    // The 147 parameter names by id; an upper-case name selects state rather than a constant, an
    // empty one nothing.
    const std::array<const char*, kParameterCount>& ParameterNames();
    // The per-instance input fragment stem of the four parameters that have one (82, 84, 86, 88),
    // empty for the rest.
    const std::array<const char*, kParameterCount>& InstanceInputNames();

    // The ten passes; the macro defined when a shader is built for the variant.
    inline constexpr int kBlendModeCount = 10;
    inline constexpr int kShimmerVariant = 9;
    const char* BlendModeName(int variant);
    const char* BlendModeMacro(int variant);

    struct ShaderProgramDescription
    {
        ShaderLibrary* library = nullptr;
        std::string name;
        std::vector<std::string> vertexFragments;
        std::vector<std::string> pixelFragments;
        ShaderMacros macros;
        const std::vector<Platform::VertexElement>* vertexDeclaration = nullptr;
        std::string vertexProfile;
        std::string pixelProfile;
    };

    // "ShaderProgram/" + the SHA-256, in hexadecimal, of every fragment name, each macro's name and
    // value, and the two profiles. The name is not part of it.
    std::wstring ShaderProgramPath(const ShaderProgramDescription& description);

    // The bindings a program with these constants needs set: every parameter it has a constant or
    // sampler for; a material or light block (0, 11, 22, 33, 44; 55, 61, 67, 73) when it reads any
    // of the block's parameters; and every other state binding (buffers, render states, vertex
    // declaration), which sets device state whatever the program reads.
    using ParameterSet = std::bitset<kParameterCount>;
    ParameterSet BindingsRead(const ProgramConstants& constants);

    class ShaderProgram final : public Resource::Resource
    {
    public:
        ShaderProgram(ShaderProgramDescription description, ::Resource::Manager& owner);
        ~ShaderProgram() override;

        // The device-resource handler: create requests both shaders; destroy releases everything.
        static bool Handle(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device);

        const ShaderProgramDescription& Description() const { return m_description; }
        bool IsReady() const { return m_vertexShader && m_pixelShader; }
        const std::shared_ptr<Platform::VertexDeclaration>& VertexDeclaration() const { return m_declaration; }
        const std::shared_ptr<Platform::Shader>& VertexShader() const { return m_vertexShader; }
        const std::shared_ptr<Platform::Shader>& PixelShader() const { return m_pixelShader; }
        // The tables and, per parameter id, the handle of its constant (0 when the shader has none).
        const ProgramConstants& Constants() const { return m_constants; }
        // BindingsRead of the constants, kept as the shaders arrive.
        const ParameterSet& Reads() const { return m_reads; }

    private:
        void Create(Platform::GraphicsDevice& device);
        void RequestShaders(Platform::GraphicsDevice& device);
        void Destroy();
        void ShaderArrived(Platform::ShaderStage stage, Platform::GraphicsDevice& device, const ShaderTable* table);

        ShaderProgramDescription m_description;
        std::shared_ptr<Platform::VertexDeclaration> m_declaration;
        std::shared_ptr<Platform::Shader> m_vertexShader;
        std::shared_ptr<Platform::Shader> m_pixelShader;
        ProgramConstants m_constants;
        ParameterSet m_reads;
        // Callbacks of requests still queued hold a weak reference: a program released before its
        // shaders arrive is not called.
        std::shared_ptr<ShaderProgram*> m_alive;
    };

    using ShaderProgramHandle = ::Resource::Handle<ShaderProgram>;

    struct ShaderProgramEntry
    {
        FragmentChain chain;
        std::int32_t variant = 0;
        std::vector<std::string> instancedInputs;
        std::vector<std::string> normalInputs;
        std::vector<Platform::VertexElement> vertexElements;
        std::uint32_t vertexSize = 0;
        std::uint32_t instanceStride = 0;
        ShaderProgramHandle instancedLit;
        ShaderProgramHandle lit;
        ShaderProgramHandle instancedShadow;
        ShaderProgramHandle shadow;

        explicit ShaderProgramEntry(FragmentChain c) : chain(std::move(c)) {}
    };

    struct GlobalChain
    {
        const FragmentChain* chain = nullptr;
        // Appended only to chains whose flags have bit 2 set and bit 3 clear.
        bool conditional = false;
    };

    class ShaderProgramSet
    {
    public:
        ShaderProgramSet(const DisplaySettings& settings, ShaderLibrary& library);
        ~ShaderProgramSet();
        ShaderProgramSet(const ShaderProgramSet&) = delete;
        ShaderProgramSet& operator=(const ShaderProgramSet&) = delete;

        // The entry of a draw call's complete chain and variant, made on first use (and built at
        // once when there is a device). bindings: the draw call's bindings in the order its
        // binding cursor visits them.
        ShaderProgramEntry& GetEntry(const FragmentChain& chain, std::int32_t variant, std::span<const Binding> bindings = {});
        // The entry made for a chain of that hash and variant, if any.
        ShaderProgramEntry* FindEntry(std::uint32_t chainHash, std::int32_t variant) const;

        // Builds every entry's programs on the device.
        void BuildAll(Platform::GraphicsDevice& device, const DeviceCapabilities* capabilities);
        // Releases every program handle; the entries stay.
        void ReleaseAll();
        // ReleaseAll, then the device objects of every program, parked ones included.
        void OnDeviceDestroyed();
        void BuildPrograms(ShaderProgramEntry& entry);

        // The irradiance cubes the scene's environment sets. Lit programs with reflection lighting
        // sample only these: a pixel shader that skips a cube behind a false flag still pays for the
        // lookup on a software rasteriser, which runs both sides of a branch. Takes effect at the
        // next build.
        void SetEnvironmentCubes(bool diffuse, bool specular)
        {
            m_diffuseCube = diffuse;
            m_specularCube = specular;
        }

        void AddGlobalChain(const FragmentChain& chain, bool conditional) { m_globalChains.push_back({&chain, conditional}); }
        void RemoveGlobalChain(const FragmentChain* chain);
        const std::vector<GlobalChain>& GlobalChains() const { return m_globalChains; }

        Platform::GraphicsDevice* Device() const { return m_device; }
        std::size_t EntryCount() const { return m_entries.size(); }
        // The programs' cache (its own, so that programs never outlive the set's device).
        ::Resource::DeviceResourceManager& Programs() { return m_programs; }

    private:
        ShaderProgramHandle Acquire(const ShaderProgramDescription& description);

        // Declared first: destroyed after the entries that hold its programs.
        ::Resource::DeviceResourceManager m_programs;
        std::map<std::pair<std::uint32_t, std::uint8_t>, std::unique_ptr<ShaderProgramEntry>> m_entries;
        // The same entries by hashed key (IndexKey): a record whose lights changed finds its
        // program anew in every queue that holds it, many times a frame while lights move, and the
        // map walked a node per level for each. The map keeps the order programs are built in.
        std::unordered_map<std::uint64_t, ShaderProgramEntry*> m_index;
        static std::uint64_t IndexKey(std::uint32_t chainHash, std::int32_t variant)
        {
            return std::uint64_t(chainHash) << 8 | std::uint8_t(variant);
        }
        Platform::GraphicsDevice* m_device = nullptr;
        const DeviceCapabilities* m_capabilities = nullptr;
        const DisplaySettings* m_settings;
        ShaderLibrary* m_library;
        std::vector<GlobalChain> m_globalChains;
        bool m_diffuseCube = false;
        bool m_specularCube = false;
    };

    // The switch between programs while a queue range is drawn.
    class DrawContext
    {
    public:
        // Leaves the current entry (its exit bindings, its render states back), makes the entry's
        // lit or shadow-map program current and, when it is ready, sets its declaration and
        // shaders; then the scene's bindings, the entry bindings and the render states.
        static void SelectProgram(DrawState& state, ShaderProgramEntry& entry);
        // The exit work of the current entry, at the end of a range.
        static void DeselectProgram(DrawState& state);
        // SelectProgram for drawing depth only: the entry's shadow-map program, and of the scene's
        // bindings only those the program reads. Returns the program's read set (none when the
        // entry has no shadow program).
        static const ParameterSet* SelectShadowProgram(DrawState& state, ShaderProgramEntry& entry);

    private:
        // The part both selections share: leave the current entry, make the program current and,
        // when it is ready, set its declaration and shaders.
        static const ShaderProgram* BindProgram(DrawState& state, ShaderProgramEntry& entry, const ShaderProgram* program);
        // The part both selections end with, after the scene's bindings: the entry bindings and
        // the render states.
        static void EnterChain(DrawState& state, const ShaderProgramEntry& entry);
    };
}
