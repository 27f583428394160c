/*
 * Turns an animated object's skinned and fixed meshes, particles, lights and trail into draw calls
 * filed in a scene grid, and carries attached objects along. The type half parses effect lines
 * into effects that the renders borrow. A render makes its draw calls in AddToScene and drops them
 * in RemoveFromScene; ApplyChange wraps the two around a change to the object. Mesh draw calls
 * point at the render's own transform, cull and mirror members, so SetTransform reaches them
 * without remaking them. Update places each child from the current bones before updating it.
 */
#include "animation/client/animated_render.h"

#include "animation/client/bone_group_trail.h"
#include "animation/client/client_animation_controller.h"
#include "animation/client/mesh_components.h"
#include "renderer/affine_product.h"
#include "renderer/material.h"
#include "renderer/standard_chains.h"
#include "resource/exception.h"
#include "utility/string_conversion.h"

#include <algorithm>
#include <limits>
#include <ostream>

namespace Animation::Components
{
    namespace
    {
        // SetTransform needs the sign, to tell whether a matrix mirrors: the identity gives 1, and
        // the identity with m[0] = -1 gives -1.
        float Determinant(const Renderer::Matrix4& m)
        {
            // Laplace expansion over the 2x2 minors of the first two and last two rows.
            const float s0 = m[0] * m[5] - m[4] * m[1];
            const float s1 = m[0] * m[6] - m[4] * m[2];
            const float s2 = m[0] * m[7] - m[4] * m[3];
            const float s3 = m[1] * m[6] - m[5] * m[2];
            const float s4 = m[1] * m[7] - m[5] * m[3];
            const float s5 = m[2] * m[7] - m[6] * m[3];
            const float c5 = m[10] * m[15] - m[14] * m[11];
            const float c4 = m[9] * m[15] - m[13] * m[11];
            const float c3 = m[9] * m[14] - m[13] * m[10];
            const float c2 = m[8] * m[15] - m[12] * m[11];
            const float c1 = m[8] * m[14] - m[12] * m[10];
            const float c0 = m[8] * m[13] - m[12] * m[9];
            return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
        }

        Renderer::RenderObject* RenderObjectOf(const Renderer::MeshMaterial& material)
        {
            // A null pointer or a material of another class gives null, which FileDrawCall passes
            // on as it is.
            auto* found = dynamic_cast<Materials::Material*>(material.Get());
            return found ? &found->renderObject : nullptr;
        }

        // Every render of the process, for the device's life.
        std::vector<AnimatedRender*>& LiveRenders()
        {
            // Made on first use, so a render built during static initialisation still finds the
            // list.
            static std::vector<AnimatedRender*> renders;
            return renders;
        }

        Renderer::BoundingBox ToBox(const std::array<float, 6>& b) { return {b[0], b[1], b[2], b[3], b[4], b[5]}; }

        void Refile(Renderer::DrawCall& drawCall, const std::array<float, 6>& bounds)
        {
            // The bounds are stored even outside a grid, so that a later Insert finds them
            // current.
            drawCall.gridEntry.bounds = ToBox(bounds);
            if (drawCall.gridEntry.grid)
                drawCall.gridEntry.UpdateCells();
        }
    }

    Game::Component* AnimatedRenderType::CreateComponent(Game::Object& owner) const
    {
        return new AnimatedRender(static_cast<AnimatedObject&>(owner), *this);
    }

    bool AnimatedRenderType::SetString(const std::string& name, const std::wstring& value)
    {
        // A name that does not begin with "Effect" is handed back to the caller with false.
        // "EffectSecondPass" goes to the second pass; "EffectFirstPass", or any other ending, goes
        // to the first.
        if (name.size() < 6 || name.compare(0, 6, "Effect") != 0)
            return false;
        const bool secondPass = name.size() >= 10 && name.compare(name.size() - 10, 10, "SecondPass") == 0;
        const auto fail = [&]() -> ::Resource::Exception { return ::Resource::Exception() << L"Could not construct effect with " << value; };
        // The value is the effect's kind, a blank, then its parameters: "kind 1 0" splits into
        // "kind" and "1 0". A value without a blank is refused, even for an effect that would need
        // no parameters.
        const std::size_t blank = value.find(L' ');
        if (blank == std::wstring::npos)
            throw fail();
        const std::string kind = Utility::ToNarrowString(value.substr(0, blank));
        std::unique_ptr<Renderer::DrawCallEffectList> effect = Renderer::CreateEffect(Renderer::GetEffectRegistry(), kind);
        if (!effect)
            throw fail();
        Renderer::ReadEffectParameters(*effect, Utility::ToNarrowString(value.substr(blank + 1)));
        effects_.push_back({std::move(effect), kind, secondPass});
        return true;
    }

