#pragma once
// STAND-IN for the skill description pop-up and the skill chooser, which are not built yet; the
// skill popup and the skill chooser replace this file when they are built. The pop-up is a themed
// label with the skill's name, and the chooser a hidden frame whose choice the caller (or a test)
// makes through Choose.

#include <functional>
#include <memory>
#include <string>

#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "ui/ingame/skill_icon.h"

namespace UI::Controls::InGame
{
    class SkillPopup : public Standard::ThemedLabel
    {
    public:
        explicit SkillPopup(const SkillPtr& skill);
        void SetRefreshSuspended(bool suspended) { refreshSuspended_ = suspended; }
        bool IsRefreshSuspended() const { return refreshSuspended_; }

    private:
        bool refreshSuspended_ = false;
    };

    class SkillChooser : public Standard::Frame
    {
    public:
        SkillChooser();
        void SetChoiceCallback(std::function<void(const SkillPtr&)> callback) { choice_ = std::move(callback); }
        void SetCloseCallback(std::function<void()> callback) { close_ = std::move(callback); }
        // The player picked an entry (an empty skill is the clear entry); the chooser closes.
        void Choose(const SkillPtr& skill);
        void Close();

    private:
        std::function<void(const SkillPtr&)> choice_;
        std::function<void()> close_;
    };
}
