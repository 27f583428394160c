/*
 * Runs the particle sets of an animated object, from the text that names them to their per-frame
 * update and removal. The type half parses continuous and timed effects and registers the timed
 * ones with the animation controller type; the component half builds the continuous sets at once
 * and starts others on events or on request. Update feeds every live set its current points and
 * drops the finished ones. Timed and target sets then pass to a spare list from which later starts
 * are served, while bone group sets are destroyed. The renderer keeps records of the sets, so a
 * set must leave it before being destroyed.
 */
#include "animation/effects/particle_effects.h"

#include "animation/client/client_animation_controller.h"
#include "animation/client/mesh_components.h"
#include "animation/effects/component_support.h"
#include "resource/exception.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

#include <algorithm>
#include <type_traits>
#include <ostream>

namespace Animation::Components
{
    // The component keeps a pointer to this type, and its timed sets point at the type's events,
    // so the type must outlive it.
    Game::Component* ParticleEffectsType::CreateComponent(Game::Object& owner) const
    {
        return new ParticleEffects(static_cast<AnimatedObject&>(owner), *this);
    }

    void ParticleEffectsType::AddRequiredComponents(std::vector<std::string>& names) const
    {
        names.push_back(BoneGroupsType::Name);
        names.push_back(AnimatedRenderType::Name);
    }

    // Splits the value at its first token into group name and path, then resolves both. The owner
    // type must already have its bone groups when such a line is read, since the name is looked up
    // at once.
    void ParticleEffectsType::ReadEffectReference(const std::wstring& value, int& group, std::wstring& groupName, ParticleEffectHandle& effect) const
    {
        std::wstring path;
        SplitFirstToken(value, groupName, path);
        // Cuts the path at the first line break, so "a.pet\r\n" becomes "a.pet". Without a break
        // find_first_of gives npos and the whole path is kept.
        path = path.substr(0, path.find_first_of(L"\r\n"));
        const auto* groups = FindComponentType<BoneGroupsType>(GetOwnerType());
        group = groups ? groups->FindGroup(Utility::ToNarrowString(groupName)) : -1;
        if (group < 0)
            throw ::Resource::Exception() << L"No bone group with name " << groupName;
        effect = GetParticleEffect(path);
    }

    // Tries the continuous keyword first, then treats the line as part of a timeline. False means
    // the name was neither, and nothing was stored.
    bool ParticleEffectsType::SetString(const std::string& name, const std::wstring& value)
    {
        if (name == "continuous_effect")
        {
            ContinuousEffect entry;
            ReadEffectReference(value, entry.boneGroup, entry.boneGroupName, entry.effect);
            continuous_.push_back(std::move(entry));
            return true;
        }
        const std::optional<TimelineLine> line = ReadTimelineLine(GetOwnerType(), currentAnimation_, name, value, L" animation not found when setting particle effects.");
        if (!line)
            return false;
        // The line only named an animation. The times that follow belong to it through
        // currentAnimation_, which is passed to the helper above and set nowhere else here.
        if (line->animation)
            return true;
        const std::optional<float> time = line->time;
        // Allocated singly so that its address stays fixed while timed_ grows: the controller type
        // is given a reference to it, and running sets identify their event by pointer.
        auto event = std::make_unique<ParticleEffectTimedEvent>();
        // OnAnimationEvent checks this value before it casts an event to ParticleEffectTimedEvent,
        // so it must be set on each one.
        event->kind = kEventKind;
        event->time = *time;
        event->animation = currentAnimation_;
        ReadEffectReference(value, event->boneGroup, event->boneGroupName, event->effect);
        timed_.push_back(std::move(event));
        // Without a controller type the event is still stored, but it is not registered to fire.
        if (auto* controller = FindComponentType<AnimationControllerType>(GetOwnerType()))
            controller->AddEvent(currentAnimation_, *timed_.back());
        return true;
    }

    // Writes values in the form that ReadEffectReference splits, group name, blank, path, and uses
    // the name as it was read instead of the index.
    void ParticleEffectsType::WriteAsText(std::wostream& out) const
    {
        if (continuous_.empty() && timed_.empty())
            return;
        out << L"ParticleEffects\r\n{\r\n";
        for (const ContinuousEffect& e : continuous_)
            if (e.boneGroup != -1)
                out << L"\tcontinuous_effect = \"" << e.boneGroupName << L' ' << (e.effect ? e.effect->Path() : std::wstring()) << L"\"\r\n";
        if (FindComponentType<AnimationControllerType>(GetOwnerType()))
        {
            int last = -1;
            // Events go out in the order they were read; they are not sorted by time or animation.
            for (const auto& e : timed_)
            {
                if (e->boneGroup == -1)
                    continue;
                WriteAnimationLine(out, GetOwnerType(), e->animation, last);
                out << L"\t\t" << e->time << L" = \"" << e->boneGroupName << L' ' << (e->effect ? e->effect->Path() : std::wstring()) << L"\"\r\n";
            }
        }
        out << L"}\r\n";
    }

