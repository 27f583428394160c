#pragma once
// The buff bar: one icon per buff shown on the local player, in the order of its Life component's
// buff list, wrapping in rows, with the whole seconds left, a stack count where the buff counts
// stacks, the buff's name and description on hover, and a right click that asks the server to
// remove a buff the player may cancel.

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "game/components/life.h"
#include "ui/controls/layout/layout_frame.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"
#include "ui/ingame/common/hud_support.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::InGame
{
    class BuffIcon : public Standard::Frame
    {
    public:
        BuffIcon();
        // The whole seconds shown for a remaining time: truncated, plus one; none for a time
        // without end or one that is not a number.
        static std::optional<std::int64_t> TimerSeconds(float remaining);
        // Those seconds as text (empty for none).
        static std::wstring TimerText(float remaining);
        // Its update is its frame's: at rest while no layout is pending.
        bool HasUpdateWork() const override { return FrameUpdateWork<BuffIcon>(); }
        bool CachesDrawing() const override { return FrameCachesDrawing<BuffIcon>(); }

        Standard::Picture* picture;
        Standard::Label* timerLabel;
        Standard::Frame* countFrame;
        Standard::Label* countLabel;
        Standard::ThemedLabel* tooltip;
        bool cancellable = false;
        std::uint32_t buffId = 0;
        float remaining = 0.0f;
        // The server sent a remaining time that is not a number: said once for this icon.
        bool warnedBrokenTime = false;
        // The numbers the labels show, so that a frame formats only a number that changed.
        std::optional<std::int64_t> shownSeconds;
        std::optional<std::int32_t> shownCount;
        Layout::LayoutFrame* stack;
        Standard::Frame* framePiece;

    private:
        void CentreCountLabel(Element*);
    };

    class BuffBar : public Standard::Frame, private Game::LifeListener
    {
    public:
        BuffBar();
        ~BuffBar() override;

        void SetSession(Sessions::InstanceSession* session);
        void Update(float totalTime, float elapsed) override;
        bool CachesDrawing() const override { return FrameCachesDrawing<BuffBar>(); }

        const std::deque<BuffIcon*>& GetIcons() const { return icons_; }

    private:
        void OnBuffAdded(Game::Components::Life&, Game::BuffEntry&) override { Rebuild(); }
        void OnBuffRemoved(Game::Components::Life&, Game::BuffEntry&) override { Rebuild(); }
        void OnBuffChanged(Game::Components::Life&, Game::BuffEntry&) override { Rebuild(); }
        void Clear();
        void ReleasePlayer();
        void Rebuild();
        void AddIcon(const Game::BuffEntry& entry, float remaining);
        void OnIconMouseDown(Element* icon, MouseEventArgs* args);
        void ShowState(BuffIcon& icon, const Game::BuffEntry& entry, float remaining);

        Sessions::InstanceSession* session_ = nullptr;
        ObjectWatch player_;
        Game::Components::Life* life_ = nullptr;
        Layout::FlowFrame* flow_;
        std::deque<BuffIcon*> icons_;
    };
}
