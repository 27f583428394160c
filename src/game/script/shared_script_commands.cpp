#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <sstream>
#include <stdexcept>

#include "utility/hash_name.h"
#include "data/all_tables.h"
#include "game/components/actor_services.h"
#include "animation/components/attached_animated_object.h"
#include "game/components/animated.h"
#include "game/components/npc.h"
#include "game/components/object_spawner.h"
#include "game/components/positioned.h"
#include "game/components/proximity_trigger.h"
#include "game/components/transitionable.h"
#include "game/components/triggerable_blockage.h"
#include "game/game_object.h"
#include "game/object_registry.h"
#include "game/script/script_commands.h"
#include "resource/exception.h"
#include "tile_map/tile_map.h"
#include "utility/log.h"
#include "utility/random.h"
#include "utility/string_conversion.h"

namespace Game
{
    const char* const AnimationTypeNames[56] = {
        "Idle", "Melee", "OffMelee", "Run", "TakeHit", "Death", "Stomp", "Impale", "Cleave", "Charge", "ChargeEnd", "GroundSlam", "LeapSlam",
        "DoubleStrike", "Sweep", "SpellProjectile", "SpellAreaOfEffect", "SpellBuff", "SpellProjectileFire", "SpellProjectileCold",
        "SpellProjectileLightning", "SpellAreaOfEffectFire", "SpellAreaOfEffectCold", "SpellAreaOfEffectLightning", "SpellBuffFire",
        "SpellBuffCold", "SpellBuffLightning", "Throw", "Flurry", "LayTrap", "Emerge", "DualStrike", "Snipe", "Block", "GlacialHammer",
        "OffGlacialHammer", "Emerge2", "Emerge3", "HeavyStrike", "OffHeavyStrike", "RainOfArrows", "Backstab", "OffBackstab", "Frenzy",
        "OffFrenzy", "PowerShot", "OffPowerShot", "Taunt", "ChangeToStance1", "ChangeToStance2", "ChangeToStance3", "Revive",
        "ShadowProjectiles", "HookOut", "HookIn", "Dance"};

    bool ScriptArgumentToUnsigned(const wchar_t* text, std::uint32_t& value)
    {
        std::wistringstream in(text);
        std::uint32_t v = 0;
        in >> v;
        if (in.fail() || in.bad())
            return false;
        value = v;
        return true;
    }

    bool ScriptArgumentToFloat(const wchar_t* text, float& value)
    {
        std::wistringstream in(text);
        float v = 0.0f;
        in >> v;
        if (in.fail() || in.bad())
            return false;
        value = v;
        return true;
    }

