/*
 * Builds the actions behind the client's script commands: mesh segment visibility, targeting
 * switches, turning, effects, on-screen text and sounds. A command function runs while a script is
 * parsed; it checks the argument count, turns the texts into values, stores a lambda in the
 * caller's action and returns that action. The lambda runs later, on whichever object it is given,
 * and so captures copies instead of the argument array. Wrong argument counts therefore surface as
 * parse errors, while a missing component or mesh on the object is met only when the action runs.
 * Sounds, chat and tutorial texts leave through events of the object's world. The table at the end
 * ties the command names to these functions and is handed out as a begin and end pointer.
 */
#include <cmath>
#include <stdexcept>

#include "data/all_tables.h"
#include "game/components/actor_services.h"
#include "animation/components/particle_effect_removal.h"
#include "animation/mesh_segments.h"
#include "game/components/animated.h"
#include "game/components/positioned.h"
#include "game/components/targetable.h"
#include "game/game_object.h"
#include "game/object_registry.h"
#include "game/script/script_commands.h"
#include "utility/string_conversion.h"

namespace Game
{
    namespace
    {
        using Arguments = const wchar_t* const*;

        // The message is passed as a plain literal, so nothing is built unless the count is wrong.
        void ExpectNoClientArguments(unsigned count, const char* message)
        {
            if (count != 0)
                throw ZUROParseError(message);
        }

        // Texts that hold no number leave the default.
        std::uint32_t Unsigned(const wchar_t* text, std::uint32_t fallback = 0)
        {
            std::uint32_t value = fallback;
            ScriptArgumentToUnsigned(text, value);
            return value;
        }

        // A text without a number gives 0, since the value is set before the conversion is tried.
        float Float(const wchar_t* text)
        {
            float value = 0.0f;
            ScriptArgumentToFloat(text, value);
            return value;
        }

        // ---- targeting ----

        template <bool Targetable, bool On>
        ZUROAction& TargetingCommand(ZUROAction& action, GameObjectType&, Arguments, unsigned count)
        {
            // Indexed by [Targetable][On]: TargetingCommand<false, true> picks messages[0][1], the
            // EnableHighlighting text, and its action sets highlighting to 1.
            static constexpr const char* messages[2][2] = {{"DisableHighlighting takes no arguments", "EnableHighlighting takes no arguments"},
                                                           {"DisableTargetable takes no arguments", "EnableTargetable takes no arguments"}};
            ExpectNoClientArguments(count, messages[Targetable ? 1 : 0][On ? 1 : 0]);
            // Captures nothing, as both choices are template parameters. An object without the
            // component is passed over without an error.
            action = [](GameObject& object) {
                if (auto* targetable = object.GetComponent<Components::Targetable>("Targetable"))
                    (Targetable ? targetable->targetable : targetable->highlighting) = On ? 1 : 0;
            };
            return action;
        }

        // ---- mesh segments ----

        struct SegmentMessages
        {
            // These point at string literals, which live as long as the program, so an action can
            // keep a copy of the struct.
            const char* count;
            const char* noMesh;
            const char* noSegment;
        };

        // The SkinMesh of the object's animated object when its type has one with at least one mesh.
        Animation::MeshSegmentVisibility* SkinnedObject(GameObject& object, int animatedIndex = -1)
        {
            // A known component index saves the lookup by name; -1, or an index past the object's
            // components, falls back to the name. The dynamic_cast gives null when the component
            // at that index is of another type.
            Components::Animated* animated = nullptr;
            if (animatedIndex >= 0 && static_cast<std::size_t>(animatedIndex) < object.GetComponentCount())
                animated = dynamic_cast<Components::Animated*>(&object.GetComponent(static_cast<std::size_t>(animatedIndex)));
            else
                animated = object.GetComponent<Components::Animated>("Animated");
            if (animated == nullptr || animated->GetAnimatedObject() == nullptr)
                return nullptr;
            const Animation::AnimatedObject& animatedObject = *animated->GetAnimatedObject();
            // The type and the instance are read with the same component index: the type's
            // component holds the segment names, the instance's component holds which segments are
            // visible.
            const int index = animatedObject.GetAnimatedObjectType().FindComponent("SkinMesh");
            if (index < 0)
                return nullptr;
            const auto* names = dynamic_cast<const Animation::MeshSegmentNames*>(&animatedObject.GetAnimatedObjectType().GetObjectType().GetComponentType(static_cast<std::size_t>(index)));
            // A type without meshes counts as having no skin, so callers may read mesh 0 once this
            // function has returned a pointer.
            if (names == nullptr || names->GetMeshCount() == 0)
                return nullptr;
            return dynamic_cast<Animation::MeshSegmentVisibility*>(&animatedObject.GetComponent(static_cast<std::size_t>(index)));
        }

