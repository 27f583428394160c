#pragma once
// STAND-IN for the skill chooser, which is not built yet; the skill chooser replaces this file
// when it is built. The chooser is a hidden frame whose choice the caller (or a test) makes
// through Choose.

#include <functional>
#include <memory>
#include <string>

#include "ui/controls/standard/frame.h"
#include "ui/ingame/skill_icon.h"
#include "ui/ingame/skill_popup.h"

namespace UI::Controls::InGame
{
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
