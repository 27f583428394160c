/*
 * Runs the animated ship and the class characters attached to it: loads them, chooses which
 * animation each plays, and switches the environment settings as the ship moves between decks.
 * Construction equips the ship, creates the characters, then starts their idle animations, and it
 * throws if a required bone, component or idle animation is absent. SelectClass and HighlightClass
 * only record a choice or start a small idle variation; the walking is driven by Update and by
 * OnAnimationFinished, which read the current animation's name as the character's state.
 * Environment changes come from a schedule built from the ship's animation events, and reach a
 * renderer scene only between Attach and Detach.
 */
#include "states/front_end/pre_game_scene.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "animation/animation_metadata.h"
#include "animation/client/animated_render.h"
#include "animation/client/client_animation_controller.h"
#include "animation/components/attached_animated_object.h"
#include "animation/mesh/animated_skeleton.h"
#include "data/character_tables.h"
#include "renderer/device_resource_manager.h"
#include "renderer/matrix_maths.h"
#include "resource/exception.h"
#include "ui/colour.h"
#include "ui/controls/style_variables.h"
#include "utility/string_conversion.h"

namespace Client
{
    namespace
    {
        using Animation::AnimatedObject;
        using Animation::Components::AnimatedRender;
        using Animation::Components::AnimationController;
        using Animation::Components::AttachedAnimatedObject;
        using Animation::Components::ClientAnimationController;

        // SetUpShip builds an environment schedule for each of these that the ship has. While any
        // other animation plays, UpdateEnvironment finds no schedule and leaves the environment as
        // it is.
        constexpr const char* kShipAnimations[] = {"ontop", "bottom", "descend", "ascend"};
        // These names double as the states of a character. The usual round is idle, walk in, idle
        // forward, walk back, idle; the two alternates are variations that return to their own
        // idle when they finish.
        constexpr const char* kIdle = "intro_idle";
        constexpr const char* kIdleAlternate = "intro_idle_alternate";
        constexpr const char* kIdleForward = "intro_idle_forward";
        constexpr const char* kIdleForwardAlternate = "intro_idle_forward_alternate";
        constexpr const char* kWalkIn = "intro_walk_in";
        constexpr const char* kWalkBack = "intro_walk_back";

        struct HeldItem
        {
            // Compared with the loop counter of CreateCharacters, which runs from 1 to 6. Class 2
            // has three rows and so gets three attachments.
            int classId;
            const char* bone;
            const wchar_t* path;
        };
        // In the order the bones are equipped: "L_Weapon", "R_Weapon", "Back".
        constexpr HeldItem kHeldItems[] = {
            {1, "L_Weapon", L"Art/Models/Items/Weapons/TwoHandWeapons/TwoHandMaces/TwoHandMace6.fmt"},
            {2, "L_Weapon", L"Metadata/Items/Weapons/TwoHandWeapons/Bows/Bow2Held.ao"},
            {2, "R_Weapon", L"Art/Models/Items/Weapons/TwoHandWeapons/Bows/arrow.fmt"},
            {2, "Back", L"Art/Models/Items/Quivers/quiver_01.fmt"},
            {3, "R_Weapon", L"Art/Models/Items/Weapons/OneHandWeapons/Wands/Wand4.fmt"},
            {4, "R_Weapon", L"Art/Models/Items/Weapons/OneHandWeapons/OneHandSwords/OneHandSword9.fmt"},
            {5, "L_Weapon", L"Art/Models/Items/Weapons/TwoHandWeapons/Staves/Staff6.fmt"},
            {6, "L_Weapon", L"Art/Models/Items/Weapons/OneHandWeapons/Daggers/Dagger4.fmt"},
        };
        constexpr int kIntClass = 3;
        // Attached to the ship rather than to the character of class 3, so it has to be started
        // separately when that character walks in; StartWalkIn does this.
        constexpr const wchar_t* kIntClassExtra = L"Metadata/Effects/interface/cargohold_chars/rig.ao";

        std::string Quoted(const std::string& text) { return "\"" + text + "\""; }
        std::string Quoted(const std::wstring& text) { return Quoted(Utility::ToNarrowString(text)); }

