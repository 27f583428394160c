#include "skills/buff_effects.h"

#include "game/components/buff.h"
#include "game/components/positioned.h"
#include "game/game_object.h"
#include "skills/skill_effects.h"

namespace Skills
{
    namespace
    {
        void ShowAtCaster(Actions::Action& action, const char* animation)
        {
            ShowVisual(action, [&] {
                EffectSettings settings;
                settings.animation = animation;
                Game::GameObject& self = action.GetOwnerObject();
                SpawnEffectObject(self, 8, self.GetPositioned().GetCell(), settings);
            });
        }
    }

    void BloodRage::OnContact(const Animation::AnimationEvent& /*event*/)
    {
        ShowAtCaster(*this, "bloodfrenzy_cast");
        StartBackgroundCopy();
    }

    void BloodRage::Activate()
    {
        watchedSequence = sequence;
        WatchOwnerBuffs();
    }

    void BloodRage::OnWatchedBuffRemoved(const Game::BuffEntry& entry)
    {
        // The buff keeps the sequence id of the cast that applied it; another cast's buff going
        // ends this copy all the same, but quietly.
        if (entry.buff != nullptr && entry.buff->valueB == watchedSequence)
            ShowAtCaster(*this, "bloodfrenzy_exit");
        finished = true;
    }

    void BloodRage::Update(float /*seconds*/)
    {
        if (finished)
            removeRequested = true;
    }
}
