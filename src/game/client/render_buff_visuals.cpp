/*
 * Puts effect packs, circling orbs and stuck arrows on one rendered object and takes them off
 * again. The buff callbacks hand effect packs to the object at once but only record orbs as
 * entries; UpdateOrbs later creates, moves and ends the orbs to match the charge counts. Arrows
 * enter through AttachArrow and leave through UpdateArrows or the removal methods, in a queue
 * where each waiting time builds on the ones before it. The animated object is looked up afresh
 * for each change, and a missing object or component means that the change is skipped.
 */
#include "game/client/render_buff_visuals.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "animation/animated_object.h"
#include "animation/animated_object_type.h"
#include "animation/client/animated_render.h"
#include "animation/client/client_animation_controller.h"
#include "animation/components/animation_controller.h"
#include "animation/components/attached_animated_object.h"
#include "animation/effects/effect_pack.h"
#include "data/object_tables.h"
#include "data/stats_tables.h"
#include "game/client/render.h"
#include "renderer/matrix_maths.h"
#include "utility/log.h"
#include "utility/random.h"

namespace Game::Components
{
    namespace
    {
        // Definitions with this StackKind get the wide orbit, with radius 50 and a bob of 30 in
        // UpdateOrbs, against 26 and 2 for the others.
        constexpr int kWideOrbMode = 4;

        // The server's alternate-visuals flag of a buff.
        bool BuffAlternateVisuals(const BuffEntry& entry) { return entry.buff->flagC != 0; }

        // A flagged buff is shown whatever its state, which is why OnBuffChanged has nothing to do
        // for one.
        bool BuffShown(const BuffEntry& entry) { return BuffAlternateVisuals(entry) || entry.state == BuffEntry::Active; }

        // A flagged buff without an alternative pack falls back to the ordinary one. The result
        // can be empty, which callers take as no pack. Adding and removing both choose through
        // here, so the flag has to stay the same in between for the right pack to come off.
        std::wstring_view BuffEffectPackPath(const BuffEntry& entry)
        {
            const Data::BuffDefinitions_Row& row = entry.buff->GetDefinitionRow();
            if (BuffAlternateVisuals(entry) && !row.AlternativeEffectPack().empty())
                return row.AlternativeEffectPack();
            return row.EffectPack();
        }

        // The definition must refer to an orb object, and for a flagged buff it must also set
        // ShownWhenFlagged.
        bool BuffHasOrbs(const BuffEntry& entry)
        {
            const Data::BuffDefinitions_Row& row = entry.buff->GetDefinitionRow();
            return static_cast<bool>(row.MiscAnimated()) && !(BuffAlternateVisuals(entry) && !row.ShownWhenFlagged());
        }

        // Negative counts become 0: cast directly, -1 would turn into a huge std::size_t and
        // UpdateOrbs would go on making orbs.
        std::size_t BuffCharges(const BuffEntry& entry) { return entry.count > 0 ? static_cast<std::size_t>(entry.count) : 0; }

        // Gives steps of 1/256, so a roll of 64 is 0.25. The top value is 255/256, which keeps
        // bobRate below 2.
        float OrbUnit256() { return static_cast<float>(Utility::RandomBelow(256)) / 256.0f; }

        // Scale, rotation rows and translation of a row-vector matrix S x R x T.
        struct ArrowDecomposed
        {
            std::array<float, 3> scale{};
            Renderer::Matrix4 rotation = Renderer::Identity();
            std::array<float, 3> translation{};
        };

        // The length of each of the first three rows is that axis' scale, and the row divided by
        // it is the rotation row: (0, 2, 0) gives scale 2 and row (0, 1, 0). A row of length 0
        // gets scale 0 and the identity row, which avoids dividing by zero.
        ArrowDecomposed DecomposeArrowMatrix(const Renderer::Matrix4& m)
        {
            ArrowDecomposed d;
            for (std::size_t r = 0; r < 3; ++r)
            {
                const float length = std::sqrt(m[r * 4] * m[r * 4] + m[r * 4 + 1] * m[r * 4 + 1] + m[r * 4 + 2] * m[r * 4 + 2]);
                d.scale[r] = length;
                for (std::size_t c = 0; c < 3; ++c)
                    d.rotation[r * 4 + c] = length > 0.0f ? m[r * 4 + c] / length : (r == c ? 1.0f : 0.0f);
            }
            d.translation = {m[12], m[13], m[14]};
            return d;
        }