        // For objects that cannot work without a controller: absence is an exception naming the
        // object's path, so callers may use the reference unchecked.
        AnimationController& ControllerOf(const AnimatedObject& object)
        {
            auto* controller = object.GetComponent<AnimationController>();
            if (controller == nullptr)
                throw std::runtime_error("Animated object " + Quoted(object.GetPath()) + " has no AnimationController");
            return *controller;
        }

        AttachedAnimatedObject& AttachmentsOf(const AnimatedObject& object)
        {
            auto* attached = object.GetComponent<AttachedAnimatedObject>();
            if (attached == nullptr)
                throw std::runtime_error("Animated object " + Quoted(object.GetPath()) + " has no AttachedAnimatedObject");
            return *attached;
        }

        // The bone's index, or -1 when the object's skeleton has no such bone (or no skeleton).
        int FindBone(const AnimatedObject& object, const std::string& name)
        {
            const auto* client = object.GetComponent<ClientAnimationController>();
            if (client == nullptr || !client->GetType().GetSkeleton())
                return -1;
            // The result may be an index outside the skeleton. One at or past the bone count
            // becomes -1, and a negative one passes through, so callers need only test for less
            // than zero.
            const Animation::AnimatedSkeleton& skeleton = *client->GetType().GetSkeleton();
            const int index = Animation::GetBoneIndex(skeleton, name);
            return index < static_cast<int>(skeleton.Bones().size()) ? index : -1;
        }

        // Gives an empty string for a negative index, absent metadata or an index past the end. An
        // empty name equals none of the state names, so an object playing nothing simply matches
        // no case.
        std::string AnimationName(const AnimationController& controller, int index)
        {
            const auto& metadata = controller.GetType().GetMetadata();
            if (index < 0 || !metadata || static_cast<std::size_t>(index) >= metadata->GetAnimationCount())
                return {};
            return metadata->GetAnimation(static_cast<std::size_t>(index)).name;
        }

        // The default for services_.characterPath: it looks the id up in the characters table and
        // throws when there is no such row, which makes the scene's construction fail.
        std::wstring CharacterPathFromTable(const std::wstring& id)
        {
            const auto table = Data::GetCharactersTable();
            const Data::RowReference row = Data::FindRowById(table, id);
            if (row.IsNull())
                throw std::runtime_error("No character row " + Quoted(id));
            return std::wstring(row.Get<Data::Characters_Row>()->AnimatedObject());
        }

        std::uint32_t SteadyTickCount()
        {
            // A steady clock is used so that changes to the system time cannot disturb the
            // alternate-idle timer. The cast keeps the low 32 bits of the millisecond count.
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
        }
    }

    // The ship as the bone camera reads it.
    class PreGameShipPose final : public Renderer::AnimatedObjectComponents, Renderer::BonePoseSource, Renderer::WorldTransformSource
    {
    public:
        // Keeps plain pointers to the ship's components, so it must not be used after the ship is
        // gone. The two source interfaces are inherited privately, and outsiders get them through
        // the Find methods, which return null when the component is missing; a caller must check
        // that before asking for a matrix.
        explicit PreGameShipPose(const AnimatedObject& ship)
            : client_(ship.GetComponent<ClientAnimationController>()), render_(ship.GetComponent<AnimatedRender>())
        {
        }
        const Renderer::BonePoseSource* FindClientAnimationController() const override { return client_ ? this : nullptr; }
        const Renderer::WorldTransformSource* FindAnimatedRender() const override { return render_ ? this : nullptr; }
        Renderer::Matrix4 CurrentBoneMatrix(int bone) const override
        {
            Renderer::Matrix4 m;
            client_->GetBoneTransform(bone, m);
            return m;
        }
        Renderer::Matrix4 WorldTransform() const override { return render_->GetTransform(); }

    private:
        const ClientAnimationController* client_;
        const AnimatedRender* render_;
    };

