#pragma once
// STAND-IN for the skill controls of the character and skills panels (the skill icon, the skill
// description pop-up and the skill chooser), which are not built yet; those panels
// replace this file when they are built. The icon is a frame stretching the skill's ActiveSkills icon (or a
// named image) over its size, the pop-up a themed label with the skill's name, and the chooser a hidden frame whose
// choice the caller (or a test) makes through Choose.

#include <functional>
#include <memory>
#include <string>

#include "game/components/actor_skill.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/picture.h"

namespace UI::Controls::InGame
{
    using SkillPtr = std::shared_ptr<Game::Components::ActorSkill>;

    class SkillIcon : public Standard::Frame
    {
    public:
        SkillIcon() = default;
        explicit SkillIcon(const SkillPtr& skill) { SetSkill(skill); }
        // The skill's icon, or nothing for an empty skill; the control keeps its size.
        void SetSkill(const SkillPtr& skill);
        void SetImage(const std::wstring& name);
        const SkillPtr& GetSkill() const { return skill_; }
        const std::wstring& GetImageName() const { return imageName_; }

    private:
        SkillPtr skill_;
        std::wstring imageName_;
    };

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