    void AnimatedRenderType::WriteAsText(std::wostream& out) const
    {
        if (effects_.empty())
            return;
        out << L"AnimatedRender\r\n{\r\n";
        // Written in the form that SetString takes apart, in the order in which the effects were
        // added.
        for (const Effect& e : effects_)
            out << L'\t' << (e.secondPass ? L"EffectSecondPass = \"" : L"EffectFirstPass = \"") << Utility::ToWideString(e.kind) << L' '
                << Utility::ToWideString(Renderer::WriteEffectParameters(*e.effect)) << L"\"\r\n";
        out << L"}\r\n";
    }

    // The type's effects are used by pointer, so the type must outlive the render. No draw calls
    // exist yet: this fills the effect lists, and Initialise and AddToScene do the rest once the
    // sibling components are built.
    AnimatedRender::AnimatedRender(AnimatedObject& owner, const AnimatedRenderType& type)
        : AnimatedObjectComponent(owner), type_(&type), outlinedEffect_(Renderer::GetOutlinedChain())
    {
        // The attachments are a server component, built before every client one.
        if (auto* attachments = owner.GetComponent<AttachedAnimatedObject>())
        {
            attachments->SetListener(this);
            listeningTo_ = attachments;
        }
        SetTransform(Renderer::Identity());
        for (const auto& e : type.Effects())
            AddEffect(*e.effect, e.secondPass);
        // Registered last, so a constructor that throws earlier leaves no dead pointer in the
        // list.
        LiveRenders().push_back(this);
    }

    // scene_ and grid_ stay set, which is how DeviceCreatedForAll can tell which renders to
    // rebuild and where.
    void AnimatedRender::DeviceDestroyedForAll()
    {
        // The meshes' sections go with the device: no draw call may keep pointing at them.
        for (AnimatedRender* render : LiveRenders())
            render->DestroyDrawCalls();
    }

    // The empty change makes ApplyChange take the object out and put it back, which remakes its
    // draw calls. A child may be rebuilt with its parent and again on its own turn; AddToScene
    // removes before it adds, so nothing is filed twice.
    void AnimatedRender::DeviceCreatedForAll()
    {
        for (AnimatedRender* render : LiveRenders())
            if (render->InScene())
                render->ApplyChange([] {});
    }

    AnimatedRender::~AnimatedRender()
    {
        // Unlisted first, so the device functions cannot reach a render that is being destroyed.
        // The draw calls then go while the transform, cull state and mirror value they point at
        // still exist.
        auto& renders = LiveRenders();
        renders.erase(std::remove(renders.begin(), renders.end(), this), renders.end());
        DestroyDrawCalls();
        // The attachments are destroyed after us (last built goes first).
        if (listeningTo_ && listeningTo_->GetListener() == this)
            listeningTo_->SetListener(nullptr);
    }

    AnimatedRender* AnimatedRender::RenderOf(const AttachedAnimatedObject::Attachment& attachment)
    {
        // The record keeps the attached object's render, found when it was attached.
        return attachment.object ? static_cast<AnimatedRender*>(attachment.render) : nullptr;
    }

    void AnimatedRender::Initialise()
    {
        // Components after this one do not exist while it is being built; all do now.
        AnimatedObject& owner = GetAnimatedObject();
        // A plain pointer into the pose's matrices, so that storage must stay where it is. Without
        // a controller there are no bone matrices, and bone attachments follow the object's own
        // transform.
        if (const auto* controller = owner.GetComponent<ClientAnimationController>())
            boneModels_ = controller->GetPose().ModelMatrices().data();
        trail_ = owner.GetComponent<BoneGroupTrail>();
        UpdateBounds();
    }

