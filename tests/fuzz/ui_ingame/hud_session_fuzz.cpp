// The HUD controls bound to a real instance session whose server sends arbitrary bytes. Before the
// input, the target makes the local character (Actor, Life, Stats, Player) in the session's world,
// names it as the local player over the wire and binds the controls; then the test peer enciphers
// the input and the session dispatches it while the controls are updated and drawn on the null
// device each frame. When the server names another local player, the controls are bound again, as
// the in-game UI does on entering an area. The dialog windows the server opens (instance manager,
// map device, reward choice, PvP match list, matchmaking, vote, NPC dialogue, trade window, sell
// panel and the box waiting for a trade) are fed by the session's events as the in-game UI feeds
// them, and every frame their buttons are pressed (a dialogue option chosen, its speech scrolled;
// the pointer over the other offer, Accept, a tab, a close button, Escape); the report form and the
// other players' frames are bound too. The character panel (shown, its strip's cells showing their
// skill popups in turn) and the skill chooser (shown, its entries' popups too) follow the local
// player's skills and stats, read through small description and filter files. Input: byte 0 is the size of each delivery (0: all in one
// send), the rest is what the server sends.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "actor_test_support.h"
#include "data/constants_talk_tables.h"
#include "game/components/player.h"
#include "game/game_object_register.h"
#include "../support/instance_fuzz_session.h"
#include "../support/null_device_ui.h"
#include "in_game_stage.h"
#include "network/packet.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "resource/exception.h"
#include "resource/manager.h"
#include "session/instance_session.h"
#include "session_test_data.h"
#include "client_world/client_world.h"
#include "tile_map/terrain_generation_error.h"
#include "ui/controls/ui_root.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/combo_box.h"
#include "ui/controls/standard/control_list_box.h"
#include "ui/controls/standard/table.h"
#include "ui/ingame/social/accept_decline_control.h"
#include "ui/ingame/hud/buff_bar.h"
#include "ui/ingame/character/character_panel.h"
#include "ui/ingame/character/character_stat_tables.h"
#include "ui/ingame/character/skill_chooser.h"
#include "ui/ingame/character/skill_selector.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/ingame/dialogs/instance_manager.h"
#include "ui/ingame/dialogs/map_device_window.h"
#include "ui/ingame/world/npc_dialogue.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/ingame/items/item_container_grids.h"
#include "ui/ingame/world/sell_panel.h"
#include "ui/ingame/world/trade_window.h"
#include "ui/ingame/dialogs/waiting_for_trade_window.h"
#include "ui/ingame/dialogs/matchmaking_window.h"
#include "ui/ingame/social/player_frame_list.h"
#include "ui/ingame/dialogs/pvp_match_list.h"
#include "ui/ingame/dialogs/report_window.h"
#include "ui/ingame/dialogs/reward_window.h"
#include "ui/ingame/dialogs/vote_window.h"
#include "ui/ingame/hud/corner_map_frame.h"
#include "ui/ingame/hud/experience_bar.h"
#include "ui/ingame/hud/flask_bar.h"
#include "ui/ingame/hud/gem_levelup.h"
#include "ui/ingame/hud/minion_frames.h"
#include "ui/ingame/hud/orbs.h"
#include "ui/ingame/hud/skills_bar.h"
#include "ui/ingame/hud/target_frame.h"
#include "ui/renderer_2d.h"
#include "utility/log.h"
#include "world_test_support.h"

namespace
{
    namespace InGame = UI::Controls::InGame;
    namespace Standard = UI::Controls::Standard;

