// The in-game UI's action keys: the thirty ACTION_KEYS actions as key bindings of the UI root, the
// key names in the HUD's tooltips and slot labels, and the settings the screen follows while it runs.
#include <initializer_list>
#include <utility>

#include "items/inventory.h"
#include "platform/input/input_queue.h"
#include "session/instance_session.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/chat/chat_window.h"
#include "ui/ingame/character/character_panel.h"
#include "ui/ingame/hud/corner_map_frame.h"
#include "ui/ingame/hud/flask_bar.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/items/inventory_grid.h"
#include "ui/ingame/dialogs/instance_manager.h"
#include "ui/ingame/items/inventory_panel.h"
#include "ui/ingame/items/microtransaction_panel.h"
#include "ui/ingame/character/passive_skill_screen.h"
#include "ui/ingame/world/sell_panel.h"
#include "ui/ingame/hud/skills_bar.h"
#include "ui/ingame/social/social_panel.h"
#include "ui/ingame/hud/world_labels.h"
#include "ui/ingame/world/world_panel.h"
#include "ui/controls/ingame/in_game_panel.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // The order actions claim keys in: of two actions on one key, the earlier keeps it.
        constexpr int kActionBindingOrder[] = {16, 18, 25, 20, 19, 24, 22, 23, 17, 26, 13, 14, 15, 0, 1, 2, 3, 4,
                                               5,  6,  7,  8,  9,  11, 12, 10, 27, 28, 29};
        constexpr std::int32_t kShiftKeyCode = 16;
        // The inventory-set slots of the second weapon set.
        constexpr std::size_t kSecondWeaponSlots[] = {14, 15};
        constexpr float kZoomSpeed = 0.75f;

        // Used for panels rather than keys: a null panel counts as hidden, so callers can pass a
        // member that may not be set.
        bool IsActionKeyShown(const Element* element) { return element != nullptr && element->IsVisible(); }
    }

    // Looks up the action's current key in the settings and claims it on the UI root. Without a
    // root, a stored key or a nonzero code, the action simply gets no binding, and the caller is
    // not told.
    void InGameUI::AddActionBinding(int action, std::function<void()> press, std::function<void()> release)
    {
        std::int32_t code = 0;
        if (uiRoot_ == nullptr || !settings_->GetActionKey(action, code) || code == 0)
            return;
        // A key already bound keeps its earlier action.
        auto [entry, inserted] = uiRoot_->keyBindings.try_emplace(code);
        if (!inserted)
            return;
        // The handlers are moved only once the key is known to be free. An action that passes no
        // release handler stores an empty function in the release slot.
        entry->second[kKeyPress] = KeyBinding{true, std::move(press)};
        entry->second[kKeyRelease] = KeyBinding{true, std::move(release)};
    }

    // Rebuilds the whole key table from the settings, then brings the flask, skill and mine labels
    // and the HUD tooltips in line with it. It can run again at any time, as OnSettingChanged does
    // after a key change.
    void InGameUI::BindActionKeys()
    {
        if (uiRoot_ != nullptr)
        {
            // AddActionBinding never replaces an existing entry, so without this clear the old
            // keys would stay active and block their new owners. It drops every binding on the
            // root, not just those made here.
            uiRoot_->keyBindings.clear();
            uiRoot_->keyBindings.rehash(8);
        }
        for (const int action : kActionBindingOrder)
        {
            // Declared inside the loop so each action starts with empty handlers; otherwise a
            // release handler could carry over to an action that sets only press.
            std::function<void()> press, release;
            switch (action)
            {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                // The session is tested at the key press, not at binding time, so the binding may
                // be made before a session exists and stays harmless after it ends.
                press = [this, action] {
                    if (session_ != nullptr)
                        flaskBar_->UseFlask(static_cast<std::uint32_t>(action - kActionUseFlask1));
                };
                break;
            case 5:
            case 6:
            case 7:
            case 8:
            case 9:
                // The key's skill is looked up on each press, so a changed skill needs no
                // rebinding. The hook receives the action number itself, while GetKeySkill takes
                // the offset from the first skill action.
                press = [this, action] {
                    std::shared_ptr<BoundSkill> skill = GetKeySkill(static_cast<std::size_t>(action - kActionUseBoundSkill1));
                    if (skill && stateHooks.useSkill)
                        stateHooks.useSkill(32, static_cast<std::uint32_t>(action), std::move(skill));
                };
                break;
            case kActionAttackInPlace:
                press = [this] {
                    if (stateHooks.attackInPlace)
                        stateHooks.attackInPlace();
                };
                break;
            case kActionWeaponSwap: press = [this] { OnWeaponSwapKey(); }; break;
            case kActionDetonateMines: press = [this] { skillsBar_->DetonateMines(); }; break;
            case kActionHighlight:
                press = [this] { OnHighlightKey(true); };
                release = [this] { OnHighlightKey(false); };
                break;
            case kActionHighlightToggle: press = [this] { OnHighlightToggleKey(); }; break;
            case kActionCorpseTargeting:
                press = [this] {
                    if (stateHooks.setCorpseTargeting)
                        stateHooks.setCorpseTargeting(true);
                };
                // Release turns targeting off only when the setting ties it to the key. With that
                // setting off, the negation yields true and corpse targeting stays on.
                release = [this] {
                    if (stateHooks.setCorpseTargeting)
                        stateHooks.setCorpseTargeting(!settings_->IsCorpseTargetingByKey());
                };
                break;
            case kActionChat: press = [this] { OnChatKey(); }; break;
            case kActionOpenMap: press = [this] { OnMapKey(); }; break;
            case kActionOpenOptions: press = [this] { TogglePanel(optionsPanel_); }; break;
            case kActionOpenCharacter: press = [this] { TogglePanel(characterPanel_); }; break;
            case kActionOpenSocial: press = [this] { TogglePanel(socialPanel_); }; break;
            case kActionOpenInventory: press = [this] { TogglePanel(inventoryPanel_); }; break;
            case kActionOpenWorld: press = [this] { TogglePanel(worldPanel_); }; break;
            case kActionOpenPassives: press = [this] { TogglePanel(passiveScreen_); }; break;
            case kActionOpenMicrotransactions: press = [this] { TogglePanel(microtransactionPanel_); }; break;
            case kActionClosePanels: press = [this] { OnCloseKey(); }; break;
            case kActionScreenshot: press = [this] { OnScreenshotKey(); }; break;
            case kActionZoomIn:
            case kActionZoomOut:
                // Holding the key sets a speed, -0.75 for zooming in and 0.75 for zooming out, and
                // the release handler sets it back to 0, so both handlers are needed for the zoom
                // to stop.
                press = [this, action] {
                    if (stateHooks.setZoomSpeed)
                        stateHooks.setZoomSpeed(action == kActionZoomIn ? -kZoomSpeed : kZoomSpeed);
                };
                release = [this] {
                    if (stateHooks.setZoomSpeed)
                        stateHooks.setZoomSpeed(0.0f);
                };
                break;
            // An action without a case skips both the binding and the label updates below.
            default: continue;
            }
            AddActionBinding(action, std::move(press), std::move(release));
            // The label is refreshed even if AddActionBinding made no binding, since the key may
            // have been removed or claimed by an earlier action.
            if (action >= kActionUseFlask1 && action < kActionUseFlask1 + 5)
                flaskBar_->UpdateKeyLabel(static_cast<std::size_t>(action - kActionUseFlask1));
            // The five skill actions stand together in the binding order, so waiting for the last
            // one refreshes all five slot texts once per rebuild.
            if (action == kActionUseBoundSkill1 + 4)
                for (std::size_t slot = 0; slot < 5; ++slot)
                    skillsBar_->RefreshKeyText(slot);
            if (action == kActionDetonateMines)
                skillsBar_->RefreshDetonateKeyText();
        }

        auto keyName = [this](int action) {
            std::wstring name;
            settings_->GetActionKeyName(action, name);
            return name;
        };
        const std::wstring chat = keyName(kActionChat);
        // For a key named Enter the brackets read "(Enter, SHIFT + Enter for Global chat, CTRL +
        // Enter for Whisper chat)". The modifiers must match the channels chosen in OnChatKey.
        SetButtonTooltip(L"chatButton", std::wstring(GetActionDisplayName(kActionChat)) + L" (" + chat + L", SHIFT + " + chat + L" for Global chat, CTRL + " +
                                            chat + L" for Whisper chat)");
        const std::pair<const wchar_t*, int> panelButtons[] = {{L"optionsButton", kActionOpenOptions},     {L"buyButton", kActionOpenMicrotransactions},
                                                               {L"socialButton", kActionOpenSocial},       {L"characterButton", kActionOpenCharacter},
                                                               {L"passiveButton", kActionOpenPassives},    {L"inventoryButton", kActionOpenInventory},
                                                               {L"worldButton", kActionOpenWorld},         {L"mapButton", kActionOpenMap}};
        for (const auto& [button, action] : panelButtons)
            SetButtonTooltip(button, std::wstring(GetActionDisplayName(action)) + L" (" + keyName(action) + L")");
    }

    // Reuses the label in the button's attached slot 1 when there is one, so repeated key changes
    // only replace its text. A HUD without that button is skipped.
    void InGameUI::SetButtonTooltip(const wchar_t* name, const std::wstring& text)
    {
        Element* button = GetHudButton(name);
        if (button == nullptr)
            return;
        auto* tip = dynamic_cast<Standard::ThemedLabel*>(button->GetAttachedControl(1));
        // The cast also gives null when slot 1 holds another kind of control; a new label then
        // takes that slot. Each label made here is recorded with its button in madeTips_.
        if (tip == nullptr)
        {
            tip = new Standard::ThemedLabel();
            button->SetAttachedControl(1, tip);
            madeTips_.emplace_back(button, tip);
        }
        tip->SetText(text);
    }

    bool InGameUI::IsHighlightKeyDown() const
    {
        std::int32_t code = 0;
        // Code 0 means no key, and the range test keeps negative or large codes from reaching the
        // keyboard state as an unsigned index.
        return settings_->GetActionKey(kActionHighlight, code) && code > 0 && code < 256 &&
               Platform::GetKeyboardState().IsPressed(static_cast<std::uint32_t>(code));
    }

    void InGameUI::UpdateHighlight(bool keyHeld)
    {
        // The setting wins over the key: with always-highlight on, labels stay lit although
        // keyHeld is false.
        labelsHighlighted = keyHeld || settings_->GetAlwaysHighlight();
        worldLabels_->UpdateLabelState(labelsHighlighted);
        ItemControls::RefreshAllSocketDisplays();
    }

    void InGameUI::OnHighlightKey(bool pressed)
    {
        labelsHighlighted = pressed || settings_->GetAlwaysHighlight();
        worldLabels_->UpdateLabelState(labelsHighlighted);
        ItemControls::RefreshAllSocketDisplays();
        // Compare mode follows the key alone, so always-highlight does not switch it on. This is
        // the step UpdateHighlight leaves out.
        ItemControls::SetIconCompareMode(pressed);
    }

    void InGameUI::OnHighlightToggleKey()
    {
        settings_->SetAlwaysHighlight(!settings_->GetAlwaysHighlight());
        // The options panel saves its own changes; otherwise the toggle is kept at once.
        if (!IsActionKeyShown(optionsPanel_))
            settings_->SaveIfDirty();
        // Passes the real key state, so switching the setting off while the highlight key is held
        // keeps the labels lit until release.
        UpdateHighlight(IsHighlightKeyDown());
    }

    void InGameUI::OnChatKey()
    {
        // With the input open the same key sends the text, whatever modifiers are held.
        if (chat_->IsInputOpen())
        {
            chat_->SubmitInput();
            return;
        }
        if (IsActionKeyShown(instanceManager_))
            instanceManager_->SetVisible(false);
        // Both modifiers together must be tested first, or Shift alone would catch that case and
        // channel 2 could not be reached.
        const bool shift = UIRoot::IsShiftDown(), control = UIRoot::IsControlDown();
        if (shift && control)
            chat_->ActivateInputOnChannel(2);
        else if (shift)
            chat_->ActivateInputOnChannel(1);
        else if (control)
            chat_->ActivateInputOnChannel(3);
        else
            chat_->ActivateInput();
    }

    void InGameUI::OnMapKey() { mapFrame_->bigView->OnMapKey(settings_->GetAutoRecenterMap()); }

    void InGameUI::OnCloseKey()
    {
        std::int32_t code = 0;
        // While the sell panel is shown, a close action bound to Shift does nothing, so holding
        // Shift there leaves the panels open.
        if (IsActionKeyShown(sell_) && settings_->GetActionKey(kActionClosePanels, code) && code == kShiftKeyCode)
            return;
        // The big map is hidden only when neither side has a panel; otherwise the press goes to
        // the panels and the map stays.
        if (leftPanel_ == nullptr && rightPanel_ == nullptr)
        {
            mapFrame_->bigView->SetVisible(false);
            return;
        }
        // Just one side needs to be set to get here, so HidePanel may be handed a null panel.
        HidePanel(leftPanel_, false);
        HidePanel(rightPanel_, false);
    }

    void InGameUI::OnWeaponSwapKey()
    {
        if (session_ == nullptr)
            return;
        // With the inventory open the swap is sent without looking at the second set, so an empty
        // set can be selected and filled.
        if (IsActionKeyShown(inventoryPanel_))
        {
            session_->SendSwapWeaponSet();
            return;
        }
        const Items::InventorySet& inventories = session_->GetOwnInventories();
        // One item in either slot is enough to swap. A missing inventory counts as empty, and the
        // hint below appears only when both slots have nothing.
        for (const std::size_t slot : kSecondWeaponSlots)
            if (const auto inventory = inventories.GetInventoryInSlot(slot); inventory && !inventory->GetItems().empty())
            {
                session_->SendSwapWeaponSet();
                return;
            }
        chat_->AddMessage(0, {}, L"Set up a second weapon set in your inventory to use weapon swap");
    }

    // An installed hook replaces the built-in capture entirely, and its result alone decides
    // whether the chat reports a saved picture.
    void InGameUI::OnScreenshotKey()
    {
        // A failed save says nothing rather than claiming a picture that is not there.
        if (!(stateHooks.takeScreenshot ? stateHooks.takeScreenshot() : TakeInGameScreenshot()))
            return;
        if (chat_ != nullptr)
            chat_->AddMessage(1, {}, L"Screenshot saved.");
    }

    void InGameUI::OnSettingChanged(const std::wstring& section, const std::wstring& key)
    {
        // Any key change rebuilds all bindings, because one change can affect two actions. If 16
        // and 18 share a key, 16 holds it; moving 16 elsewhere gives the key to 18 only through a
        // full pass.
        if (section == L"ACTION_KEYS")
            BindActionKeys();
        else if (section != L"UI")
            return;
        else if (key == L"minimap_alpha")
            ApplyMapOpacity();
        else if (key == L"show_corner_map")
            ApplyCornerMapRule();
        else if (key == L"show_life_levels")
            UpdateOrbTexts();
        else if (key == L"always_highlight" || key == L"always_show_sockets")
            UpdateHighlight(IsHighlightKeyDown());
    }
}
