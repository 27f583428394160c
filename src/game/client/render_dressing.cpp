/*
 * Dresses a rendered object in what its inventory holds and in randomly chosen variants. Equipping
 * a record hangs objects on bones, sets hit effects on the Render and adds skins that may hide
 * parts of the body; unequipping repeats the same tests on the record to undo it. Bone objects are
 * remembered in the Render's attachment slots, and hidden body segments are counted in
 * hideCounters_, so both sides must see matching records. Variants take another path: their texts
 * are parsed into groups, from which ApplyVariants picks visible segments and extra meshes.
 */
#include "game/client/render_dressing.h"

#include <algorithm>
#include <cwctype>
#include <stdexcept>
#include <unordered_set>

#include "animation/animated_object.h"
#include "animation/client/client_animation_controller.h"
#include "animation/client/mesh_components.h"
#include "animation/components/attached_animated_object.h"
#include "animation/effects/effect_pack.h"
#include "data/item_presentation_tables.h"
#include "data/monster_type_tables.h"
#include "game/client/render.h"
#include "game/components/player.h"
#include "game/game_object.h"
#include "utility/random.h"
#include "utility/text.h"

namespace Game::Components
{
    namespace
    {
        // Pieces between separators, runs of separators counting as one.
        template <typename IsSeparator>
        std::vector<std::wstring_view> SplitDressingRuns(std::wstring_view text, IsSeparator isSeparator)
        {
            // The pieces are views into text, which has to outlive them. No piece is empty: with a
            // comma as separator, ",,a,b," gives "a" and "b", and a text of separators alone gives
            // nothing.
            std::vector<std::wstring_view> pieces;
            std::size_t i = 0;
            while (i < text.size())
            {
                while (i < text.size() && isSeparator(text[i]))
                    ++i;
                const std::size_t start = i;
                while (i < text.size() && !isSeparator(text[i]))
                    ++i;
                if (i > start)
                    pieces.push_back(text.substr(start, i - start));
            }
            return pieces;
        }

        constexpr const char* kMissingBodySegment = "Unable to find segment to hide in body model";

        // The identity row's skin path and hidden-segment list for a character class: class 0 has
        // its own pair after the six others.
        std::wstring_view ItemSkinPathOf(const Data::ItemVisualIdentity_Row& row, std::uint32_t k)
        {
            // There is no range check here: k must be at most 6, which ApplySkins makes sure of.
            const std::wstring_view paths[] = {row.Text52(), row.Text28(), row.Text32(), row.Text36(), row.Text40(), row.Text44(), row.Text48()};
            return paths[k];
        }

        std::wstring_view ItemHiddenSegmentsOf(const Data::ItemVisualIdentity_Row& row, std::uint32_t k)
        {
            // Same class order as in ItemSkinPathOf, so one k picks a skin and the segment list
            // that belongs to it.
            const std::wstring_view lists[] = {row.Text80(), row.Text56(), row.Text60(), row.Text64(), row.Text68(), row.Text72(), row.Text76()};
            return lists[k];
        }

        const Data::ItemVisualIdentity_Row* DressingIdentityOf(const Data::RowReference& reference)
        {
            // A reference into another table counts as no identity. The row is fetched only once
            // the table is known to match.
            if (!reference || reference.Table() == nullptr || reference.Table()->Id() != Data::TableId::ItemVisualIdentity)
                return nullptr;
            return reference.Get<Data::ItemVisualIdentity_Row>();
        }

        const Data::ItemVisualEffect_Row* DressingEffectOf(const Data::RowReference& reference)
        {
            if (!reference || reference.Table() == nullptr || reference.Table()->Id() != Data::TableId::ItemVisualEffect)
                return nullptr;
            return reference.Get<Data::ItemVisualEffect_Row>();
        }