    // The actor world's tables and object types, the local character's type, and the UI renderer
    // on the null device: made once, as nothing the input does changes them.
    struct HudStage
    {
        // The labels' markup reads the named colours: an empty list.
        static Data::Testing::DataFiles Files()
        {
            Data::Testing::DataFiles files = FuzzSupport::WithEmptyNamedColours(SessionTest::SessionDataFiles(ActorTest::ActorDataFiles()));
            // The panel's tables and the popups' stat lines over stats the server may send.
            files[InGame::kCharacterStatDescriptionsPath] = Fixtures::Utf16Text(
                L"\"Data/Stats.dat\"\r\n"
                L"description player \"Summary\" \"Life\" 1 stat_248 1 # \"%1%\"\r\n"
                L"description player \"Offence\" <default_title> 2 stat_7 stat_8 1 # 1|# \"%1% to %2%\"\r\n"
                L"description skill \"Skill\" \"Rate\" 1 stat_695 #|0 \"<%1%>\" 1|# \"%1%\"\r\n");
            files[L"Metadata/skillpopup_stat_filters.txt"] = Fixtures::Utf16Text(L"default \"Metadata/fuzz_skill_stat_descriptions.txt\" { damage hand }\r\n");
            files[L"Metadata/fuzz_skill_stat_descriptions.txt"] = Fixtures::Utf16Text(
                L"\"Data/Stats.dat\" has_identifiers\r\n"
                L"description damage 2 stat_7 stat_8 1 # # \"%1% to %2%\"\r\n"
                L"handed_description hand 1 stat_9 stat_10 main==off \"<unused>\" main \"M\" off \"O\"\r\n"
                L"1 1|# \"%1% %2%\"\r\n");
            return files;
        }

        ActorTest::World w{Files()};
        Platform::NullDevice device{{1920, 1080, Platform::PixelFormat::X8R8G8B8, true}};

        HudStage()
        {
            Game::GetGameObjectRegister()->Insert(SessionTest::DoodadType, L"");
            w.env.AddType(SessionTest::DoodadType, L"");
            FuzzSupport::AddLocalHeroType(w.env);
            // The sample data's NPCs: the Harbourmaster's talks, the Ferryman's with a flag past 512.
            for (const wchar_t* npc : {L"Metadata/NPC/Harbourmaster", L"Metadata/NPC/Ferryman"})
            {
                Game::GetGameObjectRegister()->Insert(npc, L"");
                w.env.AddType(npc, L"Positioned { object_size = 1 }\nNPC { }");
            }
            FuzzSupport::StartUiOnNullDevice(device);
        }
    };

    HudStage& TheHudStage()
    {
        static HudStage* stage = new HudStage();
        return *stage;
    }

    // The bound controls, children of a UI root that does not own them.
    struct Hud
    {
        UI::Controls::UIRoot root;
        InGame::SkillsBar skills;
        InGame::BuffBar buffs;
        InGame::FlaskBar flasks;
        InGame::MinionFrames minions;
        InGame::TargetFrame target;
        InGame::LifeOrb life;
        InGame::ManaOrb mana;
        InGame::ShieldOrbOverlay shield;
        InGame::GemLevelNoticeList notices;
        InGame::GemLevelupList gems;
        InGame::CornerMapFrame corner;
        InGame::InstanceManagerWindow instances;
        InGame::MapDeviceWindow mapDevice;
        InGame::InteractionWindow reward;
        InGame::ReportAbuseWindow report;
        InGame::PvPMatchesWindow pvp;
        InGame::MatchmakingWindow matchmaking;
        InGame::VoteWindow vote;
        InGame::PlayerFrameList frames;
        InGame::CharacterPanel character;
        InGame::SkillChooser chooser;
        InGame::NpcDialogue dialogue;
        InGame::TradeWindow trade;
        InGame::SellPanel sell;
        InGame::WaitingForTradeWindow waiting;
        Sessions::InstanceSession* session = nullptr;
        Game::GameObject* player = nullptr;
        std::uint32_t frameCount = 0;

