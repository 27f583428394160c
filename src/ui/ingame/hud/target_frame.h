#pragma once
// The target frame at the top of the screen: the hovered object's name in its rarity's colour
// inside a border of that rarity, its life and energy shield as bars, and below the border its
// resistances, vulnerabilities and modifiers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "game/components/life.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "ui/ingame/common/hud_support.h"

namespace Sessions
{
    class InstanceSession;
}

namespace UI::Controls::InGame
{
    // The display text of the object's client "Render" component (empty without one). A source set
    // here answers instead: tests name objects that carry no client components.
    std::wstring GetObjectDisplayName(const Game::GameObject& object);
    std::function<std::wstring(const Game::GameObject&)> SetObjectDisplayNameSource(std::function<std::wstring(const Game::GameObject&)> source);

    class TargetFrame : public Standard::Frame, private Game::LifeListener
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<TargetFrame>(); }
        TargetFrame();
        ~TargetFrame() override;

        void SetSession(Sessions::InstanceSession* session);
        void SetTarget(Game::GameObject* target);
        void Layout();

        void Draw(const DrawContext& context) override;
        void OnSizeChanged() override;
        void OnScreenResized(FloatSize size) override;

        Game::GameObject* GetTarget() const { return target_.Get(); }
        Standard::AdvancedLabel& GetNameLabel() const { return *nameLabel_; }
        Standard::AdvancedLabel& GetDetailsLabel() const { return *detailsLabel_; }
        std::uint32_t GetRepeatCount() const { return repeatCount_; }
        float GetLifeFraction() const { return lifeFraction_; }
        float GetShieldFraction() const { return shieldFraction_; }
        // The life bar's drawn width: ceil(fraction × (2R + 176)).
        float GetLifeBarWidth() const;
        float GetBarWidth() const;

    private:
        struct BorderSet
        {
            std::shared_ptr<Image> left, repeat, middle, right;
        };
        void OnTargetLost() { SetTarget(nullptr); }
        void OnLifeChanged(Game::Components::Life& life) override;

        Sessions::InstanceSession* session_ = nullptr;
        ObjectWatch target_;
        Game::Components::Life* life_ = nullptr;
        Standard::AdvancedLabel* nameLabel_;
        Standard::AdvancedLabel* detailsLabel_;
        FontDescriptor nameFont_, detailsFont_;
        BorderSet borders_[4];
        std::shared_ptr<Image> lifeBar_, shieldBar_;
        const BorderSet* border_ = &borders_[0];
        std::uint32_t repeatCount_ = 2;
        float lifeFraction_ = 0.0f, shieldFraction_ = 0.0f;
    };
}
