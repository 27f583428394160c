/*
 * Starts hidden; Choose reports the skill, then Close hides the chooser and reports that, each
 * through a local copy of the callback.
 */
#include "ui/ingame/skill_controls.h"

namespace UI::Controls::InGame
{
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