        // The off hand's hit effect counts as the main hand's for class 38.
        bool IsMainHandHitRecord(const Items::EquippedItemAppearance& record)
        {
            // Position 1 with present 38 therefore writes and clears the main hand's effect, while
            // position 1 with another value goes to the off hand.
            return record.position == 0 || (record.position == 1 && record.present == 38);
        }
    }

    // An exclamation mark separates groups and a comma the names within one: "a,b!c" gives {a, b}
    // and {c}. Groups without names are dropped because ApplyVariants draws an index below the
    // group's size and needs at least one name.
    std::vector<std::vector<std::wstring>> ParseSegmentGroups(std::wstring_view text)
    {
        std::vector<std::wstring> groupTexts;
        Utility::SplitAndTrim(text, L'!', groupTexts);
        std::vector<std::vector<std::wstring>> groups;
        for (const std::wstring& groupText : groupTexts)
        {
            std::vector<std::wstring> names;
            Utility::SplitAndTrim(groupText, L',', names);
            if (!names.empty())
                groups.push_back(std::move(names));
        }
        return groups;
    }

    // Splits at three levels: & between groups, ! between entries, ~ or white space within an
    // entry. The first token is the mesh path and the rest are segment names it conflicts with, so
    // "a~b c!d&e" gives one group with a (conflicts b and c) and d, and a second with e. A path
    // cannot contain white space.
    std::vector<std::vector<AttachmentEntryText>> ParseAttachmentGroups(std::wstring_view text)
    {
        std::vector<std::vector<AttachmentEntryText>> groups;
        for (std::wstring_view groupText : SplitDressingRuns(text, [](wchar_t c) { return c == L'&'; }))
        {
            std::vector<AttachmentEntryText> group;
            for (std::wstring_view entryText : SplitDressingRuns(groupText, [](wchar_t c) { return c == L'!'; }))
            {
                const auto tokens = SplitDressingRuns(entryText, [](wchar_t c) { return c == L'~' || std::iswspace(static_cast<wint_t>(c)) != 0; });
                // An entry made of separators alone has no path, and front() must not be called on
                // an empty vector.
                if (tokens.empty())
                    continue;
                AttachmentEntryText entry{std::wstring(tokens.front()), {}};
                for (std::size_t i = 1; i < tokens.size(); ++i)
                    entry.conflicts.emplace_back(tokens[i]);
                group.push_back(std::move(entry));
            }
            // A group without entries is kept, unlike in ParseSegmentGroups. ApplyVariants still
            // rolls for it but finds no candidate.
            groups.push_back(std::move(group));
        }
        return groups;
    }

    // An empty result means that items of this slot type hang nothing on a bone; OnEquipped and
    // OnUnequipped use it as that test.
    std::string_view BoneOfSlotType(std::int32_t slotType)
    {
        switch (slotType)
        {
        case 0: return "R_Weapon";
        case 1: return "L_Weapon";
        case 3: return "Head_Attachment";
        case 6: return "Back";
        default: return {};
        }
    }

    // Replaces the earlier groups. The mesh handles are fetched here, once per entry, so
    // ApplyVariants only has to pick among them.
    void RenderVariants::SetAttachmentGroups(std::wstring_view text)
    {
        attachmentGroups.clear();
        for (auto& groupText : ParseAttachmentGroups(text))
        {
            std::vector<Entry> group;
            for (auto& entry : groupText)
                group.push_back({Animation::GetSkinnedMeshData(entry.meshPath), std::move(entry.conflicts)});
            attachmentGroups.push_back(std::move(group));
        }
    }

    // Takes itself off the listener list so that the inventory keeps no pointer to it. Attached
    // objects and skins are left as they are.
    RenderDressing::~RenderDressing()
    {
        if (inventories_ != nullptr)
            inventories_->RemoveListener(this);
    }

    // The inventory is borrowed: it is read by ApplyAllEquipment and RemoveAllEquipment and called
    // by the destructor, so it has to outlive this object.
    void RenderDressing::ListenTo(Inventories* inventories)
    {
        inventories_ = inventories;
        if (inventories_ != nullptr)
            inventories_->AddListener(this);
    }

