/*
 * Turns the local player's skill list into a grid of pressable pictures and passes the pressed
 * one's skill to a callback. SetSession binds to the player's actor as a listener; from then on
 * the changing notice empties the grid and the changed notice rebuilds it, ending in Arrange,
 * which places the cells and sizes the frame. The children and entries_ describe the same cells,
 * so they are cleared and filled together. A press on an entry, a press outside and a loss of
 * focus all end in SetVisible(false), and OnVisibilityChanged then drops the callbacks and reports
 * the close.
 */
#include "ui/ingame/character/skill_chooser.h"

#include <algorithm>

#include "client_world/client_world.h"
#include "game/game_object.h"
#include "session/instance_session.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/character/skill_popup.h"
#include "ui/ingame/common/hud_services.h"

namespace UI::Controls::InGame
{
    namespace
    {
        Standard::ThemedLabel* Note(const wchar_t* text, const wchar_t* name = nullptr)
        {
            auto* label = new Standard::ThemedLabel();
            if (name != nullptr)
                label->SetName(name);
            label->SetText(text);
            return label;
        }

        // An entry's popup as every owner of a skill picture makes it.
        SkillPopup* MakePopup(const SkillPtr& skill)
        {
            auto* popup = new SkillPopup(skill);
            popup->SetRefreshPending(true);
            popup->SetWidth(920.0f);
            popup->SetBorderPosition(1);
            return popup;
        }
    }

    SkillChooser::SkillChooser()
    {
        player_.lost.Subscribe(this, &SkillChooser::ReleasePlayer);
        SetPropagateProperties(false);
        SetAutoSize(true, true);
        acceptsFocus = true;
        mouseEnabled = true;
    }

    SkillChooser::~SkillChooser()
    {
        // Takes this listener off the actor, which would otherwise go on calling a destroyed
        // object. The callbacks are dropped afterwards without being called.
        SetSession(nullptr);
        chosen_ = nullptr;
        closed_ = nullptr;
    }

    // Runs when the watched player is lost and at the start of each SetSession. It leaves session_
    // alone, and with nothing bound it just empties the grid.
    void SkillChooser::ReleasePlayer()
    {
        player_.Watch(nullptr);
        if (actor_ != nullptr)
            actor_->RemoveSkillListListener(this);
        actor_ = nullptr;
        Clear();
    }

    void SkillChooser::SetSession(Sessions::InstanceSession* session)
    {
        ReleasePlayer();
        session_ = session;
        if (session == nullptr)
            return;
        if (Game::GameObject* player = session->GetWorld().GetLocalPlayer())
        {
            player_.Watch(player);
            actor_ = player->GetComponent<Game::Components::Actor>("Actor");
        }
        // Without a player or its actor the grid stays empty, without even the two fixed entries,
        // because Rebuild doesn't run.
        if (actor_ == nullptr)
            return;
        actor_->AddSkillListListener(this);
        OnSkillsChanged(*actor_);
    }

    // The entries hold shared pointers, so emptying the grid here lets go of the skills before the
    // actor alters its list.
    void SkillChooser::OnSkillsChanging(Game::Components::Actor&) { Clear(); }

    void SkillChooser::OnSkillsChanged(Game::Components::Actor& actor) { Rebuild(actor); }

    void SkillChooser::Clear()
    {
        // The keys are raw pointers to the children, so the map goes first and is not left
        // pointing at removed elements.
        entries_.clear();
        children.Clear();
    }

    SkillIcon* SkillChooser::AddEntry()
    {
        auto* entry = new SkillIcon();
        entry->mouseEnabled = true;
        entry->SetSizeXY(kCellSize, kCellSize);
        entry->MouseDown.Subscribe(this, &SkillChooser::OnEntryPressed);
        children.Append(entry);
        return entry;
    }