    // Looks up its neighbours once and keeps the pointers, each of which may be null. The sets are
    // then built, through the renderer's ApplyChange if there is one.
    ParticleEffects::ParticleEffects(AnimatedObject& owner, const ParticleEffectsType& type) : AnimatedObjectComponent(owner), type_(&type)
    {
        controller_ = owner.GetComponent<AnimationController>();
        render_ = owner.GetComponent<AnimatedRender>();
        groups_ = owner.GetComponent<BoneGroups>();
        // Starts from nothing, so running it over existing sets does not double them. An effect
        // whose group is out of range gets a null entry, because Update pairs continuous_[i] with
        // ContinuousEffects()[i]: three effects with a bad second group give set, null, set.
        const auto build = [this] {
            DropAll();
            const int count = GroupCount();
            for (const auto& effect : type_->ContinuousEffects())
                continuous_.push_back(effect.boneGroup >= 0 && effect.boneGroup < count
                                          ? ParticleEffectSet::Create(effect.effect, GroupPoints(effect.boneGroup), nullptr)
                                          : nullptr);
        };
        if (render_)
            render_->ApplyChange(build);
        else
            build();
        // Last, so that a failure above leaves no listener behind.
        if (controller_)
            controller_->AddListener(this);
    }

    // The listener goes first, so that no event can start a set while they are being dropped. The
    // renderer must still be alive, as DropAll calls it.
    ParticleEffects::~ParticleEffects()
    {
        if (controller_)
            controller_->RemoveListener(this);
        DropAll();
    }

    void ParticleEffects::DropAll()
    {
        // The AnimatedRender's draw calls point into the sets: they go first.
        if (render_)
        {
            render_->ClearContinuousParticleDrawCalls();
            for (const auto& e : timed_)
                render_->RemoveParticleEffectSet(*e.set);
            for (const auto& e : boneGroupSets_)
                render_->RemoveParticleEffectSet(*e.set);
            for (const auto& e : targetSets_)
                render_->RemoveParticleEffectSet(*e.set);
        }
        continuous_.clear();
        timed_.clear();
        boneGroupSets_.clear();
        targetSets_.clear();
        // Spares are still recorded in the renderer although they are not running, so they need
        // the same removal before they are destroyed.
        if (render_)
            for (const auto& set : spares_)
                render_->RemoveParticleEffectSet(*set);
        spares_.clear();
    }

    // Serves a start from the spares if it can, otherwise makes a set. Either way the caller must
    // add the result to the renderer and to a list; it is in neither list yet, which MakeSpares
    // relies on when it counts.
    std::unique_ptr<ParticleEffectSet> ParticleEffects::StartSet(const ParticleEffectHandle& effect, const std::vector<Renderer::Vector3>& points)
    {
        std::unique_ptr<ParticleEffectSet> set;
        // Effects are matched by address, so only a set of the same loaded effect is reused. A
        // null effect matches nothing.
        const auto spare = std::find_if(spares_.begin(), spares_.end(), [&](const auto& s) { return effect && s->Effect().Get() == effect.Get(); });
        if (spare != spares_.end())
        {
            set = std::move(*spare);
            spares_.erase(spare);
            set->Restart(points);
        }
        else
        {
            // Made before any spares, so an effect that cannot be created throws here with no
            // spares made for it.
            set = ParticleEffectSet::Create(effect, points, nullptr);
            MakeSpares(effect, points);
        }
        return set;
    }

    void ParticleEffects::MakeSpares(const ParticleEffectHandle& effect, const std::vector<Renderer::Vector3>& points)
    {
        // A start that finds no spare while others of its effect run is a new high of the effect's
        // sets at once (hits landing on the player). As many again are made now, with their draw
        // calls, so that the count wandering above its highest (hits bunched into one frame by a
        // slow one) takes sets already made rather than the heap mid-play; the next new high needs
        // twice this one. An effect that runs alone keeps none ahead.
        if (!effect)
            return;
        // Bone group sets are left out, as they neither come from the spares nor return to them.
        std::size_t running = 0;
        for (const auto& e : timed_)
            running += e.set->Effect().Get() == effect.Get();
        for (const auto& e : targetSets_)
            running += e.set->Effect().Get() == effect.Get();
        // The inner min keeps the unsigned subtraction from wrapping. With 5 running and 62
        // spares, 64 - 62 leaves room for 2, so 2 are made; with 3 running and no spares, 3 are
        // made.
        const std::size_t made = std::min(running, kMostSpareSets - std::min(kMostSpareSets, spares_.size()));
        if (made == 0)
            return;
        // Room for every set held, live or spare, and its record, so that no list moves while the
        // sets change hands.
        spares_.reserve(std::min(kMostSpareSets, spares_.size() + made + running + 1));
        // The extra one is for the set that StartSet is about to return, which its caller will
        // append.
        timed_.reserve(timed_.size() + made + 1);
        targetSets_.reserve(targetSets_.size() + made + 1);
        if (render_)
            render_->ReserveParticleSetRecords(made + 1);
        for (std::size_t i = 0; i < made; ++i)
        {
            // Entered into the renderer before it is retired, so that its draw calls exist by the
            // time a start takes it.
            std::unique_ptr<ParticleEffectSet> spare = ParticleEffectSet::Create(effect, points, nullptr);
            if (render_)
                render_->AddParticleEffectSet(*spare);
            Retire(std::move(spare));
        }
    }