    const std::array<const wchar_t*, 7>& PreGameScene::CharacterIds()
    {
        // The position in this array is the class id, so the order must not change.
        // CreateCharacters starts at 1, which leaves entry 0 without a character in the scene.
        static const std::array<const wchar_t*, 7> ids = {
            L"Metadata/Characters/StrDexInt/StrDexInt", L"Metadata/Characters/Str/Str",       L"Metadata/Characters/Dex/Dex",
            L"Metadata/Characters/Int/Int",             L"Metadata/Characters/StrDex/StrDex", L"Metadata/Characters/StrInt/StrInt",
            L"Metadata/Characters/DexInt/DexInt"};
        return ids;
    }

    std::string PreGameScene::CurrentAnimation(const AnimatedObject& object)
    {
        // An object without a controller yields an empty name here instead of the exception
        // ControllerOf would throw.
        const auto* controller = object.GetComponent<AnimationController>();
        return controller == nullptr ? std::string() : AnimationName(*controller, controller->GetCurrentAnimation());
    }

    PreGameScene::PreGameScene(Services services) : services_(std::move(services))
    {
        // Each service left empty gets a working default, so later code calls them without
        // checking. This has to come first, because loading the environment and creating the
        // characters already use them.
        if (!services_.characterPath)
            services_.characterPath = &CharacterPathFromTable;
        if (!services_.loadEnvironment)
            services_.loadEnvironment = &Renderer::LoadEnvironmentSettings;
        if (!services_.tickCount)
            services_.tickCount = &SteadyTickCount;
        if (!services_.random)
            services_.random = [] { return std::rand(); };
        if (!services_.outlineColour)
            services_.outlineColour = [] { return UI::Controls::FindStyleColour(L"$globalBorderColour").second; };

        ship_ = std::make_unique<AnimatedObject>(Animation::GetAnimatedObjectType(kShipType));
        environment_ = services_.loadEnvironment(environmentPath_);
        // A constructor that throws does not get its destructor run, so the listeners registered
        // so far are removed here by hand. Otherwise a controller that outlived the failed
        // construction would hold a dangling pointer to this scene.
        try
        {
            SetUpShip();
            CreateCharacters();
            StartAnimations();
        }
        catch (...)
        {
            for (AnimationController* controller : listenedControllers_)
                controller->RemoveListener(this);
            throw;
        }
        if (auto* render = ship_->GetComponent<AnimatedRender>())
            render->SetTransform(Renderer::Identity());
        // Made last because it reads the component pointers out of the finished ship.
        cameraSource_ = std::make_unique<PreGameShipPose>(*ship_);
    }

    PreGameScene::~PreGameScene()
    {
        // The listeners are removed while the controllers still exist, since listenedControllers_
        // holds plain pointers into the ship and the characters. Only then are the shared
        // references to the characters dropped, and the ship they are attached to goes last.
        directionalLight_.reset();
        for (AnimationController* controller : listenedControllers_)
            controller->RemoveListener(this);
        highlighted_.reset();
        selected_.reset();
        characters_.clear();
        classExtras_.clear();
        ship_.reset();
    }

    void PreGameScene::SetUpShip()
    {
        AttachedAnimatedObject& attachments = AttachmentsOf(*ship_);
        for (const auto& [bone, path] : {std::pair{"matte_bone", L"Metadata/Effects/interface/cargohold/background.ao"},
                                         std::pair{"fx_joinhere", L"Metadata/Effects/interface/cargohold/cargoholdvfx.ao"}})
        {
            // Both bones are required: an effect that has nowhere to be attached stops the
            // construction instead of being left out.
            const int index = FindBone(*ship_, bone);
            if (index < 0)
                throw std::runtime_error("No bone on ship called " + Quoted(std::string(bone)));
            attachments.AttachObjectFromFile(path, index, false, false);
        }
        AnimationController& controller = ControllerOf(*ship_);
        // The controller is recorded straight after registration, so that both the constructor's
        // error path and the destructor know to unregister from it.
        controller.AddListener(this);
        listenedControllers_.push_back(&controller);

        const auto& type = controller.GetType();
        const auto& metadata = type.GetMetadata();
        for (const char* name : kShipAnimations)
        {
            // A ship animation that does not exist is skipped without an error, and it then has no
            // schedule.
            const int index = controller.FindAnimation(name);
            if (index < 0 || !metadata)
                continue;
            // The index operator creates the list even if no event qualifies, so UpdateEnvironment
            // can later find an empty schedule. Keys are animation indices, matching what
            // GetCurrentAnimation returns.
            std::vector<PreGame::EnvironmentEntry>& entries = schedule_[index];
            // Events that do not describe an environment produce no entry and are passed over.
            for (const Animation::MetadataEvent& event : metadata->GetAnimation(static_cast<std::size_t>(index)).events)
                if (auto entry = PreGame::EnvironmentEntryFromEvent(static_cast<int>(event.kind), Utility::ToWideString(event.name), event.time))
                    entries.push_back(std::move(*entry));
            PreGame::SortSchedule(entries);
        }
    }

