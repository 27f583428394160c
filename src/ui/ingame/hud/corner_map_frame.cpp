/*
 * Builds the two map views and the texts that go with the big one, and keeps them in place. The
 * constructor creates every control once; SetSession then fills the texts from the session's area
 * and hands the session to both views. Layout places everything by the controls' current sizes, so
 * it runs after new texts and again whenever the screen, the corner view's size or either view's
 * visibility changes. The area texts and the modifiers have no visibility of their own: they
 * follow the big view.
 */
#include "ui/ingame/hud/corner_map_frame.h"

#include <sstream>
#include <vector>

#include "data/character_tables.h"
#include "data/monster_world_tables.h"
#include "session/instance_session.h"
#include "client_world/client_world.h"
#include "stats/stat_descriptions.h"
#include "ui/image_library.h"
#include "ui/ingame/common/hud_support.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

namespace UI::Controls::InGame
{
    CornerMapFrame::CornerMapFrame()
    {
        SetPropagateProperties(false);
        bigView = new MinimapView();
        children.Append(bigView);
        // Passing the view's own offset back in changes the anchor and leaves the offset as it
        // was.
        bigView->SetHorizontalAnchor(kAnchorCentre, bigView->anchorOffset);

        cornerView = new MinimapView();
        children.Append(cornerView);
        cornerView->SetY(10.0f);
        cornerView->SetHorizontalAnchor(kAnchorInsideRight, 10.0f);
        cornerView->SetClipping(true);
        // Set for the corner view only; the big view keeps the zoom it was made with.
        cornerView->zoom = 0.5f;
        const auto background = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Map/CornerMapBackground");
        cornerView->SetBackground(background);
        cornerView->SetBackgroundDisplayType(kBackgroundStretch);
        cornerView->SetSizeXY(ImageWidth(background), ImageHeight(background));
        cornerForeground = new Standard::Frame();
        cornerForeground->SetBackground(ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Map/CornerMapForeground"));
        cornerForeground->SetBackgroundDisplayType(kBackgroundStretch);
        cornerView->children.Append(cornerForeground);
        cornerForeground->SetAutoSpan(true, true);

        infoFrame = new Standard::Frame();
        infoFrame->SetPropagateProperties(false);
        const auto info = ImageLibrary::Get().Find(L"Art/2DArt/UIImages/Map/MapInfoFrame");
        infoFrame->SetBackground(info);
        infoFrame->SetSizeXY(ImageWidth(info), ImageHeight(info));
        children.Append(infoFrame);
        infoFrame->SetHorizontalAnchor(kAnchorInsideRight, infoFrame->anchorOffset);

        areaLabel = new Standard::AdvancedLabel();
        areaLabel->SetAutoSize(true, true);
        areaLabel->SetForegroundColour(StyleColour(L"$globalTextColour"));
        areaLabel->SetFont(StyleFont(L"$fontName", L"$globalFontSizeNormal"));
        areaLabel->GetOwnFormat().GetDefaultStyle().outline = 0xFF000000u;
        infoFrame->children.Append(areaLabel);
        areaLabel->SetHorizontalAnchor(kAnchorInsideRight, 35.0f);
        // The other three labels are copies of areaLabel and get no setup of their own, so its
        // font, colour, outline and anchor must be set before this point.
        difficultyLabel = static_cast<Standard::AdvancedLabel*>(areaLabel->Clone());
        infoFrame->children.Append(difficultyLabel);
        levelLabel = static_cast<Standard::AdvancedLabel*>(areaLabel->Clone());
        infoFrame->children.Append(levelLabel);
        leagueLabel = static_cast<Standard::AdvancedLabel*>(areaLabel->Clone());
        infoFrame->children.Append(leagueLabel);

        modsFrame = new Standard::Frame();
        modsFrame->SetPropagateProperties(false);
        modsFrame->SetAutoSize(true, true);
        children.Append(modsFrame);
        modsFrame->SetHorizontalAnchor(kAnchorInsideRight, modsFrame->anchorOffset);
        modsLabel = new Standard::AdvancedLabel();
        modsLabel->SetTextAlign(2);
        modsLabel->SetForegroundColour(0xFF8888FFu);
        modsLabel->SetBackgroundColour(StyleColour(L"$globalBackgroundColour"));
        modsLabel->SetFont(StyleFont(L"$fontNameSmallcaps", L"$globalFontSizeNormal"));
        modsLabel->GetOwnFormat().GetDefaultStyle().outline = 0xFF000000u;
        modsLabel->SetAutoSize(true, true);
        modsFrame->children.Append(modsLabel);

        // Layout reads all the controls made above, so neither this call nor the subscriptions
        // below may come earlier.
        Layout();
        ScreenResized.Subscribe(this, &CornerMapFrame::OnLayoutEvent);
        cornerView->SizeChanged.Subscribe(this, &CornerMapFrame::OnLayoutEvent);
        bigView->VisibilityChanged.Subscribe(this, &CornerMapFrame::OnLayoutEvent);
        cornerView->VisibilityChanged.Subscribe(this, &CornerMapFrame::OnLayoutEvent);
    }

    void CornerMapFrame::SetSession(Sessions::InstanceSession* session)
    {
        // Without a session or an area row the texts are left as they were, but both views still
        // get the session, even a null one.
        const auto* area = session != nullptr ? session->GetWorld().GetAreaRow().Get<Data::WorldAreas_Row>() : nullptr;
        if (area != nullptr)
        {
            areaLabel->SetText(std::wstring(area->Name()));
            const auto* difficulty = area->GetDifficulty().Get<Data::Difficulties_Row>();
            difficultyLabel->SetText((difficulty != nullptr ? std::wstring(difficulty->Id()) : std::wstring()) + L" Difficulty");
            // A town has no monster level to show, so the text left from the area before is
            // cleared.
            if (session->GetWorld().IsTown())
                levelLabel->ClearText();
            else
                levelLabel->SetText(MonsterLevelText(area->MonsterLevel()));
            leagueLabel->SetText(session->GetLeagueName() + L" League");

            std::vector<std::wstring> lines;
            // The modifiers are an extra: if reading or describing them throws, the failure is
            // logged, lines already gathered are still shown, and the rest of the area's setup
            // goes on.
            try
            {
                const auto descriptions = Stats::GetStatDescriptions(L"Metadata/map_stat_descriptions.txt");
                if (descriptions)
                    descriptions->AppendDisplayText(session->GetWorld().GetAreaStats(), lines);
            }
            catch (const std::exception& e)
            {
                LOG_WARN(L"Map modifiers not described: " << Utility::ToWideString(e.what()));
            }
            // Cleared first, because an area without modifiers sets no text below and would
            // otherwise keep those of the area before.
            modsLabel->ClearText();
            std::wstring text;
            // The break goes before each line but the first, so two lines give one break between
            // them and none at the end.
            for (std::size_t i = 0; i < lines.size(); ++i)
                text += (i > 0 ? L"\n" : L"") + lines[i];
            if (!lines.empty())
                modsLabel->SetText(text);
            // The new texts may have changed the label heights that the row positions depend on.
            Layout();
        }
        bigView->SetSession(session);
        cornerView->SetSession(session);
    }

    std::wstring CornerMapFrame::MonsterLevelText(std::int32_t level)
    {
        std::wostringstream text;
        // The stream's default precision is six digits: 68 prints as 68, but a number of seven
        // digits such as 1234567 would turn into 1.23457e+06.
        text << L"Monster Level: " << static_cast<double>(level);
        return text.str();
    }

    void CornerMapFrame::Layout()
    {
        bigView->CentreVertically();
        infoFrame->SetY(50.0f);
        infoFrame->SetVisible(bigView->IsVisible());
        // Each row is a band 35 high starting at these offsets, and the label is centred in it:
        // one 25 high in the second row gets 5 + 70 = 75. The offsets and the labels are matched
        // by index, so both arrays must keep the same order.
        const float rows[4] = {20.0f, 70.0f, 120.0f, 170.0f};
        Standard::AdvancedLabel* labels[4] = {areaLabel, difficultyLabel, levelLabel, leagueLabel};
        for (int i = 0; i < 4; ++i)
            labels[i]->SetY((35.0f - labels[i]->GetHeight()) * 0.5f + rows[i]);
        // Reads the info frame's position, so it must come after the SetY above: with a frame 210
        // high the modifiers start at 50 + 210 + 5 = 265.
        modsFrame->SetY(infoFrame->GetPosition().y + infoFrame->GetHeight() + 5.0f);
        modsFrame->SetVisible(bigView->IsVisible());
    }
}
