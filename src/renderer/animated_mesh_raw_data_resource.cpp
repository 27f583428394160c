/*
 * Hands out mesh resources by path and ties their data to the device's life.
 * GetAnimatedMeshRawData looks in the manager first; otherwise it makes an empty shell, falling
 * back to a replacement name when the file is missing, and registers it with OnDeviceEvent as its
 * handler. The mesh is read when a create event comes with a device, dropped on destroy, and read
 * afresh by the next such create.
 */
#include "renderer/animated_mesh_raw_data_resource.h"

#include "file/file_exceptions.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "resource/replaced_names.h"

namespace Animation
{
    AnimatedMeshRawDataResource::AnimatedMeshRawDataResource(const std::wstring& path, ::Resource::Manager& manager) : Resource(path, manager) {}

    bool AnimatedMeshRawDataResource::OnDeviceEvent(::Resource::DeviceEvent event, ::Resource::Resource& resource, Platform::GraphicsDevice* device)
    {
        // The cast is unchecked; AddAnimatedMeshRawData accepts no other resource type when it
        // registers this handler, which keeps it valid.
        auto& mesh = static_cast<AnimatedMeshRawDataResource&>(resource);
        switch (event)
        {
        case ::Resource::DeviceEvent::Create:
            // The reader opens the file itself and answers a missing one with "Failed to load file".
            if (device)
                mesh.m_data = std::make_unique<Mesh::AnimatedMeshRawData>(mesh.Path(), *device);
            return true;
        // The mesh's buffers are made in the managed pool, which outlasts a lost device, so there
        // is nothing to do.
        case ::Resource::DeviceEvent::Reset:
        case ::Resource::DeviceEvent::Lost: return true;
        case ::Resource::DeviceEvent::Destroy: mesh.m_data.reset(); return true;
        default: return false;
        }
    }

    std::pair<bool, std::unique_ptr<AnimatedMeshRawDataResource>> AnimatedMeshRawDataResource::LoadReplacement(
        const std::wstring& path, ::Resource::DeviceResourceManager& manager)
    {
        // An empty answer means there is no replacement; the bool tells the caller so. The
        // replacement's file is not opened here.
        const std::wstring replacement = ::Resource::ResolveReplacedName(path);
        if (replacement.empty())
            return {false, nullptr};
        return {true, std::make_unique<AnimatedMeshRawDataResource>(replacement, manager)};
    }

    ::Resource::Handle<AnimatedMeshRawDataResource> GetAnimatedMeshRawData(const std::wstring& path, ::Resource::DeviceResourceManager& manager)
    {
        const auto found = [&manager](const std::wstring& name) -> ::Resource::Handle<AnimatedMeshRawDataResource> {
            ::Resource::Resource* resource = manager.Find(name);
            if (!resource)
                return {};
            ::Resource::Handle<::Resource::Resource> held(resource);
            // A name already taken by another type is reported and thrown, rather than registered
            // a second time.
            if (auto* mesh = dynamic_cast<AnimatedMeshRawDataResource*>(resource))
                return ::Resource::Handle<AnimatedMeshRawDataResource>(mesh);
            ::Resource::Exception error{name};
            error << L"Resource is already loaded as another type";
            ::Resource::ReportError(error);
            throw error;
        };
        if (auto cached = found(path))
            return cached;
        // The shell reads nothing, but a file that is not there is known now: it falls back to its
        // replacement or goes to the caller, whether or not the device exists yet.
        std::unique_ptr<AnimatedMeshRawDataResource> created;
        try
        {
            File::InputFileStream probe(path, File::CurrentPack);
            created = std::make_unique<AnimatedMeshRawDataResource>(path, manager);
        }
        catch (const File::FileNotFound& missing)
        {
            ::Resource::ReportError(missing);
            auto [replaced, replacement] = AnimatedMeshRawDataResource::LoadReplacement(path, manager);
            if (!replaced)
                throw;
            // The replacement may already be loaded under its own name; then that one is shared
            // and the new shell is deleted unregistered.
            if (auto cached = found(replacement->Path()))
                return cached;
            created = std::move(replacement);
        }
        ::Resource::AddAnimatedMeshRawData(manager, *created);
        // Ownership is given up only after registration, so an exception from that step still
        // deletes the shell.
        return ::Resource::Handle<AnimatedMeshRawDataResource>(created.release());
    }
}

namespace Resource
{
    void AddAnimatedMeshRawData(DeviceResourceManager& manager, Animation::AnimatedMeshRawDataResource& resource)
    {
        manager.Add(resource, &Animation::AnimatedMeshRawDataResource::OnDeviceEvent);
    }
}