    void PreGameScene::CreateCharacters()
    {
        AttachedAnimatedObject& shipAttachments = AttachmentsOf(*ship_);
        // Classes whose ids resolve to the same path share one object. If classes 1 and 4 had the
        // same path, class 4 would point at class 1's character, with class 1's held items and a
        // single listener registration.
        std::map<std::wstring, std::shared_ptr<AnimatedObject>> byPath;
        for (int classId = 1; classId <= 6; ++classId)
        {
            const std::wstring id = CharacterIds()[static_cast<std::size_t>(classId)];
            const std::wstring path = services_.characterPath(id);
            if (const auto made = byPath.find(path); made != byPath.end())
            {
                characters_[classId] = made->second;
                continue;
            }
            // Index -1 is passed in place of a bone index, unlike the held items below, which each
            // need a real bone.
            std::shared_ptr<AnimatedObject> character = shipAttachments.AttachObjectFromFile(path, -1, false, false);
            for (const HeldItem& item : kHeldItems)
            {
                if (item.classId != classId)
                    continue;
                const int bone = FindBone(*character, item.bone);
                // Held items are not optional: a model lacking the bone for one of its rows aborts
                // the construction, with the bone and the class id in the message.
                if (bone < 0)
                    throw std::runtime_error("Missing " + Quoted(std::string(item.bone)) + " bone for " + Quoted(id));
                AttachmentsOf(*character).AttachObjectFromFile(item.path, bone, false, false);
            }
            byPath[path] = character;
            AnimationController& controller = ControllerOf(*character);
            controller.AddListener(this);
            listenedControllers_.push_back(&controller);
            characters_[classId] = character;
            // Reached only when class 3 created its own object; had it shared an earlier class's
            // path, the loop would have continued before this point and there would be no extra.
            if (classId == kIntClass)
                classExtras_[classId] = shipAttachments.AttachObjectFromFile(kIntClassExtra, -1, false, false);
        }
    }

    void PreGameScene::StartAnimations()
    {
        PlayAnimation(*ship_, "ontop", {});
        for (const auto& [classId, character] : characters_)
        {
            // PlayAnimation ignores unknown names, so a missing idle would go unnoticed and leave
            // the character outside every state. It is checked here for that reason; the other
            // character animations are not.
            if (ControllerOf(*character).FindAnimation(kIdle) < 0)
                throw std::runtime_error("Missing " + Quoted(std::string(kIdle)) + " animation for " +
                                         Quoted(std::wstring(CharacterIds()[static_cast<std::size_t>(classId)])));
            PlayAnimation(*character, kIdle, {});
        }
    }

    // Does nothing when the object lacks the animation or is already playing it, so callers can
    // repeat a request without restarting it. A non-empty "from" names the opposite movement: if
    // that is what is playing, the new animation starts part of the way in, at a time worked out
    // from the progress of the old one, and the object turns round without a jump.
    void PreGameScene::PlayAnimation(AnimatedObject& object, const std::string& name, const std::string& from)
    {
        AnimationController& controller = ControllerOf(object);
        const int index = controller.FindAnimation(name);
        const int current = controller.GetCurrentAnimation();
        if (index < 0 || index == current)
            return;
        const auto& type = controller.GetType();
        if (!from.empty() && current >= 0 && AnimationName(controller, current) == from)
        {
            const float newLength = type.GetAnimationLength(index);
            const float oldLength = type.GetAnimationLength(current);
            // The old time must be read before PlayAnimation replaces the animation it belongs to.
            const float time = controller.GetCurrentTime();
            controller.PlayAnimation(index, 1.0f);
            controller.SetCurrentTime(PreGame::ReversedStartTime(time, oldLength, newLength));
            return;
        }
        controller.PlayAnimation(index, 1.0f);
    }

