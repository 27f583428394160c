#pragma once
// The "DecalEvents" component: animations lay decals (images from a material atlas) on the ground
// under a bone, at a random turn and up to 10 units off towards positive x and y, into the decal
// target of the scene the object is in.

#include "animation/animated_object.h"
#include "animation/client/decal_target.h"
#include "animation/components/animation_controller.h"
#include "renderer/material_atlas.h"

#include <memory>
#include <string>
#include <vector>

namespace Animation::Components
{
    struct DecalEvent : AnimationEvent
    {
        int animation = -1;
        ::Resource::Handle<Materials::MaterialAtlas> atlas;
        const Materials::MaterialAtlasEntry* group = nullptr;
        float size = 0.0f;
        float fadeInTime = 0.0f;
        // -1: no bone of the object's skeleton, no decal.
        int bone = -1;
        // As the section named them, for writing back.
        std::wstring groupName;
        std::wstring boneName;
    };

    class DecalEventsType : public AnimatedObjectComponentType
    {
    public:
        static constexpr const char* Name = "DecalEvents";
        static constexpr std::uint32_t kEventKind = 3;

        using AnimatedObjectComponentType::AnimatedObjectComponentType;

        Game::Component* CreateComponent(Game::Object& owner) const override;
        // "animation", and times: "<atlas> <group> <bone> <size> <fade-in time>". Resource
        // exceptions: value + " animation not found when setting decal.", "No current animation
        // set", "Unable to read decal atlas filename", "Unable to read decal group name.", "Unable
        // to read bone name", "Unable to read decal size", "Unable to read decal fade in time", "No
        // decal group named " + group, "Bone name doesn't exist. " + bone, and "DecalEvents needs a
        // ClientAnimationController" for a type without bones to lay decals under.
        bool SetString(const std::string& name, const std::wstring& value) override;
        // Finds each event's bone again in the skeleton the type ends with (a derived type, or the
        // skeleton table, may have replaced the one the section was read against); an event whose
        // bone that skeleton lacks lays no decal, with a warning naming the type file.
        void OnLoaded(const std::wstring& typePath) override;
        void WriteAsText(std::wostream& out) const override;

        const std::vector<std::unique_ptr<DecalEvent>>& Events() const { return events_; }

    private:
        std::vector<std::unique_ptr<DecalEvent>> events_;
        int currentAnimation_ = -1;
    };

    class DecalEvents : public AnimatedObjectComponent, public AnimationListener
    {
    public:
        static constexpr const char* Name = "DecalEvents";

        DecalEvents(AnimatedObject& owner, const DecalEventsType& type);
        ~DecalEvents() override;

        // Lays the event's decal while the object is in a scene with a decal target: three draws
        // (angle, x, y).
        void OnAnimationEvent(const AnimationEvent& event) override;

    private:
        AnimationController* controller_ = nullptr;
    };
}