    void AnimatedRender::SetTransform(const Renderer::Matrix4& transform)
    {
        // placed_ lets the first call through even when the matrix equals the stored one. Later
        // calls with an equal matrix stop here, so Update can place resting children each frame
        // for the price of a comparison.
        if (placed_ && transform == transform_.value)
            return;
        placed_ = true;
        transform_.value = transform;
        // A negative determinant means that the transform reverses the winding of triangles, so
        // the culled side and the tangent sign must flip with it. The mesh draw calls hold
        // pointers to cull_ and mirror_, so changing the two values serves them all.
        const bool mirrored = Determinant(transform) < 0.0f;
        const std::uint32_t cull = mirrored ? kCullMirrored : kCullNormal;
        if (cull != cull_.value)
        {
            // The passes sort by the state: take the draw calls out while it changes.
            for (auto* list : {&firstPass_, &secondPass_})
                for (auto& drawCall : *list)
                    drawCall->Disable(0);
            cull_.value = cull;
            mirror_.value = mirrored ? -1.0f : 1.0f;
            for (auto* list : {&firstPass_, &secondPass_})
                for (auto& drawCall : *list)
                    drawCall->Enable(0);
        }
        // The world bounds come first because the refiling copies them into the draw calls.
        ShiftWorldBounds();
        RefileDrawCalls();
    }

    void AnimatedRender::ShiftWorldBounds()
    {
        // Shifted by the translation only: a turned object keeps its local box.
        const float t[3] = {transform_.value[12], transform_.value[13], transform_.value[14]};
        // The box is min x, y, z and then max x, y, z, so i % 3 picks the axis for both halves.
        // With translation (10, 0, 5), the local box (-1, -1, 0, 1, 1, 2) becomes (9, -1, 5, 11,
        // 1, 7).
        for (int i = 0; i < 6; ++i)
            worldBounds_[std::size_t(i)] = localBounds_[std::size_t(i)] + t[i % 3];
    }

    // Retired particle sets are left out: their draw calls are in no grid and get fresh bounds
    // when AddParticleEffectSet brings them back.
    void AnimatedRender::RefileDrawCalls()
    {
        for (auto* list : {&firstPass_, &secondPass_, &continuousParticleDrawCalls_})
            for (auto& drawCall : *list)
                Refile(*drawCall, worldBounds_);
        for (auto& record : particleSets_)
            for (auto& drawCall : record.drawCalls)
                Refile(*drawCall, worldBounds_);
        if (trail_)
            trail_->SetBounds(worldBounds_);
    }

    // Merges the boxes of the skinned instances and of the type's fixed meshes, hidden ones
    // included, into the local box. An object with neither gets a box of zeros, which the shift
    // turns into a point at its position.
    void AnimatedRender::UpdateBounds()
    {
        const auto* skin = GetAnimatedObject().GetComponent<SkinMesh>();
        const auto* fixedType = GetAnimatedObject().GetAnimatedObjectType().GetComponentType<FixedMeshType>();
        const bool hasSkins = skin && !skin->Instances().empty();
        const bool hasFixed = fixedType && !fixedType->Meshes().empty();
        if (!hasSkins && !hasFixed)
            localBounds_ = {};
        else
        {
            constexpr float inf = std::numeric_limits<float>::infinity();
            // The box starts inside out, so the first one merged replaces it whole.
            std::array<float, 6> box{inf, inf, inf, -inf, -inf, -inf};
            const auto merge = [&box](const std::array<float, 6>& b) {
                for (int i = 0; i < 3; ++i)
                {
                    box[std::size_t(i)] = std::min(box[std::size_t(i)], b[std::size_t(i)]);
                    box[std::size_t(i + 3)] = std::max(box[std::size_t(i + 3)], b[std::size_t(i + 3)]);
                }
            };
            if (skin)
                for (const SkinMeshInstance& instance : skin->Instances())
                    if (instance.Data())
                        merge(GetBounds(*instance.Data()));
            if (fixedType)
                for (const Renderer::FixedMesh* mesh : fixedType->Meshes())
                {
                    // A fixed mesh keeps its box as min x, max x, min y, max y, min z, max z.
                    const auto& b = mesh->BoundingBox();
                    // For example, (-1, 1, -2, 2, 0, 3) is handed on as (-1, -2, 0, 1, 2, 3).
                    merge({b[0], b[2], b[4], b[1], b[3], b[5]});
                }
            localBounds_ = box;
        }
        ShiftWorldBounds();
        RefileDrawCalls();
    }