        // Makes no checks of its own: call it only after SkinnedObject has returned a mesh for the
        // same object and index, which shows that the animated object and its SkinMesh are there.
        // The reference belongs to the type, not to the object.
        const Animation::MeshSegmentNames& SegmentNamesOf(GameObject& object, int animatedIndex = -1)
        {
            Components::Animated* animated = animatedIndex >= 0 ? dynamic_cast<Components::Animated*>(&object.GetComponent(static_cast<std::size_t>(animatedIndex)))
                                                                : object.GetComponent<Components::Animated>("Animated");
            const auto& type = animated->GetAnimatedObject()->GetAnimatedObjectType();
            return dynamic_cast<const Animation::MeshSegmentNames&>(type.GetObjectType().GetComponentType(static_cast<std::size_t>(type.FindComponent("SkinMesh"))));
        }

        // Compares whole names, case included, in mesh 0 only. The first match wins, and -1 means
        // that there is none.
        int FindSegment(const Animation::MeshSegmentNames& segments, const std::wstring& name)
        {
            const auto& names = segments.GetSegmentNames(0);
            for (std::size_t i = 0; i < names.size(); ++i)
                if (names[i] == name)
                    return static_cast<int>(i);
            return -1;
        }

        // Changes one flag by reading the whole list of mesh 0, altering the copy and handing it
        // back, so the other segments keep their state.
        void SetSegment(Animation::MeshSegmentVisibility& mesh, int segment, bool show)
        {
            std::vector<bool> copy = mesh.GetVisibleSegments(0);
            // The index comes from the type's names but the flags from the instance, so the two
            // lengths are compared here. A negative index becomes a huge unsigned value and is
            // dropped as well.
            if (static_cast<std::size_t>(segment) >= copy.size())
                return;
            copy[static_cast<std::size_t>(segment)] = show;
            mesh.SetVisibleSegments(0, copy);
        }

        void SetAllSegments(Animation::MeshSegmentVisibility& mesh, bool show)
        {
            std::vector<bool> copy = mesh.GetVisibleSegments(0);
            // Overwrites each flag while keeping the length: three segments with show false become
            // {false, false, false}. An empty list stays empty.
            copy.assign(copy.size(), show);
            mesh.SetVisibleSegments(0, copy);
        }

        // Direct forms: the owner type must have a skinned mesh; the indices are captured.
        int CheckSkinnedOwner(const GameObjectType& owner, const char* noMesh)
        {
            // Runs at parse time, so that a script on a type without a skinned mesh fails on
            // loading instead of when the action first runs. What it returns is the index of the
            // Animated component, not of the SkinMesh inside it.
            const int animatedIndex = owner.FindComponent("Animated");
            if (animatedIndex < 0)
                throw std::runtime_error(noMesh);
            const auto& type = static_cast<const Components::AnimatedType&>(owner.GetComponentType(static_cast<std::size_t>(animatedIndex))).animatedObjectType;
            // The type may name no animated object at all, which is reported the same way as one
            // without a mesh.
            if (!type)
                throw std::runtime_error(noMesh);
            const int mesh = type->FindComponent("SkinMesh");
            // The index is tested before it is used, because FindComponent reports a missing
            // component as a negative number.
            const auto* names = mesh < 0 ? nullptr : dynamic_cast<const Animation::MeshSegmentNames*>(&type->GetObjectType().GetComponentType(static_cast<std::size_t>(mesh)));
            if (names == nullptr || names->GetMeshCount() == 0)
                throw std::runtime_error(noMesh);
            return animatedIndex;
        }

