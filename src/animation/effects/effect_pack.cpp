/*
 * Parses effect pack text into draw-call effects, particle effects and attached objects, and
 * applies a loaded pack to an animated object or takes it off again. Reading resolves effects and
 * resources at once, while bone and bone group names stay text until a pack meets an object.
 * AddEffectPack first turns those names into indices, then adds things to the object's other
 * components and keeps a record of what it added. RemoveEffectPack works from that record, so the
 * two must stay mirror images. Repeated use of one pack changes only the record's count.
 */
#include "animation/effects/effect_pack.h"

#include "animation/client/animated_render.h"
#include "animation/client/client_animation_controller.h"
#include "animation/client/mesh_components.h"
#include "animation/components/attached_animated_object.h"
#include "animation/effects/component_support.h"
#include "animation/effects/particle_effects.h"
#include "file/input_file_stream.h"
#include "file/load_or_replacement.h"
#include "file/pack_file.h"
#include "resource/exception.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace Animation
{
    namespace
    {
        // A double quote, then the text up to the next one; false when the next non-blank
        // character is not a quote or the closing quote is missing.
        bool ReadQuoted(std::wistream& stream, std::wstring& text)
        {
            text.clear();
            wchar_t c = 0;
            // Blanks and line breaks before the opening quote are skipped, so a value may stand on
            // the line after its keyword.
            if (!(stream >> std::ws) || !stream.get(c) || c != L'"')
                return false;
            // getline stops at the closing quote without setting eof, even when that quote is the
            // last character. With no closing quote it runs to the end and sets eof, which the
            // return below turns into false. An empty pair of quotes succeeds with empty text.
            std::getline(stream, text, L'"');
            return !stream.fail() && !stream.eof();
        }
    }

    EffectPackFile::EffectPackFile(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        File::InputFileStream stream(Path(), File::CurrentPack);
        Read(stream);
    }

    EffectPackFile::EffectPackFile(std::wstring path, ::Resource::Manager& owner, std::wistream& stream) : Resource(std::move(path), owner)
    {
        Read(stream);
    }

    EffectPackFile::~EffectPackFile() = default;

    // Reads keyword entries until the stream ends, each a bare word followed by two quoted
    // strings. The word is read up to the next blank, so a blank must separate it from its first
    // quote. Both constructors end here, and an exception leaves no pack object behind.
    void EffectPackFile::Read(std::wistream& stream)
    {
        // Each failure goes through this lambda, which puts the pack's path into the exception and
        // then appends the message parts in order.
        const auto fail = [this](const auto&... parts) {
            ::Resource::Exception error(Path());
            (error << ... << parts);
            throw error;
        };
        std::wstring token;
        while (stream >> token)
        {
            // Only the beginning is compared, so EffectSecondPass also lands here. ParticleEffect
            // does not, because its first six letters differ.
            if (token.size() >= 6 && token.compare(0, 6, L"Effect") == 0)
            {
                // The size test keeps size() - 10 from wrapping below zero on short words.
                // EffectSecondPass has 16 characters, so the comparison starts at 6 and matches;
                // plain Effect has 6 and is refused by the size test.
                const bool secondPass = token.size() >= 10 && token.compare(token.size() - 10, 10, L"SecondPass") == 0;
                std::wstring name, data;
                if (!ReadQuoted(stream, name))
                    fail(L"Unable to read effect name");
                if (!ReadQuoted(stream, data))
                    fail(L"Unable to read effect data");
                std::unique_ptr<Renderer::DrawCallEffectList> effect = Renderer::CreateEffect(Renderer::GetEffectRegistry(), Utility::ToNarrowString(name));
                if (!effect)
                    fail(L"No such effect ", name);
                Renderer::ReadEffectParameters(*effect, Utility::ToNarrowString(data));
                // The pack owns the effect list. Renderers are later given a reference to this
                // very object, and the same one is used to remove it.
                effects_.push_back({std::move(effect), secondPass});
            }
            else if (token == L"ParticleEffect")
            {
                std::wstring group, path;
                if (!ReadQuoted(stream, group))
                    fail(L"Unable to read bone group name");
                if (!ReadQuoted(stream, path))
                    fail(L"Unable to read particle effect name");
                // The group name is not checked here, since the pack does not know which object it
                // will be applied to. AddEffectPack resolves it.
                particles_.push_back({Utility::ToNarrowString(group), GetParticleEffect(path)});
            }
            else if (token == L"AttachedObject")
            {
                std::wstring bone, path;
                if (!ReadQuoted(stream, bone))
                    fail(L"Unable to read bone group name");
                if (!ReadQuoted(stream, path))
                    fail(L"Unable to read attached object filename");
                attached_.push_back({Utility::ToNarrowString(bone), GetAnimatedObjectType(path)});
            }
            else
                fail(L"Unexpected token ", token);
        }
    }

    EffectPackHandle GetEffectPack(std::wstring_view path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<EffectPackFile>(path, manager);
    }

    namespace Components
    {
        Game::Component* EffectPackType::CreateComponent(Game::Object& owner) const
        {
            return new EffectPack(static_cast<AnimatedObject&>(owner), *this);
        }

        // AttachedAnimatedObject is not in this list, which is why AddEffectPack copes with an
        // object that lacks it.
        void EffectPackType::AddRequiredComponents(std::vector<std::string>& names) const
        {
            names.push_back(AnimatedRenderType::Name);
            names.push_back(ParticleEffectsType::Name);
            names.push_back(BoneGroupsType::Name);
        }

        // Each matching line appends, so a type may name several packs. A pack named twice is kept
        // twice and ends up as one record with two uses.
        bool EffectPackType::SetString(const std::string& name, const std::wstring& value)
        {
            if (name != "effect_pack")
                return false;
            packs_.push_back(GetEffectPack(value));
            return true;
        }

        void EffectPackType::WriteAsText(std::wostream& out) const
        {
            if (packs_.empty())
                return;
            out << L"EffectPack\r\n{\r\n";
            for (const auto& pack : packs_)
                out << L"\teffect_pack = \"" << pack->Path() << L"\"\r\n";
            out << L"}\r\n";
        }

        // Goes through the same method as packs added later, so a type's own packs are counted and
        // can be removed in the same way.
        EffectPack::EffectPack(AnimatedObject& owner, const EffectPackType& type) : AnimatedObjectComponent(owner)
        {
            for (const auto& pack : type.Packs())
                AddEffectPack(pack);
        }

        EffectPack::~EffectPack() = default;

        // Applies the pack, or counts one more use when a record for it exists. Records sit behind
        // unique_ptr, so the returned reference survives growth of active_ and ends when the last
        // use is removed.
        EffectPack::ActiveEffectPack& EffectPack::AddEffectPack(const EffectPackHandle& pack)
        {
            for (auto& record : active_)
                if (record->pack == pack)
                {
                    ++record->uses;
                    return *record;
                }
            auto record = std::make_unique<ActiveEffectPack>();
            record->pack = pack;
            record->uses = 1;
            AnimatedObject& owner = GetAnimatedObject();
            // Every name is looked up before anything is added: a pack that fails leaves nothing on
            // the object (its draw effects would otherwise stay after the cache frees the pack).
            const auto* groups = FindComponentType<BoneGroupsType>(owner.GetAnimatedObjectType().GetObjectType());
            // Runs parallel to ParticleEffects(): entry i of one belongs to entry i of the other.
            // The same holds for bones and AttachedObjects() below.
            std::vector<int> groupIndices;
            for (const auto& entry : pack->ParticleEffects())
            {
                // A missing BoneGroupsType counts as a name not found, so it throws too, but only
                // for packs that have particle entries.
                const int group = groups ? groups->FindGroup(entry.boneGroup) : -1;
                if (group < 0)
                    throw std::runtime_error("Unable to add particle effect to bone group named " + entry.boneGroup);
                groupIndices.push_back(group);
            }
            std::vector<int> bones;
            for (const auto& entry : pack->AttachedObjects())
            {
                // An empty name stays -1, "*" becomes -2, and any other name must be found in the
                // skeleton. The number is passed to Attach unchanged.
                int bone = -1;
                if (entry.bone == "*")
                    bone = -2;
                else if (!entry.bone.empty())
                {
                    const auto* controller = owner.GetComponent<ClientAnimationController>();
                    const AnimatedSkeleton* skeleton = controller ? controller->GetType().GetSkeleton().Get() : nullptr;
                    bone = skeleton ? GetBoneIndex(*skeleton, entry.bone) : 0;
                    // GetBoneIndex answers with the bone count for an unknown name: on a skeleton
                    // of 30 bones, 30 means not found. The null test must come first, as the
                    // second test dereferences the skeleton.
                    if (!skeleton || bone == int(skeleton->Bones().size()))
                        throw std::runtime_error("Unable to attach attached object to bone named \"" + entry.bone + "\"");
                }
                bones.push_back(bone);
            }

            auto* render = owner.GetComponent<AnimatedRender>();
            auto* particles = owner.GetComponent<ParticleEffects>();
            auto* attachments = owner.GetComponent<AttachedAnimatedObject>();
            // Raised only after AddEffect returns, so the catch block removes exactly the effects
            // that went in. It can be above zero only when render is not null, which lets that
            // block use render unchecked.
            std::size_t effectsAdded = 0;
            try
            {
                if (render)
                    for (const auto& effect : pack->Effects())
                    {
                        render->AddEffect(*effect.effect, effect.secondPass);
                        ++effectsAdded;
                    }
                if (particles)
                    for (std::size_t i = 0; i < groupIndices.size(); ++i)
                        if (ParticleEffectSet* set = particles->AddBoneGroupEffect(groupIndices[i], pack->ParticleEffects()[i].effect))
                            record->particleSets.push_back(set);
                for (std::size_t i = 0; i < bones.size(); ++i)
                {
                    const auto& entry = pack->AttachedObjects()[i];
                    // A missing component costs only the attached objects: each is logged and
                    // skipped, and the rest of the pack still applies.
                    if (!attachments)
                    {
                        LOG_WARN(L"Skipped attached object " << entry.type->Path() << L" of effect pack " << pack->Path() << L": "
                                                             << owner.GetPath() << L" has no AttachedAnimatedObject component");
                        continue;
                    }
                    std::shared_ptr<AnimatedObject> object = CreateAttachment(entry.type);
                    attachments->Attach(object, bones[i], nullptr, true, false);
                    // The record shares ownership, so the address that Detach needs stays valid
                    // until the record goes.
                    record->attached.push_back(std::move(object));
                }
            }
            catch (...)
            {
                // Whatever was added is taken back, as RemoveEffectPack would.
                for (std::size_t i = 0; i < effectsAdded; ++i)
                    render->RemoveEffect(*pack->Effects()[i].effect, pack->Effects()[i].secondPass);
                // The sets belong to ParticleEffects, which made them in this same call, so the
                // pointers still hold. They are stopped, not destroyed; its Update drops them once
                // they finish.
                for (ParticleEffectSet* set : record->particleSets)
                    set->Stop();
                if (attachments)
                    for (const auto& object : record->attached)
                        attachments->Detach(object.get());
                throw;
            }
            // The record becomes visible only now, after every step has succeeded, so a pack in
            // active_ has been applied.
            active_.push_back(std::move(record));
            return *active_.back();
        }

        void EffectPack::RemoveEffectPack(const EffectPackHandle& pack)
        {
            const auto found = std::find_if(active_.begin(), active_.end(), [&](const auto& r) { return r->pack == pack; });
            AnimatedObject& owner = GetAnimatedObject();
            if (found == active_.end())
            {
                LOG_INFO(L"Attempted to remove an effect pack from an object that's not there. Effect pack = "
                         << (pack ? pack->Path() : std::wstring()) << L", animated object = " << owner.GetPath());
                return;
            }
            ActiveEffectPack& record = **found;
            // After two applications the first removal takes uses from 2 to 1 and returns; the
            // second finds 1 and takes everything off.
            if (record.uses > 1)
            {
                --record.uses;
                return;
            }
            if (auto* render = owner.GetComponent<AnimatedRender>())
                for (const auto& effect : record.pack->Effects())
                    render->RemoveEffect(*effect.effect, effect.secondPass);
            // A set the component already dropped (finished) is not touched.
            if (auto* particles = owner.GetComponent<ParticleEffects>())
                for (ParticleEffectSet* set : record.particleSets)
                    for (const auto& held : particles->BoneGroupSets())
                        if (held.set.get() == set)
                            set->Stop();
            // An object may have been detached by other means since it was added, so it is asked
            // for before it is detached.
            if (auto* attachments = owner.GetComponent<AttachedAnimatedObject>())
                for (const auto& object : record.attached)
                    if (attachments->IsAttached(object.get()))
                        attachments->Detach(object.get());
            // Must come last: record refers to this element, and its handle keeps the pack's
            // effects alive while they are being removed.
            active_.erase(found);
        }
    }
}
