#pragma once
// Materials: text files (.mat) naming a surface's colour, normal and specular textures with their
// addressing, a few shader constants, the blend mode, the draw-call effects applied to everything
// drawn with it, and facts for other subsystems (minimap colour, roof section). One material per
// path lives in the device-resource cache, shared through counted handles; its render object is
// what draw calls bind, and it carries the material's blend mode and effects to them.

#include "renderer/device_resource_manager.h"
#include "renderer/draw_call.h"
#include "renderer/draw_call_effect.h"
#include "resource/handle.h"
#include "resource/resource.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Materials
{
    // Index = blend mode.
    extern const std::array<const wchar_t*, 10> MaterialBlendModeNames;
    // Index = device texture address value; 0 is not a mode a file may name.
    extern const std::array<const wchar_t*, 6> AddressModeNames;

    // What a material file says, beside the render object's own fields.
    struct MaterialDefinition
    {
        std::vector<std::wstring> colourTexturePaths;
        std::vector<std::wstring> normalTexturePaths;
        std::vector<std::wstring> specularTexturePaths;
        std::vector<std::wstring> normalSpecularTexturePaths;
        std::int32_t formatOverride = 0;
        std::int32_t addressU = 1;
        std::int32_t addressV = 1;
        std::int32_t filter = 3;
        std::wstring sourceTextures;
        std::wstring shaderType;
        std::uint32_t minimapColour = 0xFFFFFFFFu;
        float minimapValue = 1.0f;
        std::uint8_t minimapIconFlag = 0;
        std::uint8_t roofSection = 0;
    };

    class Material final : public ::Resource::Resource
    {
    public:
        // Reads the file; throws Resource::Exception (named for the path) on bad input, leaving
        // nothing behind.
        Material(std::wstring path, ::Resource::Manager& owner);
        ~Material() override;

        MaterialDefinition definition;
        // The material's effects (attached to every draw call that binds the render object).
        std::vector<std::unique_ptr<Renderer::DrawCallEffectList>> effects;
        Renderer::RenderObject renderObject;
    };

    // Fills the definition, the render object's constants and variant, and the effects from the
    // file at the path (content pack first, then disk).
    void ReadMaterialFile(const std::wstring& path, MaterialDefinition& definition, Renderer::RenderObject& renderObject,
                          std::vector<std::unique_ptr<Renderer::DrawCallEffectList>>& effects);
    // The same over a stream already open; the path names the material in messages.
    void ReadMaterial(std::wistream& stream, const std::wstring& path, MaterialDefinition& definition,
                      Renderer::RenderObject& renderObject, std::vector<std::unique_ptr<Renderer::DrawCallEffectList>>& effects);

    // The cached material of the path, or a new one read from its file and added to the manager
    // (which must be a device-resource manager); textures load when the device exists.
    ::Resource::Handle<Material> GetMaterial(std::wstring_view path, ::Resource::Manager& manager);

    // Brings a new material up to the device's state with its handler and registers it.
    void AddMaterial(::Resource::DeviceResourceManager& manager, Material& material);

    // Device events: create loads the textures, destroy drops them.
    bool MaterialDeviceHandler(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device);
    void CreateTextures(Material& material);
    void ReleaseTextures(Material& material);
}

namespace Renderer
{
    // A quoted material path read into a link record: the record becomes a user of the material's
    // render object, so the material's effects reach every member of the effect.
    class MaterialEffectParameter final : public EffectParameter
    {
    public:
        using MaterialOf = ::Resource::Handle<Materials::Material>& (*)(DrawCallEffectList& effect);
        MaterialEffectParameter(BindingOf binding, MaterialOf material) : EffectParameter(binding), m_material(material) {}
        void Read(DrawCallEffectList& effect, std::istream& in) const override;
        void Write(DrawCallEffectList& effect, std::ostream& out) const override;
        void AddEditorControls(EditorDialog& dialog, int x, int& y, int& nextId, DrawCallEffectList& effect) const override;
        bool OnEditorEvent(EditorDialog& dialog, int firstId, int event, int controlId, DrawCallEffectList& effect) const override;
        ::Resource::Handle<Materials::Material>& HeldMaterial(DrawCallEffectList& effect) const { return m_material(effect); }

        // Points the link at the material's render object (detaching it from the one before) and
        // makes it hold the material.
        void SetMaterial(DrawCallEffectList& effect, ::Resource::Handle<Materials::Material> material) const;

    private:
        MaterialOf m_material;
    };
}