        // The strict form, for an owner type known at parse time. The mesh is checked against that
        // type at once, but the segment name only when the action runs, where an unknown name
        // throws.
        template <bool Show>
        ZUROAction& SegmentCommand(ZUROAction& action, GameObjectType& owner, Arguments arguments, unsigned count)
        {
            const SegmentMessages m = Show ? SegmentMessages{"ShowMeshSegment takes 1 argument.", "ShowMeshSegment: Animated object has no skinned mesh.",
                                                             "ShowMeshSegment: Animated object has no segment named "}
                                           : SegmentMessages{"HideMeshSegment takes 1 argument.", "HideMeshSegment: Animated object has no skinned mesh.",
                                                             "HideMeshSegment: Animated object has no segment named "};
            if (count != 1)
                throw ZUROParseError(m.count);
            const int animatedIndex = CheckSkinnedOwner(owner, m.noMesh);
            // The name is copied into a wstring, so the action does not depend on the argument
            // array after parsing.
            action = [animatedIndex, name = std::wstring(arguments[0]), m](GameObject& object) {
                Animation::MeshSegmentVisibility* mesh = SkinnedObject(object, animatedIndex);
                // Checked again although the type passed at parse time: the object may have no
                // animated object when the action runs.
                if (mesh == nullptr)
                    throw std::runtime_error(m.noMesh);
                const int segment = FindSegment(SegmentNamesOf(object, animatedIndex), name);
                if (segment < 0)
                    throw std::runtime_error(m.noSegment + Utility::ToNarrowString(name));
                SetSegment(*mesh, segment, Show);
            };
            return action;
        }

        // The form for an owner not known to have a mesh: the owner type is ignored and the
        // Animated component is looked up by name on each run. A missing mesh still throws, but an
        // unknown segment name is skipped, unlike in SegmentCommand.
        template <bool Show>
        ZUROAction& SegmentCommandIndirect(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count != 1)
                throw ZUROParseError(Show ? "ShowMeshSegment takes 1 argument." : "HideMeshSegment takes 1 argument.");
            action = [name = std::wstring(arguments[0])](GameObject& object) {
                Animation::MeshSegmentVisibility* mesh = SkinnedObject(object);
                if (mesh == nullptr)
                    throw std::runtime_error(Show ? "ShowMeshSegment: Animated object has no skinned mesh." : "HideMeshSegment: Animated object has no skinned mesh.");
                if (const int segment = FindSegment(SegmentNamesOf(object), name); segment >= 0)
                    SetSegment(*mesh, segment, Show);
            };
            return action;
        }

        // One body serves both forms. Direct checks the owner type while parsing and captures its
        // component index; the other captures -1, which makes SkinnedObject look the component up
        // by name. Both throw at run time when the mesh is missing.
        template <bool Show, bool Direct>
        ZUROAction& AllSegmentsCommand(ZUROAction& action, GameObjectType& owner, Arguments, unsigned count)
        {
            const char* noMesh = Show ? "ShowAllMeshSegments: Animated object has no skinned mesh." : "HideAllMeshSegments: Animated object has no skinned mesh.";
            ExpectNoClientArguments(count, Show ? "ShowAllMeshSegments takes no arguments." : "HideAllMeshSegments takes no arguments.");
            // Not const, so that each instantiation needs the capture.
            int animatedIndex = Direct ? CheckSkinnedOwner(owner, noMesh) : -1;
            action = [animatedIndex, noMesh](GameObject& object) {
                Animation::MeshSegmentVisibility* mesh = SkinnedObject(object, animatedIndex);
                if (mesh == nullptr)
                    throw std::runtime_error(noMesh);
                SetAllSegments(*mesh, Show);
            };
            return action;
        }

