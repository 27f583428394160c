/*
 * Builds a two-level tree of tabs, difficulty then act, with a page of map, quest list and quest
 * details at each leaf, and keeps it in step with the session. The tree is built once by the
 * constructor; later code reaches a page by index through GetActTabs and GetActPage, which give
 * null where there is none. A session is passed down from the panel to the pages and their maps,
 * while a quest picked in a list goes sideways to that page's details and map. Player changes and
 * waypoint messages end in RefreshTabVisibility, which asks the maps which tabs to show.
 * Difficulty and act numbers start at 1, tab indices at 0.
 */
#include "ui/ingame/world/world_panel.h"

#include <algorithm>

#include "data/monster_world_tables.h"
#include "data/quest_tables.h"
#include "game/game_object.h"
#include "client_world/client_world.h"
#include "session/instance_session.h"
#include "ui/controls/border_definition.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/tab_button.h"
#include "ui/controls/standard/tab_container.h"
#include "ui/image_library.h"
#include "ui/ingame/world/map_pin.h"
#include "ui/ingame/world/quest_frame.h"
#include "ui/ingame/world/quest_list.h"
#include "ui/ingame/world/world_map.h"

namespace UI::Controls::InGame
{
    namespace
    {
        // Must match the names BuildTabs gives the layout frame and the act tab container. If they
        // differ, GetActTabs finds nothing and the loops over the pages silently skip them.
        constexpr const wchar_t* kActTabsPath = L"layout.act_tabs";
        constexpr std::int32_t kEndGameAct = 4;
        constexpr std::size_t kEndGameDifficultyIndex = 3;

        // With fullSize the frame takes both dimensions of the image; otherwise only the width is
        // set and the height stays as the constructor left it. The caller has to append the result
        // to a parent.
        Standard::Frame* PieceFrame(const wchar_t* image, bool fullSize)
        {
            const std::shared_ptr<Image> picture = ImageLibrary::Get().Find(image);
            auto* frame = new Standard::Frame();
            frame->SetBackground(picture);
            if (fullSize)
                frame->SetSizeXY(ImageWidth(picture), ImageHeight(picture));
            else
                frame->SetWidth(ImageWidth(picture));
            // Passing the frame's own anchorOffset back changes the anchor and leaves the offset
            // as it was.
            frame->SetHorizontalAnchor(kAnchorCentre, frame->anchorOffset);
            return frame;
        }

        const wchar_t* ActTabName(std::int32_t act)
        {
            switch (act)
            {
            case 1: return L"Act 1";
            case 2: return L"Act 2";
            case 3: return L"Act 3";
            default: return L"End-game";
            }
        }
    }

