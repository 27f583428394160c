#include "ui/ingame/skill_controls.h"

#include "data/granted_effect_tables.h"
#include "ui/image_library.h"

namespace UI::Controls::InGame
{
    namespace
    {
        const Data::ActiveSkills_Row* ActiveRow(const Game::Components::ActorSkill& skill)
        {
            const auto* level = skill.GetSkillData().Get<Data::GrantedEffectsPerLevel_Row>();
            return level != nullptr ? level->ActiveSkill().Get<Data::ActiveSkills_Row>() : nullptr;
        }
    }

    void SkillIcon::SetSkill(const SkillPtr& skill)
    {
        skill_ = skill;
        imageName_.clear();
        const Data::ActiveSkills_Row* row = skill ? ActiveRow(*skill) : nullptr;
        if (row != nullptr)
            imageName_ = std::wstring(row->Icon());
        SetBackground(imageName_.empty() ? nullptr : ImageLibrary::Get().Find(imageName_));
        SetBackgroundDisplayType(kBackgroundStretch);
    }

    void SkillIcon::SetImage(const std::wstring& name)
    {
        imageName_ = name;
        SetBackground(ImageLibrary::Get().Find(name));
        SetBackgroundDisplayType(kBackgroundStretch);
    }

    SkillPopup::SkillPopup(const SkillPtr& skill)
    {
        const Data::ActiveSkills_Row* row = skill ? ActiveRow(*skill) : nullptr;
        SetText(row != nullptr ? std::wstring(row->DisplayName()) : std::wstring());
    }

    SkillChooser::SkillChooser() { SetVisible(false); }

    void SkillChooser::Choose(const SkillPtr& skill)
    {
        auto choice = choice_;
        if (choice)
            choice(skill);
        Close();
    }

    void SkillChooser::Close()
    {
        SetVisible(false);
        auto close = close_;
        if (close)
            close();
    }
}