    // Takes ownership. A set that is not kept is destroyed on return, hence its removal from the
    // renderer first. One without an effect is refused because StartSet could never match it.
    void ParticleEffects::Retire(std::unique_ptr<ParticleEffectSet> set)
    {
        if (spares_.size() >= kMostSpareSets || !set->Effect())
        {
            if (render_)
                render_->RemoveParticleEffectSet(*set);
            return;
        }
        // Must precede the push, since set is null once it has been moved.
        if (render_)
            render_->RetireParticleEffectSet(*set);
        spares_.push_back(std::move(set));
    }

    // Counts from the object's type, not from its BoneGroups component, so it can also be asked
    // when that component is absent.
    int ParticleEffects::GroupCount() const
    {
        const auto* groups = FindComponentType<BoneGroupsType>(GetAnimatedObject().GetAnimatedObjectType().GetObjectType());
        return groups ? groups->GetGroupCount() : 0;
    }

    std::vector<Renderer::Vector3> ParticleEffects::GroupPoints(int group) const
    {
        const auto* groups = GetAnimatedObject().GetComponent<BoneGroups>();
        return groups ? groups->GetGroupPoints(group) : std::vector<Renderer::Vector3>{};
    }

    // Each call overwrites points_, so the reference must be used up before the next call or
    // before anything else fills points_.
    const std::vector<Renderer::Vector3>& ParticleEffects::FrameGroupPoints(int group)
    {
        if (groups_)
            groups_->GetGroupPoints(group, points_);
        else
            points_.clear();
        return points_;
    }

    // Gives the origin when there is no controller, no skeleton or no such bone, so callers need
    // no check. Otherwise the position is the translation part of the bone's matrix, elements 12
    // to 14.
    Renderer::Vector3 ParticleEffects::BonePosition(int bone) const
    {
        const auto* controller = GetAnimatedObject().GetComponent<ClientAnimationController>();
        if (!controller || !controller->GetType().GetSkeleton() || bone < 0 || std::size_t(bone) >= controller->GetType().GetSkeleton()->Bones().size())
            return {0.0f, 0.0f, 0.0f};
        Renderer::Matrix4 m;
        controller->GetBoneTransform(bone, m);
        return {m[12], m[13], m[14]};
    }

    Renderer::Matrix4 ParticleEffects::RenderTransform() const { return render_ ? render_->GetTransform() : Renderer::Identity(); }

    // One loop serves three lists: pointsOf must leave the entry's points in points_, which Update
    // then reads. Its return value is ignored.
    template <typename Entry, typename PointsOf>
    void ParticleEffects::UpdateAndDrop(std::vector<Entry>& entries, float dt, PointsOf&& pointsOf)
    {
        const Renderer::Matrix4 transform = RenderTransform();
        for (std::size_t i = 0; i < entries.size();)
        {
            Entry& entry = entries[i];
            pointsOf(entry);
            entry.set->Update(points_, transform, dt);
            // The index moves on only for a set that stays. If entry 1 of three finishes, erasing
            // it brings entry 2 down to index 1, which is visited next.
            if (!entry.set->IsFinished())
            {
                ++i;
                continue;
            }
            // Decided by entry type at compile time. A bone group set is destroyed by the erase
            // below, so the renderer must let go of it first; for the others Retire takes the set
            // and leaves a null pointer to erase.
            if constexpr (std::is_same_v<Entry, BoneGroupSet>)
            {
                if (render_)
                    render_->RemoveParticleEffectSet(*entry.set);
            }
            else
                Retire(std::move(entry.set));
            entries.erase(entries.begin() + std::ptrdiff_t(i));
        }
    }