        Animation::Components::EffectPack* BuffEffectPacksOf(Render& render)
        {
            Animation::AnimatedObject* object = render.GetAnimatedObject();
            return object != nullptr ? object->GetComponent<Animation::Components::EffectPack>() : nullptr;
        }
    }

    // Unregisters before anything is torn down, so that Life is not left with a pointer to a
    // destroyed listener.
    RenderBuffVisuals::~RenderBuffVisuals()
    {
        if (life_ != nullptr)
            life_->RemoveListener(this);
        Clear();
    }

    // The Life is borrowed. The destructor calls it once more, so it has to outlive this object.
    void RenderBuffVisuals::ListenTo(Life* life)
    {
        life_ = life;
        if (life_ != nullptr)
            life_->AddListener(this);
    }

    void RenderBuffVisuals::AddBuff(const BuffEntry& entry)
    {
        if (!entry.buff || !BuffShown(entry))
            return;
        if (const std::wstring_view path = BuffEffectPackPath(entry); !path.empty())
            if (auto* packs = BuffEffectPacksOf(*render_))
                packs->AddEffectPack(Animation::GetEffectPack(path));
        // Only the entry's address is kept, and OnBuffRemoved finds it again by that address, so
        // the BuffEntry must not move while it is listed. No orb exists yet; the next UpdateOrbs
        // makes them.
        if (BuffHasOrbs(entry))
            entries_.push_back(Entry{&entry, {}, false});
    }

    // Does not look for buffs that are already listed. Run it after Clear, or a buff with orbs
    // gets a second entry and twice the orbs.
    void RenderBuffVisuals::AddAllBuffs()
    {
        if (life_ != nullptr)
            for (const auto& entry : life_->GetBuffs())
                AddBuff(*entry);
    }

