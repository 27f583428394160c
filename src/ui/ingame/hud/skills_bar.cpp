/*
 * Runs the in-game skill bar: three mouse slots, five key slots and a button that sets off placed
 * mines. SetSession ties it to a session and its local player; after that, slot ids from the
 * session and change notices from the player's actor and life drive what the slots hold. Ids pass
 * through AssignSlotIds, which fills or clears each slot, and UpdateSlotUsability then dims the
 * icon by cost. Each icon's attached control 0 is its note and 1 its popup, and the name of the
 * note decides which code may replace it. DrawOverlay adds recharge sweeps, auras and key names on
 * top.
 */
#include "ui/ingame/hud/skills_bar.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "game/game_object.h"
#include "session/instance_session.h"
#include "client_world/client_world.h"
#include "ui/controls/standard/button.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/common/hud_support.h"
#include "ui/text_drawing.h"
#include "utility/log.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // A count as decimal text in the caller's buffer: drawn every frame, it makes no string.
        std::wstring_view CountText(std::int32_t count, std::array<wchar_t, 12>& digits)
        {
            wchar_t* const end = digits.data() + digits.size();
            wchar_t* first = end;
            // The sign is taken off in unsigned arithmetic, since negating the lowest 32-bit value
            // as a signed number would overflow. That value, with its minus sign, is 11 characters
            // and so fits the 12 of the buffer.
            std::uint32_t n = count < 0 ? 0u - std::uint32_t(count) : std::uint32_t(count);
            // Digits are written from the back of the buffer, lowest first; the loop runs at least
            // once so that 0 gives "0".
            do
            {
                *--first = wchar_t(L'0' + n % 10);
                n /= 10;
            } while (n != 0);
            if (count < 0)
                *--first = L'-';
            // The view points into the caller's buffer, so it is good only as long as that buffer
            // is.
            return {first, std::size_t(end - first)};
        }

        // A note's name records why a skill can't be used. Code that adds or removes a note looks
        // at the name first, so these must stay distinct.
        constexpr const wchar_t* kDisabledNote = L"disabled_note";
        constexpr const wchar_t* kEquipNote = L"equip_disabled_note";
        constexpr const wchar_t* kManaNote = L"insufficient_mana";

        Standard::ThemedLabel* MakeNote(const wchar_t* name, const wchar_t* text)
        {
            auto* note = new Standard::ThemedLabel();
            note->SetName(name);
            note->SetText(text);
            return note;
        }

        // Null means that the icon has no note. The pointer leads to the note's own name, so it
        // must not be used after that note has been removed or replaced.
        const std::wstring* NoteName(const Element& icon)
        {
            const Element* note = icon.GetAttachedControl(0);
            return note != nullptr ? &note->GetName() : nullptr;
        }

        // A nonzero stat 869 means that costs are paid from life, so the pool to watch is the life
        // pool and not the mana pool.
        std::int32_t PayingPool(Game::Components::Life& life)
        {
            return life.Stat(869) != 0 ? life.GetLifePool().GetCurrent() : life.GetManaPool().GetCurrent();
        }

        // Ids are stored high byte first: the bytes 1 and 44 make 1 * 256 + 44 = 300. The caller
        // must have 2 * index + 2 bytes.
        std::uint16_t IdAt(const std::uint8_t* bytes, std::size_t index)
        {
            return static_cast<std::uint16_t>(bytes[2 * index] << 8 | bytes[2 * index + 1]);
        }
    }

    SkillsBar::SkillsBar()
    {
        // If the player object goes away on its own, the bar lets go of the actor, the life and
        // the skills at that moment; the session stays bound.
        player_.lost.Subscribe(this, &SkillsBar::ReleasePlayer);
        acceptsFocus = false;
        // The bar itself takes no mouse input; each icon turns it on for itself below.
        mouseEnabled = false;
        SetAutoSize(true, true);

        auto& images = ImageLibrary::Get();
        mouseButtonsImage_ = images.Find(L"Art/2DArt/UIImages/HUD/SkillsBarMouseButtons");
        auraFrameImage_ = images.Find(L"Art/2DArt/UIImages/HUD/AuraFrame");
        auraCircleImage_ = images.Find(L"Art/2DArt/UIImages/HUD/AuraCircle");

        buttonSize_ = StyleNumber(L"$skillsBarButtonSize");
        mouseSkillsX_ = StyleNumber(L"$skillsBarMouseSkillsX");
        mouseSkillsY_ = StyleNumber(L"$skillsBarMouseSkillsY");
        keySkillsX_ = StyleNumber(L"$skillsBarKeySkillsX");
        keySkillsY_ = StyleNumber(L"$skillsBarKeySkillsY");
        mouseIconX_ = StyleNumber(L"$skillsBarMouseIconX");
        mouseIconY_ = StyleNumber(L"$skillsBarMouseIconY");
        topButtonGap_ = StyleNumber(L"$skillsBarTopButtonGap");
        bottomButtonGap_ = StyleNumber(L"$skillsBarBottomButtonGap");

        for (std::size_t k = 0; k < kSlotCount; ++k)
        {
            auto* icon = new SkillIcon();
            icon->mouseEnabled = true;
            icon->SetSizeXY(buttonSize_, buttonSize_);
            icon->MouseDown.Subscribe(this, &SkillsBar::OnIconMouseDown);
            // Slots 0 to 2 form the mouse row and the rest the key row, each with its own origin
            // and gap. Slot 4, for example, is the second key slot, one button and one gap to the
            // right of the row's start.
            if (k < 3)
                icon->SetPosition(mouseSkillsX_ + static_cast<float>(k) * (buttonSize_ + topButtonGap_), mouseSkillsY_);
            else
                icon->SetPosition(keySkillsX_ + static_cast<float>(k - 3) * (buttonSize_ + bottomButtonGap_), keySkillsY_);
            children.Append(icon);
            slots_[k].icon = icon;
        }

        // The font is made for the present font scale, so OnFontChanged has to make it again when
        // that changes.
        keyFont_ = StyleFont(L"$fontName", L"$globalFontSizeNormal", 0, GetFontScale());
        numberColour_ = StyleColour(L"$numberColour");
        dimNumberColour_ = ScaleColour(numberColour_, 0.5f);

        detonateButton_ = new Standard::ImageButton(false);
        detonateButton_->SetImage(0, L"Art/2DArt/UIImages/Buttons/DetonateButtonNormal");
        detonateButton_->SetImage(1, L"Art/2DArt/UIImages/Buttons/DetonateButtonHover");
        detonateButton_->SetImage(2, L"Art/2DArt/UIImages/Buttons/DetonateButtonNormal");
        const auto& normal = detonateButton_->GetImage(0);
        detonateButton_->SetSizeXY(ImageWidth(normal), ImageHeight(normal));
        // The button stays hidden and disabled until OnActionLockChanged turns it on.
        detonateButton_->SetVisible(false);
        detonateButton_->SetEnabled(false);
        children.Append(detonateButton_);
        detonateButton_->SetHorizontalAnchor(kAnchorInsideRight, detonateButton_->anchorOffset);
        // A negative y puts the button above the bar's top edge with 26 units between them: at a
        // height of 40 it sits at -66.
        detonateButton_->SetY(-detonateButton_->GetHeight() - 26.0f);
        detonateButton_->Click.Subscribe(this, &SkillsBar::OnDetonateClicked);
        detonateButton_->SetAttachedControl(1, MakeNote(L"detonate_popup", L"Detonate all the Remote Mines you have placed."));
    }

    SkillsBar::~SkillsBar() { Unbind(); }

    Game::GameObject* SkillsBar::LocalPlayer() const { return session_ != nullptr ? session_->GetWorld().GetLocalPlayer() : nullptr; }

    // Drops everything that belongs to the player but keeps the session. It runs when the player
    // object is lost and also from Unbind, so it has to cope with an actor or life that is already
    // null.
    void SkillsBar::ReleasePlayer()
    {
        player_.Watch(nullptr);
        // The listeners are removed while the pointers are still held, because the actor and the
        // life would otherwise go on calling this bar after it had forgotten them.
        if (actor_ != nullptr)
        {
            actor_->RemoveListener(this);
            actor_->RemoveSkillListListener(this);
        }
        if (life_ != nullptr)
            life_->RemoveListener(this);
        actor_ = nullptr;
        life_ = nullptr;
        // A skill's stats may lie over its owner's: none is kept past the actor.
        for (std::size_t k = 0; k < kSlotCount; ++k)
            ClearSlot(k);
        detonateButton_->SetVisible(false);
        detonateButton_->SetEnabled(false);
    }

    // Does nothing without a session, so the destructor and SetSession can call it at any time.
    // The session has to be alive here, since the bar unsubscribes from it.
    void SkillsBar::Unbind()
    {
        if (session_ == nullptr)
            return;
        session_->SkillBarReceived.Unsubscribe(this, &SkillsBar::AssignSlots);
        ReleasePlayer();
        session_ = nullptr;
    }

    // Moves the bar to another session, or to none when given null. The order matters: the old
    // session is left first, the life figures and town notes are put in place next, and the slots
    // are filled last because filling them reads both.
    void SkillsBar::SetSession(Sessions::InstanceSession* session)
    {
        Unbind();
        session_ = session;
        if (session == nullptr)
            return;
        session->SkillBarReceived.Subscribe(this, &SkillsBar::AssignSlots);
        if (Game::GameObject* player = LocalPlayer())
        {
            player_.Watch(player);
            actor_ = player->GetComponent<Game::Components::Actor>("Actor");
            life_ = player->GetComponent<Game::Components::Life>("Life");
        }
        if (actor_ != nullptr)
        {
            actor_->AddListener(this);
            actor_->AddSkillListListener(this);
        }
        if (life_ != nullptr)
        {
            life_->AddListener(this);
            // A starting point for OnLifeChanged, and the figures that SetSlotSkill checks costs
            // against when the slots are filled below.
            lastLife_ = life_->GetCurrentLife();
            lastPool_ = PayingPool(*life_);
        }

        if (session->GetWorld().IsTown())
        {
            if (!inTown_)
            {
                inTown_ = true;
                // The note goes on each child, the detonate button included. UpdateSlotUsability
                // sees a note that is not its own and so adds no mana note beside it.
                for (Element* child : children.Items())
                    child->SetAttachedControl(0, MakeNote(kDisabledNote, L"[Skills disabled in town]"));
            }
        }
        else
        {
            inTown_ = false;
            // The key names are read afresh on each binding outside a town, where they are drawn
            // at full colour.
            for (std::size_t i = 0; i < keyTexts_.size(); ++i)
                RefreshKeyText(i);
            for (Element* child : children.Items())
                child->RemoveAttachedControlByName(kDisabledNote);
        }
        // The session may already hold a bar, so the slots are filled from it now and not only
        // when the next SkillBarReceived arrives.
        if (actor_ != nullptr)
            OnSkillsChanged(*actor_);
    }

    SkillPtr SkillsBar::GetMouseSkill(std::uint32_t kind) const
    {
        switch (kind)
        {
        case 1: return slots_[0].skill;
        case 4: return slots_[1].skill;
        case 2: return slots_[2].skill;
        default: return {};
        }
    }

    SkillPtr SkillsBar::GetSlotSkill(std::size_t index) const { return index < 5 ? slots_[3 + index].skill : SkillPtr{}; }

    void SkillsBar::RefreshKeyText(std::size_t index)
    {
        // The bound-skill actions are numbered in a row, so key slot 2 asks for
        // kUseBoundSkillAction + 2. An index past the last key text is ignored.
        if (index < keyTexts_.size())
            GetActionKeyShortName(kUseBoundSkillAction + static_cast<int>(index), keyTexts_[index]);
    }

    void SkillsBar::RefreshDetonateKeyText() { GetActionKeyShortName(kDetonateMinesAction, detonateKeyText_); }

    void SkillsBar::SetSkillPopupsShown(bool shown)
    {
        for (Slot& slot : slots_)
            if (Element* popup = slot.icon->GetAttachedControl(1))
            {
                popup->SetVisible(shown);
                // A hidden popup must not hold on to the focus, which the chooser may be about to
                // take.
                if (!shown)
                    popup->ReleaseFocus();
            }
    }

    // Joins the two parts of the message into slot order: 6 bytes give the three mouse ids and 10
    // bytes the five key ids.
    void SkillsBar::AssignSlots(const std::array<std::uint8_t, 6>& mouse, const std::array<std::uint8_t, 10>& keys)
    {
        std::array<std::uint16_t, kSlotCount> ids{};
        for (std::size_t k = 0; k < 3; ++k)
            ids[k] = IdAt(mouse.data(), k);
        for (std::size_t k = 0; k < 5; ++k)
            ids[3 + k] = IdAt(keys.data(), k);
        AssignSlotIds(ids);
    }

    void SkillsBar::AssignSlotIds(const std::array<std::uint16_t, kSlotCount>& ids)
    {
        for (std::size_t k = 0; k < kSlotCount; ++k)
        {
            // Id 0 stands for an empty slot, and without an actor there is no list in which to
            // find a skill.
            if (ids[k] == 0 || actor_ == nullptr)
            {
                ClearSlot(k);
                continue;
            }
            const auto found = actor_->FindSkillById(ids[k]);
            // The found skill's id is compared as well as the iterator, so a result that is not an
            // exact match clears the slot and does not fill it with another skill.
            if (found == actor_->GetSkills().end() || (*found)->GetSkillId() != ids[k])
                ClearSlot(k);
            else
                SetSlotSkill(k, *found);
        }
    }

    // Puts a skill that must not be null into a slot, with its icon, note and popup. A repeated
    // assignment of the same skill takes a short way that leaves the popup alone.
    void SkillsBar::SetSlotSkill(std::size_t index, const SkillPtr& skill)
    {
        Slot& slot = slots_[index];
        const std::wstring* note = NoteName(*slot.icon);
        const bool usable = skill->IsUsable();
        // The note agrees when a usable skill has none or an unusable one has some note. If the
        // same skill stops being usable after a change of weapon, the two disagree and the slot is
        // set up again in full.
        const bool noteAgrees = usable ? note == nullptr : note != nullptr;
        if (slot.skill == skill && noteAgrees)
        {
            // The skill is the same but its cost may not be, so the dimming is still worked out
            // again.
            UpdateSlotUsability(index, lastLife_, lastPool_);
            return;
        }
        slot.skill = skill;
        // A skill may come without data. The move action then gets an image and a plain label of
        // its own; other such skills show an empty icon and no popup.
        const bool hasData = !skill->GetSkillData().IsNull();
        if (hasData)
            slot.icon->SetSkill(skill);
        else if (skill->GetActionKey() == kMoveActionId)
            slot.icon->SetImage(L"Art/2DArt/UIImages/Skills/MoveOnly");
        else
            slot.icon->SetSkill({});

        // Read again, since the icon has just been given another skill or image.
        note = NoteName(*slot.icon);
        if (!usable && note == nullptr)
            slot.icon->SetAttachedControl(0, MakeNote(kEquipNote, L"[Skill can't be used with the equipped weapon(s)]"));
        else if (usable && note != nullptr && *note == kEquipNote)
            slot.icon->RemoveAttachedControl(0);

        // Runs after the equipment note is settled, because it adds a mana note only where no
        // other note is present.
        UpdateSlotUsability(index, lastLife_, lastPool_);

        // A popup is built for one skill, so the old one goes even when nothing takes its place.
        slot.icon->RemoveAttachedControl(1);
        if (hasData)
        {
            auto* popup = new SkillPopup(skill);
            popup->SetRefreshPending(true);
            popup->SetWidth(920.0f);
            popup->SetBorderPosition(1);
            slot.icon->SetAttachedControl(1, popup);
        }
        else if (skill->GetActionKey() == kMoveActionId)
        {
            auto* popup = new Standard::ThemedLabel();
            popup->SetMaxSizeXY(600.0f, popup->GetMaxHeight());
            popup->SetText(L"Move only");
            slot.icon->SetAttachedControl(1, popup);
        }
    }

    void SkillsBar::ClearSlot(std::size_t index)
    {
        Slot& slot = slots_[index];
        // A slot already clear has nothing to drop: its town note stays, so that binding in a town
        // (which assigns every slot) leaves the note on the empty ones too.
        if (!slot.skill)
            return;
        slot.skill.reset();
        slot.icon->SetSkill({});
        slot.icon->RemoveAttachedControl(0);
        slot.icon->RemoveAttachedControl(1);
        // The dimming is undone here because UpdateSlotUsability skips empty slots and would leave
        // the icon dark.
        slot.icon->SetBrightness(1.0f);
        slot.icon->SetSaturation(1.0f);
    }

    // Works out the cost in 64 bits, in two steps that each drop fractions. With a base cost of
    // 50, a percentage stat of 120 and a modifier of -20, the first step gives 50 * 120 / 100 = 60
    // and the second 60 - 20 * 60 / 100 = 48.
    std::int32_t SkillsBar::ComputeCost(const Game::Components::ActorSkill& skill)
    {
        const auto& stats = skill.GetStats();
        std::int64_t cost = skill.GetBaseCost();
        const bool payWithLife = stats.GetStatValue(869) != 0;
        // For these skills the base cost is a percentage of a stat, 248 when life pays and 249
        // when mana does.
        if (Skills::HasPercentageManaCost(skill))
            cost = cost * std::int64_t{stats.GetStatValue(payWithLife ? 248 : 249)} / 100;
        // The stat is negated so that r is the reduction in percent; a positive stat gives a
        // negative r and raises the cost. It is widened first, because the lowest 32-bit value has
        // no 32-bit opposite.
        const std::int64_t r = -std::int64_t{stats.GetStatValue(Skills::IsManaReservationSkill(skill) ? 871 : 796)};
        // A reduction of 100 percent or more makes the skill free and does not push the cost below
        // zero.
        if (r >= 100)
            cost = 0;
        else
            cost = cost - r * cost / 100;
        if (cost > std::numeric_limits<std::int32_t>::max() || cost < std::numeric_limits<std::int32_t>::min())
        {
            LOG_WARN(L"Skill " << skill.GetSkillId() << L" costs " << cost << L", out of range");
            // Either result keeps the slot from looking affordable by accident: the largest value
            // exceeds any smaller pool, and UpdateSlotUsability treats a negative cost as one that
            // can't be paid.
            return cost > 0 ? std::numeric_limits<std::int32_t>::max() : -1;
        }
        return static_cast<std::int32_t>(cost);
    }

    // Sets the dimming and the mana note of one slot from the given life and pool. It is called
    // for each change in either, so it changes the note only when the outcome differs from the
    // note already there.
    void SkillsBar::UpdateSlotUsability(std::size_t index, std::int32_t life, std::int32_t pool)
    {
        Slot& slot = slots_[index];
        if (!slot.skill)
            return;
        SkillIcon& icon = *slot.icon;
        // A skill without data has no cost to check, so the icon is shown at full strength.
        if (slot.skill->GetSkillData().IsNull())
        {
            icon.SetBrightness(1.0f);
            icon.SetSaturation(1.0f);
            icon.RemoveAttachedControl(0);
            return;
        }
        const std::wstring* note = NoteName(icon);
        // Cost matters only where there is no note or the note is the mana one. A town or
        // equipment note is the stronger reason and is left in place.
        if (note == nullptr || *note == kManaNote)
        {
            const Game::Components::ActorSkill& skill = *slot.skill;
            const bool payWithLife = skill.GetStats().GetStatValue(869) != 0;
            const std::int32_t cost = ComputeCost(skill);
            // A cost equal to what is left can still be paid: 48 out of 48 is enough, 48 out of 47
            // is not.
            const bool insufficient = cost < 0 || cost > (payWithLife ? life : pool);
            if (!insufficient)
            {
                icon.SetBrightness(inTown_ ? 0.66f : 1.0f);
                icon.SetSaturation(inTown_ ? 0.0f : 1.0f);
                if (note != nullptr)
                    icon.RemoveAttachedControl(0);
            }
            else
            {
                icon.SetBrightness(inTown_ ? 0.66f : 0.58f);
                icon.SetSaturation(inTown_ ? 0.0f : 0.7f);
                if (note == nullptr)
                    icon.SetAttachedControl(0, MakeNote(kManaNote, payWithLife ? L"[Not enough life]" : L"[Not enough mana]"));
            }
        }
        else
        {
            icon.SetBrightness(inTown_ ? 0.66f : 1.0f);
            icon.SetSaturation(inTown_ ? 0.0f : 1.0f);
        }
        // Comes last so that it overrides the brightness chosen by cost: an unusable skill looks
        // dim however much mana there is.
        if (!slot.skill->IsUsable())
        {
            icon.SetBrightness(inTown_ ? 0.66f : 0.58f);
            icon.SetSaturation(inTown_ ? 0.0f : 0.7f);
        }
    }

    void SkillsBar::OnLifeChanged(Game::Components::Life& life)
    {
        const std::int32_t current = life.GetCurrentLife();
        const std::int32_t pool = PayingPool(life);
        // Life notices can come without a change in either figure that matters here, and then the
        // costs of all slots need not be worked out again.
        if (current == lastLife_ && pool == lastPool_)
            return;
        lastLife_ = current;
        lastPool_ = pool;
        for (std::size_t k = 0; k < kSlotCount; ++k)
            UpdateSlotUsability(k, lastLife_, lastPool_);
    }

    // The slots let go of their skills before the actor's list changes. OnSkillsChanged then fills
    // them again from the ids that the session holds, so nothing has to be remembered here.
    void SkillsBar::OnSkillsChanging(Game::Components::Actor&)
    {
        for (std::size_t k = 0; k < kSlotCount; ++k)
            ClearSlot(k);
    }

    void SkillsBar::OnSkillsChanged(Game::Components::Actor&)
    {
        if (session_ == nullptr)
            return;
        // The held bar is one run of byte pairs in slot order, the mouse slots first, so the slot
        // number is also the index of the pair.
        const auto& held = session_->GetSkillBar();
        std::array<std::uint16_t, kSlotCount> ids{};
        for (std::size_t k = 0; k < kSlotCount; ++k)
            ids[k] = IdAt(held.data(), k);
        AssignSlotIds(ids);
    }

    // Opens the skill chooser for the icon that was pressed. Only button 1 does so; other buttons
    // are left unhandled for someone else.
    void SkillsBar::OnIconMouseDown(Element* icon, MouseEventArgs* args)
    {
        if (args == nullptr || args->button != 1)
            return;
        args->handled = true;
        // kSlotCount is one past the last slot and so stands for not found.
        std::size_t index = kSlotCount;
        for (std::size_t k = 0; k < kSlotCount; ++k)
            if (slots_[k].icon == icon)
                index = k;
        if (index == kSlotCount || chooser_ == nullptr)
            return;
        // The popups would lie in the chooser's way, so they are hidden first and come back
        // through its close callback.
        SetSkillPopupsShown(false);
        // The callback carries the slot index, which is why it is set again on each press.
        chooser_->SetChoiceCallback([this, index](const SkillPtr& skill) { OnSkillChosen(index, skill); });
        chooser_->SetCloseCallback([this] { SetSkillPopupsShown(true); });
        chooser_->SetVisible(true);
        // The chooser is made visible before this test, since IsShown is one of the conditions for
        // giving it the focus.
        if (chooser_->IsEnabled() && chooser_->acceptsFocus && chooser_->IsShown())
            if (UIRoot* root = chooser_->GetUIRoot())
                root->SetFocus(chooser_);
    }

    // Shows the choice at once and then tells the server. An empty choice is sent as id 0, the
    // same value that AssignSlotIds reads as an empty slot.
    void SkillsBar::OnSkillChosen(std::size_t index, const SkillPtr& skill)
    {
        if (skill)
            SetSlotSkill(index, skill);
        else
            ClearSlot(index);
        if (session_ != nullptr)
            session_->SendSetSkillBarSlot(static_cast<std::uint8_t>(index), skill ? skill->GetSkillId() : std::uint16_t{0});
    }

    void SkillsBar::OnActionLockChanged(bool locked)
    {
        detonateButton_->SetVisible(locked);
        detonateButton_->SetEnabled(locked);
    }

    // Goes through the click handler so that its enabled check holds here too: nothing happens
    // while the button is off.
    void SkillsBar::DetonateMines() { OnDetonateClicked(detonateButton_); }

    void SkillsBar::OnDetonateClicked(Element*)
    {
        if (session_ == nullptr || !detonateButton_->IsEnabled() || actor_ == nullptr)
            return;
        Game::GameObject* player = player_.Get();
        if (player == nullptr)
            return;
        // Without the skill there is nothing to ask the server for.
        for (const auto& skill : actor_->GetSkills())
            if (skill->GetActionKey() == kDetonateMinesActionId)
            {
                // The skill is used on the player's own object, and the search ends with the first
                // match.
                session_->UseSkillOnTarget(skill->GetSkillId(), *player, GetRequestFlags());
                return;
            }
    }

    // Works out how many uses are recharging and how far the current one has come. With 3 uses, a
    // cooldown of 4000 and the last use ready in 9000, all 3 are recharging, 1000 of 4000 remain
    // for the current one and the sweep has covered three quarters of the circle.
    SkillsBar::Recharge SkillsBar::ComputeRecharge(const Game::Components::ActorSkill& skill, std::uint32_t now)
    {
        Recharge out;
        const std::int32_t uses = skill.GetStoredUses();
        const std::int32_t time = skill.GetCooldown();
        if (uses <= 0)
            return out;
        if (time <= 0)
        {
            // No use counts as recharging (the drawing says so once).
        }
        else if (!skill.GetSkillData().IsNull())
        {
            // Adding one cooldown less 1 before dividing rounds up: ready in 1 ms counts as one
            // use recharging, ready in 0 ms as none. The clamp keeps the count between 0 and the
            // stored uses.
            const auto remaining = static_cast<std::int32_t>(static_cast<std::uint32_t>(time) + skill.GetReadyTime() - now - 1u);
            out.recharging = std::clamp(remaining / time, 0, uses);
        }
        // The more uses are recharging, the darker the shade: with 3 uses, m = 2 gives 181 and m =
        // 3 gives 235. With none it is fully transparent.
        const auto alpha = [uses](std::int32_t m) -> std::uint32_t {
            return m <= 0 ? 0u : static_cast<std::uint32_t>(160.0f / static_cast<float>(uses) * static_cast<float>(m) + 75.0f);
        };
        // The part already swept shows the shade for one use fewer, which is what the whole icon
        // will have once this use is back.
        out.sweptAlpha = alpha(out.recharging - 1);
        out.restAlpha = alpha(out.recharging);
        float f = 0.0f;
        // The unsigned difference read as signed stays right when the tick count wraps: ready at
        // 10 with the clock 10 ticks before the wrap gives 20.
        const auto ahead = static_cast<std::int32_t>(skill.GetReadyTime() - now);
        if (time > 0 && ahead > 0)
            f = static_cast<float>(static_cast<std::uint32_t>(ahead) % static_cast<std::uint32_t>(time)) / static_cast<float>(time);
        out.sweep = (1.0f - f) * 2.0f * std::numbers::pi_v<float>;
        return out;
    }

    // Stores what depends only on the icon's size, so the corner angles are not worked out on each
    // frame. Edge reads the centre and the corner angle, so those are set before it is called.
    void SkillsBar::SweepShape::Make(float width, float height)
    {
        w = width;
        h = height;
        centre = {w * 0.5f, h * 0.5f};
        // The angle from straight up to the top right corner, 45 degrees for a square. The other
        // three follow by symmetry, at 135, 225 and 315.
        corner = std::atan2(centre.x, centre.y);
        const float pi = std::numbers::pi_v<float>;
        breaks = {corner, pi - corner, pi + corner, 2.0f * pi - corner};
        for (std::size_t i = 0; i < breaks.size(); ++i)
            breakEdges[i] = Edge(breaks[i]);
        start = Edge(0.0f);
        end = Edge(2.0f * pi);
    }

    // Finds where a ray from the centre meets the icon's border. Angles run clockwise from
    // straight up, which is why sine gives x and minus cosine gives y, with y growing downwards.
    FloatPoint SkillsBar::SweepShape::Edge(float angle) const
    {
        // The side the ray crosses is the one between the corners around the angle.
        const float twoPi = 2.0f * std::numbers::pi_v<float>;
        // Width plus height is longer than the way from the centre to a corner, so the far point
        // lies outside the icon.
        const float reach = w + h;
        const FloatPoint far{centre.x + std::sin(angle) * reach, centre.y - std::cos(angle) * reach};
        if (angle <= corner || angle >= twoPi - corner)
            return IntersectLines(centre, far, {0.0f, 0.0f}, {w, 0.0f});
        if (angle <= std::numbers::pi_v<float> - corner)
            return IntersectLines(centre, far, {w, 0.0f}, {w, h});
        if (angle <= std::numbers::pi_v<float> + corner)
            return IntersectLines(centre, far, {0.0f, h}, {w, h});
        return IntersectLines(centre, far, {0.0f, 0.0f}, {0.0f, h});
    }

    void SkillsBar::DrawRecharge(std::size_t index, std::uint32_t now, const DrawContext& context)
    {
        const Slot& slot = slots_[index];
        const Recharge r = ComputeRecharge(*slot.skill, now);
        // The insert succeeds only the first time for a given skill and time, so a value met on
        // each frame is logged once.
        if (const std::int32_t time = slot.skill->GetCooldown(); slot.skill->GetStoredUses() > 0 && time <= 0 &&
                                                                   warnedRecharges_.insert({slot.skill->GetSkillId(), time}).second)
            LOG_WARN(L"Skill " << slot.skill->GetSkillId() << L" recharges in " << time << L" ms: no use counted as recharging");
        const float w = slot.icon->GetWidth(), h = slot.icon->GetHeight();
        SweepShape& shape = sweeps_[index];
        // The shape is kept per slot and made again only when the icon's size has changed.
        if (!(w == shape.w && h == shape.h))
            shape.Make(w, h);
        const float twoPi = 2.0f * std::numbers::pi_v<float>;
        const FloatPoint sweepEdge = shape.Edge(r.sweep);
        // Both fans' triangles, drawn in one call: at most five a fan (one past each corner).
        std::array<PolygonPoint, 30> fans;
        std::size_t points = 0;
        const auto add = [&](FloatPoint a, FloatPoint b, std::uint32_t colour) {
            for (const FloatPoint p : {shape.centre, a, b})
                fans[points++] = {p.x, p.y, colour};
        };
        // A fan from the centre over [from, to], through the corners inside it.
        const auto fill = [&](float from, FloatPoint fromEdge, float to, FloatPoint toEdge, std::uint32_t alpha) {
            // Nothing is added for a transparent shade or an empty span, so an icon with no use
            // recharging gets no triangles.
            if (alpha == 0 || !(to > from))
                return;
            // The alpha goes into the top byte over black, so the shade only darkens the icon.
            const std::uint32_t colour = alpha << 24;
            FloatPoint previous = fromEdge;
            // A straight edge between the two ends would cut off any corner between them, so the
            // fan stops at each. On a square with a sweep of 90 degrees the first fan has two
            // triangles and the second four.
            for (std::size_t i = 0; i < shape.breaks.size(); ++i)
                if (shape.breaks[i] > from && shape.breaks[i] < to)
                {
                    add(previous, shape.breakEdges[i], colour);
                    previous = shape.breakEdges[i];
                }
            add(previous, toEdge, colour);
        };
        fill(0.0f, shape.start, r.sweep, sweepEdge, r.sweptAlpha);
        fill(r.sweep, sweepEdge, twoPi, shape.end, r.restAlpha);
        DrawFilledTriangles({fans.data(), points}, context);
        // The two lines mark the edges of a sweep in progress; a full or empty circle has none to
        // mark.
        if (r.sweep > 0.0f && r.sweep < twoPi)
        {
            DrawLine(0x64787878u, {shape.centre.x, 0.0f}, shape.centre, context);
            DrawLine(0x64787878u, shape.centre, sweepEdge, context);
        }
        const std::int32_t uses = slot.skill->GetStoredUses();
        if (uses > 1)
        {
            std::array<wchar_t, 12> digits;
            // Shows the uses ready now: 3 stored with 1 recharging reads 2.
            const std::wstring_view count = CountText(uses - r.recharging, digits);
            DrawText({3.0f, 0.0f, w, h}, context, keyFont_, count, -1, 0, 0xFFFFFFFFu, 0xFF000000u, 0, &useCountText_);
        }
    }

    void SkillsBar::DrawOverlay(const DrawContext& context)
    {
        Frame::DrawOverlay(context);
        if (session_ == nullptr)
            return;
        // Read once, so that all slots are drawn for the same moment.
        const std::uint32_t now = GetTickCount();
        useCountText_.Rewind();
        for (std::size_t k = 0; k < kSlotCount; ++k)
            if (const Slot& slot = slots_[k]; slot.skill && slot.skill->GetStoredUses() > 0)
            {
                const FloatPoint p = slot.icon->GetPosition();
                // The origin is moved to the icon, so DrawRecharge can work in coordinates that
                // start at the icon's top left corner.
                DrawRecharge(k, now, {{context.origin.x + p.x, context.origin.y + p.y}, context.scale, context.batch});
            }
        if (life_ != nullptr)
            for (const Slot& slot : slots_)
            {
                if (!slot.skill || !Skills::IsManaReservationSkill(*slot.skill))
                    continue;
                // A reservation skill counts as active while one of the player's buffs carries its
                // id in valueB. An entry may have no buff, so that is tested first.
                const bool active = std::any_of(life_->GetBuffs().begin(), life_->GetBuffs().end(), [&](const auto& entry) {
                    return entry->buff && entry->buff->valueB == slot.skill->GetSkillId();
                });
                if (!active)
                    continue;
                const FloatPoint p = slot.icon->GetPosition();
                const FloatPoint centre{p.x + slot.icon->GetWidth() * 0.5f, p.y + slot.icon->GetHeight() * 0.5f};
                const float fw = ImageWidth(auraFrameImage_), fh = ImageHeight(auraFrameImage_);
                DrawImageAt(auraFrameImage_, context, {centre.x - fw * 0.5f, centre.y - fh * 0.5f});
                const float cw = ImageWidth(auraCircleImage_), ch = ImageHeight(auraCircleImage_);
                // The circle turns about its own middle, which is laid on the icon's middle like
                // the frame's. The factor is pi / 180, turning whole degrees into radians.
                DrawImage({}, {cw * 0.5f, ch * 0.5f}, context, auraCircleImage_, centre, {1.0f, 1.0f},
                          static_cast<float>(auraAngle_) * 0.017453225356045796f, false, false);
            }
        const float points = static_cast<float>(keyFont_.GetSize());
        keyText_.Rewind();
        for (std::size_t k = 0; k < keyTexts_.size(); ++k)
        {
            const Slot& slot = slots_[3 + k];
            if (keyTexts_[k].empty())
                continue;
            const FloatPoint p = slot.icon->GetPosition();
            const float w = slot.icon->GetWidth(), h = slot.icon->GetHeight();
            // A strip one font size high along the bottom of the icon, 5 units in from each side
            // and cut to whole coordinates.
            const FloatRect rect{std::trunc(p.x + 5.0f), std::trunc(p.y + h - points), std::trunc(p.x + w - 5.0f), std::trunc(p.y + h)};
            // The key name stays visible for an empty slot or in a town, but in the dimmed colour
            // and without the black one behind it.
            if (slot.skill && !inTown_)
                DrawText(rect, context, keyFont_, keyTexts_[k], -1, 0, numberColour_, 0xFF000000u, 0, &keyText_);
            else
                DrawText(rect, context, keyFont_, keyTexts_[k], -1, 0, dimNumberColour_, 0, 0, &keyText_);
        }
        if (detonateButton_->IsVisible() && !detonateKeyText_.empty())
        {
            const FloatPoint p = detonateButton_->GetPosition();
            const float w = detonateButton_->GetWidth(), h = detonateButton_->GetHeight();
            const FloatRect rect{std::trunc(p.x + 5.0f), std::trunc(p.y + h - points), std::trunc(p.x + w - 5.0f), std::trunc(p.y + h)};
            DrawText(rect, context, keyFont_, detonateKeyText_, -1, 0, numberColour_, 0xFF000000u, 0, &keyText_);
        }
        DrawImageAt(mouseButtonsImage_, context, {mouseIconX_, mouseIconY_});
    }

    void SkillsBar::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        // The aura makes one turn a second. From 358 degrees a frame of 0.016 seconds gives
        // 363.76, which is cut to 363 and wrapped to 3.
        const float next = elapsed * 360.0f + static_cast<float>(auraAngle_);
        // A frame of absurd length (or a broken clock) would not fit the truncation.
        if (!std::isfinite(next) || next < 0.0f || next >= 4294967296.0f)
            return;
        auraAngle_ = static_cast<std::uint32_t>(next) % 360u;
    }

    void SkillsBar::OnFontChanged()
    {
        Frame::OnFontChanged();
        // The scale is part of the descriptor, so a new one is made with the same face, style and
        // size. It is loaded before it replaces the old font.
        FontDescriptor font(keyFont_.GetFace(), keyFont_.IsBold(), keyFont_.IsItalic(), GetFontScale(), false, keyFont_.GetSize());
        font.Load();
        keyFont_ = font;
    }
}