    // Completes a draw call whose buffers and states are already linked, with its material, bounds
    // and the effects of its pass. Insert comes last, when the bounds and the link back to the
    // draw call are in place. Without a grid the draw call is complete but filed nowhere.
    void AnimatedRender::FileDrawCall(Renderer::DrawCall& drawCall, Renderer::GraphicsObjectLink& material, const Renderer::MeshMaterial& source,
                                      bool secondPass)
    {
        Renderer::DrawCalls::SetMaterial(drawCall, material, RenderObjectOf(source));
        drawCall.gridEntry.bounds = ToBox(worldBounds_);
        drawCall.gridEntry.owner = &drawCall;
        for (Renderer::DrawCallEffectList* effect : secondPass ? secondEffects_ : firstEffects_)
            drawCall.AddEffects(*effect);
        if (grid_)
            drawCall.gridEntry.Insert(*grid_);
    }

    // Appends to the pass's list, so that list must be empty before the call. It relies on what
    // AddToScene has prepared: the skin's sections, the world bounds and grid_. The pass's effects
    // must be listed too, since FileDrawCall hands them to each new draw call.
    void AnimatedRender::MakeDrawCalls(bool secondPass)
    {
        auto& list = secondPass ? secondPass_ : firstPass_;
        AnimatedObject& owner = GetAnimatedObject();
        if (auto* skin = owner.GetComponent<SkinMesh>())
        {
            const auto* controller = owner.GetComponent<ClientAnimationController>();
            // True only when there is a controller, so the branch for it uses the controller
            // without a test.
            const bool auxiliary = controller && controller->GetType().GetSkeleton() && controller->GetType().GetSkeleton()->HasAuxiliaryBones();
            std::size_t index = 0;
            for (const SkinMeshInstance& instance : skin->Instances())
            {
                // Both passes share an instance's stream; the instances change only while the
                // object is out of its scene, when the streams go.
                if (index == skinStreams_.size())
                {
                    auto made = std::make_unique<Renderer::StreamSourceObject>();
                    // An instance without mesh data still gets a stream, with no buffer set, to
                    // keep skinStreams_ in step with the instances.
                    const Mesh::AnimatedMeshRawData* raw = instance.Data() && instance.Data()->MeshData() ? instance.Data()->MeshData()->Data() : nullptr;
                    if (raw)
                    {
                        made->buffer = raw->Vertices();
                        made->vertexCount = raw->VertexCount();
                    }
                    skinStreams_.push_back(std::move(made));
                }
                // The streams are held by unique_ptr, so this address stays good while the vector
                // grows. The second pass counts from 0 again and finds the streams made for the
                // first.
                Renderer::StreamSourceObject* stream = skinStreams_[index++].get();
                for (const MeshSectionEntry& section : instance.Sections())
                {
                    std::unique_ptr<Renderer::DrawCalls::MeshDrawCall> drawCall;
                    if (auxiliary)
                    {
                        auto uv = std::make_unique<Renderer::DrawCalls::AnimatedUVAlphaDrawCall>();
                        uv->smallAnimationPalette.object = &controller->GetPose().SkinConstant();
                        uv->uvAlphaPalette.object = &controller->GetPose().AuxiliaryConstant();
                        drawCall = std::move(uv);
                    }
                    else
                    {
                        // Without a controller the palette is left unlinked, as there is no pose
                        // to take it from.
                        auto plain = std::make_unique<Renderer::DrawCalls::AnimatedMeshDrawCall>();
                        if (controller)
                            plain->animationPalette.object = &controller->GetPose().SkinConstant();
                        drawCall = std::move(plain);
                    }
                    // These are addresses, not copies: the section lies in the skin's own list,
                    // the rest in this render. The draw calls must therefore go before the
                    // sections are rebuilt or the render ends.
                    drawCall->vertexBuffer.object = stream;
                    drawCall->indexBuffer.object = &section.section;
                    drawCall->worldTransform.object = &transform_;
                    drawCall->renderStateChange.object = &cull_;
                    drawCall->flipTangent.object = &mirror_;
                    FileDrawCall(*drawCall, drawCall->material, section.material, secondPass);
                    // The uv-alpha call draws the opaque variant as alpha blended.
                    if (auxiliary && drawCall->Variant() == Renderer::kOpaque)
                        drawCall->SetVariant(Renderer::kAlphaBlend);
                    list.push_back(std::move(drawCall));
                }
            }
        }
        const auto* fixedType = owner.GetAnimatedObjectType().GetComponentType<FixedMeshType>();
        const auto* fixed = owner.GetComponent<FixedMesh>();
        if (fixedType && fixed)
            for (std::size_t m = 0; m < fixedType->meshes.size(); ++m)
            {
                // A mesh that is hidden, or lies beyond the end of the visibility list, gets no
                // draw calls. Showing it later takes a new set of draw calls, which ApplyChange
                // makes for an object in a scene.
                const Renderer::FixedMesh* mesh = fixedType->meshes[m].Get();
                if (!mesh || m >= fixed->Visible().size() || !fixed->Visible()[m])
                    continue;
                for (const Renderer::FixedMeshSection& section : mesh->Sections())
                {
                    auto drawCall = std::make_unique<Renderer::DrawCalls::FixedMeshDrawCall>(*Renderer::FindStandardChain("fixed"));
                    // The vertex stream belongs to the mesh itself, so fixed meshes need no entry
                    // in skinStreams_.
                    drawCall->vertexBuffer.object = &mesh->VertexStream();
                    drawCall->indexBuffer.object = &section.section;
                    drawCall->worldTransform.object = &transform_;
                    drawCall->renderStateChange.object = &cull_;
                    drawCall->flipTangent.object = &mirror_;
                    FileDrawCall(*drawCall, drawCall->material, section.material, secondPass);
                    list.push_back(std::move(drawCall));
                }
            }
    }

