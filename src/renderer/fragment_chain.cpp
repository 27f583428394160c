/*
 * Joins fragment chains into longer ones, keeping name and hash in step, and switches the render
 * states that go with a shader. A render state reads the device's value in Apply and writes it
 * back in Restore, so a second Apply before the Restore could remember the value set by the first.
 * The hash is built from chain names alone and does not reflect the fragments, macros or states.
 */
#include "renderer/fragment_chain.h"

#include "file/murmur_hash2.h"
#include "renderer/shader_program.h"
#include "utility/byte_order.h"

#include <algorithm>
#include <cstring>

namespace Renderer
{
    void SavingRenderState::Apply(DrawState& drawState, std::uint32_t) const
    {
        if (!drawState.device)
            return;
        std::uint32_t current = 0;
        // If the read fails, the value remembered earlier stays, which is 0 before any successful
        // read.
        if (drawState.device->GetRenderState(state, current) == Platform::kOk)
            m_restore = current;
        drawState.device->SetRenderState(state, value);
    }

    void SavingRenderState::Restore(DrawState& drawState) const
    {
        if (drawState.device)
            drawState.device->SetRenderState(state, m_restore);
    }

    void BlendPassRenderState::Apply(DrawState& drawState, std::uint32_t) const
    {
        if (!drawState.device)
            return;
        std::uint32_t current = 0;
        if (drawState.device->GetRenderState(state, current) == Platform::kOk)
            m_restore = current;
        if (drawState.currentEntry && drawState.currentEntry->variant > 3)
            drawState.device->SetRenderState(state, value);
    }

    void BlendPassRenderState::Restore(DrawState& drawState) const
    {
        if (drawState.device)
            drawState.device->SetRenderState(state, m_restore);
    }

    std::uint32_t HashChainName(const std::string& name)
    {
        return Utility::MurmurHash2(std::int32_t(name.size()), name.data(), Utility::ShaderFragmentHashSeed);
    }

    std::uint32_t CombineChainHashes(std::uint32_t a, std::uint32_t b)
    {
        std::uint8_t bytes[8];
        Utility::WriteLE32(bytes, a);
        Utility::WriteLE32(bytes + 4, b);
        return Utility::MurmurHash2(8, bytes, Utility::ShaderFragmentHashSeed);
    }

    // The member name is declared before hash, so it is already filled when it is hashed;
    // chainName has been moved from by then.
    FragmentChain::FragmentChain(std::string chainName) : name(std::move(chainName)), hash(HashChainName(name)) {}

    FragmentChain::FragmentChain(const std::vector<Platform::VertexElement>* declaration, std::string chainName)
        : vertexDeclaration(declaration), name(std::move(chainName)), hash(HashChainName(name))
    {
    }

    void FragmentChain::Append(const FragmentChain& other)
    {
        name += "_" + other.name;
        hash = CombineChainHashes(hash, other.hash);
        fragments.insert(fragments.end(), other.fragments.begin(), other.fragments.end());
        entryBindings.insert(entryBindings.end(), other.entryBindings.begin(), other.entryBindings.end());
        exitBindings.insert(exitBindings.end(), other.exitBindings.begin(), other.exitBindings.end());
        renderStates.insert(renderStates.end(), other.renderStates.begin(), other.renderStates.end());
        macros.insert(macros.end(), other.macros.begin(), other.macros.end());
        suppressedBindingIds.insert(suppressedBindingIds.end(), other.suppressedBindingIds.begin(), other.suppressedBindingIds.end());
        // Runs after the insert, so it also takes out fragments that other itself brought. The
        // removal list is not kept, so a later Append can bring the same fragment back.
        for (const char* removed : other.removedFragments)
            std::erase_if(fragments, [&](const FragmentEntry& f) { return std::strcmp(f.name, removed) == 0; });
        flags |= other.flags;
        if (other.variantOverride)
        {
            variantOverride = 1;
            overrideVariant = other.overrideVariant;
        }
        // 4 is the default and means no wish, so appending a chain can never set the order back to
        // 4.
        if (other.drawOrder != 4)
            drawOrder = other.drawOrder;
    }

    const FragmentChain& ErrorFragmentChain()
    {
        static const FragmentChain chain = [] {
            FragmentChain c("ERROR");
            c.hash = 0xFFFFFFFFu;
            return c;
        }();
        return chain;
    }

    std::uint32_t GetDeclVertexSize(const std::vector<Platform::VertexElement>& elements, std::uint32_t stream)
    {
        std::uint32_t size = 0;
        // The furthest end counts, not the sum: 12 bytes at offset 0 and 8 bytes at offset 16 give
        // 24, gap included. A stream without elements gives 0.
        for (const Platform::VertexElement& e : elements)
            if (e.stream == stream)
                size = std::max(size, std::uint32_t(e.offset) + Platform::DeclTypeSize(e.type));
        return size;
    }
}