        Hud()
        {
            for (UI::Controls::Element* control : Controls())
            {
                control->ownedByParent = false;
                root.GetRootControl().children.Append(control);
            }
        }
        ~Hud()
        {
            Bind(nullptr, nullptr);
            for (UI::Controls::Element* control : Controls())
                root.GetRootControl().children.Remove(control);
        }
        std::vector<UI::Controls::Element*> Controls()
        {
            return {&skills, &buffs, &flasks, &minions, &target, &life, &mana, &shield, &notices, &gems, &corner,
                    &instances, &mapDevice, &reward, &report, &pvp, &matchmaking, &vote, &frames, &character, &chooser, &dialogue, &trade, &sell, &waiting};
        }
        // The session's window events, as the in-game UI answers them.
        void Listen(bool listen)
        {
            if (session == nullptr)
                return;
            if (listen)
            {
                session->InstanceListReceived.Subscribe(this, &Hud::OnInstanceList);
                session->OpenRewardWindowReceived.Subscribe(this, &Hud::OnReward);
                session->PvPMatchList.Subscribe(this, &Hud::OnMatches);
                session->PvPQueueJoined.Subscribe(this, &Hud::OnQueued);
                session->PvPQueueCancelled.Subscribe(this, &Hud::OnQueueLeft);
                session->MapDevicePanelRequested.Subscribe(this, &Hud::OnMapDevice);
                session->NpcTalkStarted.Subscribe(this, &Hud::OnTalk);
                session->NpcTalkEnded.Subscribe(this, &Hud::OnTalkEnded);
                session->TradeState.Subscribe(this, &Hud::OnTradeState);
            }
            else
            {
                session->InstanceListReceived.Unsubscribe(this, &Hud::OnInstanceList);
                session->OpenRewardWindowReceived.Unsubscribe(this, &Hud::OnReward);
                session->PvPMatchList.Unsubscribe(this, &Hud::OnMatches);
                session->PvPQueueJoined.Unsubscribe(this, &Hud::OnQueued);
                session->PvPQueueCancelled.Unsubscribe(this, &Hud::OnQueueLeft);
                session->MapDevicePanelRequested.Unsubscribe(this, &Hud::OnMapDevice);
                session->NpcTalkStarted.Unsubscribe(this, &Hud::OnTalk);
                session->NpcTalkEnded.Unsubscribe(this, &Hud::OnTalkEnded);
                session->TradeState.Unsubscribe(this, &Hud::OnTradeState);
            }
        }
        void OnInstanceList(const Data::RowReference& area, const std::vector<Sessions::InstanceListEntry>& entries)
        {
            std::vector<InGame::InstanceRecord> records;
            for (const Sessions::InstanceListEntry& entry : entries)
                records.push_back(InGame::InstanceRecord::From(entry));
            instances.Show(area, records);
        }
        void OnReward(std::uint32_t inventory) { reward.ShowRewards(inventory); }
        void OnMatches(const std::vector<Sessions::PvPMatchRecord>& matches) { pvp.ShowMatches(matches); }
        void OnQueued(const std::wstring& name, std::uint8_t others) { matchmaking.ShowQueueStatus(name, others); }
        void OnQueueLeft() { matchmaking.SetVisible(false); }
        void OnMapDevice() { mapDevice.SetVisible(true); }
        // The NPC dialogue as the in-game UI opens and ends it; the talks fall into categories by
        // their number, so that dividers come and go.
        void OnTalk(Game::GameObject& character, const Data::RowReference& talk)
        {
            dialogue.talkCategory = [](const Data::NPCTalk_Row& row) { return static_cast<std::uint32_t>(row.Number()) % 7; };
            dialogue.SetVisible(true);
            dialogue.Show(&character, talk);
        }
        void OnTalkEnded()
        {
            dialogue.Clear();
            dialogue.StopVoice();
            dialogue.SetVisible(false);
        }
        // As the in-game UI does: the box for a request of the player's own, which withdraws it as
        // it goes.
        void OnTradeState(const Sessions::Server::TradeState& state)
        {
            const auto record = InGame::TradeRequestInfo::From(state);
            if (record.tradeId == 0)
                return;
            waiting.ClearCallback();
            waiting.SetVisible(false);
            if (record.Has(InGame::TradeRequestInfo::kLocalAgreed) && !record.Has(InGame::TradeRequestInfo::kOtherAgreed))
                waiting.Show(L"Waiting for player to accept trade request...", L"Cancel", [this, id = record.tradeId] {
                    if (session != nullptr)
                        session->SendCancelTrade(id);
                });
        }
        // One gesture a frame on the trade windows, in turn: the pointer over the other offer,
        // Accept on the trade in focus and on the sale, a tab chosen, a close button, Escape on the
        // trade window or the box, and both windows shown again.
        void Trade()
        {
            const auto click = [](UI::Controls::Element* button) {
                if (auto* pressed = dynamic_cast<UI::Controls::Standard::ButtonBase*>(button); pressed != nullptr && pressed->IsEnabled())
                    pressed->Click.Raise(pressed);
            };
            auto& tabs = trade.GetTabs();
            InGame::TradePanel* panel = nullptr;
            if (tabs.selectedIndex >= 0 && static_cast<std::size_t>(tabs.selectedIndex) < tabs.tabs.size())
                for (UI::Controls::Element* child : tabs.tabs[static_cast<std::size_t>(tabs.selectedIndex)].page->children.Items())
                    if (auto* found = dynamic_cast<InGame::TradePanel*>(child))
                        panel = found;
            switch (frameCount % 7)
            {
            case 0:
                if (panel != nullptr)
                {
                    const UI::FloatRect r = panel->GetOtherGrid().GetScreenRect();
                    root.HandleWindowMessage(nullptr, Platform::Message::kMouseMove, 0,
                                             Platform::MakePointParam(static_cast<int>(r.left + 39.0f + 78.0f * static_cast<float>(frameCount / 7 % 12)),
                                                                      static_cast<int>(r.top + 39.0f)));
                }
                break;
            case 1:
                if (panel != nullptr)
                    click(&panel->GetAcceptButton());
                break;
            case 2:
                if (InGame::TradePanel* sold = sell.GetTradePanel())
                    click(&sold->GetAcceptButton());
                break;
            case 3:
                if (tabs.GetTabCount() > 0)
                    tabs.SelectTab(static_cast<std::int32_t>(frameCount / 7 % tabs.GetTabCount()));
                break;
            case 4:
                click(frameCount % 21 == 4 ? trade.GetCloseButton() : sell.GetCloseButton());
                break;
            case 5:
            {
                UI::Controls::KeyEventArgs escape;
                escape.key = 27;
                (frameCount % 14 == 5 ? static_cast<UI::Controls::Element&>(trade) : static_cast<UI::Controls::Element&>(waiting)).OnKeyDown(escape);
                break;
            }
            default:
                trade.SetVisible(true);
                sell.SetVisible(true);
                break;
            }
        }
        // An option of the shown list chosen, or the wheel turned over the speech.
        void Talk()
        {
            Standard::ControlListBox* list = dialogue.GetShownList();
            if (list == nullptr || list->items.empty())
                return;
            if (frameCount % 3 == 0)
            {
                UI::Controls::MouseEventArgs wheel;
                wheel.wheelSteps = frameCount % 2 == 0 ? 40 : -40;
                dialogue.OnMouseWheel(wheel);
                return;
            }
            const auto& item = list->items[frameCount % list->items.size()];
            if (const InGame::NpcDialogue::OptionValue* value = dialogue.GetValue(item))
                dialogue.ChooseOption(*value);
        }

