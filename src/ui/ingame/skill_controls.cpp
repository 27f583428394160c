#include "ui/ingame/skill_controls.h"

#include "data/granted_effect_tables.h"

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