    Standard::TabContainer* WorldPanel::CreateTabContainer()
    {
        auto* tabs = new Standard::TabContainer();
        tabs->SetFont(StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeNormal"));
        tabs->SetForegroundColour(StyleColour(L"$globalLabelTextColour"));
        tabs->SetSizeXY(kTabsWidth, kTabsHeight);
        tabs->stripAlignment = Standard::TabContainer::kStripCentre;
        // The alignment is a plain field, so the strip is updated explicitly after it is written.
        tabs->UpdateTabStrip();
        return tabs;
    }

    // Stacks the three parts from the top: map, quest list, then details in whatever height is
    // left of kHeight. With a map 600 high and a list 100 high, the details start at 700 and are
    // 272 high.
    WorldActPage::WorldActPage(std::int32_t act, std::int32_t difficulty) : act_(act), difficulty_(difficulty)
    {
        SetAutoSize(true, false);
        SetHeight(kHeight);
        questList_ = new QuestList(act, difficulty);
        children.Append(questList_);
        questDetails_ = new QuestFrame(difficulty);
        children.Append(questDetails_);
        map_ = new WorldMap(act, difficulty);
        children.Append(map_);
        map_->SetPosition(0.0f, 0.0f);

        // The width has to be settled first, because the details frame is sized from GetWidth()
        // below.
        ApplyAutoSize(true, false);
        questList_->SetY(map_->GetPosition().y + map_->GetHeight());
        const float below = questList_->GetPosition().y + questList_->GetHeight();
        questDetails_->SetY(below);
        questDetails_->SetSizeXY(GetWidth(), GetHeight() - below);
        // A quest already selected when the list was built cannot arrive through the event, which
        // is subscribed to only afterwards, so it is handed over here.
        if (const Data::RowReference& quest = questList_->GetSelectedQuest())
        {
            questDetails_->SetQuest(quest);
            map_->SetSelectedQuest(quest);
        }
        questList_->QuestSelected.Subscribe(this, &WorldActPage::OnQuestSelected);
    }

    WorldActPage::~WorldActPage() { questList_->QuestSelected.Unsubscribe(this, &WorldActPage::OnQuestSelected); }

    // The map takes the session itself, while the list and details take only its local player.
    // They are cleared of the old player before the new one is set, and a null session leaves them
    // cleared.
    void WorldActPage::SetSession(Sessions::InstanceSession* session)
    {
        map_->SetSession(session);
        if (session_ != nullptr)
        {
            questList_->SetPlayer(nullptr);
            questDetails_->SetPlayer(nullptr);
        }
        session_ = session;
        if (session != nullptr)
        {
            Game::GameObject* player = session->GetWorld().GetLocalPlayer();
            questList_->SetPlayer(player);
            questDetails_->SetPlayer(player);
        }
    }

    void WorldActPage::OnQuestSelected(const Data::RowReference& quest)
    {
        questDetails_->SetQuest(quest);
        map_->SetSelectedQuest(quest);
    }

    WorldPanel::WorldPanel()
        : InGamePanel(kLeftSide, L"World", L"Art/2DArt/UIImages/IconWorldPanel", false, true, L"", L""), difficulties_(Data::GetDifficultiesTable())
    {
        ForgetReportedRowFlags();
        BuildTabs();
    }

    // Detaches while the pages still exist. A session still set at this point must be alive, since
    // its event is unsubscribed from here.
    WorldPanel::~WorldPanel() { SetSession(nullptr); }

    void WorldPanel::BuildTabs()
    {
        difficultyTabs_ = CreateTabContainer();
        GetContentFrame()->children.Append(difficultyTabs_);
        difficultyTabs_->SetAutoSpan(true, true);
        difficultyTabs_->SetMargin({0.0f, 12.0f, 0.0f, 0.0f});
        difficultyTabs_->SetTabImage(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/WorldPanel/DifficultyTabLabel"));
        if (difficultyTabs_->fadeBar != nullptr)
            difficultyTabs_->fadeBar->SetVisible(false);

        const auto rows = difficulties_->Rows();
        for (std::size_t index = 0; index < rows.size(); ++index)
        {
            // Tabs follow the table's row order, so row 0 is difficulty 1. SelectTabs and
            // ShowQuest subtract 1 to get back to the tab, which holds only while no row is
            // skipped.
            const auto difficulty = static_cast<std::int32_t>(index + 1);
            Standard::Frame* page = difficultyTabs_->AddTab(std::wstring(rows[index].Id()));
            page->ClearBorder();
            page->SetBackground(nullptr);
            page->SetBackgroundColour(0);
            page->SetPropagateProperties(false);

            auto* layout = new Layout::LayoutFrame();
            page->children.Append(layout);
            layout->SetName(L"layout");
            layout->SetAutoSize(true, true);
            layout->SetHorizontalAnchor(kAnchorCentre, layout->anchorOffset);
            layout->SetY(10.0f);
            // Layout is held back until both frame pieces are in and the act tabs have their final
            // size, which is known only once their pages exist.
            layout->SuspendLayout();
            layout->children.Append(PieceFrame(L"Art/2DArt/UIImages/PanelFrameTop", false));

            Standard::TabContainer* acts = CreateTabContainer();
            layout->children.Append(acts);
            acts->SetName(L"act_tabs");
            acts->SetHorizontalAnchor(kAnchorCentre, acts->anchorOffset);
            // Only the fourth row, index 3, gets acts 1 to 4; the other rows get acts 1 to 3.
            const std::int32_t lastAct = index == kEndGameDifficultyIndex ? kEndGameAct : kEndGameAct - 1;
            float widest = 0.0f, tallest = 0.0f;
            for (std::int32_t act = 1; act <= lastAct; ++act)
            {
                Standard::Frame* actTab = acts->AddTab(ActTabName(act));
                actTab->SetBackgroundColour(0);
                actTab->SetPropagateProperties(false);
                actTab->SetAutoSize(true, true);
                auto* actPage = new WorldActPage(act, difficulty);
                actTab->children.Append(actPage);
                const BorderDefinition* border = actTab->GetBorderImages();
                const std::shared_ptr<Image> edge = border != nullptr ? border->left : nullptr;
                // Shifts the page right and down by the width and height of the left border image,
                // so that it does not start on top of the border.
                actPage->SetPosition(ImageWidth(edge), ImageHeight(edge));
                actTab->ApplyAutoSize(true, true);
                widest = std::max(widest, actPage->GetWidth());
                tallest = std::max(tallest, actPage->GetHeight());
            }
            // Replaces the default size from CreateTabContainer with one that fits the largest
            // page plus the row of buttons: a page 972 high and buttons 40 high give 1012.
            acts->SetSizeXY(widest, tallest + (acts->buttonsContainer != nullptr ? acts->buttonsContainer->GetHeight() : 0.0f));

            layout->children.Append(PieceFrame(L"Art/2DArt/UIImages/PanelFrameBottom", true));
            layout->ResumeLayout();
        }
    }

    Standard::TabContainer* WorldPanel::GetActTabs(std::size_t difficultyIndex) const
    {
        if (difficultyTabs_ == nullptr || difficultyIndex >= difficultyTabs_->tabs.size())
            return nullptr;
        // The cast gives null both when the path finds nothing and when it finds another type.
        return dynamic_cast<Standard::TabContainer*>(difficultyTabs_->tabs[difficultyIndex].page->children.FindByPath(kActTabsPath));
    }

    WorldActPage* WorldPanel::GetActPage(std::size_t difficultyIndex, std::size_t actIndex) const
    {
        Standard::TabContainer* acts = GetActTabs(difficultyIndex);
        if (acts == nullptr || actIndex >= acts->tabs.size() || acts->tabs[actIndex].page->children.Empty())
            return nullptr;
        // Relies on the act page being the first child of its tab; another element put before it
        // would make the cast return null.
        return dynamic_cast<WorldActPage*>(acts->tabs[actIndex].page->children[0]);
    }

    void WorldPanel::SetSession(Sessions::InstanceSession* session)
    {
        // The old session is let go of before session_ is overwritten, as the pointer is needed to
        // unsubscribe.
        if (session_ != nullptr)
        {
            session_->WorldMapStateReceived.Unsubscribe(this, &WorldPanel::OnWaypointState);
            player_.Release();
        }
        session_ = session;
        if (session != nullptr)
            player_.Bind(session->GetWorld().GetLocalPlayer());
        // Runs for a null session too, so that the pages drop the old player.
        for (std::size_t d = 0; difficultyTabs_ != nullptr && d < difficultyTabs_->tabs.size(); ++d)
            for (std::size_t a = 0; GetActTabs(d) != nullptr && a < GetActTabs(d)->tabs.size(); ++a)
                if (WorldActPage* page = GetActPage(d, a))
                    page->SetSession(session);
        // After the maps: they take the new waypoint set first, so that the tabs see it.
        if (session != nullptr)
            session->WorldMapStateReceived.Subscribe(this, &WorldPanel::OnWaypointState);
    }

    void WorldPanel::ShowQuest(const Data::RowReference& quest)
    {
        const auto* row = quest.Get<Data::Quest_Row>();
        if (session_ == nullptr || row == nullptr || player_.Get() == nullptr)
            return;
        const auto difficulty = static_cast<std::int32_t>(player_.Get()->GetDifficulty());
        const std::int32_t act = row->Act();
        // The test for at least 1 keeps 0 from wrapping to a huge index. A quest of act 4 at
        // difficulty 2 stops at the next check, since that difficulty has three act tabs.
        Standard::TabContainer* acts = difficulty >= 1 ? GetActTabs(static_cast<std::size_t>(difficulty - 1)) : nullptr;
        if (acts == nullptr || act < 1 || static_cast<std::size_t>(act) > acts->tabs.size())
            return;
        SelectTabs(difficulty, act);
        if (WorldActPage* page = GetActPage(static_cast<std::size_t>(difficulty - 1), static_cast<std::size_t>(act - 1)))
            page->GetQuestList()->SelectQuest(quest);
    }

    void WorldPanel::SetTravelMode(bool enabled)
    {
        // An upper bound rather than the count for each difficulty: GetActPage returns null for
        // the fourth index where there are three acts. Pages on unselected tabs get the mode too,
        // so it holds when the player changes tab.
        constexpr std::size_t kMostActs = 4;
        for (std::size_t d = 0; difficultyTabs_ != nullptr && d < difficultyTabs_->tabs.size(); ++d)
            for (std::size_t a = 0; a < kMostActs; ++a)
                if (WorldActPage* page = GetActPage(d, a))
                    page->GetMap()->SetTravelMode(enabled);
    }

    void WorldPanel::SelectTabs(std::int32_t difficulty, std::int32_t act)
    {
        if (session_ == nullptr || difficultyTabs_ == nullptr || difficulty < 1 || act < 1 ||
            static_cast<std::size_t>(difficulty) > difficultyTabs_->tabs.size())
            return;
        // The act is checked before either container changes, so a bad act number leaves both
        // selections as they were.
        Standard::TabContainer* acts = GetActTabs(static_cast<std::size_t>(difficulty - 1));
        if (acts == nullptr || static_cast<std::size_t>(act) > acts->tabs.size())
            return;
        difficultyTabs_->SelectTab(difficulty - 1);
        acts->SelectTab(act - 1);
    }

    void WorldPanel::OnVisibilityChanged()
    {
        InGamePanel::OnVisibilityChanged();
        if (!IsVisible())
        {
            SetTravelMode(false);
            return;
        }
        if (session_ == nullptr || player_.Get() == nullptr)
            return;
        const auto* area = session_->GetWorld().GetAreaRow().Get<Data::WorldAreas_Row>();
        // Without an area row the act is 0, which SelectTabs rejects, so the tabs selected earlier
        // stay.
        SelectTabs(static_cast<std::int32_t>(player_.Get()->GetDifficulty()), area != nullptr ? area->Act() : 0);
    }

    void WorldPanel::RefreshTabVisibility()
    {
        for (std::size_t d = 0; difficultyTabs_ != nullptr && d < difficultyTabs_->tabs.size(); ++d)
        {
            Standard::TabContainer* acts = GetActTabs(d);
            bool anyAct = false;
            for (std::size_t a = 0; acts != nullptr && a < acts->tabs.size(); ++a)
            {
                WorldActPage* page = GetActPage(d, a);
                // Reads what the maps hold now, so they must have taken in a change before this
                // runs.
                const bool shown = page != nullptr && (page->GetMap()->AnyPinRevealed() || page->GetMap()->AnyWaypointActivated());
                acts->tabs[a].button->SetVisible(shown);
                acts->UpdateTabStrip();
                anyAct = anyAct || shown;
            }
            // One shown act is enough to show its difficulty; a difficulty whose act container is
            // missing is hidden.
            difficultyTabs_->tabs[d].button->SetVisible(anyAct);
        }
        if (difficultyTabs_ != nullptr)
            difficultyTabs_->UpdateTabStrip();
    }
}
