/*
 * Shared helpers of the HUD controls, of which the binding to a player has the strictest order.
 * PlayerBinding finds the component, watches its object and adds the listener. When the object is
 * destroyed, ObjectWatch raises its event, which runs Release and takes the listener off again.
 * The remaining functions keep no state: they format numbers, read style values and draw.
 */
#include "ui/ingame/common/hud_support.h"

#include <algorithm>
#include <cmath>

#include "game/components/player.h"
#include "game/game_object.h"
#include "ui/controls/style_variables.h"
#include "ui/image_library.h"
#include "ui/sprite_batch.h"

#include <unicode/unum.h>

namespace UI::Controls::InGame
{
    std::wstring GroupDigits(std::uint64_t value, const std::string& locale)
    {
        // ICU calls do nothing once the status holds a failure, so one status serves both the
        // opening and the formatting.
        UErrorCode status = U_ZERO_ERROR;
        UNumberFormat* format = unum_open(UNUM_DECIMAL, nullptr, 0, locale.empty() ? nullptr : locale.c_str(), nullptr, &status);
        std::wstring out;
        if (U_SUCCESS(status))
        {
            UChar buffer[64];
            const int32_t length = unum_formatInt64(format, static_cast<int64_t>(value), buffer, 64, nullptr, &status);
            // A result too long for the buffer sets a failure status and is not copied. Units are
            // copied one by one because wchar_t may be wider than ICU's 16-bit UChar.
            if (U_SUCCESS(status))
                for (int32_t i = 0; i < length && i < 64; ++i)
                    out.push_back(static_cast<wchar_t>(buffer[i]));
        }
        if (format != nullptr)
            unum_close(format);
        // After any ICU failure the number still appears, but without grouping: 1500 reads "1500".
        return U_SUCCESS(status) ? out : std::to_wstring(value);
    }

    void ObjectWatch::Watch(Game::GameObject* object)
    {
        // Watching the same object again keeps the existing subscription instead of dropping and
        // renewing it.
        if (object == object_)
            return;
        if (object_ != nullptr)
            object_->destroyedEvent.Unsubscribe(this, &ObjectWatch::OnDestroyed);
        object_ = object;
        if (object_ != nullptr)
            object_->destroyedEvent.Subscribe(this, &ObjectWatch::OnDestroyed);
    }

    void ObjectWatch::OnDestroyed(Game::GameObject& object)
    {
        if (&object != object_)
            return;
        object.destroyedEvent.Unsubscribe(this, &ObjectWatch::OnDestroyed);
        // Cleared before the event is raised, so the Watch(nullptr) inside PlayerBinding::Release
        // finds nothing left to undo and returns at once.
        object_ = nullptr;
        lost.Raise();
    }

    PlayerBinding::PlayerBinding(Game::PlayerListener& listener) : listener_(listener) { watch_.lost.Subscribe(this, &PlayerBinding::Release); }

    bool PlayerBinding::Bind(Game::GameObject* object)
    {
        // Releasing first means that a failed bind leaves nothing bound, and that binding the same
        // object twice does not add the listener twice.
        Release();
        player_ = object != nullptr ? object->GetComponent<Game::Components::Player>("Player") : nullptr;
        if (player_ == nullptr)
            return false;
        watch_.Watch(object);
        player_->AddListener(&listener_);
        return true;
    }

    void PlayerBinding::Release()
    {
        // Runs from Bind, from the destructor and from the watch's event. Nulling the pointer
        // afterwards makes a repeated call harmless.
        if (player_ != nullptr)
            player_->RemoveListener(&listener_);
        player_ = nullptr;
        watch_.Watch(nullptr);
    }

    float StyleNumber(const std::wstring& name)
    {
        const float* value = FindStyleNumber(name);
        return value != nullptr ? *value : 0.0f;
    }

    std::uint32_t StyleColour(const std::wstring& name, std::uint32_t fallback)
    {
        const auto [found, colour] = FindStyleColour(name);
        return found ? colour : fallback;
    }

    std::wstring StyleString(const std::wstring& name)
    {
        auto [found, text] = FindStyleString(name);
        return found ? text : std::wstring();
    }

    FontDescriptor StyleFont(const std::wstring& faceVariable, const std::wstring& sizeVariable, std::uint16_t minimumSize, float scale)
    {
        // Clamped before the cast, since converting a float outside the 16-bit range is undefined.
        // The fraction is dropped before the minimum applies: 18.7 gives 18, and 14.9 with a
        // minimum of 16 gives 16.
        const float size = std::clamp(StyleNumber(sizeVariable), 0.0f, 65535.0f);
        const auto points = std::max<std::uint16_t>(minimumSize, static_cast<std::uint16_t>(size));
        FontDescriptor font(StyleString(faceVariable), false, false, scale, false, points);
        font.Load();
        return font;
    }

    std::int32_t WholePercent(std::int32_t current, std::int32_t maximum)
    {
        // Tested before the maximum's sign, so 5 of 0 gives 100 while 0 of 0 gives 0.
        if (current > maximum)
            return 100;
        if (maximum <= 0)
            return 0;
        return static_cast<std::int32_t>(std::int64_t{current} * 100 / maximum);
    }

    AdditiveDrawing::AdditiveDrawing(const DrawContext& context) : batch_(context.batch)
    {
        if (batch_ != nullptr)
            batch_->SetBlendMode(1);
    }

    AdditiveDrawing::~AdditiveDrawing()
    {
        // Sets mode 0 rather than the mode found at construction, so the end of an inner scope
        // also ends the additive drawing of an outer one.
        if (batch_ != nullptr)
            batch_->SetBlendMode(0);
    }

    void DrawImageSubRect(const std::shared_ptr<Image>& image, const DrawContext& context, FloatPoint position, const FloatRect& source)
    {
        if (!image)
            return;
        const auto clampUnit = [](float v) { return static_cast<std::uint16_t>(std::clamp(v, 0.0f, 65535.0f)); };
        // An empty cut would read as "the whole image": nothing is drawn instead.
        if (!(source.right > source.left) || !(source.bottom > source.top))
            return;
        // The source is in texture pixels, while DrawImage gets a cut relative to the image's own
        // corner: with the image's left at 100, a source from 110 to 130 becomes 10 to 30.
        const float x0 = static_cast<float>(image->left), y0 = static_cast<float>(image->top);
        SourceRect rect{clampUnit(source.left - x0), clampUnit(source.top - y0), clampUnit(source.right - x0), clampUnit(source.bottom - y0)};
        // Truncation to whole pixels can empty a narrow cut, as 10.2 to 10.8 becomes 10 to 10, so
        // the size is tested again.
        if (rect.right <= rect.left || rect.bottom <= rect.top)
            return;
        DrawImage(rect, {}, context, image, position, {1.0f, 1.0f}, 0.0f, false, false);
    }

    // A null image measures 0, so callers can lay out without testing for it.
    float ImageWidth(const std::shared_ptr<Image>& image) { return image ? static_cast<float>(image->width) : 0.0f; }
    float ImageHeight(const std::shared_ptr<Image>& image) { return image ? static_cast<float>(image->height) : 0.0f; }
}