    // The mesh draw calls go before the skin streams they point at. The particle records
    // themselves stay, so that AddToScene can make draw calls for the active ones again, and
    // scene_ and grid_ are left as they are.
    void AnimatedRender::DestroyDrawCalls()
    {
        firstPass_.clear();
        secondPass_.clear();
        skinStreams_.clear();
        continuousParticleDrawCalls_.clear();
        for (auto* records : {&particleSets_, &retiredParticleSets_})
            for (auto& record : *records)
                record.drawCalls.clear();
    }

    // Starts drawing a set and takes over the draw calls of its retired record, if there is one,
    // so that a set starting again need not make them anew. The record keeps a plain pointer, so
    // RemoveParticleEffectSet must be called before the set is destroyed. Only the retired list is
    // searched: the set must not be active already.
    void AnimatedRender::AddParticleEffectSet(ParticleEffectSet& set)
    {
        ParticleSetRecord record{&set, {}};
        const auto retired = std::find_if(retiredParticleSets_.begin(), retiredParticleSets_.end(), [&](const ParticleSetRecord& r) { return r.set == &set; });
        if (retired != retiredParticleSets_.end())
        {
            record.drawCalls = std::move(retired->drawCalls);
            retiredParticleSets_.erase(retired);
        }
        // Outside a scene just the record is kept; AddToScene makes the draw calls later.
        if (InScene())
        {
            // Empty for a new set, and for one whose draw calls were dropped when it retired.
            if (record.drawCalls.empty())
                set.AddToScene(record.drawCalls, worldBounds_, grid_);
            else
                for (auto& drawCall : record.drawCalls)
                {
                    // The object may have moved while the set was retired, so the bounds are
                    // renewed before the draw call enters the grid.
                    Refile(*drawCall, worldBounds_);
                    if (grid_)
                        drawCall->gridEntry.Insert(*grid_);
                }
        }
        particleSets_.push_back(std::move(record));
    }

    // Forgets the set in whichever list holds it, and its draw calls with it; an unknown set is
    // ignored. Unlike retiring, this keeps nothing for a restart.
    void AnimatedRender::RemoveParticleEffectSet(const ParticleEffectSet& set)
    {
        for (auto* records : {&particleSets_, &retiredParticleSets_})
        {
            const auto found = std::find_if(records->begin(), records->end(), [&](const ParticleSetRecord& r) { return r.set == &set; });
            if (found != records->end())
            {
                records->erase(found);
                return;
            }
        }
    }

    void AnimatedRender::ReserveParticleSetRecords(std::size_t more)
    {
        // A set's record moves between the two lists as it finishes and starts again: each gets
        // room for all of them.
        const std::size_t count = particleSets_.size() + retiredParticleSets_.size() + more;
        // With 3 active sets, 2 retired and 1 more to come, both lists get room for 6, so moving a
        // record from one to the other does not allocate.
        particleSets_.reserve(count);
        retiredParticleSets_.reserve(count);
    }

