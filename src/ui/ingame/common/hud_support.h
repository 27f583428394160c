#pragma once
// Small pieces the HUD controls share: style values with their defaults, the whole-percent rule of
// the bars, additive drawing, and cut-out image drawing.

#include <cstdint>
#include <memory>
#include <string>

#include "ui/drawing.h"
#include "ui/font_descriptor.h"
#include "utility/event.h"

namespace Game
{
    class GameObject;
    class PlayerListener;
    namespace Components
    {
        class Player;
    }
}

namespace UI::Controls::InGame
{
    // The game object a control reads through raw pointers to it or its components (the local
    // player, a target). The object can go while the control is bound to it (an area change destroys
    // the local player with the old world), so the watch raises `lost` from the object's destructor,
    // while its components still exist: the control leaves their listeners there and forgets them.
    // Get() is null from then on.
    class ObjectWatch
    {
    public:
        ObjectWatch() = default;
        ~ObjectWatch() { Watch(nullptr); }
        ObjectWatch(const ObjectWatch&) = delete;
        ObjectWatch& operator=(const ObjectWatch&) = delete;

        // Stops watching the previous object (raising nothing) and watches this one, if any.
        void Watch(Game::GameObject* object);
        Game::GameObject* Get() const { return object_; }

        Utility::Event<> lost;

    private:
        void OnDestroyed(Game::GameObject& object);

        Game::GameObject* object_ = nullptr;
    };

    // A player listener's hold on the "Player" component of the object it is bound to: the listener
    // is added to the component on binding and removed when it is rebound or released, and when the
    // object is destroyed first, so that no listener is left behind on a dead player.
    class PlayerBinding
    {
    public:
        explicit PlayerBinding(Game::PlayerListener& listener);
        ~PlayerBinding() { Release(); }
        PlayerBinding(const PlayerBinding&) = delete;
        PlayerBinding& operator=(const PlayerBinding&) = delete;

        // Binds the object's "Player" component; false (nothing bound) for none.
        bool Bind(Game::GameObject* object);
        void Release();
        Game::Components::Player* Get() const { return player_; }

    private:
        Game::PlayerListener& listener_;
        ObjectWatch watch_;
        Game::Components::Player* player_ = nullptr;
    };

    // An undefined number reads as 0, an undefined colour as the fallback.
    float StyleNumber(const std::wstring& name);
    std::uint32_t StyleColour(const std::wstring& name, std::uint32_t fallback = 0);
    std::wstring StyleString(const std::wstring& name);
    // The style font "$fontName" (or another face variable) at a size variable, at least the minimum.
    FontDescriptor StyleFont(const std::wstring& faceVariable, const std::wstring& sizeVariable, std::uint16_t minimumSize = 0,
                             float scale = 1.0f);

    // A whole number with the digit grouping of an ICU locale ("en_US": 1,500; "de_DE": 1.500); an
    // empty name takes the user's default locale.
    std::wstring GroupDigits(std::uint64_t value, const std::string& locale);

    // 100 when the current value is above the maximum, 0 for a maximum of 0 or less, else
    // current × 100 ÷ maximum truncated; in 64 bits, so that no pool overflows it.
    std::int32_t WholePercent(std::int32_t current, std::int32_t maximum);

    // Draws additively until it goes, then returns to alpha blending (the batch keeps each draw's
    // blending, whatever is drawn before or after).
    class AdditiveDrawing
    {
    public:
        explicit AdditiveDrawing(const DrawContext& context);
        ~AdditiveDrawing();
        AdditiveDrawing(const AdditiveDrawing&) = delete;
        AdditiveDrawing& operator=(const AdditiveDrawing&) = delete;

    private:
        SpriteBatch* batch_;
    };

    // A rectangle of an image's texture (texture pixels, within the image's own rectangle), unscaled,
    // at a position; an empty rectangle draws nothing.
    void DrawImageSubRect(const std::shared_ptr<Image>& image, const DrawContext& context, FloatPoint position, const FloatRect& source);
    float ImageWidth(const std::shared_ptr<Image>& image);
    float ImageHeight(const std::shared_ptr<Image>& image);
}
