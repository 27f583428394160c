#pragma once
// The small frame of another player in the area: class icon, character name, and thin life and
// energy-shield bars; a right click on the icon opens the player context menu.

#include <memory>

#include "game/components/life.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "ui/ingame/common/hud_support.h"

namespace Game::Components
{
    class Player;
}

namespace UI::Controls::InGame
{
    // The class keys by class index; an index outside 0-6 has none.
    const wchar_t* CharacterClassKey(std::uint32_t classIndex);

    class LocalPlayerFrame : public Standard::Frame, private Game::LifeListener
    {
    public:
        explicit LocalPlayerFrame(Game::Components::Player& player);
        ~LocalPlayerFrame() override;
        void Draw(const DrawContext& context) override;

        float GetLifeFraction() const { return lifeFraction_; }
        float GetShieldFraction() const { return shieldFraction_; }
        Standard::AdvancedLabel& GetNameLabel() const { return *nameLabel_; }
        Standard::Frame& GetClassIconFrame() const { return *iconFrame_; }

    private:
        void OnLifeChanged(Game::Components::Life& life) override;
        void OnClassIconMouseDown(Element* element, MouseEventArgs* args);
        // The player's object went (it left the area): the frame keeps its last values.
        void OnPlayerLost();

        std::wstring name_;
        ObjectWatch object_;
        Game::Components::Life* life_ = nullptr;
        Standard::AdvancedLabel* nameLabel_;
        Standard::Frame* iconFrame_;
        std::shared_ptr<Image> background_, classIcon_, lifeBar_, shieldBar_;
        float lifeFraction_ = 0.0f, shieldFraction_ = 0.0f;
    };
}
