// The social side bound to a real instance session whose server sends arbitrary bytes: the in-game
// UI is built (without a layout: its frames stand in empty) and handed the session, so that the
// social panel's pages, the notification list's boxes and the player menu follow the records,
// friend entries, parties and public party lists as the client binds them. Every frame the session
// dispatches what arrived and the UI is updated and drawn on the null device while, in turn, the
// panel shows each page, a public party is opened and joined, the player menu opens for a friend,
// a request box is accepted and the public parties are filtered. Afterwards every party the client
// asked to join, leave or watch must be one the server named. The connection stays up for 72
// frames, so that those requests reach the peer. Input: byte 0 is the size of each delivery (0:
// all in one send), the rest is what the server sends.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "../support/instance_fuzz_session.h"
#include "../support/null_device_ui.h"
#include "in_game_stage.h"
#include "font_fixture.h"
#include "item_test_support.h"
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "session_test_data.h"
#include "ui/controls/standard/button.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/controls/style_variables.h"
#include "ui/controls/ui_root.h"
#include "ui/ingame/social/accept_decline_control.h"
#include "ui/ingame/common/hud_services.h"
#include "ui/ingame/common/in_game_settings.h"
#include "ui/ingame/in_game_ui.h"
#include "ui/ingame/social/notification_list.h"
#include "ui/ingame/social/public_parties.h"
#include "ui/ingame/social/social_panel.h"
#include "ui/renderer_2d.h"

namespace
{
    namespace InGame = UI::Controls::InGame;

    std::uint32_t g_socialTicks = 1000;

    // The session's tables and the markup's (empty) named colours.
    Data::Testing::DataFiles SocialFiles()
    {
        return FuzzSupport::WithEmptyNamedColours(SessionTest::SessionDataFiles(ItemsTest::ItemDataFiles()));
    }

    // The session's tables, the fonts and the UI renderer on the null device: made once, as
    // nothing the input does changes them.
    struct SocialStage
    {
        ItemsTest::ItemWorld items{SocialFiles()};
        Platform::NullDevice device{{1920, 1080, Platform::PixelFormat::X8R8G8B8, true}};

        SocialStage()
        {
            FuzzSupport::StartInGameUiOnNullDevice(device);
            InGame::SetTickClock([] { return g_socialTicks; });
            InGame::SetSoundPlayer([](const std::wstring&) {});
        }
    };

    SocialStage& TheSocialStage()
    {
        static SocialStage* stage = new SocialStage();
        return *stage;
    }

    // The party ids the server has named, in any message the session reports.
    struct GivenIds
    {
        explicit GivenIds(Sessions::InstanceSession& session) : session_(session)
        {
            session.PublicPartyListReceived.Subscribe(this, &GivenIds::OnList);
            session.PublicPartyRequestAnswered.Subscribe(this, &GivenIds::OnParty);
            session.PartyChanged.Subscribe(this, &GivenIds::OnSession);
            session.PartyListChanged.Subscribe(this, &GivenIds::OnSession);
        }
        ~GivenIds()
        {
            session_.PublicPartyListReceived.Unsubscribe(this, &GivenIds::OnList);
            session_.PublicPartyRequestAnswered.Unsubscribe(this, &GivenIds::OnParty);
            session_.PartyChanged.Unsubscribe(this, &GivenIds::OnSession);
            session_.PartyListChanged.Unsubscribe(this, &GivenIds::OnSession);
        }
        void OnList(const std::vector<Sessions::PublicPartyRecord>& parties)
        {
            for (const auto& party : parties)
                ids.insert(party.partyId);
        }
        void OnParty(const Sessions::PartyInfo& party) { ids.insert(party.partyId); }
        void OnSession(Sessions::InstanceSession& session)
        {
            ids.insert(session.GetCurrentParty().partyId);
            for (const Sessions::PartyInfo& invitation : session.GetInvitations())
                ids.insert(invitation.partyId);
        }

        Sessions::InstanceSession& session_;
        std::set<std::uint32_t> ids;
    };