    // The list belongs to the Render. Each slot type has a pair of places, 2 * type for the first
    // identity and the next one for the second, so type 3 uses 6 and 7.
    std::vector<std::shared_ptr<Animation::AnimatedObject>>& RenderDressing::Slots() const { return render_->attachmentSlots_; }

    // Drops the references without detaching anything, unlike RemoveSlot.
    void RenderDressing::ClearSlots() { Slots().clear(); }

    const Animation::ParticleEffectHandle& RenderDressing::MainHandHitEffect() const { return render_->mainHandHitEffect; }

    const Animation::ParticleEffectHandle& RenderDressing::OffHandHitEffect() const { return render_->offHandHitEffect; }

    Animation::Components::SkinMesh* RenderDressing::Skins() const
    {
        Animation::AnimatedObject* object = render_->GetAnimatedObject();
        return object != nullptr ? object->GetComponent<Animation::Components::SkinMesh>() : nullptr;
    }

    // The attached object is not entered in a slot, so removing equipment later does not take it
    // off.
    void RenderDressing::AttachObjectAtBone(const std::wstring& path, const std::string& bone)
    {
        Animation::AnimatedObject* object = render_->GetAnimatedObject();
        if (object == nullptr)
            return;
        auto* controller = object->GetComponent<Animation::Components::ClientAnimationController>();
        auto* attachments = object->GetComponent<Animation::Components::AttachedAnimatedObject>();
        if (controller == nullptr || attachments == nullptr || !controller->GetType().GetSkeleton())
            return;
        const Animation::AnimatedSkeleton& skeleton = *controller->GetType().GetSkeleton();
        const int index = Animation::GetBoneIndex(skeleton, bone);
        // A skeleton without the bone would index past its bones: the object hangs at the origin.
        const int boneIndex = index < static_cast<int>(skeleton.Bones().size()) ? index : -1;
        attachments->AttachObjectFromFile(path, boneIndex, true, true);
    }

    // Hides the segment in the first mesh that has one of that name and leaves later meshes alone.
    // Returns false if no mesh has it. Works on the mesh's own visibility list, not through
    // hideCounters_.
    bool RenderDressing::HideSegment(const std::wstring& name)
    {
        Animation::Components::SkinMesh* skins = Skins();
        if (skins == nullptr)
            return false;
        const auto& instances = skins->Instances();
        for (std::size_t mesh = 0; mesh < instances.size(); ++mesh)
        {
            if (!instances[mesh].Data())
                continue;
            const Animation::SkinnedMeshData& data = *instances[mesh].Data();
            const std::size_t count = Animation::SegmentCount(data);
            // FindSegment reports a missing name with an index at or past the count.
            if (Animation::FindSegment(name, data) >= count)
                continue;
            // Starts from the present list so that segments already hidden stay hidden. The list
            // may be shorter than the mesh; the added places start out visible.
            std::vector<bool> visible = instances[mesh].VisibleSegments();
            visible.resize(count, true);
            // Goes through the whole mesh because several segments can share the name.
            for (std::size_t i = 0; i < count; ++i)
                if (Animation::GetSegment(data, i).name == name)
                    visible[i] = false;
            skins->SetVisibleSegments(mesh, visible);
            return true;
        }
        return false;
    }

    // Sets one zero counter per segment of the first mesh and forgets earlier counts, so it
    // belongs before any skin is counted. Without a usable first mesh the list ends up empty, and
    // ApplySkin grows it when needed.
    void RenderDressing::SizeHideCounters()
    {
        Animation::Components::SkinMesh* skins = Skins();
        if (skins == nullptr)
            return;
        const auto& instances = skins->Instances();
        const std::size_t count = !instances.empty() && instances.front().Data() ? Animation::SegmentCount(*instances.front().Data()) : 0;
        hideCounters_.assign(count, 0);
    }

