/*
 * Forwards draw-call operations from an effect list to its members, turns effect parameters into
 * text and back, makes effects by type name, and sets a vertex layout while drawing. Reading and
 * writing walk the same descriptor table in the same order; each descriptor finds its record in
 * the given effect and edits the bound object in place. The text holds values without names, so
 * the table's order is the format. The registry is filled once, on first use, and creation is then
 * a lookup by chain name.
 */
#include "renderer/draw_call_effect.h"

#include "renderer/device_resource_manager.h"
#include "renderer/named_effects.h"
#include "renderer/world_draw_calls.h"
#include "renderer/texture_resource.h"
#include "utility/string_conversion.h"

#include <istream>
#include <ostream>
#include <sstream>
#include <stdexcept>

namespace Renderer
{
    // A member may itself be a list, so the call descends until it reaches other targets.
    // Membership should stay the same between a Disable and its Enable: a target added in between
    // would receive only the Enable.
    void DrawCallEffectList::Disable(int reason)
    {
        for (DrawCallTarget* member : members)
            member->Disable(reason);
    }

    void DrawCallEffectList::Enable(int reason)
    {
        for (DrawCallTarget* member : members)
            member->Enable(reason);
    }

    void DrawCallEffectList::AddEffects(DrawCallEffectList& list)
    {
        // The given list is passed on to each member; this list's own chain and bindings stay as
        // they are. The loop holds iterators into members, so nothing called here may add or
        // remove members.
        for (DrawCallTarget* member : members)
            member->AddEffects(list);
    }

    void DrawCallEffectList::RemoveEffects(DrawCallEffectList& list)
    {
        for (DrawCallTarget* member : members)
            member->RemoveEffects(list);
    }

    // ---------------------------------------------------------------------------------------
    // Parameters

    namespace
    {
        template <typename T>
        T& ObjectOf(const EffectParameter& parameter, DrawCallEffectList& effect)
        {
            // The descriptor table of a type names only records of the kind it edits.
            return const_cast<T&>(static_cast<const T&>(*parameter.GetBinding(effect).Object()));
        }

        // Characters up to the next single quote (consumed); false when the stream ends first.
        bool ReadQuoted(std::istream& in, const char* noQuote, std::string& out)
        {
            char quote = 0;
            // Extraction skips whitespace first, which passes over the space written after the
            // previous value.
            if (!(in >> quote) || quote != '\'')
                throw std::runtime_error(noQuote);
            // An empty name, '', still succeeds: the closing quote counts as extracted, so no fail
            // bit is set.
            std::getline(in, out, '\'');
            // getline stops at the end of the text without failing once it read something: the
            // closing quote must have been there.
            return !in.fail() && !in.eof();
        }
    }

    void FloatEffectParameter::Read(DrawCallEffectList& effect, std::istream& in) const
    {
        float value = 0.0f;
        in >> value;
        // Only the fail bit counts: a number that ends the text sets the end bit too, yet is
        // valid. Throwing before the assignment leaves the object's old value in place.
        if (in.fail())
            throw std::runtime_error("Failed to read float draw data");
        ObjectOf<FloatObject>(*this, effect).value = value;
    }

    void FloatEffectParameter::Write(DrawCallEffectList& effect, std::ostream& out) const
    {
        out << ObjectOf<FloatObject>(*this, effect).value << ' ';
    }

    void VectorEffectParameter::Read(DrawCallEffectList& effect, std::istream& in) const
    {
        float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const std::size_t n = std::min<std::size_t>(components.size(), 4);
        for (std::size_t i = 0; i < n; ++i)
            in >> values[i];
        if (in.fail())
            throw std::runtime_error("Failed to read float draw data");
        auto& vector = ObjectOf<VectorObject>(*this, effect);
        // All four are stored, so with two components the text "1 2" gives 1, 2, 0, 0 whatever the
        // object held before.
        for (std::size_t i = 0; i < 4; ++i)
            vector.value[i] = values[i];
    }

