#pragma once
// The in-game UI suites' fixture: the HUD world with the sample in-game layout under the UI root.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hud_test_support.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/frame.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/hud/world_labels.h"
#include "ui/ingame/social/notification_list.h"
#include "ui/ingame/social/social_rows.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"

namespace InGameUiTesting
{
    using UI::Controls::Element;
    using UI::Controls::InGame::InGamePanel;
    using UI::Controls::InGame::InGameUI;

    // The default key of each action, by index, and the names of those keys, as a fresh settings
    // file has them.
    inline constexpr std::int32_t kDefaultActionKeys[UI::Controls::InGame::kActionCount] = {
        49, 50, 51, 52, 53, 81, 87, 69, 82, 84, 16, 88, 68, 18, 90, 65, 13, 9, 79, 67, 83, 76, 73, 85, 80, 77, 32, 119, 33, 34};

    inline void BindDefaultKeys(UI::Controls::InGame::InGameSettingsStore& store)
    {
        for (int action = 0; action < UI::Controls::InGame::kActionCount; ++action)
            store.SetActionKey(action, kDefaultActionKeys[action]);
        for (wchar_t letter = L'A'; letter <= L'Z'; ++letter)
            store.SetKeyName(letter, std::wstring(1, letter));
        for (wchar_t digit = L'0'; digit <= L'9'; ++digit)
            store.SetKeyName(digit, std::wstring(1, digit));
        for (auto [code, name] : {std::pair{32, L"SPACE"}, {9, L"TAB"}, {13, L"ENTER"}, {18, L"ALT"}, {16, L"SHIFT"}, {33, L"PGUP"}, {34, L"PGDOWN"}, {119, L"F8"}})
            store.SetKeyName(code, name);
    }

    // What the notification list holds, oldest first: a text box's text; a request box's kind, its
    // party or trade id and the asker's account.
    inline std::vector<std::wstring> NoticesOf(const UI::Controls::InGame::NotificationList& list)
    {
        using namespace UI::Controls::InGame;
        std::vector<std::wstring> shown;
        for (const NotificationList::Entry& entry : list.GetEntries())
        {
            const Notification* box = entry.notification;
            if (const auto* party = dynamic_cast<const PartyInviteNotification*>(box))
                shown.push_back(L"PartyInvite " + std::to_wstring(party->GetPartyId()) + L" " + party->GetAccountLine()->GetAccountName());
            else if (const auto* trade = dynamic_cast<const TradeRequestNotification*>(box))
                shown.push_back(L"TradeRequest " + std::to_wstring(trade->GetRequest().tradeId) + L" " + trade->GetAccountLine()->GetAccountName());
            else if (const auto* invite = dynamic_cast<const FriendInviteNotification*>(box))
                shown.push_back(L"FriendInvite " + invite->GetAccountLine()->GetAccountName());
            else
                shown.push_back(box->GetText());
        }
        return shown;
    }

    // The sample content's in-game layout (the three HUD frames, the twelve buttons and the death
    // screen) under the UI root, with the sample image definitions it names.
    struct InGameUiTest : HudTest::HudFixture
    {
        InGameUiTest() : InGameUiTest(HudTest::HudDataFiles()) {}
        explicit InGameUiTest(const Data::Testing::DataFiles& files) : HudFixture(files)
        {
            UI::Renderer2D& renderer = UI::Renderer2D::Get();
            renderer.imageDefinitionFiles = {L"Metadata/UI/ImageDefinitions.txt"};
            UI::ImageLibrary::Get().LoadDefinitions(renderer);
            Element& root = Top();
            root.LoadLayout(L"Metadata/UI/InGameState/InGameState.ui");
            layoutFirst = root.children.FindByPath(L"HUD.HUDLeft.leftArt");
            layoutChildren = root.children.Size();
            BindDefaultKeys(settings);
        }
        ~InGameUiTest() override { UI::Renderer2D::Get().imageDefinitionFiles.clear(); }