    // Takes a finished set out of the grid but keeps its draw calls for a restart through
    // AddParticleEffectSet. A set that is not active is ignored.
    void AnimatedRender::RetireParticleEffectSet(const ParticleEffectSet& set)
    {
        const auto found = std::find_if(particleSets_.begin(), particleSets_.end(), [&](const ParticleSetRecord& r) { return r.set == &set; });
        if (found == particleSets_.end())
            return;
        // Moved out before the erase, which would otherwise destroy the draw calls.
        ParticleSetRecord record = std::move(*found);
        particleSets_.erase(found);
        // Out of the grid, the views drop a draw call from their queues and lights; one they did
        // not let go of is not kept.
        for (auto& drawCall : record.drawCalls)
            drawCall->gridEntry.Remove();
        // One draw call that is still registered or lit is enough to drop all of the set's. The
        // record stays without them, and a restart in a scene makes new ones.
        if (std::any_of(record.drawCalls.begin(), record.drawCalls.end(),
                        [](const auto& drawCall) { return !drawCall->Registrations().empty() || drawCall->LightCount() != 0; }))
            record.drawCalls.clear();
        retiredParticleSets_.push_back(std::move(record));
    }

    // The order matters: bounds, grid and scene are set before the draw calls that read them, and
    // the skin's sections are built before draw calls point into them. Attached objects join the
    // same scene through their own renders, and so do their attachments in turn.
    void AnimatedRender::AddToScene(Renderer::SceneGrid* grid, Renderer::Scene* scene, DecalTarget* decalTarget)
    {
        // Entering again would file every draw call and light twice.
        if (scene_ || grid_)
            RemoveFromScene();
        UpdateBounds();
        grid_ = grid;
        scene_ = scene;
        decalTarget_ = decalTarget;
        AnimatedObject& owner = GetAnimatedObject();
        if (auto* skin = owner.GetComponent<SkinMesh>())
            skin->BuildSections();
        MakeDrawCalls(false);
        // The second pass has draw calls only while it has effects; without any it would just draw
        // the meshes again.
        if (!secondEffects_.empty())
            MakeDrawCalls(true);
        if (AttachedAnimatedObject* attachments = Attachments())
            for (const auto& attachment : attachments->GetAttachments())
                if (AnimatedRender* child = RenderOf(*attachment))
                    child->AddToScene(grid, scene, decalTarget);
        // The component is looked up by name and used through the ContinuousParticleSets
        // interface; one that does not offer it is skipped. The draw calls of all its sets share
        // one list.
        if (const auto* particles = dynamic_cast<const ContinuousParticleSets*>(owner.GetComponent("ParticleEffects")))
            for (const auto& set : particles->ContinuousSets())
                if (set)
                    set->AddToScene(continuousParticleDrawCalls_, worldBounds_, grid);
        // The records hold no draw calls at this point: none are made outside a scene, and
        // RemoveFromScene clears those of an earlier one.
        for (auto& record : particleSets_)
            record.set->AddToScene(record.drawCalls, worldBounds_, grid);
        // Lights need a scene; an object entered with a grid alone gets none.
        if (auto* lights = owner.GetComponent<Lights>(); lights && scene)
            lights->AddToScene(*scene, transform_.value);
        if (auto* trail = owner.GetComponent<BoneGroupTrail>())
            trail->AddToScene(scene, grid, worldBounds_);
    }

    // Drops the draw calls and passes the call on to the attached objects, the lights and the
    // trail. The effect lists and particle records remain, so a later AddToScene can show the same
    // object again.
    void AnimatedRender::RemoveFromScene()
    {
        grid_ = nullptr;
        scene_ = nullptr;
        decalTarget_ = nullptr;
        DestroyDrawCalls();
        AnimatedObject& owner = GetAnimatedObject();
        if (AttachedAnimatedObject* attachments = Attachments())
            for (const auto& attachment : attachments->GetAttachments())
                if (AnimatedRender* child = RenderOf(*attachment))
                    child->RemoveFromScene();
        if (auto* lights = owner.GetComponent<Lights>())
            lights->RemoveFromScene();
        if (auto* trail = owner.GetComponent<BoneGroupTrail>())
            trail->RemoveFromScene();
    }