    void RenderBuffVisuals::OnBuffRemoved(Life&, BuffEntry& entry)
    {
        if (!entry.buff || !BuffShown(entry))
            return;
        if (const std::wstring_view path = BuffEffectPackPath(entry); !path.empty())
            if (auto* packs = BuffEffectPacksOf(*render_))
                packs->RemoveEffectPack(Animation::GetEffectPack(path));
        const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.buff == &entry; });
        if (found == entries_.end())
            return;
        // Staggers the end so that the orbs go out one after another in the order they were made:
        // 0.05, 0.20 and 0.35 seconds for the first three.
        for (std::size_t i = 0; i < found->orbs.size(); ++i)
            found->orbs[i]->fadeTime = 0.05f + 0.15f * static_cast<float>(i);
        // Switches the entry to fading: UpdateOrbs stops reading the charges, counts the fade
        // times down and erases the entry once its last orb is gone.
        found->buff = nullptr;
    }

    // Keeps the effect pack of an unflagged buff in step with its state. Orb entries are not
    // touched here. EffectPack can be read directly because the alternative pack is for flagged
    // buffs only.
    void RenderBuffVisuals::OnBuffChanged(Life&, BuffEntry& entry)
    {
        if (!entry.buff || BuffAlternateVisuals(entry))
            return;
        const std::wstring_view path = entry.buff->GetDefinitionRow().EffectPack();
        auto* packs = BuffEffectPacksOf(*render_);
        if (path.empty() || packs == nullptr)
            return;
        if (entry.state != BuffEntry::Active)
            packs->RemoveEffectPack(Animation::GetEffectPack(path));
        else
            packs->AddEffectPack(Animation::GetEffectPack(path));
    }

    // Adds one orb, or none. Without an attachment component it simply returns, so the next update
    // tries again, while a failed load sets orbless and ends the attempts. The entry's buff must
    // not be null.
    void RenderBuffVisuals::CreateOrb(Entry& entry)
    {
        Animation::AnimatedObject* object = render_->GetAnimatedObject();
        auto* attachments = object != nullptr ? object->GetComponent<Animation::Components::AttachedAnimatedObject>() : nullptr;
        if (attachments == nullptr)
            return;
        const Data::BuffDefinitions_Row& row = entry.buff->buff->GetDefinitionRow();
        const auto* misc = row.MiscAnimated().Get<Data::MiscAnimated_Row>();
        Animation::AnimatedObjectTypeHandle type;
        try
        {
            type = Animation::GetAnimatedObjectType(misc != nullptr ? misc->AnimatedObject() : std::wstring_view());
        }
        catch (const std::exception& error)
        {
            // Tried once: a missing orb file would otherwise be reported every frame.
            LOG_WARN(L"Buff orb object could not be loaded: " << error.what());
            entry.orbless = true;
            return;
        }
        auto orb = std::make_unique<Orb>();
        // Random bob speed and starting phase keep the orbs of one buff from moving in step.
        orb->bobRate = 1.0f + OrbUnit256();
        orb->phase = OrbUnit256() * 10.0f;
        if (row.StackKind() == kWideOrbMode)
        {
            // The roll is mapped to -1 up to just under 1 and then scaled, so the height lies
            // between -50 and about 49.6; a roll of 192 gives 0.5 and so 25.
            orb->baseHeight = (static_cast<float>(Utility::RandomBelow(256)) / 128.0f - 1.0f) * 50.0f;
            orb->narrowOrbit = false;
        }
        else
        {
            // Spreads the height by about 10 around minus the half extent: with a half extent of
            // 40, a roll of 192 gives -40 - 5 = -45.
            orb->baseHeight = -render_->selectionHalfExtents[2] - (static_cast<float>(Utility::RandomBelow(256)) / 128.0f - 1.0f) * 10.0f;
            orb->narrowOrbit = true;
        }
        orb->transform = Renderer::Identity();
        orb->object = Animation::CreateAttachment(type);
        // Passes the address of the matrix inside the heap-allocated orb. Moving the unique_ptr
        // into the vector, or the vector growing, leaves that address valid.
        attachments->Attach(orb->object, -2, &orb->transform, false, false);
        entry.orbs.push_back(std::move(orb));
    }

    void RenderBuffVisuals::EndOrb(Orb& orb)
    {
        Animation::AnimatedObject* object = render_->GetAnimatedObject();
        auto* attachments = object != nullptr ? object->GetComponent<Animation::Components::AttachedAnimatedObject>() : nullptr;
        if (attachments == nullptr || orb.object == nullptr)
            return;
        auto* controller = orb.object->GetComponent<Animation::Components::AnimationController>();
        // A missing controller also yields -1, so past the check below the controller is known not
        // to be null.
        const int finish = controller != nullptr ? controller->FindAnimation("orb_finish") : -1;
        if (finish < 0)
        {
            LOG_WARN(L"Buff orb has no orb_finish animation; it is removed at once");
            attachments->Detach(orb.object.get());
            return;
        }
        controller->PlayAnimation(finish, 1.0f);
        attachments->DetachWhenAnimationFinishes(orb.object);
    }

    // Runs in two passes per entry: first the number of orbs is matched to the charges, then each
    // orb is moved or faded. Both loops advance their index only when nothing was erased, because
    // erasing slides the next element into the same place.
    void RenderBuffVisuals::UpdateOrbs(float seconds)
    {
        for (std::size_t e = 0; e < entries_.size();)
        {
            Entry& entry = entries_[e];
            if (entry.buff != nullptr && !entry.orbless)
            {
                const std::size_t charges = BuffCharges(*entry.buff);
                while (entry.orbs.size() < charges && !entry.orbless)
                {
                    const std::size_t before = entry.orbs.size();
                    CreateOrb(entry);
                    // CreateOrb may add nothing without setting orbless; without this break the
                    // loop would then never end.
                    if (entry.orbs.size() == before)
                        break;
                }
                // Surplus orbs go from the back, so the newest end first and the older ones keep
                // their course.
                while (entry.orbs.size() > charges)
                {
                    EndOrb(*entry.orbs.back());
                    entry.orbs.pop_back();
                }
            }
            for (std::size_t i = 0; i < entry.orbs.size();)
            {
                Orb& orb = *entry.orbs[i];
                if (entry.buff == nullptr)
                {
                    // A fading orb stays where it was, since its matrix is no longer written. With
                    // a step of 0.25 seconds, fade times of 0.05 and 0.20 end in the first update
                    // and 0.35 in the second.
                    orb.fadeTime -= seconds;
                    if (orb.fadeTime <= 0.0f)
                    {
                        EndOrb(orb);
                        entry.orbs.erase(entry.orbs.begin() + static_cast<std::ptrdiff_t>(i));
                        continue;
                    }
                }
                else
                {
                    orb.phase += seconds;
                    const float radius = orb.narrowOrbit ? 26.0f : 50.0f;
                    const float amplitude = orb.narrowOrbit ? 2.0f : 30.0f;
                    // The phase counts seconds, so one turn takes pi seconds, about 3.14. With
                    // phase and facing both 0 the narrow orb sits at (0, 26, baseHeight).
                    const float angle = 2.0f * orb.phase + render_->facing;
                    orb.transform = Renderer::Translation(std::sin(angle) * radius, std::cos(angle) * radius,
                                                          std::sin(orb.bobRate * orb.phase) * amplitude + orb.baseHeight);
                }
                ++i;
            }
            // Only an entry whose buff is gone is erased. A living buff with 0 charges keeps its
            // entry, as the count may rise again.
            if (entry.buff == nullptr && entry.orbs.empty())
            {
                entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(e));
                continue;
            }
            ++e;
        }
    }

    void RenderBuffVisuals::DetachArrow(const StuckArrow& arrow)
    {
        Animation::AnimatedObject* object = render_->GetAnimatedObject();
        auto* attachments = object != nullptr ? object->GetComponent<Animation::Components::AttachedAnimatedObject>() : nullptr;
        if (attachments != nullptr && arrow.object != nullptr && attachments->IsAttached(arrow.object.get()))
            attachments->Detach(arrow.object.get());
    }

    // Only the front arrow's time runs, because the others hold their wait after the one ahead. At
    // most one arrow leaves per call, however long the step.
    void RenderBuffVisuals::UpdateArrows(float seconds)
    {
        if (arrows_.empty())
            return;
        arrows_.front().remaining -= seconds;
        if (arrows_.front().remaining > 0.0f)
            return;
        // The local keeps the arrow object alive until it is detached, after it has already left
        // the list.
        const StuckArrow gone = std::move(arrows_.front());
        arrows_.erase(arrows_.begin());
        DetachArrow(gone);
    }

    void RenderBuffVisuals::AttachArrow(std::shared_ptr<Animation::AnimatedObject> arrow)
    {
        Animation::AnimatedObject* object = render_->GetAnimatedObject();
        if (arrow == nullptr || object == nullptr || !render_->GetType().allowAttachedArrows || render_->xScale != 1.0f)
            return;
        auto* controller = object->GetComponent<Animation::Components::ClientAnimationController>();
        auto* attachments = object->GetComponent<Animation::Components::AttachedAnimatedObject>();
        auto* ownRender = object->GetComponent<Animation::Components::AnimatedRender>();
        auto* arrowRender = arrow->GetComponent<Animation::Components::AnimatedRender>();
        if (controller == nullptr || attachments == nullptr || ownRender == nullptr || arrowRender == nullptr)
            return;
        const Renderer::Matrix4& arrowWorld = arrowRender->GetTransform();
        const Renderer::Matrix4& objectWorld = ownRender->GetTransform();
        const int bone = Animation::WorldToLocal(controller->GetPose(), objectWorld, {arrowWorld[12], arrowWorld[13], arrowWorld[14]});
        if (bone < 0)
            return;
        Renderer::Matrix4 boneTransform;
        controller->GetBoneTransform(bone, boneTransform);
        // Matrices act on row vectors, so this takes the arrow from world space into the bone's
        // space. Multiplying by the bone and object matrices again gives the arrow's present world
        // matrix, and it does not jump when attached.
        Renderer::Matrix4 relative = Renderer::Multiply(arrowWorld, Renderer::Inverse(Renderer::Multiply(boneTransform, objectWorld)));
        const ArrowDecomposed parts = DecomposeArrowMatrix(relative);
        const auto& t = parts.translation;
        const float length = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
        if (length > 5.0f)
        {
            // Limits the offset from the bone to 10: a length of 20 gives k = 0.5, while 8 gives k
            // = 1 and keeps its offset. Scale and rotation are put back unchanged.
            const float k = std::min(length, 10.0f) / length;
            relative = Renderer::Multiply(Renderer::Multiply(Renderer::Scaling(parts.scale[0], parts.scale[1], parts.scale[2]), parts.rotation),
                                          Renderer::Translation(t[0] * k, t[1] * k, t[2] * k));
        }
        attachments->Attach(arrow, bone, &relative, true, true);
        // The oldest arrow makes room before the times are summed, so its remaining time does not
        // count towards the new one's wait.
        if (arrows_.size() >= kMaxArrows)
        {
            const StuckArrow oldest = std::move(arrows_.front());
            arrows_.erase(arrows_.begin());
            DetachArrow(oldest);
        }
        float stuck = 0.0f;
        for (const StuckArrow& a : arrows_)
            stuck += a.remaining;
        // Stores the wait after the arrow ahead, not the full time. If one arrow hit a second ago
        // it has 2 seconds left, so the new one gets 3 - 2 = 1 and leaves 3 seconds from now.
        arrows_.push_back({std::move(arrow), kArrowSeconds - stuck});
    }

    template <typename Match>
    void RenderBuffVisuals::RemoveArrowsWhere(Match match)
    {
        for (std::size_t i = 0; i < arrows_.size();)
        {
            if (!match(arrows_[i]))
            {
                ++i;
                continue;
            }
            const StuckArrow gone = std::move(arrows_[i]);
            arrows_.erase(arrows_.begin() + static_cast<std::ptrdiff_t>(i));
            DetachArrow(gone);
        }
    }

    // Compares addresses only, so the pointer is not dereferenced.
    void RenderBuffVisuals::RemoveArrow(const Animation::AnimatedObject* arrow)
    {
        RemoveArrowsWhere([arrow](const StuckArrow& stuck) { return stuck.object.get() == arrow; });
    }

    void RenderBuffVisuals::RemoveArrowsOfType(const Animation::AnimatedObjectTypeHandle& type)
    {
        RemoveArrowsWhere([&type](const StuckArrow& stuck) { return stuck.object != nullptr && stuck.object->GetTypeHandle() == type; });
    }

    void RenderBuffVisuals::Clear()
    {
        // The swapped-out entries live until the end of the method, so the orb matrices still
        // exist while their attachments are detached. Orbs go at once here, without orb_finish.
        // Arrows are only forgotten; RemoveAllArrows is what detaches them.
        std::vector<Entry> entries;
        entries.swap(entries_);
        arrows_.clear();
        Animation::AnimatedObject* object = render_->GetAnimatedObject();
        auto* attachments = object != nullptr ? object->GetComponent<Animation::Components::AttachedAnimatedObject>() : nullptr;
        if (attachments == nullptr)
            return;
        for (const Entry& entry : entries)
            for (const auto& orb : entry.orbs)
                attachments->Detach(orb->object.get());
    }

    void RenderBuffVisuals::RemoveAllArrows()
    {
        std::vector<StuckArrow> gone;
        gone.swap(arrows_);
        for (const StuckArrow& arrow : gone)
            DetachArrow(arrow);
    }
}