        std::unique_ptr<InGameUI> Make()
        {
            auto made = std::make_unique<InGameUI>(Top(), settings);
            made->openEscapeMenu = [this] { ++escapeMenus; };
            return made;
        }

        void Click(const wchar_t* name) { static_cast<UI::Controls::Standard::ButtonBase*>(ui_->GetHudButton(name))->Click.Raise(ui_->GetHudButton(name)); }
        void Key(int key)
        {
            UI::Controls::KeyEventArgs args;
            args.key = key;
            ui->unhandledInput.keyDown.Raise(&args);
        }
        std::size_t IndexIn(const Element& parent, const Element* child)
        {
            for (std::size_t i = 0; i < parent.children.Size(); ++i)
                if (parent.children[i] == child)
                    return i;
            return parent.children.Size();
        }
        std::vector<std::uint8_t> SentIds()
        {
            std::vector<std::uint8_t> ids;
            for (const auto& request : Requests())
                ids.push_back(request.id);
            return ids;
        }

        Element* layoutFirst = nullptr;
        std::size_t layoutChildren = 0;
        int escapeMenus = 0;
        UI::Controls::InGame::InGameSettingsStore settings{{.showCornerMap = false}};
        std::unique_ptr<InGameUI> ui_;
    };

    // Ground items where the test puts them on the screen, in reference units (2560 x 1600), through a
    // camera whose view and projection are the identity (x from -1 to 1 spans the width, y from 1 to
    // -1 the height).
    struct ScreenPlacedItems final : UI::Controls::InGame::WorldLabelFacts
    {
        struct Thing
        {
            const Items::Item* item = nullptr;
            float x = 0.0f, y = 0.0f;
            int key = 0;
        };
        bool Qualifies(const Game::GameObject& o) const override { return things.contains(&o) && !o.IsBeingDestroyed(); }
        bool AllowsTargeting(const Game::GameObject& o) const override { return things.contains(&o); }
        bool GetItem(const Game::GameObject& o, ItemFacts& facts) const override
        {
            const auto found = things.find(&o);
            if (found == things.end())
                return false;
            facts.item = found->second.item;
            facts.key = &found->second.key;
            return true;
        }
        bool IsSmallChest(const Game::GameObject&) const override { return false; }
        std::wstring GetName(const Game::GameObject&) const override { return {}; }
        bool GetWorldPoint(const Game::GameObject& o, Renderer::Vector3& point) const override
        {
            const auto found = things.find(&o);
            if (found == things.end())
                return false;
            point = {found->second.x / 1280.0f - 1.0f, 1.0f - found->second.y / 800.0f, 0.0f};
            return true;
        }
        std::map<const Game::GameObject*, Thing> things;
    };

    // The in-game UI root over the sample layout and art (HudTest::SampleInGameScreen), with settings
    // of its own installed while it lives. The fixture opens it (OpenGame) once its server has said
    // what the root should find bound, as the in-game state does; the root lets go of the session
    // before the fixture goes.
    template <typename Fixture>
    struct WithSampleGame : Fixture
    {
        WithSampleGame() { previousSettings = UI::Controls::InGame::SetInGameSettings(&settings); }
        ~WithSampleGame() override
        {
            if (game)
                game->SetSession(nullptr, nullptr, nullptr);
            game.reset();
            UI::Controls::InGame::SetInGameSettings(previousSettings);
        }

        void OpenGame()
        {
            game = std::make_unique<InGameUI>(this->Top(), settings);
            game->SetSession(this->session.get(), &this->world, nullptr);
        }

        HudTest::SampleInGameScreen sampleScreen{this->Top()};
        UI::Controls::InGame::InGameSettingsStore settings;
        UI::Controls::InGame::InGameSettings* previousSettings = nullptr;
        std::unique_ptr<InGameUI> game;
    };
}

using InGameUiTesting::InGameUiTest;