        // Presses one window's button a frame, in turn, as a player clicking about would.
        void Press()
        {
            auto click = [](UI::Controls::Element* button) {
                if (auto* pressed = dynamic_cast<UI::Controls::Standard::ButtonBase*>(button); pressed != nullptr && pressed->IsEnabled())
                    pressed->Click.Raise(pressed);
            };
            switch (frameCount++ % 8)
            {
            case 0:
                if (!instances.GetTable().rows.empty() && !instances.GetTable().rows[0]->cells.empty() && instances.GetTable().rows[0]->cells[0]->children.Size() > 0)
                    click(instances.GetTable().rows[0]->cells[0]->children[0]);
                break;
            case 1:
                if (pvp.GetList().GetItemCount() > 0)
                    click(&pvp.GetRow(frameCount % pvp.GetList().GetItemCount()).GetJoinButton());
                else
                    click(&pvp.GetCancelButton());
                break;
            case 2: click(vote.GetYesButton()); break;
            case 3: click(vote.GetNoButton()); break;
            case 4: click(&matchmaking.GetCancelButton()); break;
            case 5: click(reward.GetCloseButton()); break;
            case 6: click(&mapDevice.GetActivateButton()); break;
            default:
                report.Show({}, L"Fuzz", L"line");
                report.GetAbuseTypeBox().SetSelectedIndex(1);
                report.GetAbuseTypeBox().RaiseSelectionChanged();
                click(report.GetButtons().GetAcceptButton());
                break;
            }
        }

