#pragma once
// Draw-call effects: a constant fragment chain appended to every draw call the effect is attached
// to, with bindings the draw call binds beside its own. Effects are made by type name from one
// registry; a type's parameters read and write a short text (numbers and quoted texture names)
// through a constant table of descriptors. An effect list is also a composite draw-call target:
// it forwards the four draw-call operations to its members.

#include "renderer/draw_call.h"

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Renderer
{
    class EffectParameter;
    class EditorDialog;

    class DrawCallEffectList : public DrawCallTarget
    {
    public:
        explicit DrawCallEffectList(const FragmentChain& chain) : chain(&chain) {}
        ~DrawCallEffectList() override = default;
        DrawCallEffectList(const DrawCallEffectList&) = delete;
        DrawCallEffectList& operator=(const DrawCallEffectList&) = delete;

        // Forwarded to every member, in member order.
        void Disable(int reason) override;
        void Enable(int reason) override;
        void AddEffects(DrawCallEffectList& list) override;
        void RemoveEffects(DrawCallEffectList& list) override;

        // The type's parameter descriptors (none in the base).
        virtual const EffectParameter* const* ParametersBegin() const { return nullptr; }
        virtual const EffectParameter* const* ParametersEnd() const { return nullptr; }

        void LinkBinding(GraphicsObjectProvider& record) { InsertBinding(bindings, record, this); }

        GraphicsObjectProvider* bindings = nullptr;
        const FragmentChain* chain;
        std::vector<DrawCallTarget*> members;
        std::uint8_t flag = 0;
    };

    // The constant descriptor of one editable parameter of an effect type.
    class EffectParameter
    {
    public:
        using BindingOf = GraphicsObjectProvider& (*)(DrawCallEffectList& effect);
        explicit EffectParameter(BindingOf binding) : m_binding(binding) {}
        virtual ~EffectParameter() = default;
        // Throws std::runtime_error with the kind's message on short or malformed text.
        virtual void Read(DrawCallEffectList& effect, std::istream& in) const = 0;
        virtual void Write(DrawCallEffectList& effect, std::ostream& out) const = 0;
        // Puts the parameter's controls into an editor dialog at (x, y): one row per value, each
        // advancing y by 25 and the next id by 2 (effect_editor.h).
        virtual void AddEditorControls(EditorDialog& dialog, int x, int& y, int& nextId, DrawCallEffectList& effect) const = 0;
        // Reacts to an event of the parameter's own controls (its first control got firstId);
        // true when the effect's attachments changed.
        virtual bool OnEditorEvent(EditorDialog& dialog, int firstId, int event, int controlId, DrawCallEffectList& effect) const = 0;
        GraphicsObjectProvider& GetBinding(DrawCallEffectList& effect) const { return m_binding(effect); }

    private:
        BindingOf m_binding;
    };

    class FloatEffectParameter final : public EffectParameter
    {
    public:
        FloatEffectParameter(BindingOf binding, std::wstring label, float minimum, float maximum)
            : EffectParameter(binding), label(std::move(label)), minimum(minimum), maximum(maximum) {}
        void Read(DrawCallEffectList& effect, std::istream& in) const override;
        void Write(DrawCallEffectList& effect, std::ostream& out) const override;
        void AddEditorControls(EditorDialog& dialog, int x, int& y, int& nextId, DrawCallEffectList& effect) const override;
        bool OnEditorEvent(EditorDialog& dialog, int firstId, int event, int controlId, DrawCallEffectList& effect) const override;
        std::wstring label;
        float minimum, maximum;
    };

    // Two, three or four components of a vector object; the rest are 0.
    class VectorEffectParameter final : public EffectParameter
    {
    public:
        struct Component
        {
            std::wstring label;
            float minimum, maximum;
        };
        VectorEffectParameter(BindingOf binding, std::vector<Component> components)
            : EffectParameter(binding), components(std::move(components)) {}
        void Read(DrawCallEffectList& effect, std::istream& in) const override;
        void Write(DrawCallEffectList& effect, std::ostream& out) const override;
        void AddEditorControls(EditorDialog& dialog, int x, int& y, int& nextId, DrawCallEffectList& effect) const override;
        bool OnEditorEvent(EditorDialog& dialog, int firstId, int event, int controlId, DrawCallEffectList& effect) const override;
        std::vector<Component> components;
    };

    // A quoted texture path, loaded through the device-resource manager.
    class TextureEffectParameter final : public EffectParameter
    {
    public:
        using EffectParameter::EffectParameter;
        void Read(DrawCallEffectList& effect, std::istream& in) const override;
        void Write(DrawCallEffectList& effect, std::ostream& out) const override;
        void AddEditorControls(EditorDialog& dialog, int x, int& y, int& nextId, DrawCallEffectList& effect) const override;
        bool OnEditorEvent(EditorDialog& dialog, int firstId, int event, int controlId, DrawCallEffectList& effect) const override;
    };

    // Reads each parameter of the effect in order from one stream over the text; the parameters
    // read before a failure keep their values and the effect stays usable.
    void ReadEffectParameters(DrawCallEffectList& effect, const std::string& text);
    std::string WriteEffectParameters(DrawCallEffectList& effect);

    // Type name (the name of the type's chain) -> factory.
    class EffectRegistry
    {
    public:
        using Factory = std::function<std::unique_ptr<DrawCallEffectList>()>;
        // The key is learnt from an instance's chain name.
        void Register(const Factory& factory);
        const std::unordered_map<std::string, Factory>& Types() const { return m_types; }

    private:
        std::unordered_map<std::string, Factory> m_types;
    };

    // Types registered beside the renderer's named effects (none of the renderer's own).
    std::vector<EffectRegistry::Factory>& RegisteredEffectTypes();
    // Built on first use: the named effects in their order, then RegisteredEffectTypes().
    EffectRegistry& GetEffectRegistry();
    std::unique_ptr<DrawCallEffectList> CreateEffect(const EffectRegistry& registry, const std::string& typeName);

    namespace DrawCalls::Terrain
    {
        struct GroundVertexType;
    }

    // Sets the vertex declaration a ground draw call's vertices need, and its stride: those of the
    // tile mesh's vertex type when one is held (the handle keeps its resource alive), else the two
    // fields.
    class VertexDeclarationBinding final : public GraphicsObject
    {
    public:
        std::shared_ptr<Platform::VertexDeclaration> declaration;
        std::uint32_t vertexSize = 0;
        ::Resource::Handle<::Resource::Resource> vertexTypeResource;
        const DrawCalls::Terrain::GroundVertexType* vertexType = nullptr;
        void Apply(DrawState& state, std::uint32_t parameterId) const override;
    };
}