    std::int32_t ScriptArgumentToLong(const wchar_t* text)
    {
        std::string narrow;
        for (const wchar_t* c = text; *c != L'\0'; ++c)
        {
            const int byte = std::wctob(static_cast<wint_t>(*c));
            narrow.push_back(static_cast<char>(byte == EOF ? 0xFF : byte));
        }
        const char* begin = narrow.c_str();
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(begin, &end, 10);
        if (end == begin)
            throw std::invalid_argument("invalid stol argument");
        if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX)
            throw std::out_of_range("stol argument out of range");
        return static_cast<std::int32_t>(value);
    }

    bool IsPositionBlocked(const Terrain::TileMap& map, std::int32_t size, bool strict, Utility::Point cell)
    {
        if (static_cast<std::uint32_t>(map.GetPathingValue(cell, 0)) < static_cast<std::uint32_t>(size))
            return true;
        const std::int64_t m = static_cast<std::int64_t>(size) + 3;
        auto tile = [](std::int64_t v) { return std::clamp<std::int64_t>(v / 23, INT32_MIN, INT32_MAX - 1); };
        const std::int64_t x0 = std::max<std::int64_t>(tile(cell.x - m), 0);
        const std::int64_t y0 = std::max<std::int64_t>(tile(cell.y - m), 0);
        const std::int64_t x1 = std::min<std::int64_t>(tile(cell.x + m) + 1, map.GetWidth());
        const std::int64_t y1 = std::min<std::int64_t>(tile(cell.y + m) + 1, map.GetHeight());
        return Terrain::TileGrid::AnyTileInRect({static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)},
                                                {static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)}, [&](Utility::Point t) {
                                                    bool blocked = false;
                                                    for (std::int32_t kind = 0; kind < (strict ? 2 : 1) && !blocked; ++kind)
                                                        map.ForEachInList(t.x, t.y, kind, [&](const Components::Positioned* o) {
                                                            if (blocked)
                                                                return;
                                                            const std::int64_t d = std::max(std::abs(static_cast<std::int64_t>(o->GetCell().x) - cell.x),
                                                                                            std::abs(static_cast<std::int64_t>(o->GetCell().y) - cell.y));
                                                            blocked = d - o->GetSizeMinusOne() < size;
                                                        });
                                                    return blocked;
                                                });
    }

    namespace
    {
        using Arguments = const wchar_t* const*;
        constexpr float Pi = 3.1415925f;

        void ExpectNoArguments(unsigned count, const char* message)
        {
            if (count != 0)
                throw ZUROParseError(message);
        }

        std::string Narrow(const wchar_t* text) { return Utility::ToNarrowString(text); }

        Components::Animated* AnimatedAt(GameObject& object, int index)
        {
            if (index < 0 || static_cast<std::size_t>(index) >= object.GetComponentCount())
                return nullptr;
            return dynamic_cast<Components::Animated*>(&object.GetComponent(static_cast<std::size_t>(index)));
        }

        Animation::AnimatedObject* AnimatedObjectOf(GameObject& object, int animatedIndex = -2)
        {
            Components::Animated* animated =
                animatedIndex == -2 ? object.GetComponent<Components::Animated>("Animated") : AnimatedAt(object, animatedIndex);
            return animated == nullptr ? nullptr : animated->GetAnimatedObject();
        }

        Animation::Components::AnimationController* ControllerOf(Animation::AnimatedObject* animatedObject)
        {
            return animatedObject == nullptr ? nullptr : animatedObject->GetComponent<Animation::Components::AnimationController>();
        }

        Animation::Components::AnimationController* ControllerOf(GameObject& object, int animatedIndex = -2)
        {
            return ControllerOf(AnimatedObjectOf(object, animatedIndex));
        }

        // The controller type of the animated-object type that the owner type's Animated component
        // names, or none.
        const Animation::Components::AnimationControllerType* OwnerControllerType(const GameObjectType& owner, int& animatedIndex, bool& hasType)
        {
            hasType = false;
            animatedIndex = owner.FindComponent("Animated");
            if (animatedIndex < 0)
                return nullptr;
            const auto& type = static_cast<const Components::AnimatedType&>(owner.GetComponentType(static_cast<std::size_t>(animatedIndex))).animatedObjectType;
            if (!type)
                return nullptr;
            hasType = true;
            return type->GetComponentType<Animation::Components::AnimationControllerType>();
        }

        void PlayOn(Animation::Components::AnimationController* controller, int index)
        {
            if (controller != nullptr)
                controller->PlayAnimation(index, 1.0f);
        }

        Animation::Components::AttachedAnimatedObject* AttachmentsOf(Animation::AnimatedObject* animatedObject)
        {
            return animatedObject == nullptr ? nullptr : animatedObject->GetComponent<Animation::Components::AttachedAnimatedObject>();
        }

        // Every attached animated object of the object's animated object, one level down, in attach order.
        template <typename F>
        void ForEachAttached(Animation::AnimatedObject* animatedObject, F&& f)
        {
            Animation::Components::AttachedAnimatedObject* attachments = AttachmentsOf(animatedObject);
            if (attachments == nullptr)
                return;
            // Callers may attach or detach meanwhile: walk a copy of the references.
            std::vector<std::shared_ptr<Animation::AnimatedObject>> objects;
            for (const auto& record : attachments->GetAttachments())
                objects.push_back(record->object);
            for (const auto& attached : objects)
                f(*attached);
        }

        template <typename Test>
        void Detach(GameObject& object, Test&& test)
        {
            Animation::Components::AttachedAnimatedObject* attachments = AttachmentsOf(AnimatedObjectOf(object));
            if (attachments == nullptr)
                return;
            std::vector<std::shared_ptr<Animation::AnimatedObject>> leaving;
            for (const auto& record : attachments->GetAttachments())
                if (test(*record->object))
                    leaving.push_back(record->object);
            for (const auto& attached : leaving)
                attachments->Detach(attached.get());
        }

        void WriteRotation(Components::Positioned& positioned, float rotation) { positioned.SetRotation(ReduceRotation(rotation)); }

        // Registry walk: the awake or the asleep objects in id order, skipping condemned ones, under the lock.
        template <typename F>
        void WalkRegistry(ObjectRegistry& registry, bool awake, F&& f)
        {
            std::vector<GameObject*> objects;
            {
                ObjectRegistry::ScopedLock lock(registry);
                registry.CollectObjects(awake, objects);
                for (GameObject* object : objects)
                    if (!object->IsBeingDestroyed())
                        f(*object);
            }
            if (awake)
                registry.ProcessPendingSleeps();
        }

        // The objects of the first lists of the tiles around the object within the radius (plus each one's size).
        template <typename F>
        void WalkRadius(GameObject& centre, std::int32_t radius, F&& f)
        {
            const Utility::Point c = centre.GetPositioned().GetCell();
            auto tile = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v / 23, INT32_MIN, INT32_MAX - 1)); };
            const Utility::Rect tiles{tile(static_cast<std::int64_t>(c.x) - radius), tile(static_cast<std::int64_t>(c.y) - radius),
                                      tile(static_cast<std::int64_t>(c.x) + radius) + 1, tile(static_cast<std::int64_t>(c.y) + radius) + 1};
            centre.GetWorld().GetTileMap().ForEachCellInRect(tiles, [&](Components::Positioned* p) {
                const std::uint32_t dx = static_cast<std::uint32_t>(p->GetCell().x) - static_cast<std::uint32_t>(c.x);
                const std::uint32_t dy = static_cast<std::uint32_t>(p->GetCell().y) - static_cast<std::uint32_t>(c.y);
                const std::uint32_t reach = static_cast<std::uint32_t>(radius) + static_cast<std::uint32_t>(p->GetSizeMinusOne());
                if (dx * dx + dy * dy > reach * reach)
                    return;
                f(p->GetObject());
            });
        }

        Components::Transitionable* TransitionableAt(GameObject& object, int index)
        {
            if (index < 0 || static_cast<std::size_t>(index) >= object.GetComponentCount())
                return nullptr;
            return dynamic_cast<Components::Transitionable*>(&object.GetComponent(static_cast<std::size_t>(index)));
        }

        // ---- handlers ----

        ZUROAction& PlayAnimation(ZUROAction& action, GameObjectType& owner, Arguments arguments, unsigned count)
        {
            int animatedIndex = -1;
            bool hasType = false;
            const Animation::Components::AnimationControllerType* controllerType = OwnerControllerType(owner, animatedIndex, hasType);
            if (!hasType)
                throw ZUROParseError("No animated object was set.");
            // An empty list leaves nothing to choose from when the event fires.
            if (count == 0)
                throw ZUROParseError("PlayAnimation takes at least 1 argument.");
            std::vector<int> indices;
            for (unsigned i = 0; i < count; ++i)
            {
                const int index = controllerType == nullptr ? -1 : controllerType->GetAnimationIndex(Narrow(arguments[i]));
                if (index < 0)
                    throw std::runtime_error("Animation not found: " + Narrow(arguments[i]));
                indices.push_back(index);
            }
            action = [animatedIndex, indices](GameObject& object) {
                Animation::Components::AnimationController* controller = ControllerOf(object, animatedIndex);
                if (controller == nullptr)
                    return;
                const std::uint32_t pick = Utility::RandomBelow(static_cast<std::uint32_t>(indices.size()));
                controller->PlayAnimation(indices[pick], 1.0f);
            };
            return action;
        }

        ZUROAction& Delete(ZUROAction& action, GameObjectType&, Arguments, unsigned count)
        {
            ExpectNoArguments(count, "Delete expects no arguments");
            action = [](GameObject& object) { object.MarkBeingDestroyed(); };
            return action;
        }

        ZUROAction& SpawnObject(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count != 1 && count != 2)
                throw ZUROParseError("SpawnObject takes 1 or 2 arguments.");
            int kind = 0;
            if (count == 2)
            {
                switch (arguments[1][0])
                {
                case L'P': kind = 0; break;
                case L'I': kind = 1; break;
                case L'R': kind = 2; break;
                default: throw std::runtime_error("Unrecognised SpawnObject rotation type");
                }
            }
            action = [path = std::wstring(arguments[0]), kind](GameObject& object) {
                std::wstring expanded;
                ExpandTypePlaceholders(path, expanded, object);
                GameObjectTypeHandle type = GetObjectType(expanded);
                GameObject* spawned = object.GetWorld().ConstructGameObject(std::move(type));
                if (spawned == nullptr)
                    return;
                spawned->SetLink(ParentLinkTag(), &object);
                Components::Positioned& from = object.GetPositioned();
                float rotation = from.GetRotation();
                if (kind == 1)
                    rotation = rotation + Pi;
                else if (kind == 2)
                    rotation = static_cast<float>(Utility::RandomBelow(256)) * 0.0078125f * Pi;
                WriteRotation(spawned->GetPositioned(), rotation);
                spawned->GetPositioned().SetPosition(from.GetCell(), from.GetWorldPoint());
            };
            return action;
        }

        ZUROAction& SpawnEffectOf(ZUROAction& action, Arguments arguments, unsigned count, const wchar_t* effectType, const char* countMessage)
        {
            if (count != 2)
                throw ZUROParseError(countMessage);
            GameObjectTypeHandle type = GetObjectType(effectType);
            const int animatedIndex = type->GetType().FindComponent("Animated");
            Animation::AnimatedObjectTypeHandle definition = Animation::GetAnimatedObjectType(arguments[0]);
            const auto* controllerType = definition->GetComponentType<Animation::Components::AnimationControllerType>();
            const int animation = controllerType == nullptr ? -1 : controllerType->GetAnimationIndex(Narrow(arguments[1]));
            if (animation < 0)
                throw std::runtime_error(Narrow(arguments[0]) + " doesn't have an animation " + Narrow(arguments[1]));
            action = [type, animatedIndex, definition, animation](GameObject& object) {
                GameObject* effect = object.GetWorld().ConstructGameObject(type);
                if (effect == nullptr)
                    return;
                Components::Animated* animated = AnimatedAt(*effect, animatedIndex);
                if (animated == nullptr)
                    return;
                animated->SetAnimatedObject(definition, false);
                Components::Positioned& from = object.GetPositioned();
                WriteRotation(effect->GetPositioned(), from.GetRotation());
                effect->GetPositioned().PlaceAt(0, from.GetCell(), from.GetWorldPoint());
                PlayOn(ControllerOf(*effect, animatedIndex), animation);
            };
            return action;
        }

        ZUROAction& SpawnPermanentEffect(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            return SpawnEffectOf(action, arguments, count, L"Metadata/Effects/PermanentEffect", "SpawnPermanentEffect takes 2 arguments.");
        }

        ZUROAction& SpawnEffect(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            return SpawnEffectOf(action, arguments, count, L"Metadata/Effects/Effect", "SpawnEffect takes 2 arguments.");
        }

        void GoToEnd(Animation::Components::AnimationController* controller)
        {
            if (controller != nullptr)
                controller->SetCurrentTime(controller->GetCurrentAnimationLength());
        }

        ZUROAction& GoToAnimationEnd(ZUROAction& action, GameObjectType& owner, Arguments, unsigned count)
        {
            ExpectNoArguments(count, "GoToAnimationEnd takes no arguments");
            action = [index = owner.FindComponent("Animated")](GameObject& object) { GoToEnd(ControllerOf(object, index)); };
            return action;
        }

        ZUROAction& GoToAnimationTreeEnd(ZUROAction& action, GameObjectType& owner, Arguments, unsigned count)
        {
            ExpectNoArguments(count, "GoToAnimationTreeEnd takes no arguments");
            action = [index = owner.FindComponent("Animated")](GameObject& object) {
                GoToEnd(ControllerOf(object, index));
                ForEachAttached(AnimatedObjectOf(object, index), [](Animation::AnimatedObject& attached) { GoToEnd(ControllerOf(&attached)); });
            };
            return action;
        }

        std::uint32_t IndexArgument(const wchar_t* text, const char* message)
        {
            std::uint32_t value = 0;
            if (!ScriptArgumentToUnsigned(text, value))
                throw ZUROParseError(message);
            return value;
        }

        ZUROAction& PlayAnimationByIndex(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count != 1)
                throw ZUROParseError("PlayAnimationByIndex takes 1 argument.");
            const std::uint32_t index = IndexArgument(arguments[0], "PlayAnimationByIndex expects an integer argument.");
            action = [index](GameObject& object) { PlayOn(ControllerOf(object), static_cast<int>(index)); };
            return action;
        }

        ZUROAction& PlayAnimationTreeByIndex(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count != 1)
                throw ZUROParseError("PlayAnimationTreeByIndex takes 1 argument.");
            const std::uint32_t index = IndexArgument(arguments[0], "PlayAnimationTreeByIndex expects an integer argument.");
            action = [index](GameObject& object) {
                Animation::AnimatedObject* animatedObject = AnimatedObjectOf(object);
                if (animatedObject == nullptr)
                    return;
                PlayOn(ControllerOf(animatedObject), static_cast<int>(index));
                ForEachAttached(animatedObject, [index](Animation::AnimatedObject& attached) { PlayOn(ControllerOf(&attached), static_cast<int>(index)); });
            };
            return action;
        }

        // The transition commands over every object of a type, or those within a radius.
        ZUROAction& TransitionAllOf(ZUROAction& action, Arguments arguments, unsigned count, bool up, const char* countMessage)
        {
            if (count != 1 && count != 2)
                throw ZUROParseError(countMessage);
            const bool withRadius = count == 2;
            const std::int32_t radius = withRadius ? ScriptArgumentToLong(arguments[1]) : 0;
            action = [path = std::wstring(arguments[0]), withRadius, radius, up](GameObject& object) {
                std::wstring expanded;
                ExpandTypePlaceholders(path, expanded, object);
                const GameObjectTypeHandle type = GetObjectType(expanded);
                const int index = type->GetType().FindComponent("Transitionable");
                auto step = [&](GameObject& candidate) {
                    if (&candidate.GetType() != &type->GetType())
                        return;
                    if (Components::Transitionable* t = TransitionableAt(candidate, index))
                        up ? t->Transition() : t->Untransition();
                };
                if (withRadius)
                {
                    WalkRadius(object, radius, step);
                    return;
                }
                ObjectRegistry& registry = object.GetWorld().GetRegistry();
                WalkRegistry(registry, false, step);
                WalkRegistry(registry, true, step);
            };
            return action;
        }

        ZUROAction& TransitionAllOfType(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            return TransitionAllOf(action, arguments, count, true, "TransitionAllOfType takes 1 or 2 arguments");
        }

        ZUROAction& UntransitionAllOfType(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            return TransitionAllOf(action, arguments, count, false, "UntransitionAllOfType takes 1 or 2 arguments");
        }

        void RunAction(GameObject& object, ActorServices* actor, std::uint16_t hash)
        {
            if (actor == nullptr)
                return;
            const std::uint16_t id = actor->FindActionId(hash);
            std::uint16_t sequence = actor->TakeSequenceNumber();
            if (!object.GetWorld().IsClient())
                sequence = static_cast<std::uint16_t>(sequence | 0x8000);
            actor->StartActionOnTarget(id, sequence, object.GetWorld().GetRegistry().FindEntity(object.GetId()), 0);
        }

        ZUROAction& DoAction(ZUROAction& action, GameObjectType& owner, Arguments arguments, unsigned count)
        {
            if (count != 1)
                throw ZUROParseError("DoAction takes 1 argument");
            const std::uint16_t hash = Actions::HashName(Narrow(arguments[0]));
            action = [hash, index = owner.FindComponent("Actor")](GameObject& object) {
                ActorServices* actor = nullptr;
                if (index >= 0 && static_cast<std::size_t>(index) < object.GetComponentCount())
                    actor = dynamic_cast<ActorServices*>(&object.GetComponent(static_cast<std::size_t>(index)));
                RunAction(object, actor, hash);
            };
            return action;
        }

        ZUROAction& DoActionIndirect(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count != 1)
                throw ZUROParseError("DoAction takes 1 argument");
            const std::uint16_t hash = Actions::HashName(Narrow(arguments[0]));
            action = [hash](GameObject& object) { RunAction(object, dynamic_cast<ActorServices*>(object.FindComponent("Actor")), hash); };
            return action;
        }

        ZUROAction& DetachAll(ZUROAction& action, GameObjectType&, Arguments, unsigned count)
        {
            ExpectNoArguments(count, "DetachAll takes no arguments");
            action = [](GameObject& object) { Detach(object, [](const Animation::AnimatedObject&) { return true; }); };
            return action;
        }

        ZUROAction& DetachAllOfType(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count != 1)
                throw ZUROParseError("DetachAllOfType takes 1 argument");
            Animation::AnimatedObjectTypeHandle type = Animation::GetAnimatedObjectType(arguments[0]);
            action = [type](GameObject& object) {
                Detach(object, [&type](const Animation::AnimatedObject& attached) { return attached.GetTypeHandle() == type; });
            };
            return action;
        }

        ZUROAction& DetachAllContainingText(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count != 1)
                throw ZUROParseError("DetachAllContainingText takes one argument");
            action = [text = std::wstring(arguments[0])](GameObject& object) {
                Detach(object, [&text](const Animation::AnimatedObject& attached) { return attached.GetPath().find(text) != std::wstring::npos; });
            };
            return action;
        }

        void Pause(Animation::Components::AnimationController* controller)
        {
            if (controller != nullptr)
                controller->Pause();
        }

        ZUROAction& PauseAnimation(ZUROAction& action, GameObjectType& owner, Arguments, unsigned count)
        {
            ExpectNoArguments(count, "PauseAnimation takes no arguments");
            action = [index = owner.FindComponent("Animated")](GameObject& object) { Pause(ControllerOf(object, index)); };
            return action;
        }

        ZUROAction& PauseAnimationTree(ZUROAction& action, GameObjectType& owner, Arguments, unsigned count)
        {
            ExpectNoArguments(count, "PauseAnimationTree takes no arguments");
            action = [index = owner.FindComponent("Animated")](GameObject& object) {
                Pause(ControllerOf(object, index));
                ForEachAttached(AnimatedObjectOf(object, index), [](Animation::AnimatedObject& attached) { Pause(ControllerOf(&attached)); });
            };
            return action;
        }

        ZUROAction& FaceNearestPlayer(ZUROAction& action, GameObjectType&, Arguments, unsigned count)
        {
            ExpectNoArguments(count, "FaceNearestPlayer takes no arguments");
            action = [](GameObject& object) {
                GameObject* best = nullptr;
                std::uint32_t bestDistance = 0xFFFFFFFFu;
                const Utility::Point at = object.GetPositioned().GetCell();
                WalkRegistry(object.GetWorld().GetRegistry(), true, [&](GameObject& candidate) {
                    if (&candidate == &object || candidate.GetType().FindComponent("Player") < 0)
                        return;
                    const std::uint32_t dx = static_cast<std::uint32_t>(candidate.GetPositioned().GetCell().x) - static_cast<std::uint32_t>(at.x);
                    const std::uint32_t dy = static_cast<std::uint32_t>(candidate.GetPositioned().GetCell().y) - static_cast<std::uint32_t>(at.y);
                    const std::uint32_t d = dx * dx + dy * dy;
                    if (d < bestDistance)
                    {
                        best = &candidate;
                        bestDistance = d;
                    }
                });
                if (best != nullptr && object.GetWorld().GetRegistry().FindEntity(best->GetId()) == best)
                    WriteRotation(object.GetPositioned(), RotationTowards(at, best->GetPositioned().GetCell()));
            };
            return action;
        }

        ZUROAction& Transition(ZUROAction& action, GameObjectType& owner, Arguments, unsigned count)
        {
            ExpectNoArguments(count, "Transition takes no arguments");
            const int index = owner.FindComponent("Transitionable");
            if (index < 0)
                throw ZUROParseError("Transition: Type is not transitionable.");
            action = [index](GameObject& object) {
                if (Components::Transitionable* t = TransitionableAt(object, index))
                    t->Transition();
            };
            return action;
        }

        ZUROAction& DeleteAllOfType(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count != 1)
                throw ZUROParseError("DeleteAllOfType takes 1 argument");
            GameObjectTypeHandle type = GetObjectType(arguments[0]);
            action = [type](GameObject& object) {
                auto flag = [&type](GameObject& candidate) {
                    if (&candidate.GetType() == &type->GetType())
                        candidate.MarkBeingDestroyed();
                };
                ObjectRegistry& registry = object.GetWorld().GetRegistry();
                WalkRegistry(registry, true, flag);
                WalkRegistry(registry, false, flag);
            };
            return action;
        }

        ZUROAction& PlayAnimationType(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count < 1 || count > 3)
                throw ZUROParseError("PlayAnimationType() expects [1-3] arguments (type[, speed, seed])");
            const std::string name = Narrow(arguments[0]);
            const auto found = std::find_if(std::begin(AnimationTypeNames), std::end(AnimationTypeNames), [&name](const char* t) { return name == t; });
            if (found == std::end(AnimationTypeNames))
                throw ZUROParseError(name + ": animation type not found in PlayAnimationType().");
            float speed = 1.0f;
            std::uint32_t seed = 0;
            if (count >= 2 && !ScriptArgumentToFloat(arguments[1], speed))
                throw ZUROParseError("PlayAnimationType(): animation speed must be a floating-point value.");
            if (count >= 3 && !ScriptArgumentToUnsigned(arguments[2], seed))
                throw ZUROParseError("PlayAnimationType(): animation seed must be an integer value.");
            action = [type = static_cast<std::uint32_t>(found - std::begin(AnimationTypeNames)), speed, seed](GameObject& object) {
                if (auto* actor = dynamic_cast<ActorServices*>(object.FindComponent("Actor")))
                    actor->PlayAnimationOfTypeAtSpeed(type, speed, seed);
            };
            return action;
        }

        ZUROAction& MarkerCommand(ZUROAction& action, GameObjectType& owner, unsigned count, bool show)
        {
            ExpectNoArguments(count, show ? "ShowNPCMarker takes no arguments" : "HideNPCMarker takes no arguments");
            if (owner.FindComponent("NPC") < 0)
                throw ZUROParseError(show ? "ShowNPCMarker is reserved for NPCs" : "HideNPCMarker is reserved for NPCs");
            action = [show](GameObject& object) {
                auto* npc = object.GetComponent<Components::NPC>("NPC");
                if (npc == nullptr || (show ? npc->marker == 1 : npc->marker == 0))
                    return;
                npc->marker = show ? 1 : 0;
                npc->MarkerChangedEvent.Raise(*npc);
                npc->changed = true;
            };
            return action;
        }

        ZUROAction& HideNPCMarker(ZUROAction& action, GameObjectType& owner, Arguments, unsigned count)
        {
            return MarkerCommand(action, owner, count, false);
        }

        ZUROAction& ShowNPCMarker(ZUROAction& action, GameObjectType& owner, Arguments, unsigned count)
        {
            return MarkerCommand(action, owner, count, true);
        }

        ZUROAction& StartSpawner(ZUROAction& action, GameObjectType&, Arguments, unsigned count)
        {
            ExpectNoArguments(count, "StartSpawner takes no arguments");
            action = [](GameObject& object) {
                auto* spawner = object.GetComponent<Components::ObjectSpawner>("ObjectSpawner");
                if (spawner != nullptr && (spawner->spawnedCount < spawner->GetType().spawnTotal || spawner->GetType().unlimitedSpawning))
                    spawner->active = true;
            };
            return action;
        }

        ZUROAction& StartBlocking(ZUROAction& action, GameObjectType&, Arguments, unsigned count)
        {
            ExpectNoArguments(count, "StartBlocking takes no arguments");
            action = [](GameObject& object) {
                if (auto* blockage = object.GetComponent<Components::TriggerableBlockage>("TriggerableBlockage"))
                    blockage->StartBlocking();
            };
            return action;
        }

        ZUROAction& StopBlocking(ZUROAction& action, GameObjectType&, Arguments, unsigned count)
        {
            ExpectNoArguments(count, "StopBlocking takes no arguments");
            action = [](GameObject& object) {
                if (auto* blockage = object.GetComponent<Components::TriggerableBlockage>("TriggerableBlockage"))
                    blockage->StopBlocking();
            };
            return action;
        }

        ZUROAction& DisableProximityTrigger(ZUROAction& action, GameObjectType&, Arguments, unsigned count)
        {
            ExpectNoArguments(count, "DisableProximityTrigger takes no arguments");
            action = [](GameObject& object) {
                if (auto* trigger = object.GetComponent<Components::ProximityTrigger>("ProximityTrigger"))
                    trigger->radius = 0;
            };
            return action;
        }

        ZUROAction& SetProximityTriggerRadius(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count != 1)
                throw ZUROParseError("SetProximityTriggerRadius takes one arguments");
            const std::int32_t radius = ScriptArgumentToLong(arguments[0]);
            action = [radius](GameObject& object) {
                if (auto* trigger = object.GetComponent<Components::ProximityTrigger>("ProximityTrigger"))
                    trigger->radius = radius;
            };
            return action;
        }

        ZUROAction& TransitionAllOfMonsterVariety(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count != 1 && count != 2)
                throw ZUROParseError("TransitionAllOfMonsterVariety takes 1 or 2 arguments");
            Data::RowReference row = Data::FindRowById(Data::GetMonsterVarietiesTable(), arguments[0]);
            if (!row)
                throw ZUROParseError("Monster Variety " + Narrow(arguments[0]) + " does not exist!");
            const bool withRadius = count == 2;
            const std::int32_t radius = withRadius ? ScriptArgumentToLong(arguments[1]) : 0;
            action = [row, withRadius, radius](GameObject& object) {
                auto step = [&row](GameObject& candidate) {
                    const auto* monster = dynamic_cast<const MonsterServices*>(candidate.FindComponent("Monster"));
                    if (monster == nullptr || monster->GetVarietyRow() != row.Address())
                        return;
                    if (auto* t = candidate.GetComponent<Components::Transitionable>("Transitionable"))
                        t->Transition();
                };
                if (withRadius)
                    WalkRadius(object, radius, step);
                else
                    WalkRegistry(object.GetWorld().GetRegistry(), true, step);
            };
            return action;
        }

        ZUROAction& PlayAnimationAttachedByIndex(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count != 2)
                throw ZUROParseError("PlayAnimationAttachedByIndex takes 2 arguments.");
            const std::uint32_t hash = HashTypePath(arguments[0]);
            const std::uint32_t index = IndexArgument(arguments[1], "PlayAnimationAttachedByIndex expects an integer second argument.");
            action = [hash, index](GameObject& object) {
                bool played = false;
                ForEachAttached(AnimatedObjectOf(object), [&](Animation::AnimatedObject& attached) {
                    if (!played && HashTypePath(attached.GetPath()) == hash)
                    {
                        played = true;
                        PlayOn(ControllerOf(&attached), static_cast<int>(index));
                    }
                });
            };
            return action;
        }

        ZUROAction& AddAttached(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count != 2)
                throw ZUROParseError("AddAttached takes 2 arguments.");
            const std::uint32_t bone = IndexArgument(arguments[1], "AddAttached expects an integer second argument.");
            action = [file = std::wstring(arguments[0]), bone](GameObject& object) {
                Animation::AnimatedObject* animated = AnimatedObjectOf(object);
                if (Animation::Components::AttachedAnimatedObject* attachments = AttachmentsOf(animated))
                {
                    // The bone's matrix is read every frame: one past the skeleton would be read from outside it.
                    const int bones = attachments->OwnerBoneCount();
                    if (bones >= 0 && bone >= static_cast<std::uint32_t>(bones))
                    {
                        LOG_WARN(L"AddAttached of " << file << L" to " << animated->GetPath() << L" names bone " << bone << L", but the skeleton has "
                                                   << bones << L" bones; it is not attached");
                        return;
                    }
                    attachments->AttachObjectFromFile(file, static_cast<int>(bone), true, true);
                }
            };
            return action;
        }

        const ZUROCommand SharedTable[] = {
            {L"PlayAnimation", &PlayAnimation, nullptr},
            {L"Delete", &Delete, &Delete},
            {L"SpawnObject", &SpawnObject, &SpawnObject},
            {L"SpawnPermanentEffect", &SpawnPermanentEffect, &SpawnPermanentEffect},
            {L"SpawnEffect", &SpawnEffect, &SpawnEffect},
            {L"GoToAnimationEnd", &GoToAnimationEnd, nullptr},
            {L"GoToAnimationTreeEnd", &GoToAnimationTreeEnd, nullptr},
            {L"PlayAnimationByIndex", &PlayAnimationByIndex, &PlayAnimationByIndex},
            {L"TransitionAllOfType", &TransitionAllOfType, nullptr},
            {L"UntransitionAllOfType", &UntransitionAllOfType, nullptr},
            {L"DoAction", &DoAction, &DoActionIndirect},
            {L"DetachAll", &DetachAll, &DetachAll},
            {L"DetachAllOfType", &DetachAllOfType, &DetachAllOfType},
            {L"PauseAnimation", &PauseAnimation, nullptr},
            {L"PauseAnimationTree", &PauseAnimationTree, nullptr},
            {L"FaceNearestPlayer", &FaceNearestPlayer, nullptr},
            {L"Transition", &Transition, nullptr},
            {L"DeleteAllOfType", &DeleteAllOfType, nullptr},
            {L"PlayAnimationTreeByIndex", &PlayAnimationTreeByIndex, &PlayAnimationTreeByIndex},
            {L"PlayAnimationType", &PlayAnimationType, &PlayAnimationType},
            {L"DetachAllContainingText", &DetachAllContainingText, &DetachAllContainingText},
            {L"HideNPCMarker", &HideNPCMarker, &HideNPCMarker},
            {L"ShowNPCMarker", &ShowNPCMarker, &ShowNPCMarker},
            {L"StartSpawner", &StartSpawner, &StartSpawner},
            {L"StartBlocking", &StartBlocking, &StartBlocking},
            {L"StopBlocking", &StopBlocking, &StopBlocking},
            {L"DisableProximityTrigger", &DisableProximityTrigger, &DisableProximityTrigger},
            {L"SetProximityTriggerRadius", &SetProximityTriggerRadius, &SetProximityTriggerRadius},
            {L"TransitionAllOfMonsterVariety", &TransitionAllOfMonsterVariety, &TransitionAllOfMonsterVariety},
            {L"PlayAnimationAttachedByIndex", &PlayAnimationAttachedByIndex, &PlayAnimationAttachedByIndex},
            {L"AddAttached", &AddAttached, &AddAttached},
        };
        static_assert(std::size(SharedTable) == 31);
    }

    const ZUROCommand* SharedScriptCommandsBegin()
    {
        return std::begin(SharedTable);
    }

    const ZUROCommand* SharedScriptCommandsEnd()
    {
        return std::end(SharedTable);
    }
}
