#pragma once
// Fragment chains: what a shader is made of before any HLSL exists. A named, hashed, ordered list
// of fragments each placed in a stage, the macros to define, the vertex layout of the geometry,
// and the device state that goes with the shader (bindings applied when a draw switches to it and
// when it switches away, render states set on entry and restored on exit).
//
// Stages 0 to 3 are the vertex shader, 4 to 10 the pixel shader. The lit shader uses 0 to 4 and 6
// to 10 (8, per-pixel reflection lighting, only with reflections on and flag bit 0 clear); the
// shadow-map shader uses 0 to 5.

#include "platform/device/device_types.h"
#include "renderer/graphics_object.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Renderer
{
    struct Binding
    {
        std::int32_t parameterId = 0;
        const GraphicsObject* object = nullptr;
        friend bool operator==(const Binding&, const Binding&) = default;
    };

    // A render state that a chain sets while its shader is current and sets back when the shader
    // stops being current.
    class ChainRenderState : public GraphicsObject
    {
    public:
        ChainRenderState(std::uint32_t s, std::uint32_t v) : state(s), value(v) {}
        virtual void Restore(DrawState& drawState) const = 0;
        // By value only, as for the plain render state.
        bool Less(const GraphicsObject& other) const override { return value < static_cast<const ChainRenderState&>(other).value; }
        bool Equal(const GraphicsObject& other) const override { return value == static_cast<const ChainRenderState&>(other).value; }
        std::uint32_t state;
        std::uint32_t value;
    };

    // Always sets its value, remembering the device's.
    class SavingRenderState final : public ChainRenderState
    {
    public:
        using ChainRenderState::ChainRenderState;
        void Apply(DrawState& drawState, std::uint32_t parameterId) const override;
        void Restore(DrawState& drawState) const override;
        std::uint32_t RestoreValue() const { return m_restore; }

    private:
        mutable std::uint32_t m_restore = 0;
    };

    // Sets its value only in the blended passes (the current program's variant above 3); it always
    // remembers the device's value, so the restore is right in every pass.
    class BlendPassRenderState final : public ChainRenderState
    {
    public:
        using ChainRenderState::ChainRenderState;
        void Apply(DrawState& drawState, std::uint32_t parameterId) const override;
        void Restore(DrawState& drawState) const override;

    private:
        mutable std::uint32_t m_restore = 0;
    };

    enum FragmentChainFlags : std::uint8_t
    {
        kNoReflectionLighting = 1,
        kNoWorldNormal = 2,
        kGlobalChainsWanted = 4,
        kGlobalChainsRefused = 8,
    };

    struct FragmentEntry
    {
        std::int32_t stage = 0;
        const char* name = nullptr;
    };

    class FragmentChain
    {
    public:
        explicit FragmentChain(std::string name);
        FragmentChain(const std::vector<Platform::VertexElement>* vertexDeclaration, std::string name);

        // Appends another chain in place: names joined by "_", hashes combined, its lists after
        // ours, its removed fragments taken out of the result, flags OR-ed, its variant override
        // and a draw order other than 4 taking over. The vertex declaration stays ours.
        void Append(const FragmentChain& other);

        const std::vector<Platform::VertexElement>* vertexDeclaration = nullptr;
        std::string name;
        std::uint32_t hash = 0;
        std::vector<FragmentEntry> fragments;
        std::vector<const char*> removedFragments;
        std::vector<Binding> entryBindings;
        std::vector<Binding> exitBindings;
        std::vector<const ChainRenderState*> renderStates;
        std::vector<const char*> macros;
        std::vector<std::int32_t> suppressedBindingIds;
        std::uint8_t flags = 0;
        std::uint8_t variantOverride = 0;
        std::int32_t overrideVariant = 0;
        std::int32_t drawOrder = 4;
    };

    std::uint32_t HashChainName(const std::string& name);
    // MurmurHash2 of the 8 bytes of a then b: not symmetric.
    std::uint32_t CombineChainHashes(std::uint32_t a, std::uint32_t b);

    // The chain that stands for a missing one: "ERROR", hash all ones.
    const FragmentChain& ErrorFragmentChain();

    // The bytes of stream 0 that one vertex of the declaration takes.
    std::uint32_t GetDeclVertexSize(const std::vector<Platform::VertexElement>& elements, std::uint32_t stream);
}