    // Adds or removes one skin and updates which body segments show. Each add must be matched by a
    // remove with the same path and list, or the counters stay off balance. Throws if a listed
    // segment is not in the body.
    void RenderDressing::ApplySkin(const std::wstring& path, std::wstring_view hiddenSegments, bool add)
    {
        Animation::Components::SkinMesh* skins = Skins();
        if (skins == nullptr)
            return;
        const auto data = Animation::GetSkinnedMeshData(path);
        // The body is the first skin once the change is made; the names are found before anything
        // changes, so that a missing one leaves the object as it was.
        const auto& instances = skins->Instances();
        const Animation::SkinnedMeshData* body = nullptr;
        // On a bare object the new skin itself becomes the body.
        if (add)
            body = instances.empty() ? data.Get() : instances.front().Data().Get();
        else
        {
            const auto removed = std::find_if(instances.begin(), instances.end(), [&](const auto& i) { return i.Data() == data; });
            // If the first skin is the one going, the second takes over as body. With skins A and
            // B, removing A makes B the body and removing B leaves A; with A alone, none is left.
            const std::size_t first = removed == instances.begin() ? 1 : 0;
            body = first < instances.size() ? instances[first].Data().Get() : nullptr;
        }
        std::vector<std::size_t> segments;
        for (std::wstring_view name : SplitDressingRuns(hiddenSegments, [](wchar_t c) { return c == L','; }))
        {
            const std::size_t index = body != nullptr ? Animation::FindSegment(std::wstring(name), *body) : 0;
            if (body == nullptr || index >= Animation::SegmentCount(*body))
                throw std::runtime_error(kMissingBodySegment);
            segments.push_back(index);
        }

        if (add)
            skins->AddSkin(data);
        else
            skins->RemoveSkin(data);
        // With the last skin removed body is null, so this return has to come before it is
        // dereferenced.
        if (skins->Instances().empty())
            return;
        const std::size_t count = Animation::SegmentCount(*body);
        // Only grows: cutting the list would lose the counts of segments past a smaller body's
        // end.
        if (hideCounters_.size() < count)
            hideCounters_.resize(count, 0);
        // Counts instead of flags, because several items may hide the same segment. If two do, the
        // counter is 2, and taking one off leaves 1, so the segment stays hidden until the other
        // goes too.
        for (std::size_t segment : segments)
            hideCounters_[segment] += add ? 1 : -1;
        std::vector<bool> visible(count);
        // Only exactly 0 is visible, so a removal without its add, which gives -1, hides the
        // segment as well.
        for (std::size_t i = 0; i < count; ++i)
            visible[i] = hideCounters_[i] == 0;
        skins->SetVisibleSegments(0, visible);
    }

    // Hangs an item's object on the bone of its slot type and remembers it under slot. The effect
    // pack goes on the attached object, not on the wearer.
    void RenderDressing::AttachItemVisual(std::size_t slot, std::wstring_view path, std::wstring_view effectPack)
    {
        Animation::AnimatedObject* object = render_->GetAnimatedObject();
        if (object == nullptr)
            return;
        auto* controller = object->GetComponent<Animation::Components::ClientAnimationController>();
        auto* attachments = object->GetComponent<Animation::Components::AttachedAnimatedObject>();
        if (controller == nullptr || attachments == nullptr || !controller->GetType().GetSkeleton())
            return;
        const Animation::AnimatedSkeleton& skeleton = *controller->GetType().GetSkeleton();
        // Halving undoes the pairing of places: 6 and 7 both give type 3 and so Head_Attachment.
        const int index = Animation::GetBoneIndex(skeleton, std::string(BoneOfSlotType(static_cast<std::int32_t>(slot / 2))));
        const int boneIndex = index < static_cast<int>(skeleton.Bones().size()) ? index : -1;
        // The list grows on demand, and the places added hold null.
        if (Slots().size() < slot + 1)
            Slots().resize(slot + 1);
        // A slot equipped twice without being emptied would leave the first object hanging for good.
        RemoveSlot(slot);
        Slots()[slot] = attachments->AttachObjectFromFile(std::wstring(path), boneIndex, true, true);
        if (!effectPack.empty() && Slots()[slot] != nullptr)
            if (auto* packs = Slots()[slot]->GetComponent<Animation::Components::EffectPack>())
                packs->AddEffectPack(Animation::GetEffectPack(effectPack));
    }

