#pragma once
// The renderer's 36 named draw-call effect types, registered under their chains' names: plain
// lists that only change the shader (fragments, macros, removed fragments, forced pass, draw order,
// render states) and types that also bind values, read from and written to their parameter text.

#include "renderer/draw_call_effect.h"
#include "renderer/material.h"

#include <memory>
#include <string>
#include <vector>

namespace Renderer
{
    // An effect type that embeds binding records; each record's object is reached by its index in
    // declaration order.
    class BoundEffect final : public DrawCallEffectList
    {
    public:
        struct Type;
        explicit BoundEffect(const Type& type);
        ~BoundEffect() override;

        const EffectParameter* const* ParametersBegin() const override;
        const EffectParameter* const* ParametersEnd() const override;

        GraphicsObjectProvider& Record(std::size_t index) { return *m_records.at(index); }
        std::size_t RecordCount() const { return m_records.size(); }
        template <typename T>
        T& Value(std::size_t index)
        {
            return const_cast<T&>(static_cast<const T&>(*m_records.at(index)->Object()));
        }

        // "ChangeMat": the material the link record binds.
        ::Resource::Handle<Materials::Material> material;

    private:
        const Type* m_type;
        std::vector<std::unique_ptr<GraphicsObjectProvider>> m_records;
    };

    // The registered types' names in registration order.
    const std::vector<std::string>& NamedEffectTypeNames();
    // Adds the 36 types to the registry in their order.
    void RegisterNamedEffects(EffectRegistry& registry);

    // The list the client area builds for its roofs: the "RoofFade" type, flagged as such.
    std::unique_ptr<DrawCallEffectList> CreateRoofFadeEffect();
}