    // A character walking in, standing forward or walking back does not count as idle, which is
    // how Update keeps the forward place to one character at a time.
    bool PreGameScene::IsIdle(const AnimatedObject& character) const
    {
        const std::string current = CurrentAnimation(character);
        return current == kIdle || current == kIdleAlternate;
    }

    // Passing null excludes nobody, so the answer then covers every character, the selected one
    // included.
    bool PreGameScene::AllIdleExcept(const AnimatedObject* character) const
    {
        for (const auto& [classId, other] : characters_)
            if (other.get() != character && !IsIdle(*other))
                return false;
        return true;
    }

    void PreGameScene::StartWalkIn(const AnimatedObject& character)
    {
        // The extra is stored by class id, so the character is first traced back to its id. For a
        // class without an extra nothing happens.
        for (const auto& [classId, other] : characters_)
            if (other.get() == &character)
                if (const auto extra = classExtras_.find(classId); extra != classExtras_.end())
                    PlayAnimation(*extra->second, "Int_intro_walk_in", {});
    }

    void PreGameScene::ResetAlternateTimer()
    {
        nextAlternateTime_ = PreGame::NextAlternateTime(services_.tickCount(), services_.random());
    }

    // Say class 1 stands forward and class 2 gets selected. The next Update sends class 1 walking
    // back, while class 2 waits because not everybody is idle. Once class 1 is far enough back,
    // its own branch starts class 2's walk-in, before the walk back has ended.
    void PreGameScene::Update(float seconds)
    {
        // The only object updated directly here; the characters and the extra are attached to it.
        ship_->Update(seconds);
        // A walk-in started for one character may change another's state: each takes the moment
        // as the map order reaches it.
        for (const auto& [classId, character] : characters_)
        {
            const std::string current = CurrentAnimation(*character);
            if (character == selected_)
            {
                // Includes the selected character itself. One that is selected again while still
                // walking back therefore finishes, returns to idle, and only then walks in.
                if (AllIdleExcept(nullptr))
                {
                    PlayAnimation(*character, kWalkIn, {});
                    StartWalkIn(*character);
                }
                // Tests the name read at the top of the loop, so a walk-in started just above
                // cannot also set off the alternate: the character was idle then, not standing
                // forward.
                if (current == kIdleForward && nextAlternateTime_ < services_.tickCount())
                {
                    PlayAnimation(*character, kIdleForwardAlternate, {});
                    ResetAlternateTimer();
                }
                continue;
            }
            // Only the standing states are sent back from here. A character deselected in the
            // middle of its walk-in completes it, and OnAnimationFinished then turns it round.
            if (current == kIdleForward || current == kIdleForwardAlternate)
                PlayAnimation(*character, kWalkBack, {});
            else if (current == kWalkBack && selected_)
            {
                const AnimationController& controller = ControllerOf(*character);
                // The walking character is excluded from the idle test but the selected one is
                // not, so the selected character's walk-in is started from here only while it is
                // still idle.
                if (PreGame::WalkBackFarEnough(controller.GetCurrentTime(), controller.GetCurrentAnimationLength()) &&
                    AllIdleExcept(character.get()))
                {
                    PlayAnimation(*selected_, kWalkIn, {});
                    StartWalkIn(*selected_);
                }
            }
        }
    }