        // Takes any number of names from one up, and is used for both forms in the table. Unknown
        // names are skipped one by one, so the remaining names still take effect.
        template <bool Show>
        ZUROAction& SegmentsCommand(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count == 0)
                throw ZUROParseError("Show/HideMeshSegments takes at least 1 argument.");
            // Copies the texts into strings of its own; the pointer pair covers exactly count
            // arguments.
            action = [names = std::vector<std::wstring>(arguments, arguments + count)](GameObject& object) {
                Animation::MeshSegmentVisibility* mesh = SkinnedObject(object);
                if (mesh == nullptr)
                    throw std::runtime_error("Show/HideMeshSegments: Animated object has no skinned mesh.");
                for (const std::wstring& name : names)
                    if (const int segment = FindSegment(SegmentNamesOf(object), name); segment >= 0)
                        SetSegment(*mesh, segment, Show);
            };
            return action;
        }

        // ---- the object ----

        ZUROAction& Rotate180(ZUROAction& action, GameObjectType&, Arguments, unsigned count)
        {
            ExpectNoClientArguments(count, "Rotate180 takes no arguments");
            action = [](GameObject& object) {
                Components::Positioned& positioned = object.GetPositioned();
                // Adds half a turn and brings the sum back below a full one: a rotation of 4.0
                // gives 7.1415925, which wraps to about 0.8584.
                float facing = positioned.GetRotation() + 3.1415925f;
                while (facing >= 6.2831855f)
                    facing -= 6.2831855f;
                positioned.SetRotation(facing);
                positioned.PlaceAt(0, positioned.GetCell(), positioned.GetWorldPoint());
            };
            return action;
        }

        ZUROAction& RemoveEffects(ZUROAction& action, GameObjectType&, Arguments, unsigned count)
        {
            ExpectNoClientArguments(count, "RemoveEffects takes no arguments");
            action = [](GameObject& object) {
                // Each step may find nothing: no Animated component, no animated object yet, or no
                // particle effects. The command then does nothing and raises no error.
                const auto* animated = object.GetComponent<Components::Animated>("Animated");
                Animation::AnimatedObject* animatedObject = animated ? animated->GetAnimatedObject() : nullptr;
                if (!animatedObject)
                    return;
                if (auto* effects = dynamic_cast<Animation::Components::ParticleEffectRemoval*>(animatedObject->GetComponent("ParticleEffects")))
                    effects->RemoveEffects();
            };
            return action;
        }

        ZUROAction& ShowTutorialText(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count != 1)
                throw ZUROParseError("ShowTutorialText takes one argument");
            action = [text = std::wstring(arguments[0])](GameObject& object) {
                World& world = object.GetWorld();
                // The text is held back when the world has no area, or when the area's difficulty
                // number is not 1. The null test must come first, as the number is read through
                // the pointer.
                if (const World::AreaDescription* area = world.GetArea(); area != nullptr && area->difficultyNumber == 1)
                    world.ShowTutorialTextEvent.Raise(text);
            };
            return action;
        }

        ZUROAction& ShowChatMessage(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            // The message is the last argument, whatever the count. Two arguments are sender and
            // message; three are sender, channel and message.
            if (count == 0 || count > 3)
                throw ZUROParseError("ShowChatMessage takes [1-3] arguments");
            const std::wstring message = arguments[count - 1];
            const std::wstring sender = count >= 2 ? arguments[0] : L"";
            // Channel 3 is used only when no channel is given. A channel text that holds no number
            // gives 0, the default of Unsigned, not 3.
            const std::uint32_t channel = count == 3 ? Unsigned(arguments[1]) : 3;
            action = [message, sender, channel](GameObject& object) { object.GetWorld().ShowChatMessageEvent.Raise(sender, message, channel); };
            return action;
        }

        // Delay, gain, offset and velocity of the audio commands, read from `first` on.
        struct AudioSettings
        {
            // These defaults stand for whatever the script leaves out: no delay, full gain, and no
            // offset or velocity.
            std::uint32_t delay = 0;
            float gain = 1.0f;
            bool offset = false;
            float ox = 0.0f, oy = 0.0f, oz = 0.0f;
            float vx = 0.0f, vy = 0.0f, vz = 0.0f;
        };

        // Here settings is the number of leading arguments that are numbers; the texts after them
        // must not be counted, so callers subtract those first. PlayAudio with 6 arguments passes
        // 5: delay, gain and the three offsets, with the velocity left at zero.
        AudioSettings ReadAudioSettings(Arguments arguments, unsigned settings)
        {
            AudioSettings s;
            if (settings >= 1)
                s.delay = Unsigned(arguments[0]);
            // A gain is read as an unsigned number: "0.5" gives 0.
            if (settings >= 2)
                s.gain = static_cast<float>(Unsigned(arguments[1], 1));
            // Offset and velocity are read as whole triples. The counts that callers let through
            // are 0, 1, 2, 5 and 8, so a triple is never cut short.
            if (settings >= 5)
            {
                s.offset = true;
                s.ox = Float(arguments[2]);
                s.oy = Float(arguments[3]);
                s.oz = Float(arguments[4]);
            }
            if (settings >= 8)
            {
                s.vx = Float(arguments[5]);
                s.vy = Float(arguments[6]);
                s.vz = Float(arguments[7]);
            }
            return s;
        }

        // Gives the object's own place, or a point offset from it in the object's frame. Offset
        // and velocity turn with the object's rotation about the vertical axis, while heights are
        // simply added.
        SoundPosition PositionOf(GameObject& object, const AudioSettings& s)
        {
            const Components::Positioned& positioned = object.GetPositioned();
            const Utility::FloatPoint world = positioned.GetWorldPoint();
            SoundPosition p{world.x, world.y, positioned.GetHeight(), 0.0f, 0.0f, 0.0f};
            if (s.offset)
            {
                const float c = std::cos(positioned.GetRotation());
                const float sn = std::sin(positioned.GetRotation());
                // With a rotation of a quarter turn, cosine 0 and sine 1, an offset of (10, 0)
                // becomes (0, 10) and the sound lies at world.y + 10.
                p.x = s.ox * c - s.oy * sn + world.x;
                p.y = s.oy * c + s.ox * sn + world.y;
                p.z = s.oz + positioned.GetHeight();
                // The velocity is turned like the offset but gets no world position added, being a
                // direction and not a place.
                p.velocityX = s.vx * c - s.vy * sn;
                p.velocityY = s.vy * c + s.vx * sn;
                p.velocityZ = s.vz;
            }
            return p;
        }

        ZUROAction& PlayAudio(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            // The path plus 0, 1, 2, 5 or 8 settings; other counts would leave an offset or
            // velocity incomplete.
            if (count != 1 && count != 2 && count != 3 && count != 6 && count != 9)
                throw ZUROParseError("PlayAudio takes 1, 2, 3, 6, or 9 arguments");
            const AudioSettings settings = ReadAudioSettings(arguments, count - 1);
            action = [path = std::wstring(arguments[count - 1]), settings](GameObject& object) {
                // Worked out on each run, so the sound starts where the object is then. The event
                // gets a pointer to this local, so a listener that needs the position after the
                // call must copy it.
                const SoundPosition position = PositionOf(object, settings);
                object.GetWorld().PlayAudioEvent.Raise(path, &position, settings.delay, settings.gain);
            };
            return action;
        }

        ZUROAction& PlayTextAudio(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            // As PlayAudio with one more text: the last argument is the id and the one before it
            // the speaker, so 2 is taken from the count and 10 arguments leave 8 settings.
            if (count != 2 && count != 3 && count != 4 && count != 7 && count != 10)
                throw ZUROParseError("PlayTextAudio takes 2, 3, 4, 7, or 10 arguments");
            const AudioSettings settings = ReadAudioSettings(arguments, count - 2);
            action = [id = std::wstring(arguments[count - 1]), speaker = std::wstring(arguments[count - 2]), settings](GameObject& object) {
                const SoundPosition position = PositionOf(object, settings);
                object.GetWorld().PlayTextAudioEvent.Raise(speaker, id, &position, settings.delay, settings.gain);
            };
            return action;
        }

        ZUROAction& PlayGlobalAudio(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            // Stops at delay and gain, since a sound without a position has no use for an offset.
            if (count == 0 || count > 3)
                throw ZUROParseError("PlayGlobalAudio takes 1, 2, or 3 arguments");
            const AudioSettings settings = ReadAudioSettings(arguments, count - 1);
            action = [path = std::wstring(arguments[count - 1]), settings](GameObject& object) {
                // The null position sets this apart from PlayAudio; the object serves only to
                // reach its world.
                object.GetWorld().PlayAudioEvent.Raise(path, nullptr, settings.delay, settings.gain);
            };
            return action;
        }

        ZUROAction& PlayAudioOnAllOfMonsterVariety(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count < 2 || count > 4)
                throw ZUROParseError("PlayAudioOnAllOfMonsterVariety takes 2, 3, or 4 arguments");
            // The variety is looked up once, while parsing, so an unknown one fails there. It is
            // the second to last argument: four arguments are delay, gain, variety and path.
            Data::RowReference row = Data::FindRowById(Data::GetMonsterVarietiesTable(), arguments[count - 2]);
            if (!row)
                throw ZUROParseError("Monster Variety " + Utility::ToNarrowString(arguments[count - 2]) + " does not exist!");
            const AudioSettings settings = ReadAudioSettings(arguments, count - 2);
            action = [path = std::wstring(arguments[count - 1]), row, settings](GameObject& object) {
                World& world = object.GetWorld();
                ObjectRegistry& registry = world.GetRegistry();
                std::vector<GameObject*> objects;
                // Awake objects are served first, then sleeping ones, so that monsters asleep in
                // the world sound as well.
                for (bool awake : {true, false})
                {
                    {
                        // Held while the collected pointers are in use: a listener of the audio
                        // event might destroy an object, and under the lock that deletion waits
                        // until the walk is over.
                        ObjectRegistry::ScopedLock lock(registry);
                        registry.CollectObjects(awake, objects);
                        for (GameObject* candidate : objects)
                        {
                            // A condemned object can still be registered, and may become condemned
                            // during this very walk, so the flag is read just before use.
                            if (candidate->IsBeingDestroyed())
                                continue;
                            const auto* monster = dynamic_cast<const MonsterServices*>(candidate->FindComponent("Monster"));
                            // Varieties are compared by the address of their table row, not by id
                            // text. Objects without a Monster component drop out here too.
                            if (monster == nullptr || monster->GetVarietyRow() != row.Address())
                                continue;
                            // Default settings mean no offset, so each monster sounds at its own
                            // position, while delay and gain are the same for them all.
                            const SoundPosition position = PositionOf(*candidate, AudioSettings{});
                            world.PlayAudioEvent.Raise(path, &position, settings.delay, settings.gain);
                        }
                    }
                    // Comes after the inner block because the lock must be released first; sleeps
                    // and deletions queued during the walk can then be carried out.
                    if (awake)
                        registry.ProcessPendingSleeps();
                }
            };
            return action;
        }

        ZUROAction& CorruptEnvironment(ZUROAction& action, GameObjectType&, Arguments arguments, unsigned count)
        {
            if (count > 1)
                throw ZUROParseError("RefreshEnvironment takes one or no arguments");
            // Without an argument the environment is corrupted; 0 turns it back, and any other
            // number counts as true.
            bool corrupted = true;
            if (count == 1)
            {
                std::uint32_t value = 0;
                // Converted directly instead of through Unsigned, which would silently take a text
                // without a number as 0.
                if (!ScriptArgumentToUnsigned(arguments[0], value))
                    throw ZUROParseError("CorruptEnvironment: expected 0 or 1 as argument (or nothing)");
                corrupted = value != 0;
            }
            action = [corrupted](GameObject& object) { object.GetWorld().CorruptEnvironmentEvent.Raise(corrupted); };
            return action;
        }

        // Each row holds the name, the function for an owner type known at parse time, and the one
        // for the indirect form. The four targeting commands have null as the last entry, so code
        // that uses it must test for that. Where both entries are the same, the function does not
        // look at the owner type.
        const ZUROCommand ClientTable[] = {
            {L"HideMeshSegment", &SegmentCommand<false>, &SegmentCommandIndirect<false>},
            {L"HideMeshSegments", &SegmentsCommand<false>, &SegmentsCommand<false>},
            {L"ShowMeshSegments", &SegmentsCommand<true>, &SegmentsCommand<true>},
            {L"HideAllMeshSegments", &AllSegmentsCommand<false, true>, &AllSegmentsCommand<false, false>},
            {L"ShowMeshSegment", &SegmentCommand<true>, &SegmentCommandIndirect<true>},
            {L"ShowAllMeshSegments", &AllSegmentsCommand<true, true>, &AllSegmentsCommand<true, false>},
            {L"Rotate180", &Rotate180, &Rotate180},
            {L"EnableTargetable", &TargetingCommand<true, true>, nullptr},
            {L"DisableTargetable", &TargetingCommand<true, false>, nullptr},
            {L"EnableHighlighting", &TargetingCommand<false, true>, nullptr},
            {L"DisableHighlighting", &TargetingCommand<false, false>, nullptr},
            {L"RemoveEffects", &RemoveEffects, &RemoveEffects},
            {L"ShowTutorialText", &ShowTutorialText, &ShowTutorialText},
            {L"ShowChatMessage", &ShowChatMessage, &ShowChatMessage},
            {L"PlayAudio", &PlayAudio, &PlayAudio},
            {L"PlayTextAudio", &PlayTextAudio, &PlayTextAudio},
            {L"PlayGlobalAudio", &PlayGlobalAudio, &PlayGlobalAudio},
            {L"PlayAudioOnAllOfMonsterVariety", &PlayAudioOnAllOfMonsterVariety, &PlayAudioOnAllOfMonsterVariety},
            {L"CorruptEnvironment", &CorruptEnvironment, &CorruptEnvironment},
        };
        // Adding or removing a command means changing this count too, or the build stops.
        static_assert(std::size(ClientTable) == 19);
    }

    // The table is local to its translation unit, so callers walk it from this pointer up to, but
    // not including, the one from ClientScriptCommandsEnd. Both stay valid for the whole run.
    const ZUROCommand* ClientScriptCommandsBegin()
    {
        return std::begin(ClientTable);
    }

    const ZUROCommand* ClientScriptCommandsEnd()
    {
        return std::end(ClientTable);
    }
}