    // What a player does with the social side, one gesture a frame in turn.
    void Gesture(InGame::InGameUI& ui, Sessions::InstanceSession& session, std::uint32_t frame)
    {
        InGame::SocialPanel& panel = *ui.GetSocialPanel();
        InGame::PublicPartiesList* parties = panel.GetPublicParties();
        const auto press = [](UI::Controls::Standard::ButtonBase* button) {
            if (button != nullptr && button->IsEnabled() && button->IsShown())
                button->Click.Raise(button);
        };
        switch (frame % 9)
        {
        case 0:
            ui.ShowPanel(&panel, false);
            panel.GetTabs().SelectTab(panel.GetFriendsTabIndex());
            break;
        case 1: panel.GetTabs().SelectTab(panel.GetCurrentPartyTabIndex()); break;
        case 2: panel.GetTabs().SelectTab(panel.GetPublicPartiesTabIndex()); break;
        case 3:
            if (parties != nullptr && !parties->GetLines().empty())
                parties->GetLines()[frame / 9 % parties->GetLines().size()]->Expand();
            break;
        case 4:
            if (parties != nullptr)
                if (InGame::PublicPartyLine* open = parties->FindExpandedLine())
                    press(&open->GetJoinButton());
            break;
        case 5:
            if (!session.GetFriends().empty())
            {
                const auto& account = session.GetFriends().begin()->first;
                const Sessions::PlayerInfo* record = session.FindPlayerByAccountName(account);
                ui.ShowPlayerContextMenu(account, record != nullptr ? record->characterName : std::wstring(), true, true);
            }
            break;
        case 6:
            for (const InGame::NotificationList::Entry& entry : ui.GetNotificationList()->GetEntries())
                if (auto* request = dynamic_cast<InGame::RequestNotification*>(entry.notification))
                {
                    press(frame / 9 % 2 == 0 ? request->GetAnswer()->GetAcceptButton() : request->GetAnswer()->GetDeclineButton());
                    break;
                }
            break;
        case 7:
            if (parties != nullptr)
                parties->SetFilter(frame / 9 % 2 == 0 ? L"  a   e " : L"");
            break;
        default:
            if (frame / 9 % 3 == 2)
                ui.HidePanel(&panel, false);
            break;
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzSupport::NullLog log;
    Utility::CurrentLog = &log;
    SocialStage& stage = TheSocialStage();
    if (size == 0)
        return 0;
    const std::size_t chunk = data[0];
    const std::vector<std::uint8_t> bytes(data + 1, data + size);

    Client::ClientWorld world;
    FuzzSupport::InstanceFuzzSession feed(world, "social_session");
    GivenIds given(feed.session);
    InGame::InGameSettingsStore settings{{}};
    UI::Controls::UIRoot root;
    auto ui = std::make_unique<InGame::InGameUI>(root.GetRootControl(), settings);
    ui->SetSession(&feed.session, &world, nullptr);
    // Sent without closing: the player's answers to what arrived must reach the peer too.
    for (std::size_t at = 0; at < bytes.size();)
    {
        const std::size_t n = chunk == 0 ? bytes.size() - at : std::min(chunk, bytes.size() - at);
        feed.server.Send(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n)));
        at += n;
    }
    std::uint32_t frame = 0;
    const auto frameOnce = [&] {
        Gesture(*ui, feed.session, frame++);
        g_socialTicks += 250;
        FuzzSupport::UpdateAndDraw(root, stage.device, 250);
    };
    // Every gesture several times over while connected, then until the session sees the close.
    std::uint32_t connected = 0;
    FuzzSupport::DriveUntilClosed(feed, [&] {
        frameOnce();
        if (++connected == 72)
            feed.server.CloseClient();
    });
    // A few frames more, whatever the session did: every page is shown once more.
    for (int more = 0; more < 18; ++more)
        frameOnce();
    ui->SetSession(nullptr, nullptr, nullptr);
    ui.reset();

    // Join (56), leave or decline (57) and watch (60) name only parties the server named.
    for (const Peers::InstanceClientMessage& message : feed.server.Messages())
    {
        if ((message.id != 56 && message.id != 57 && message.id != 60) || message.numbers.empty() || message.numbers[0] == 0)
            continue;
        if (!given.ids.contains(static_cast<std::uint32_t>(message.numbers[0])))
        {
            std::fprintf(stderr, "social_session_fuzz: message %u names party %llu, which the server never named\n", unsigned(message.id),
                         static_cast<unsigned long long>(message.numbers[0]));
            std::abort();
        }
    }
    return 0;
}