        void Bind(Sessions::InstanceSession* bound, Game::GameObject* local)
        {
            Listen(false);
            session = bound;
            Listen(true);
            instances.SetSession(bound);
            mapDevice.SetSession(bound);
            reward.SetSession(bound);
            report.SetSession(bound);
            pvp.SetSession(bound);
            matchmaking.SetSession(bound);
            vote.SetSession(bound);
            frames.SetSession(bound);
            dialogue.SetSession(bound);
            waiting.ClearCallback();
            trade.SetSession(bound);
            sell.SetSession(bound);
            player = local;
            skills.SetSession(session);
            buffs.SetSession(session);
            flasks.SetSession(session);
            minions.SetSession(session);
            target.SetSession(session);
            target.SetTarget(local);
            life.SetTarget(local);
            mana.SetTarget(local);
            shield.SetTarget(local);
            notices.SetSession(session);
            gems.SetSession(session);
            corner.SetSession(session);
            character.SetSession(session);
            chooser.SetSession(session);
        }
        // The panel stays open with one strip cell's popup shown, a cell further each frame; the
        // chooser stays open, an entry's popup shown on the frames between.
        void ShowSkills()
        {
            character.SetVisible(true);
            if (!chooser.IsVisible())
            {
                chooser.SetChoiceCallback([](const InGame::SkillPtr&) {});
                chooser.SetCloseCallback([] {});
                chooser.SetVisible(true);
            }
            UI::Controls::Element* owner = nullptr;
            const auto& cells = character.GetSkillSelector()->GetStrip()->children;
            if (frameCount % 2 == 0 && cells.Size() > 0)
                owner = cells[frameCount / 2 % cells.Size()];
            else if (!chooser.GetEntries().empty())
            {
                auto entry = chooser.GetEntries().begin();
                std::advance(entry, static_cast<std::ptrdiff_t>(frameCount / 2 % chooser.GetEntries().size()));
                owner = const_cast<UI::Controls::Element*>(entry->first);
            }
            if (owner != nullptr && owner != root.attachedPopupOwner)
                owner->ShowAttachedControls(true);
        }
        void Frame(Platform::NullDevice& device)
        {
            Press();
            Talk();
            Trade();
            ShowSkills();
            FuzzSupport::UpdateAndDraw(root, device, 16);
        }
    };
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzSupport::NullLog log;
    Utility::CurrentLog = &log;
    HudStage& stage = TheHudStage();
    if (size == 0)
        return 0;
    const std::size_t chunk = data[0];
    const std::vector<std::uint8_t> bytes(data + 1, data + size);

    Client::ClientWorld world;
    world.GetTileMap().Resize(8, 8);
    world.GetTileMap().BuildPathing();
    FuzzSupport::InstanceFuzzSession feed(world, "hud_session");

    // The local character, full of life and mana, named by the server.
    Game::GameObject* hero = world.ConstructGameObject(stage.w.env.Load(L"Metadata/LocalHero"));
    hero->GetPositioned().PlaceAtCell(0, {4, 4});
    ActorTest::World::SetStat(*hero, 248, 100);
    ActorTest::World::SetStat(*hero, 249, 100);
    ActorTest::FeedLife(*hero, 100, 100, 0);
    ActorTest::World::Revive(*hero);
    feed.Enter(*hero);

    Hud hud;
    hud.Bind(&feed.session, world.GetLocalPlayer());
    feed.SendAndClose(bytes, chunk);
    FuzzSupport::DriveUntilClosed(feed, [&] {
        if (world.GetLocalPlayer() != hud.player)
            hud.Bind(&feed.session, world.GetLocalPlayer());
        hud.Frame(stage.device);
    });
    return 0;
}
