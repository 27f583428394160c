#pragma once
// The mesh-side client components of animated objects: SkinMesh (skinned meshes with a visibility
// bit per segment), FixedMesh (fixed meshes with a visibility bit per mesh), BoneGroups (named
// point lists of the skeleton or the fixed mesh) and Lights (the lights the meshes carry, while
// the object is in a scene).

#include "animation/animated_object.h"
#include "animation/animated_object_register.h"
#include "animation/mesh_segments.h"
#include "animation/mesh/bone_group.h"
#include "animation/mesh/object_lights.h"
#include "animation/mesh/skinned_mesh_data.h"
#include "renderer/fixed_mesh.h"
#include "resource/handle.h"

#include <string>
#include <vector>

namespace Animation::Components
{
    class AnimatedRender;

    class SkinMeshType : public AnimatedObjectComponentType, public MeshSegmentNames
    {
    public:
        static constexpr const char* Name = "SkinMesh";
        using AnimatedObjectComponentType::AnimatedObjectComponentType;

        // The segment names scripts look up, per listed mesh (none while its mesh is not loaded).
        std::size_t GetMeshCount() const override { return meshes.size(); }
        const std::vector<std::wstring>& GetSegmentNames(std::size_t mesh) const override;

        Game::Component* CreateComponent(Game::Object& owner) const override;
        // "skin": acquires the skinned-mesh data and appends it.
        bool SetString(const std::string& name, const std::wstring& value) override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
        void WriteAsText(std::wostream& out) const override;
        // The mesh of the type's "sm_table" entry, alone.
        void SetFromRegisterEntry(const std::wstring& path);

        std::vector<::Resource::Handle<SkinnedMeshData>> meshes;

    private:
        mutable std::vector<std::wstring> segmentNames_;
    };

    class SkinMesh : public AnimatedObjectComponent, public MeshSegmentVisibility
    {
    public:
        static constexpr const char* Name = "SkinMesh";
        SkinMesh(AnimatedObject& owner, const SkinMeshType& type);

        // The visibility of the mesh instance at that index, as scripts switch it (an index past
        // the instances reads empty and sets nothing).
        const std::vector<bool>& GetVisibleSegments(std::size_t mesh) const override;
        void SetVisibleSegments(std::size_t mesh, const std::vector<bool>& visible) override;

        void AddSkin(const ::Resource::Handle<SkinnedMeshData>& data);
        // The first instance of that data goes; nothing without one.
        void RemoveSkin(const ::Resource::Handle<SkinnedMeshData>& data);
        // Copies the set into the instance of the same data; nothing without one.
        void SetVisibleSegments(const ::Resource::Handle<SkinnedMeshData>& data, const std::vector<bool>& visible);
        // The visibility of the instance of that data, or null.
        const std::vector<bool>* FindVisibleSegments(const ::Resource::Handle<SkinnedMeshData>& data) const;
        // Every instance's sections, from its visibility.
        void BuildSections();

        const std::vector<SkinMeshInstance>& Instances() const { return instances_; }

    private:
        std::vector<SkinMeshInstance> instances_;
    };

    class FixedMeshType : public AnimatedObjectComponentType
    {
    public:
        static constexpr const char* Name = "FixedMesh";
        using AnimatedObjectComponentType::AnimatedObjectComponentType;

        Game::Component* CreateComponent(Game::Object& owner) const override;
        // "fixed_mesh": acquires the fixed mesh and appends it.
        bool SetString(const std::string& name, const std::wstring& value) override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
        // Nothing for an empty list.
        void WriteAsText(std::wostream& out) const override;
        void SetFromRegisterEntry(const std::wstring& path);
        std::vector<const Renderer::FixedMesh*> Meshes() const;

        std::vector<::Resource::Handle<Renderer::FixedMesh>> meshes;
    };

    class FixedMesh : public AnimatedObjectComponent
    {
    public:
        static constexpr const char* Name = "FixedMesh";
        FixedMesh(AnimatedObject& owner, const FixedMeshType& type);

        // Only the first mesh's bit; true when it changed (the render must then be rebuilt).
        bool SetVisible(bool visible);
        const std::vector<bool>& Visible() const { return visible_; }

    private:
        std::vector<bool> visible_;
    };

    class BoneGroupsType : public AnimatedObjectComponentType
    {
    public:
        static constexpr const char* Name = "BoneGroups";
        // Throws Resource::Exception unless the object type has exactly one of ClientAnimationController
        // and FixedMesh.
        explicit BoneGroupsType(Game::ObjectType& owner);

        Game::Component* CreateComponent(Game::Object& owner) const override;
        // "bone_group": one group per value.
        bool SetString(const std::string& name, const std::wstring& value) override;
        // Finds the groups' bones again in the skeleton the type ends with: a derived type, or the
        // skeleton table, may have replaced the one the section was read against.
        void OnLoaded(const std::wstring& typePath) override;
        void WriteAsText(std::wostream& out) const override;

        // With a fixed mesh, its first mesh's point groups; else the section's groups.
        int FindGroup(const std::string& name) const;
        int GetGroupCount() const;

        int clientAnimationControllerIndex = -1;
        int fixedMeshIndex = -1;
        std::vector<BoneGroup> groups;

    private:
        const AnimatedSkeleton* Skeleton() const;
        const Renderer::FixedMesh* FirstFixedMesh() const;
    };

    class BoneGroups : public AnimatedObjectComponent
    {
    public:
        static constexpr const char* Name = "BoneGroups";
        BoneGroups(AnimatedObject& owner, const BoneGroupsType& type);
        // The group's points in model space; the second form refills the caller's vector (empty for
        // a group the type lacks).
        std::vector<Renderer::Vector3> GetGroupPoints(int group) const;
        void GetGroupPoints(int group, std::vector<Renderer::Vector3>& points) const;

    private:
        const BoneGroupsType* type_;
    };

    class LightsType : public AnimatedObjectComponentType
    {
    public:
        static constexpr const char* Name = "Lights";
        using AnimatedObjectComponentType::AnimatedObjectComponentType;
        Game::Component* CreateComponent(Game::Object& owner) const override;
        void AddRequiredComponents(std::vector<std::string>& names) const override;
        // Always the empty section.
        void WriteAsText(std::wostream& out) const override;
    };

    class Lights : public AnimatedObjectComponent
    {
    public:
        static constexpr const char* Name = "Lights";
        explicit Lights(AnimatedObject& owner);

        // The fixed meshes' lights when the object has a FixedMesh, else its skeleton's.
        void AddToScene(Renderer::Scene& scene, const Renderer::Matrix4& world);
        // Re-places the lights by the world matrix (the render transform, each frame).
        void Place(const Renderer::Matrix4& world);
        // Re-places the lights by the render transform.
        void Update(float dt) override;
        void RemoveFromScene() { lights_.RemoveFromScene(); }
        const ObjectLights& GetLights() const { return lights_; }

    private:
        ObjectLights lights_;
        // Required, so built before this component.
        const AnimatedRender* render_ = nullptr;
    };

    // Installs ClientAnimationController ("ast_table"), SkinMesh ("sm_table"), FixedMesh
    // ("fmt_table"), BoneGroups, Lights, AnimatedRender and BoneGroupTrail in the client registry.
    void InstallClientMeshComponents(ClientComponentRegistry& registry);
}
