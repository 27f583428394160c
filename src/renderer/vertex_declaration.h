#pragma once
// The vertex-declaration resource of a named ground vertex format: one per name in the
// device-resource manager, so that every tile mesh of that format shares one declaration that
// follows the device. Ground draw calls hold it through their vertex-declaration binding.

#include "renderer/device_resource_loader.h"
#include "renderer/draw_call_effect.h"
#include "renderer/world_draw_calls.h"

#include <string>

namespace Renderer
{
    class VertexDeclaration final : public ::Resource::Resource
    {
    public:
        // Throws Resource::Exception "Invalid vertex type" for a name the vertex-type table lacks.
        VertexDeclaration(const std::wstring& name, ::Resource::Manager& owner)
            : Resource(name, owner), type(DrawCalls::Terrain::GetGroundVertexType(name))
        {
        }

        // Created: the declaration is made from the element list; destroyed: it goes.
        static bool OnDeviceEvent(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device)
        {
            auto& self = static_cast<VertexDeclaration&>(resource);
            switch (event)
            {
            case ::Resource::DeviceEvent::Create:
                if (device)
                    DrawCalls::Terrain::CreateGroundVertexDeclaration(self.type, *device);
                return true;
            case ::Resource::DeviceEvent::Destroy: self.type.declaration.reset(); return true;
            case ::Resource::DeviceEvent::DependsOnTextureQuality: return false;
            default: return true;
            }
        }

        std::uint32_t VertexSize() const { return type.vertexSize; }

        DrawCalls::Terrain::GroundVertexType type;
    };

    inline ::Resource::Handle<VertexDeclaration> GetVertexDeclaration(const std::wstring& name,
                                                                     ::Resource::DeviceResourceManager& manager)
    {
        return GetDeviceResource<VertexDeclaration>(name, manager, &VertexDeclaration::OnDeviceEvent);
    }

    // Points a ground draw call's vertex-declaration binding at the declaration (or at none).
    inline void BindVertexDeclaration(VertexDeclarationBinding& binding, const ::Resource::Handle<VertexDeclaration>& declaration)
    {
        binding.vertexTypeResource = ::Resource::Handle<::Resource::Resource>(declaration.Get());
        binding.vertexType = declaration ? &declaration->type : nullptr;
    }
}