    // Moves an object on to the state that follows the finished animation. The ship settles into
    // the resting animation of the deck it reached; a character goes back to idle, stays forward
    // or walks back, depending on whether it is still selected.
    void PreGameScene::OnAnimationFinished(AnimationController& controller, int animation)
    {
        const std::string finished = AnimationName(controller, animation);
        if (&controller == ship_->GetComponent<AnimationController>())
        {
            if (finished == "ascend")
                PlayAnimation(*ship_, "ontop", {});
            else if (finished == "descend")
                PlayAnimation(*ship_, "bottom", {});
            return;
        }
        for (const auto& [classId, character] : characters_)
        {
            // Characters are recognised by comparing controller addresses. The loop returns after
            // the first match, so an object shared by several classes is handled once.
            if (character->GetComponent<AnimationController>() != &controller)
                continue;
            if (finished == kWalkBack || finished == kIdleAlternate)
                PlayAnimation(*character, kIdle, {});
            else if (finished == kWalkIn || finished == kIdleForwardAlternate)
            {
                if (character == selected_)
                {
                    PlayAnimation(*character, kIdleForward, {});
                    // Picks a new moment for the next alternate each time the character settles
                    // forward, so the wait is counted from now and not from an earlier visit.
                    ResetAlternateTimer();
                }
                else
                    PlayAnimation(*character, kWalkBack, {});
            }
            return;
        }
    }

    void PreGameScene::OnAnimationEvent(const Animation::AnimationEvent& event)
    {
        // The cast below relies on this test: only events of kind 0 are treated as metadata
        // events, which carry a name.
        if (event.kind != 0)
            return;
        const auto& named = static_cast<const Animation::MetadataEvent&>(event);
        // This listener is also registered on the characters, but UpdateEnvironment reads the
        // ship's animation and time whichever controller sent the event.
        if (PreGame::IsEnvironmentEvent(0, Utility::ToWideString(named.name)))
            UpdateEnvironment();
    }

    void PreGameScene::Descend()
    {
        // If the ship is still ascending, it turns round from where it is. The environment is then
        // chosen again at once, because the ship's animation and time have changed without any
        // event having fired.
        PlayAnimation(*ship_, "descend", "ascend");
        UpdateEnvironment();
    }

    void PreGameScene::Ascend()
    {
        PlayAnimation(*ship_, "ascend", "descend");
        UpdateEnvironment();
    }

    // Only changes who is selected; the next Update calls start the walking. An unknown id leaves
    // nobody selected, just as kNoClass does.
    void PreGameScene::SelectClass(int classId)
    {
        selected_.reset();
        if (classId != kNoClass)
            if (const auto found = characters_.find(classId); found != characters_.end())
                selected_ = found->second;
        // Removes any outline, since the character just selected may be the one highlighted so
        // far, and HighlightClass refuses to outline a selected character.
        HighlightClass(kNoClass);
    }

