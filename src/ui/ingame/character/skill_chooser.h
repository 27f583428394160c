#pragma once
// The grid of the player's skills that a skills-bar slot opens: one entry for every skill with
// data, then "Move only" and "Clear this slot", in rows of three that grow upward from a fixed
// bottom edge. Pressing an entry hands its skill to the opener; a press beside the grid, a choice
// or a loss of focus hides it, and it fades in again at every opening.

#include <functional>
#include <memory>
#include <unordered_map>

#include "ui/controls/standard/frame.h"
#include "ui/ingame/character/skill_icon.h"
#include "ui/ingame/common/hud_support.h"
#include "world/components/actor.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::InGame
{
    class SkillChooser : public Standard::Frame, private Game::SkillListListener
    {
    public:
        static constexpr float kCellSize = 96.0f;

        SkillChooser();
        ~SkillChooser() override;

        // Follows the local player's skill list of the session (none: follows nothing).
        void SetSession(Sessions::InstanceSession* session);
        // What the opener installs: called with the chosen skill (empty for "Clear this slot"),
        // and when the chooser hides, however it hides. Hiding drops both.
        void SetChoiceCallback(std::function<void(const SkillPtr&)> callback) { chosen_ = std::move(callback); }
        void SetCloseCallback(std::function<void()> callback) { closed_ = std::move(callback); }

        void Update(float totalTime, float elapsed) override;
        void Draw(const DrawContext&) override {}
        void DrawOverlay(const DrawContext&) override {}
        void OnVisibilityChanged() override;
        void OnMouseDown(MouseEventArgs& args) override;
        void OnFocusLost() override;

        // Each entry with the skill it stands for (none for "Clear this slot").
        const std::unordered_map<const Element*, SkillPtr>& GetEntries() const { return entries_; }
        float GetPinnedBottom() const { return pinnedBottom_; }

    private:
        void OnSkillsChanging(Game::Components::Actor& actor) override;
        void OnSkillsChanged(Game::Components::Actor& actor) override;
        void Clear();
        void Rebuild(const Game::Components::Actor& actor);
        SkillIcon* AddEntry();
        void OnEntryPressed(Element* entry, MouseEventArgs* args);
        void Arrange();
        void ReleasePlayer();

        Sessions::InstanceSession* session_ = nullptr;
        ObjectWatch player_;
        Game::Components::Actor* actor_ = nullptr;
        float pinnedBottom_ = 0.0f;
        std::unordered_map<const Element*, SkillPtr> entries_;
        std::function<void(const SkillPtr&)> chosen_;
        std::function<void()> closed_;
    };
}