    void SkillChooser::Rebuild(const Game::Components::Actor& actor)
    {
        Clear();
        if (session_ == nullptr)
            return;
        const auto& skills = actor.GetSkills();
        for (const SkillPtr& skill : skills)
        {
            // Such a skill gets no cell of its own, but the search for the move skill below still
            // considers it.
            if (skill->GetSkillData().IsNull())
                continue;
            SkillIcon* entry = AddEntry();
            entry->SetSkill(skill);
            entry->SetAttachedControl(1, MakePopup(skill));
            // An unusable skill is dimmed and gets a note, yet it can still be chosen:
            // OnEntryPressed doesn't check for it.
            if (!skill->IsUsable() && entry->GetAttachedControl(0) == nullptr)
            {
                entry->SetBrightness(0.3f);
                entry->SetSaturation(0.7f);
                entry->SetAttachedControl(0, Note(L"[Skill can't be used with the equipped weapon(s)]", L"equip_disabled_note"));
            }
            entries_[entry] = skill;
        }

        SkillIcon* move = AddEntry();
        move->SetAttachedControl(1, Note(L"Move only"));
        move->SetImage(L"Art/2DArt/UIImages/Skills/MoveOnly");
        SkillPtr moveSkill;
        const auto isMove = [](const SkillPtr& skill) { return skill->GetActionKey() == kMoveActionId; };
        if (const auto first = std::find_if(skills.begin(), skills.end(), isMove); first != skills.end())
        {
            // The id is compared again after the lookup, so a result that belongs to another skill
            // isn't taken. Without a match the entry carries an empty pointer.
            const auto found = actor.FindSkillById((*first)->GetSkillId());
            if (found != skills.end() && (*found)->GetSkillId() == (*first)->GetSkillId())
                moveSkill = *found;
        }
        entries_[move] = moveSkill;

        SkillIcon* clear = AddEntry();
        clear->SetAttachedControl(1, Note(L"Clear this slot"));
        clear->SetImage(L"Art/2DArt/UIImages/Skills/SkillClear");
        // The empty pointer is stored on purpose: OnEntryPressed ignores an element missing from
        // the map, but passes on one whose skill is empty.
        entries_[clear] = nullptr;
        Arrange();
    }

    void SkillChooser::Arrange()
    {
        const std::size_t count = children.Size();
        for (std::size_t i = 0; i < count; ++i)
        {
            Element& child = *children[i];
            // Cells fill row by row: index 4 lands in column 1 of row 1, at (96, 96).
            const float x = static_cast<float>(i % 3) * kCellSize, y = static_cast<float>(i / 3) * kCellSize;
            if (child.anchorMode != kAnchorNone)
                child.SetY(y);
            else
                child.SetPosition(x, y);
        }
        // Rounds up to whole rows: five skills and the two fixed entries make 7 cells, (7 + 2) / 3
        // = 3 rows, 288 high.
        const std::size_t rows = (count + 2) / 3;
        SetSizeXY(3.0f * kCellSize, static_cast<float>(rows) * kCellSize);
        // The first arrangement takes the current y as the bottom edge, with 0 meaning not taken
        // yet. Later ones keep that edge: with a bottom of 800, three rows start at 512 and four
        // at 416.
        if (pinnedBottom_ == 0.0f)
            pinnedBottom_ = GetPosition().y;
        SetY(pinnedBottom_ - GetHeight());
    }

    void SkillChooser::OnEntryPressed(Element* entry, MouseEventArgs*)
    {
        const auto found = entries_.find(entry);
        if (found == entries_.end())
            return;
        // The skill and the callback are both copied, because the callback may rebuild the grid or
        // hide the chooser, which clears entries_ or chosen_ while the call is still running.
        const SkillPtr skill = found->second;
        if (chosen_)
        {
            const auto chosen = chosen_;
            chosen(skill);
        }
        SetVisible(false);
    }

    void SkillChooser::OnVisibilityChanged()
    {
        Frame::OnVisibilityChanged();
        if (IsVisible())
            return;
        // Starts the next opening from transparent; Update then raises the opacity.
        SetOpacity(0.0f);
        // Dropped before the call, so that an opener installing new ones from it keeps them.
        auto closed = std::move(closed_);
        // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
        closed_ = nullptr;
        chosen_ = nullptr;
        if (closed)
            closed();
    }

    void SkillChooser::OnMouseDown(MouseEventArgs& args)
    {
        Frame::OnMouseDown(args);
        // The right and bottom edges already count as outside: with three columns, a local x of
        // 288 closes the grid.
        if (args.localX < 0.0f || args.localY < 0.0f || args.localX >= GetWidth() || args.localY >= GetHeight())
            SetVisible(false);
    }

    void SkillChooser::OnFocusLost()
    {
        Frame::OnFocusLost();
        UIRoot* root = GetUIRoot();
        const Element* hovered = root != nullptr ? root->hovered : nullptr;
        // Focus lost while the pointer is over a descendant, such as an entry being pressed, keeps
        // the chooser open so the press can finish. The walk starts at the parent, so hovering the
        // chooser's own background doesn't count.
        for (const Element* e = hovered != nullptr ? hovered->GetParent() : nullptr; e != nullptr; e = e->GetParent())
            if (e == this)
                return;
        SetVisible(false);
    }

    void SkillChooser::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        // Four units of opacity per unit of elapsed time: a full fade takes 0.25, and min stops it
        // at exactly 1.
        if (GetOpacity() < 1.0f)
            SetOpacity(std::min(1.0f, GetOpacity() + elapsed * 4.0f));
    }
}