    // Meant for changes to what the draw calls point at, such as meshes and their sections: this
    // object has no draw calls while change runs. Outside a scene the change simply runs, and the
    // next AddToScene picks it up.
    void AnimatedRender::ApplyChange(const std::function<void()>& change)
    {
        if (!scene_ && !grid_)
        {
            change();
            return;
        }
        // Copied because RemoveFromScene sets all three members to null.
        Renderer::SceneGrid* grid = grid_;
        Renderer::Scene* scene = scene_;
        DecalTarget* decalTarget = decalTarget_;
        RemoveFromScene();
        // The object comes back even when the change fails, so it is never lost from its scene.
        try
        {
            change();
        }
        catch (...)
        {
            AddToScene(grid, scene, decalTarget);
            throw;
        }
        AddToScene(grid, scene, decalTarget);
    }

    // The effect is kept by pointer and must live until RemoveEffect. In a scene, the first effect
    // of the second pass brings that pass's draw calls into being; in other cases the effect joins
    // the draw calls that exist. Attached objects that inherit effects get it too and hand it on
    // in the same way.
    void AnimatedRender::AddEffect(Renderer::DrawCallEffectList& effect, bool secondPass)
    {
        auto& effects = secondPass ? secondEffects_ : firstEffects_;
        // Listed before any draw calls are made: MakeDrawCalls gives new ones the effects of this
        // list, so the loop that adds it to existing ones must not run as well.
        effects.push_back(&effect);
        if (secondPass && effects.size() == 1 && InScene())
            MakeDrawCalls(true);
        else
            for (auto& drawCall : secondPass ? secondPass_ : firstPass_)
                drawCall->AddEffects(effect);
        if (AttachedAnimatedObject* attachments = Attachments())
            for (const auto& attachment : attachments->GetAttachments())
                if (attachment->inheritEffects)
                    if (AnimatedRender* child = RenderOf(*attachment))
                        child->AddEffect(effect, secondPass);
    }

    void AnimatedRender::RemoveEffect(Renderer::DrawCallEffectList& effect, bool secondPass)
    {
        auto& effects = secondPass ? secondEffects_ : firstEffects_;
        const auto found = std::find(effects.begin(), effects.end(), &effect);
        if (found != effects.end())
            effects.erase(found);
        // With its last effect gone the second pass has nothing to add to the picture, so its draw
        // calls go altogether. Otherwise they stay and just lose this effect. The first pass keeps
        // its draw calls even without effects.
        if (secondPass && effects.empty() && InScene())
            secondPass_.clear();
        else
            for (auto& drawCall : secondPass ? secondPass_ : firstPass_)
                drawCall->RemoveEffects(effect);
        if (AttachedAnimatedObject* attachments = Attachments())
            for (const auto& attachment : attachments->GetAttachments())
                if (attachment->inheritEffects)
                    if (AnimatedRender* child = RenderOf(*attachment))
                        child->RemoveEffect(effect, secondPass);
    }

    // The colour is written even when the outline is on, so a new colour needs no work on the draw
    // calls. outlined_ keeps the two effects from being listed twice.
    void AnimatedRender::SetOutline(const std::array<float, 4>& colour)
    {
        outline_.colour.object.value = colour;
        if (outlined_)
            return;
        outlined_ = true;
        // One effect joins the first pass and the other the second, whose draw calls are made now
        // if the object is in a scene and the pass had no effects before.
        AddEffect(outlinedEffect_, false);
        AddEffect(outline_, true);
    }

    void AnimatedRender::ClearOutline()
    {
        if (!outlined_)
            return;
        outlined_ = false;
        RemoveEffect(outlinedEffect_, false);
        RemoveEffect(outline_, true);
    }

    Renderer::Matrix4 AnimatedRender::GetAttachmentTransform(const AttachedAnimatedObject::Attachment& attachment) const
    {
        return PlacementTransform(attachment.boneIndex, attachment.transform ? &attachment : nullptr);
    }