    // A slot past the end or already empty is ignored, so a second removal does nothing.
    void RenderDressing::RemoveSlot(std::size_t slot)
    {
        if (slot >= Slots().size() || Slots()[slot] == nullptr)
            return;
        // The local keeps the object alive through Detach while the slot already reads empty. If
        // there is no animated object any more, only the reference is dropped.
        std::shared_ptr<Animation::AnimatedObject> held = std::move(Slots()[slot]);
        Slots()[slot] = nullptr;
        if (Animation::AnimatedObject* object = render_->GetAnimatedObject())
            if (auto* attachments = object->GetComponent<Animation::Components::AttachedAnimatedObject>())
                attachments->Detach(held.get());
    }

    // Only objects with a Player component get item skins; for others the bone objects and hit
    // effects still apply.
    void RenderDressing::ApplySkins(const Items::EquippedItemAppearance& record, bool add)
    {
        const auto* player = render_->GetGameObject().GetComponent<Player>("Player");
        if (player == nullptr)
            return;
        // 7 until the server names the class: no class, no skin.
        const std::uint32_t k = player->GetClass();
        // The class is used as an index into seven entries, so anything above 6 must stop here.
        if (k > 6)
            return;
        // An identity without a skin for this class is skipped together with its hidden segments.
        for (const Data::RowReference* reference : {&record.identity, &record.secondIdentity})
            if (const auto* identity = DressingIdentityOf(*reference))
                if (const std::wstring_view skin = ItemSkinPathOf(*identity, k); !skin.empty())
                    ApplySkin(std::wstring(skin), ItemHiddenSegmentsOf(*identity, k), add);
    }

    // Bone objects and hit effects come first and skins last. ApplySkin can throw on a missing
    // body segment, and by then the earlier parts are already in place.
    void RenderDressing::OnEquipped(const Items::EquippedItemAppearance& record)
    {
        const auto* first = DressingIdentityOf(record.identity);
        const auto* second = DressingIdentityOf(record.secondIdentity);
        const auto* effect = DressingEffectOf(record.effect);
        if (!BoneOfSlotType(record.position).empty())
        {
            const std::wstring_view pack = effect != nullptr ? effect->EffectPackForClass(record.present) : std::wstring_view();
            // The bone test above lets through only positions 0, 1, 3 and 6, so the cast cannot
            // meet a negative number.
            const std::size_t slot = 2 * static_cast<std::size_t>(record.position);
            if (first != nullptr && !first->Text24().empty())
                AttachItemVisual(slot, first->Text24(), pack);
            if (second != nullptr && !second->Text24().empty())
                AttachItemVisual(slot + 1, second->Text24(), pack);
        }
        // An effect without a particle leaves the hand's present hit effect as it is.
        if (effect != nullptr && !effect->ParticleEffect().empty())
        {
            if (IsMainHandHitRecord(record))
                render_->mainHandHitEffect = Animation::GetParticleEffect(effect->ParticleEffect());
            else if (record.position == 1)
                render_->offHandHitEffect = Animation::GetParticleEffect(effect->ParticleEffect());
        }
        ApplySkins(record, true);
    }