    // Continuous sets are updated in place and not dropped when finished; the other three lists
    // shrink as their sets end.
    void ParticleEffects::Update(float dt)
    {
        const Renderer::Matrix4 transform = RenderTransform();
        const auto& effects = type_->ContinuousEffects();
        // Bounded by continuous_ and not by effects, because RemoveEffects empties the first while
        // the type still lists its effects.
        for (std::size_t i = 0; i < continuous_.size(); ++i)
            if (continuous_[i])
                continuous_[i]->Update(FrameGroupPoints(effects[i].boneGroup), transform, dt);
        UpdateAndDrop(timed_, dt, [this](const TimedSet& e) { FrameGroupPoints(e.boneGroup); });
        UpdateAndDrop(boneGroupSets_, dt, [this](const BoneGroupSet& e) { FrameGroupPoints(e.boneGroup); });
        // The bone's position is read again each frame, while the target stays where it was in
        // object space, so it moves along with the object.
        UpdateAndDrop(targetSets_, dt, [this](const TargetSet& e) { points_.assign({BonePosition(e.bone), e.target}); });
    }

    void ParticleEffects::OnAnimationStarted(const PlaybackState&, bool)
    {
        // A stopped set stays in timed_ and goes on being updated until it reports that it has
        // finished.
        for (auto& e : timed_)
            if (e.event->effect && e.event->effect->HasInfiniteTemplate())
                e.set->Stop();
    }

    // Starts a set for one of the type's timed events. Other kinds are turned away before the
    // cast, which is valid only for events that carry kEventKind.
    void ParticleEffects::OnAnimationEvent(const AnimationEvent& base)
    {
        if (base.kind != ParticleEffectsType::kEventKind)
            return;
        const auto& event = static_cast<const ParticleEffectTimedEvent&>(base);
        // Such an effect gets one set per event at a time, so an animation that fires the event on
        // every loop does not pile them up. Other effects may overlap with themselves.
        if (event.effect && event.effect->HasInfiniteTemplate())
            for (const auto& e : timed_)
                if (e.event == &event)
                    return;
        if (event.boneGroup < 0 || event.boneGroup >= GroupCount())
            return;
        std::unique_ptr<ParticleEffectSet> set;
        try
        {
            set = StartSet(event.effect, FrameGroupPoints(event.boneGroup));
        }
        catch (const std::runtime_error& e)
        {
            // An effect that needs a camera cannot run on a bone group; the timeline goes on.
            LOG_WARN(L"Particle effect " << (event.effect ? event.effect->Path() : std::wstring()) << L" of " << GetAnimatedObject().GetPath()
                                         << L" not started: " << e.what());
            return;
        }
        // Reached only when the start succeeded, so entries in timed_ hold a set, as the loops
        // over it assume.
        timed_.push_back({&event, event.boneGroup, std::move(set)});
        if (render_)
            render_->AddParticleEffectSet(*timed_.back().set);
    }

    // Makes a new set each time and does not touch the spares, so the address returned is not
    // handed to another start. It is valid until Update drops the finished set, so a holder must
    // look it up in BoneGroupSets() first, as EffectPack does.
    ParticleEffectSet* ParticleEffects::AddBoneGroupEffect(int boneGroup, const ParticleEffectHandle& effect)
    {
        if (boneGroup < 0 || boneGroup >= GroupCount())
            return nullptr;
        auto set = ParticleEffectSet::Create(effect, GroupPoints(boneGroup), nullptr);
        ParticleEffectSet* made = set.get();
        boneGroupSets_.push_back({boneGroup, std::move(set)});
        if (render_)
            render_->AddParticleEffectSet(*made);
        return made;
    }

    // The pointer returned should not be kept past the effect's end: a finished set goes to the
    // spares and the same object may come back for a different start.
    ParticleEffectSet* ParticleEffects::CreateEffectInstance(int bone, const ParticleEffectHandle& effect, const Renderer::Vector3& worldTarget)
    {
        // The inverse transform takes the world point into object space. For an object moved to
        // (10, 0, 0) without rotation or scale, a target at (12, 0, 3) becomes (2, 0, 3).
        const Renderer::Vector3 target = Renderer::TransformCoord(worldTarget, Renderer::Inverse(RenderTransform()));
        // Bone first, target second, the same order in which Update refills them.
        points_.assign({BonePosition(bone), target});
        auto set = StartSet(effect, points_);
        ParticleEffectSet* made = set.get();
        targetSets_.push_back({target, bone, std::move(set)});
        if (render_)
            render_->AddParticleEffectSet(*made);
        return made;
    }

    // Touches only the continuous sets; timed, bone group and target sets run on. The draw calls
    // are cleared first because they point into the sets.
    void ParticleEffects::RemoveEffects()
    {
        if (render_)
            render_->ClearContinuousParticleDrawCalls();
        continuous_.clear();
    }
}
