#pragma once
// The corner map frame: the screen-sized layer holding the big map view, the small corner view with
// its frame, and the area's name, difficulty, monster level, league and modifiers shown beside the
// big map.

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "ui/ingame/hud/minimap_view.h"

namespace UI::Controls::InGame
{
    class CornerMapFrame : public Standard::Frame
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<CornerMapFrame>(); }
        CornerMapFrame();
        void SetSession(Sessions::InstanceSession* session);
        void Layout();
        // "Monster Level: " and the level as a number in general format (no decimal point when whole).
        static std::wstring MonsterLevelText(std::int32_t level);

        MinimapView* bigView;
        MinimapView* cornerView;
        Standard::Frame* cornerForeground;
        Standard::Frame* infoFrame;
        Standard::AdvancedLabel* areaLabel;
        Standard::AdvancedLabel* difficultyLabel;
        Standard::AdvancedLabel* levelLabel;
        Standard::AdvancedLabel* leagueLabel;
        Standard::Frame* modsFrame;
        Standard::AdvancedLabel* modsLabel;

    private:
        void OnLayoutEvent(Element*) { Layout(); }
    };
}