    void PreGameScene::HighlightClass(int classId)
    {
        if (highlighted_)
            if (auto* render = highlighted_->GetComponent<AnimatedRender>())
                render->ClearOutline();
        // Holds the id that was asked for, even if the id is unknown or belongs to the selected
        // character and nothing ends up outlined.
        highlightedClass_ = classId;
        highlighted_.reset();
        if (classId == kNoClass)
            return;
        const auto found = characters_.find(classId);
        if (found == characters_.end() || found->second == selected_)
            return;
        highlighted_ = found->second;
        const std::uint32_t colour = UI::Colour::FromArgb(services_.outlineColour());
        // Unpacks alpha, red, green and blue, from the highest byte down, into red, green, blue,
        // alpha between 0 and 1. For 0xFF804020 that gives about 0.502, 0.251, 0.125 and 1.0.
        const std::array<float, 4> rgba = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                                           static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>(colour >> 24) / 255.0f};
        for (const auto& [id, character] : characters_)
            if (auto* render = character->GetComponent<AnimatedRender>())
            {
                if (character == highlighted_)
                    render->SetOutline(rgba);
                else
                    render->ClearOutline();
            }
        // Only a character in the plain idle reacts with the alternate. One that is walking or
        // standing forward keeps its animation, because replacing it would break the sequence
        // Update follows.
        if (CurrentAnimation(*highlighted_) == kIdle)
            PlayAnimation(*highlighted_, kIdleAlternate, {});
    }

    // Picks the entry that fits the ship's current animation and time, and reloads only when its
    // path differs from the one in use. It also works with no scene attached: the new settings are
    // kept, and Attach applies them.
    void PreGameScene::UpdateEnvironment()
    {
        const AnimationController& controller = ControllerOf(*ship_);
        const auto found = schedule_.find(controller.GetCurrentAnimation());
        if (found == schedule_.end())
            return;
        const PreGame::EnvironmentEntry* chosen = PreGame::ChooseEnvironment(found->second, controller.GetCurrentTime());
        if (chosen == nullptr || chosen->path == environmentPath_)
            return;
        Resource::Handle<Renderer::EnvironmentSettings> loaded = services_.loadEnvironment(chosen->path);
        // The old settings are taken out of the scene only if the load returned a different
        // object; otherwise the settings about to be applied would be the ones removed.
        if (scene_ != nullptr && environment_ && environment_.Get() != loaded.Get())
            Renderer::RemoveEnvironmentSettings(*environment_, *scene_);
        environment_ = std::move(loaded);
        environmentPath_ = chosen->path;
        ApplyEnvironment();
    }

    void PreGameScene::ApplyEnvironment()
    {
        if (scene_ == nullptr || !environment_)
            return;
        UpdateDirectionalLight();
        // The environment event, cube maps, fog (or none) and the values every shader shares.
        Renderer::ApplyEnvironmentSettings(*environment_, *scene_);
    }

    void PreGameScene::UpdateDirectionalLight()
    {
        if (scene_ != nullptr)
            Renderer::ApplyDirectionalLight(environment_.Get(), *scene_, directionalLight_);
    }

    void PreGameScene::Attach(Renderer::SceneGrid& drawCallGrid, Renderer::SceneGrid& lightGrid, Renderer::Scene& scene)
    {
        // Has to be set before ApplyEnvironment, which returns at once while there is no scene.
        // The pointer is kept until Detach, so the scene must live at least that long.
        scene_ = &scene;
        grid_ = &drawCallGrid;
        secondGrid_ = &lightGrid;
        ApplyEnvironment();
        // Only the ship is added explicitly; the characters hang from it as attachments.
        if (auto* render = ship_->GetComponent<AnimatedRender>())
            render->AddToScene(&drawCallGrid, &scene, nullptr);
    }

    void PreGameScene::Detach(Renderer::SceneGrid&, Renderer::SceneGrid&, Renderer::Scene& scene)
    {
        // Cleared first, so that an environment change after this point only updates the stored
        // settings and does not touch the scene being left.
        scene_ = nullptr;
        grid_ = secondGrid_ = nullptr;
        if (directionalLight_)
        {
            // The scene lets go of the light before the light is destroyed, so it is never left
            // pointing at a dead object.
            scene.SetDirectionalLight(nullptr);
            directionalLight_.reset();
        }
        scene.SetEnvironmentTextures({}, {});
        // Removes the settings from the scene but keeps environment_ loaded, so a later Attach can
        // apply the same environment again.
        if (environment_)
            Renderer::RemoveEnvironmentSettings(*environment_, scene);
        if (auto* render = ship_->GetComponent<AnimatedRender>())
            render->RemoveFromScene();
    }

    int PreGameScene::GetCameraBone() const
    {
        const int bone = FindBone(*ship_, "camera_bone");
        // The front end's view follows this bone, so a ship without it is an error, and
        // CreateBoneCamera passes the exception on.
        if (bone < 0)
            throw std::runtime_error("Ship doesn't have a bone named camera_bone");
        return bone;
    }

    std::unique_ptr<Renderer::BoneFollowingCamera> PreGameScene::CreateBoneCamera(unsigned width, unsigned height) const
    {
        return std::make_unique<Renderer::BoneFollowingCamera>(*cameraSource_, GetCameraBone(), width, height);
    }

    Animation::AnimatedObject* PreGameScene::GetCharacter(int classId) const
    {
        // Gives null for an id without a character, such as 0. The pointer is borrowed from the
        // scene, and two classes that share a model return the same one.
        const auto found = characters_.find(classId);
        return found == characters_.end() ? nullptr : found->second.get();
    }

    Animation::AnimatedObject* PreGameScene::GetClassExtra(int classId) const
    {
        const auto found = classExtras_.find(classId);
        return found == classExtras_.end() ? nullptr : found->second.get();
    }
}