    void VectorEffectParameter::Write(DrawCallEffectList& effect, std::ostream& out) const
    {
        const auto& vector = ObjectOf<VectorObject>(*this, effect);
        for (std::size_t i = 0; i < std::min<std::size_t>(components.size(), 4); ++i)
            out << vector.value[i] << ' ';
    }

    void TextureEffectParameter::Read(DrawCallEffectList& effect, std::istream& in) const
    {
        std::string name;
        if (!ReadQuoted(in, "Expected single quote at start of texture name string.", name))
            throw std::runtime_error("Unable to get texture name string.");
        const std::wstring path = Utility::ToWideStringReplacingInvalid(name);
        auto& sampler = ObjectOf<TextureSamplerObject>(*this, effect);
        sampler.texture = ::Resource::Handle<::Resource::TextureResource>::Load(path, ::Resource::GetDeviceResourceManager());
    }

    void TextureEffectParameter::Write(DrawCallEffectList& effect, std::ostream& out) const
    {
        const auto& sampler = ObjectOf<TextureSamplerObject>(*this, effect);
        out << '\'';
        // Without a texture the quotes are still written, as '', because Read requires an opening
        // quote at this place in the text.
        if (sampler.texture)
            out << Utility::ToNarrowString(sampler.texture->FileName());
        out << "' ";
    }

    void ReadEffectParameters(DrawCallEffectList& effect, const std::string& text)
    {
        std::istringstream in(text);
        // The base class returns null for both ends, so an effect without parameters reads
        // nothing. An exception from one parameter ends the loop and leaves the later ones
        // untouched.
        for (const EffectParameter* const* p = effect.ParametersBegin(); p && p != effect.ParametersEnd(); ++p)
            (*p)->Read(effect, in);
    }

    std::string WriteEffectParameters(DrawCallEffectList& effect)
    {
        std::ostringstream out;
        for (const EffectParameter* const* p = effect.ParametersBegin(); p && p != effect.ParametersEnd(); ++p)
            (*p)->Write(effect, out);
        return out.str();
    }

    // ---------------------------------------------------------------------------------------
    // Registry

    void EffectRegistry::Register(const Factory& factory)
    {
        // The instance exists only to supply the name and is destroyed on return. A name
        // registered again replaces the earlier factory.
        const std::unique_ptr<DrawCallEffectList> instance = factory();
        if (instance)
            m_types[instance->chain->name] = factory;
    }

    std::vector<EffectRegistry::Factory>& RegisteredEffectTypes()
    {
        // A local static is built on the first call, so other static initialisers can add types
        // through it.
        static std::vector<EffectRegistry::Factory> types;
        return types;
    }

    EffectRegistry& GetEffectRegistry()
    {
        static EffectRegistry registry = [] {
            EffectRegistry r;
            RegisterNamedEffects(r);
            // Runs after the named effects, so a type with the same name replaces one of them.
            // Factories added to the vector after the registry is built are not picked up.
            for (const auto& factory : RegisteredEffectTypes())
                r.Register(factory);
            return r;
        }();
        return registry;
    }

    std::unique_ptr<DrawCallEffectList> CreateEffect(const EffectRegistry& registry, const std::string& typeName)
    {
        const auto found = registry.Types().find(typeName);
        if (found == registry.Types().end())
            return nullptr;
        return found->second();
    }

    void VertexDeclarationBinding::Apply(DrawState& state, std::uint32_t) const
    {
        const std::uint32_t stride = vertexType ? vertexType->vertexSize : vertexSize;
        if (state.device)
        {
            state.device->SetVertexDeclaration(vertexType ? vertexType->declaration : declaration);
            // Stream 0 was set (its record comes first) with the stride of the program, which has
            // no vertex format of its own: the vertices would be read at the wrong size.
            if (state.streamBuffer && stride != state.stride)
                state.device->SetStreamSource(0, *state.streamBuffer, 0, stride);
        }
        // Set after the comparison above, which needs the previous stride: with 32 in the state
        // and 24 here, the stream is set again at 24 and then 24 is recorded. It is recorded
        // without a device too.
        state.stride = stride;
    }
}