    // Bone -2 takes the parent's position alone: under a turned parent at (3, 0, 4) the child
    // stands at (3, 0, 4), unturned and unscaled. From 0 up, the bone's model matrix is multiplied
    // with the parent's transform. Any other index, or a missing pose, gives the parent's
    // transform as it is. The index is not compared with the number of bones, so it must fit the
    // pose.
    Renderer::Matrix4 AnimatedRender::PlacementTransform(int boneIndex, const AttachedAnimatedObject::Attachment* withTransform) const
    {
        Renderer::Matrix4 t = transform_.value;
        if (boneIndex == -2)
        {
            // Follows the parent's position, not its turning.
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    t[std::size_t(r * 4 + c)] = r == c ? 1.0f : 0.0f;
        }
        else if (boneIndex >= 0 && boneModels_)
            Renderer::MultiplyAffine(boneModels_[boneIndex], t, t);
        // Multiplied in front, so the attachment's own transform acts first, in the space of the
        // bone or parent. It is read through the attachment at each call, so a changed matrix
        // counts from the next placement.
        if (withTransform)
            Renderer::MultiplyAffine(*withTransform->transform, t, t);
        return t;
    }

    // Boils the attachments down to what Update needs, as plain pointers. They hold only until the
    // next attach or detach, which sets placementsStale_. An object without a render still gets an
    // entry, since it may need updating.
    void AnimatedRender::RebuildPlacements()
    {
        placements_.clear();
        placementsStale_ = false;
        if (AttachedAnimatedObject* attachments = Attachments())
            for (const auto& attachment : attachments->GetAttachments())
                if (attachment->object)
                    placements_.push_back({RenderOf(*attachment), attachment->updates ? attachment->object.get() : nullptr, attachment->boneIndex,
                                           attachment->transform ? attachment.get() : nullptr});
    }

    void AnimatedRender::OnObjectAttached(const AttachedAnimatedObject::Attachment& attachment)
    {
        // Set before the early return, because an object without a render belongs in the
        // placements too.
        placementsStale_ = true;
        AnimatedRender* child = RenderOf(attachment);
        if (!child)
            return;
        // The child is placed and given its effects before it enters the scene, so it is filed at
        // the right spot and its draw calls are made once, with the full effect lists.
        child->SetTransform(GetAttachmentTransform(attachment));
        if (attachment.inheritEffects)
        {
            for (Renderer::DrawCallEffectList* effect : firstEffects_)
                child->AddEffect(*effect, false);
            for (Renderer::DrawCallEffectList* effect : secondEffects_)
                child->AddEffect(*effect, true);
        }
        // A child that is already in a scene stays in that one.
        if (InScene() && !child->InScene())
            child->AddToScene(grid_, scene_, decalTarget_);
    }

    // Reverses OnObjectAttached: the inherited effects are taken off, then the child leaves the
    // scene if this object is in one. The child keeps its last transform.
    void AnimatedRender::OnObjectDetached(const AttachedAnimatedObject::Attachment& attachment)
    {
        placementsStale_ = true;
        AnimatedRender* child = RenderOf(attachment);
        if (!child)
            return;
        if (attachment.inheritEffects)
        {
            for (Renderer::DrawCallEffectList* effect : firstEffects_)
                child->RemoveEffect(*effect, false);
            for (Renderer::DrawCallEffectList* effect : secondEffects_)
                child->RemoveEffect(*effect, true);
        }
        if (InScene())
            child->RemoveFromScene();
    }

    // A child is placed before it is updated, so that its own attachments follow this frame's
    // transform rather than the last one. The bones are read as they stand, so a pose changed
    // after this call shows in the children only at the next Update.
    void AnimatedRender::Update(float dt)
    {
        if (placementsStale_)
            RebuildPlacements();
        // The children and the bones lie elsewhere in the heap: each is asked for before the first
        // is placed, so that their misses overlap rather than follow one another.
        for (const Placement& placement : placements_)
        {
            if (placement.child)
                placement.child->PrefetchPlacing();
            if (placement.boneIndex >= 0 && boneModels_)
                __builtin_prefetch(&boneModels_[placement.boneIndex]);
        }
        for (const Placement& placement : placements_)
        {
            // A child with a render is placed even when its attachment asks for no updates;
            // updated is null then.
            if (placement.child)
                placement.child->SetTransform(PlacementTransform(placement.boneIndex, placement.withTransform));
            if (placement.updated)
            {
                placement.updated->Update(dt);
                // An update that attached or detached objects here may have ended the ones the
                // copies name: the rest are placed next frame, from the new list.
                if (placementsStale_)
                    return;
            }
        }
    }
}