    // Must get the record as it was when equipped: slots, hit effects and skins to undo are worked
    // out from it again, not looked up from what was applied.
    void RenderDressing::OnUnequipped(const Items::EquippedItemAppearance& record)
    {
        if (!BoneOfSlotType(record.position).empty())
        {
            const std::size_t slot = 2 * static_cast<std::size_t>(record.position);
            if (const auto* first = DressingIdentityOf(record.identity); first != nullptr && !first->Text24().empty())
                RemoveSlot(slot);
            if (const auto* second = DressingIdentityOf(record.secondIdentity); second != nullptr && !second->Text24().empty())
                RemoveSlot(slot + 1);
        }
        if (DressingEffectOf(record.effect) != nullptr)
        {
            if (IsMainHandHitRecord(record))
                render_->mainHandHitEffect = {};
            else if (record.position == 1)
                render_->offHandHitEffect = {};
        }
        ApplySkins(record, false);
    }

    // Goes through the slots in ascending order; present is 0 for an empty one. Nothing is taken
    // off first, so running it on a dressed object would add the skins and count their hidden
    // segments a second time.
    void RenderDressing::ApplyAllEquipment()
    {
        for (std::size_t slot = 0; inventories_ != nullptr && slot < Inventories::SlotCount; ++slot)
            if (inventories_->GetSlot(slot).present != 0)
                OnEquipped(inventories_->GetSlot(slot));
    }

    // Reads the inventory as it is now, so it has to run while the slots still hold the items that
    // were put on.
    void RenderDressing::RemoveAllEquipment()
    {
        for (std::size_t slot = 0; inventories_ != nullptr && slot < Inventories::SlotCount; ++slot)
            if (inventories_->GetSlot(slot).present != 0)
                OnUnequipped(inventories_->GetSlot(slot));
    }

    // Draws one segment name per group, shows only the drawn segments, then may add one mesh per
    // attachment group. Extra meshes are added last, so the visibility pass does not touch them
    // and the conflict test knows every drawn name.
    void RenderDressing::ApplyVariants(const RenderVariants& variants)
    {
        Animation::Components::SkinMesh* skins = Skins();
        if (variants.Empty() || skins == nullptr)
            return;
        // Only looked up, never walked: its order would differ between runs.
        std::unordered_set<std::wstring> chosen;
        // The index is drawn below the group's size, so no group may be empty; ParseSegmentGroups
        // drops such groups.
        for (const auto& group : variants.segmentGroups)
            chosen.insert(group[Utility::RandomBelow(static_cast<std::uint32_t>(group.size()))]);
        // Without segment groups nothing was drawn, and this pass would hide every segment of
        // every mesh.
        if (!variants.segmentGroups.empty())
        {
            const auto& instances = skins->Instances();
            for (std::size_t mesh = 0; mesh < instances.size(); ++mesh)
            {
                if (!instances[mesh].Data())
                    continue;
                const Animation::SkinnedMeshData& data = *instances[mesh].Data();
                std::vector<bool> visible(Animation::SegmentCount(data));
                // Segments that belong to no group are hidden too: with groups {a, b} and {c}, a
                // mesh with a, b, c and d shows c and either a or b.
                for (std::size_t i = 0; i < visible.size(); ++i)
                    visible[i] = chosen.contains(Animation::GetSegment(data, i).name);
                skins->SetVisibleSegments(mesh, visible);
            }
        }
        for (const auto& group : variants.attachmentGroups)
        {
            std::vector<const RenderVariants::Entry*> candidates;
            // One drawn name among its conflicts is enough to rule an entry out; an entry without
            // conflicts stays a candidate.
            for (const auto& entry : group)
                if (std::none_of(entry.conflicts.begin(), entry.conflicts.end(), [&](const std::wstring& name) { return chosen.contains(name); }))
                    candidates.push_back(&entry);
            // The roll is made for every group, also one without candidates.
            const std::uint32_t roll = Utility::RandomBelow(100);
            // The chance is in percent: 30 lets rolls 0 to 29 through, 0 none and 100 all. The
            // candidate test also keeps the second draw from getting a size of 0.
            if (static_cast<std::int64_t>(roll) < variants.attachmentChance && !candidates.empty())
                skins->AddSkin(candidates[Utility::RandomBelow(static_cast<std::uint32_t>(candidates.size()))]->mesh);
        }
    }
}
