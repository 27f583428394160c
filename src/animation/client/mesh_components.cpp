/*
 * Builds the mesh-side parts of animated objects from their type sections and changes them at run
 * time. Types hold handles to the loaded assets, and the components made from them hold per-object
 * state, such as which segments show. Changes to what is drawn go through ChangeDrawn, which lets
 * the object's AnimatedRender wrap them. Bone groups and lights read either the fixed meshes of
 * the type or the live pose of ClientAnimationController, so an object needs one of the two for
 * them to yield anything.
 */
#include "animation/client/mesh_components.h"

#include "animation/client/animated_render.h"
#include "animation/client/bone_group_trail.h"
#include "animation/client/client_animation_controller.h"
#include "animation/animated_object_register.h"
#include "resource/exception.h"
#include "utility/string_conversion.h"

#include <algorithm>
#include <functional>
#include <ostream>

namespace Animation::Components
{
    Game::Component* SkinMeshType::CreateComponent(Game::Object& owner) const
    {
        return new SkinMesh(static_cast<AnimatedObject&>(owner), *this);
    }

    bool SkinMeshType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name != "skin")
            return false;
        // Repeated lines add up, duplicates included, and each becomes its own instance in
        // SkinMesh.
        meshes.push_back(GetSkinnedMeshData(value));
        return true;
    }

    void SkinMeshType::AddRequiredComponents(std::vector<std::string>& names) const
    {
        names.push_back("AnimatedRender");
        names.push_back(ClientAnimationController::Name);
    }

    void SkinMeshType::WriteAsText(std::wostream& out) const
    {
        out << L"SkinMesh\r\n{\r\n";
        for (const auto& mesh : meshes)
            out << L"\tskin = \"" << (mesh ? mesh->Path() : std::wstring()) << L"\"\r\n";
        out << L"}\r\n";
    }

    void SkinMeshType::SetFromRegisterEntry(const std::wstring& path)
    {
        // Unlike SetString this replaces the list. The mesh is acquired before the clear, so a
        // throw while loading keeps the old meshes.
        auto mesh = GetSkinnedMeshData(path);
        meshes.clear();
        meshes.push_back(std::move(mesh));
    }

    // Refills one buffer owned by the type and returns a reference to it, so the next call
    // overwrites the list, even when it asks for another mesh or comes from another object of the
    // type. A caller that needs two lists at once copies the first. An index past the list, or an
    // empty handle, gives an empty list.
    const std::vector<std::wstring>& SkinMeshType::GetSegmentNames(std::size_t mesh) const
    {
        segmentNames_.clear();
        if (mesh < meshes.size() && meshes[mesh])
        {
            const SkinnedMeshData& data = *meshes[mesh];
            for (std::size_t i = 0; i < SegmentCount(data); ++i)
                segmentNames_.push_back(GetSegment(data, i).name);
        }
        return segmentNames_;
    }

    const std::vector<bool>& SkinMesh::GetVisibleSegments(std::size_t mesh) const
    {
        static const std::vector<bool> none;
        return mesh < instances_.size() ? instances_[mesh].VisibleSegments() : none;
    }

    namespace
    {
        // What is drawn changes only through the render, which leaves its scene around the change.
        void ChangeDrawn(AnimatedObject& owner, const std::function<void()>& change)
        {
            // Callers capture locals by reference in the change, so it has to run before this call
            // returns. Without a render there is no scene to leave, and the change runs directly.
            if (auto* render = owner.GetComponent<AnimatedRender>())
                render->ApplyChange(change);
            else
                change();
        }
    }

    void SkinMesh::SetVisibleSegments(std::size_t mesh, const std::vector<bool>& visible)
    {
        if (mesh < instances_.size())
            ChangeDrawn(GetAnimatedObject(), [&] { instances_[mesh].SetVisibleSegments(visible); });
    }

    SkinMesh::SkinMesh(AnimatedObject& owner, const SkinMeshType& type) : AnimatedObjectComponent(owner)
    {
        // One instance per listed mesh, in the same order, so an index into the type's meshes fits
        // the instances until RemoveSkin shifts them.
        for (const auto& mesh : type.meshes)
            instances_.emplace_back(mesh);
    }

    // Appends without looking for the same data, so adding it twice gives two instances. The list
    // may reallocate, which invalidates references and pointers to visibility sets obtained
    // earlier. The bounds are updated last, once the new instance is in place.
    void SkinMesh::AddSkin(const ::Resource::Handle<SkinnedMeshData>& data)
    {
        ChangeDrawn(GetAnimatedObject(), [&] { instances_.emplace_back(data); });
        if (auto* render = GetAnimatedObject().GetComponent<AnimatedRender>())
            render->UpdateBounds();
    }

    // Instances after the erased one move down: with three, removing index 0 turns old index 2
    // into 1. Visibility pointers taken earlier are no longer valid. The bounds update runs even
    // when nothing matched.
    void SkinMesh::RemoveSkin(const ::Resource::Handle<SkinnedMeshData>& data)
    {
        ChangeDrawn(GetAnimatedObject(), [&] {
            const auto found = std::find_if(instances_.begin(), instances_.end(), [&](const SkinMeshInstance& i) { return i.Data() == data; });
            if (found != instances_.end())
                instances_.erase(found);
        });
        if (auto* render = GetAnimatedObject().GetComponent<AnimatedRender>())
            render->UpdateBounds();
    }

    // Stops at the first instance of the data, so a second instance of it keeps its own set. The
    // match is made before ChangeDrawn, and without one the render is left undisturbed.
    void SkinMesh::SetVisibleSegments(const ::Resource::Handle<SkinnedMeshData>& data, const std::vector<bool>& visible)
    {
        for (SkinMeshInstance& instance : instances_)
            if (instance.Data() == data)
            {
                ChangeDrawn(GetAnimatedObject(), [&] { instance.SetVisibleSegments(visible); });
                return;
            }
    }

    const std::vector<bool>* SkinMesh::FindVisibleSegments(const ::Resource::Handle<SkinnedMeshData>& data) const
    {
        for (const SkinMeshInstance& instance : instances_)
            if (instance.Data() == data)
                return &instance.VisibleSegments();
        return nullptr;
    }

    void SkinMesh::BuildSections()
    {
        for (SkinMeshInstance& instance : instances_)
            instance.BuildSections();
    }

    Game::Component* FixedMeshType::CreateComponent(Game::Object& owner) const
    {
        return new FixedMesh(static_cast<AnimatedObject&>(owner), *this);
    }

    bool FixedMeshType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name != "fixed_mesh")
            return false;
        meshes.push_back(Renderer::GetFixedMesh(value));
        return true;
    }

    void FixedMeshType::AddRequiredComponents(std::vector<std::string>& names) const { names.push_back("AnimatedRender"); }

    void FixedMeshType::WriteAsText(std::wostream& out) const
    {
        if (meshes.empty())
            return;
        out << L"FixedMesh\r\n{\r\n";
        for (const auto& mesh : meshes)
            out << L"\tfixed_mesh = \"" << (mesh ? mesh->Path() : std::wstring()) << L"\"\r\n";
        out << L"}\r\n";
    }

    void FixedMeshType::SetFromRegisterEntry(const std::wstring& path)
    {
        auto mesh = Renderer::GetFixedMesh(path);
        meshes.clear();
        meshes.push_back(std::move(mesh));
    }

    // Empty handles are left out, so positions can differ from those in meshes: a list of A,
    // empty, B gives A at 0 and B at 1. The pointers are borrowed from the type's handles and last
    // no longer than these.
    std::vector<const Renderer::FixedMesh*> FixedMeshType::Meshes() const
    {
        std::vector<const Renderer::FixedMesh*> out;
        for (const auto& mesh : meshes)
            if (mesh)
                out.push_back(mesh.Get());
        return out;
    }

    FixedMesh::FixedMesh(AnimatedObject& owner, const FixedMeshType& type) : AnimatedObjectComponent(owner), visible_(type.meshes.size(), true) {}

    bool FixedMesh::SetVisible(bool visible)
    {
        // With bits {true, true}, SetVisible(false) leaves {false, true} and returns true; the
        // same call again returns false and spares the render. Without meshes there is no first
        // bit to set.
        if (visible_.empty() || visible_[0] == visible)
            return false;
        visible_[0] = visible;
        // An empty change: the render leaves and re-enters its scene with the new draw calls.
        ChangeDrawn(GetAnimatedObject(), [] {});
        return true;
    }

    // The two indices are looked up once, here, so the controller or fixed mesh must already be
    // among the owner type's components when the bone groups are created.
    BoneGroupsType::BoneGroupsType(Game::ObjectType& owner) : AnimatedObjectComponentType(owner)
    {
        clientAnimationControllerIndex = owner.FindComponent(ClientAnimationController::Name);
        fixedMeshIndex = owner.FindComponent(FixedMesh::Name);
        CheckBoneGroupSource(clientAnimationControllerIndex >= 0, fixedMeshIndex >= 0, L"");
    }

    Game::Component* BoneGroupsType::CreateComponent(Game::Object& owner) const
    {
        return new BoneGroups(static_cast<AnimatedObject&>(owner), *this);
    }

    // Looked up on each call instead of kept, since the controller type can be given another
    // skeleton after this type was built.
    const AnimatedSkeleton* BoneGroupsType::Skeleton() const
    {
        if (clientAnimationControllerIndex < 0)
            return nullptr;
        const auto& type = static_cast<const ClientAnimationControllerType&>(GetOwnerType().GetComponentType(std::size_t(clientAnimationControllerIndex)));
        return type.GetSkeleton().Get();
    }

    const Renderer::FixedMesh* BoneGroupsType::FirstFixedMesh() const
    {
        if (fixedMeshIndex < 0)
            return nullptr;
        const auto& type = static_cast<const FixedMeshType&>(GetOwnerType().GetComponentType(std::size_t(fixedMeshIndex)));
        return type.meshes.empty() ? nullptr : type.meshes.front().Get();
    }

    bool BoneGroupsType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name != "bone_group")
            return false;
        const AnimatedSkeleton* skeleton = Skeleton();
        // The skeleton has to be set before the first bone_group line, because the group is read
        // against it. A type with a fixed mesh passes this test and reads its groups with a null
        // skeleton.
        if (clientAnimationControllerIndex >= 0 && !skeleton)
            throw ::Resource::Exception() << L"Bone groups need the skeleton of the client animation controller";
        groups.push_back(ReadBoneGroup(value, skeleton, L""));
        return true;
    }

    void BoneGroupsType::OnLoaded(const std::wstring& typePath)
    {
        AnimatedObjectComponentType::OnLoaded(typePath);
        if (const AnimatedSkeleton* skeleton = Skeleton())
            for (BoneGroup& group : groups)
                ResolveBoneGroup(group, *skeleton, typePath);
    }

    void BoneGroupsType::WriteAsText(std::wostream& out) const { out << WriteBoneGroups(groups, Skeleton()); }

    // The result is an index for GetGroupPoints, counted in the same source that GetGroupCount
    // uses. Of equal names the first wins. With a fixed mesh the section's own groups are not
    // consulted, even when the mesh has no such name.
    int BoneGroupsType::FindGroup(const std::string& name) const
    {
        if (fixedMeshIndex >= 0)
        {
            const Renderer::FixedMesh* mesh = FirstFixedMesh();
            if (!mesh)
                return -1;
            const auto& pointGroups = mesh->PointGroups();
            for (std::size_t i = 0; i < pointGroups.size(); ++i)
                if (pointGroups[i].name == name)
                    return int(i);
            return -1;
        }
        for (std::size_t i = 0; i < groups.size(); ++i)
            if (groups[i].name == name)
                return int(i);
        return -1;
    }

    int BoneGroupsType::GetGroupCount() const
    {
        if (fixedMeshIndex >= 0)
        {
            const Renderer::FixedMesh* mesh = FirstFixedMesh();
            return mesh ? int(mesh->PointGroups().size()) : 0;
        }
        return int(groups.size());
    }

    BoneGroups::BoneGroups(AnimatedObject& owner, const BoneGroupsType& type) : AnimatedObjectComponent(owner), type_(&type) {}

    std::vector<Renderer::Vector3> BoneGroups::GetGroupPoints(int group) const
    {
        std::vector<Renderer::Vector3> points;
        GetGroupPoints(group, points);
        return points;
    }

    void BoneGroups::GetGroupPoints(int group, std::vector<Renderer::Vector3>& points) const
    {
        points.clear();
        // Also guards the fixed-mesh branch: without a first mesh the count is 0, so each index is
        // turned away before front() is used. With three groups, 0 to 2 pass, while -1 and 3 leave
        // the vector empty.
        if (group < 0 || group >= type_->GetGroupCount())
            return;
        auto& owner = GetAnimatedObject();
        if (type_->fixedMeshIndex >= 0)
        {
            const auto& fixedType = static_cast<const FixedMeshType&>(type_->GetOwnerType().GetComponentType(std::size_t(type_->fixedMeshIndex)));
            const auto& fixed = fixedType.meshes.front()->PointGroups()[std::size_t(group)].points;
            points.assign(fixed.begin(), fixed.end());
            return;
        }
        // Skeleton groups move with the animation, so they are taken from this object's own pose,
        // whereas fixed points are shared by the type. Without a controller the points stay empty.
        if (const auto* controller = owner.GetComponent<ClientAnimationController>())
            GroupPoints(type_->groups[std::size_t(group)], controller->GetPose(), points);
    }

    Game::Component* LightsType::CreateComponent(Game::Object& owner) const { return new Lights(static_cast<AnimatedObject&>(owner)); }

    void LightsType::AddRequiredComponents(std::vector<std::string>& names) const
    {
        names.push_back(BoneGroups::Name);
        names.push_back("AnimatedRender");
    }

    void LightsType::WriteAsText(std::wostream& out) const { out << L"Lights\r\n{\r\n}\r\n"; }

    void Lights::AddToScene(Renderer::Scene& scene, const Renderer::Matrix4& world)
    {
        auto& owner = GetAnimatedObject();
        // Place must pick its source by this same test, or lights made from one source would be
        // moved by another.
        if (const auto* fixedType = owner.GetAnimatedObjectType().GetComponentType<FixedMeshType>())
            lights_.AddToScene(scene, fixedType->Meshes(), world);
        else if (const auto* controller = owner.GetComponent<ClientAnimationController>())
            lights_.AddToScene(scene, controller->GetPose(), world);
    }

    Lights::Lights(AnimatedObject& owner) : AnimatedObjectComponent(owner), render_(owner.GetComponent<AnimatedRender>()) {}

    void Lights::Update(float)
    {
        if (render_)
            Place(render_->GetTransform());
    }

    void Lights::Place(const Renderer::Matrix4& world)
    {
        // Runs on each update, so an object without lights leaves before the component lookups.
        if (lights_.Lights().empty())
            return;
        auto& owner = GetAnimatedObject();
        if (const auto* fixedType = owner.GetAnimatedObjectType().GetComponentType<FixedMeshType>())
            lights_.Update(fixedType->Meshes(), world);
        else if (const auto* controller = owner.GetComponent<ClientAnimationController>())
            lights_.Update(controller->GetPose(), world);
    }

    namespace
    {
        template <typename T>
        class PlainFactory final : public Game::ComponentTypeFactory
        {
        public:
            explicit PlainFactory(Game::ComponentRegistry& registry) : ComponentTypeFactory(registry, T::Name) {}
            Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new T(owner); }
        };

        // A factory whose types take the asset of the type stem's table entry.
        template <typename T>
        class TableFactory final : public TableComponentTypeFactory
        {
        public:
            TableFactory(Game::ComponentRegistry& registry, const wchar_t* table) : TableComponentTypeFactory(registry, T::Name, table) {}
            Game::ComponentType* CreateType(Game::ObjectType& owner) const override { return new T(owner); }

        protected:
            // The cast relies on the type having been made by this factory's CreateType, which
            // builds a T.
            void Apply(Game::ComponentType& type, const std::wstring& value) const override { static_cast<T&>(type).SetFromRegisterEntry(value); }
        };
    }

    void InstallClientMeshComponents(ClientComponentRegistry& registry)
    {
        registry.Add<TableFactory<ClientAnimationControllerType>>(L"ast_table");
        registry.Add<TableFactory<SkinMeshType>>(L"sm_table");
        registry.Add<TableFactory<FixedMeshType>>(L"fmt_table");
        registry.Add<PlainFactory<BoneGroupsType>>();
        registry.Add<PlainFactory<LightsType>>();
        registry.Add<PlainFactory<AnimatedRenderType>>();
        registry.Add<PlainFactory<BoneGroupTrailType>>();
    }
}
