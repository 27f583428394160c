#pragma once
// Stand-in until the terrain tile scene is built: the vertex-type resource of a tile mesh, one per
// ground vertex format name, held by the device-resource manager so that its declaration follows
// the device. Ground draw calls keep a counted handle to it in their vertex-declaration binding.

#include "renderer/device_resource_manager.h"
#include "renderer/world_draw_calls.h"
#include "resource/handle.h"
#include "resource/resource.h"

#include <memory>
#include <string>

namespace Terrain
{
    class TileMeshVertexType final : public ::Resource::Resource
    {
    public:
        // Throws Resource::Exception "Invalid vertex type" for an unknown name.
        TileMeshVertexType(std::wstring name, ::Resource::Manager& owner)
            : Resource(std::move(name), owner), type(Renderer::DrawCalls::Terrain::GetGroundVertexType(Path()))
        {
        }

        static bool Handle(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device)
        {
            auto& self = static_cast<TileMeshVertexType&>(resource);
            switch (event)
            {
            case ::Resource::DeviceEvent::Create:
                Renderer::DrawCalls::Terrain::CreateGroundVertexDeclaration(self.type, *device);
                return true;
            case ::Resource::DeviceEvent::Destroy:
                self.type.declaration.reset();
                return true;
            case ::Resource::DeviceEvent::DependsOnTextureQuality:
                return false;
            default:
                return true;
            }
        }

        Renderer::DrawCalls::Terrain::GroundVertexType type;
    };

    inline ::Resource::Handle<TileMeshVertexType> GetTileMeshVertexType(const std::wstring& name, ::Resource::DeviceResourceManager& manager)
    {
        if (::Resource::Resource* found = manager.Find(name))
        {
            ::Resource::Handle<::Resource::Resource> held(found);
            if (auto* typed = dynamic_cast<TileMeshVertexType*>(found))
                return ::Resource::Handle<TileMeshVertexType>(typed);
            throw ::Resource::Exception(name) << L"Resource is already loaded as another type";
        }
        auto created = std::make_unique<TileMeshVertexType>(name, manager);
        manager.Add(*created, &TileMeshVertexType::Handle);
        return ::Resource::Handle<TileMeshVertexType>(created.release());
    }

    // Points a ground draw call's vertex-declaration binding at the type.
    inline void BindVertexType(Renderer::VertexDeclarationBinding& binding, const ::Resource::Handle<TileMeshVertexType>& type)
    {
        binding.vertexTypeResource = ::Resource::Handle<::Resource::Resource>(type.Get());
        binding.vertexType = type ? &type->type : nullptr;
    }
}
