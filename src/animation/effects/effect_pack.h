#pragma once
// Effect packs (.epk): small text files that bundle the visual additions of one effect (draw-call
// effects for the object's renderer, particle effects on bone groups, objects attached at bones),
// and the "EffectPack" component that applies them to an animated object and takes them off again,
// counting uses so that a pack applied twice needs two removals.

#include "animation/animated_object.h"
#include "animation/particles/particle_effect.h"
#include "renderer/draw_call_effect.h"
#include "resource/handle.h"
#include "resource/manager.h"
#include "resource/resource.h"

#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace Animation
{
    class EffectPackFile : public ::Resource::Resource
    {
    public:
        struct Effect
        {
            std::unique_ptr<Renderer::DrawCallEffectList> effect;
            bool secondPass = false;
        };
        struct ParticleEntry
        {
            std::string boneGroup;
            ParticleEffectHandle effect;
        };
        struct AttachedEntry
        {
            std::string bone;
            AnimatedObjectTypeHandle type;
        };

        // Reads the pack (content pack first, then disk). Resource::Exception named by the path:
        // "Unable to read effect name", "Unable to read effect data", "No such effect " + name,
        // "Unable to read bone group name", "Unable to read particle effect name", "Unable to read
        // attached object filename", "Unexpected token " + token.
        EffectPackFile(std::wstring path, ::Resource::Manager& owner);
        EffectPackFile(std::wstring path, ::Resource::Manager& owner, std::wistream& stream);
        ~EffectPackFile() override;

        const std::vector<Effect>& Effects() const { return effects_; }
        const std::vector<ParticleEntry>& ParticleEffects() const { return particles_; }
        const std::vector<AttachedEntry>& AttachedObjects() const { return attached_; }

    private:
        void Read(std::wistream& stream);
        std::vector<Effect> effects_;
        std::vector<ParticleEntry> particles_;
        std::vector<AttachedEntry> attached_;
    };
    using EffectPackHandle = ::Resource::Handle<EffectPackFile>;

    // Get-or-load by path; a missing file is retried once under its replacement name.
    EffectPackHandle GetEffectPack(std::wstring_view path, ::Resource::Manager& manager = ::Resource::Manager::GetGlobal());

    namespace Components
    {
        class EffectPackType : public AnimatedObjectComponentType
        {
        public:
            static constexpr const char* Name = "EffectPack";
            using AnimatedObjectComponentType::AnimatedObjectComponentType;

            Game::Component* CreateComponent(Game::Object& owner) const override;
            void AddRequiredComponents(std::vector<std::string>& names) const override;
            // "effect_pack": loads the pack and keeps it.
            bool SetString(const std::string& name, const std::wstring& value) override;
            void WriteAsText(std::wostream& out) const override;

            const std::vector<EffectPackHandle>& Packs() const { return packs_; }

        private:
            std::vector<EffectPackHandle> packs_;
        };

        class EffectPack : public AnimatedObjectComponent
        {
        public:
            static constexpr const char* Name = "EffectPack";

            struct ActiveEffectPack
            {
                EffectPackHandle pack;
                int uses = 0;
                std::vector<ParticleEffectSet*> particleSets;
                std::vector<std::shared_ptr<AnimatedObject>> attached;
            };

            // Applies the type's packs in order.
            EffectPack(AnimatedObject& owner, const EffectPackType& type);
            // The records go; what they added stays with the rest of the object.
            ~EffectPack() override;

            // A second application only counts a use. std::runtime_error "Unable to add particle
            // effect to bone group named " + name, or "Unable to attach attached object to bone
            // named \"" + name + "\"", leaves what was added and no record.
            ActiveEffectPack& AddEffectPack(const EffectPackHandle& pack);
            // The last use takes the pack's effects off, stops its particle sets and detaches its
            // objects; a pack not applied writes an INFO line.
            void RemoveEffectPack(const EffectPackHandle& pack);

            const std::vector<std::unique_ptr<ActiveEffectPack>>& Active() const { return active_; }

        private:
            std::vector<std::unique_ptr<ActiveEffectPack>> active_;
        };
    }
}
