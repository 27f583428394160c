/*
 * Draws an area map centred on the local player and keeps the state that moves it. Key handlers
 * only set velocity, flags and a time budget; Update turns these into the pan offset, either
 * moving it or easing it back to zero. Draw rebuilds the marker list from the session, then adds
 * the pan to the map's screen offset. The session and minimap must both be set before anything
 * beyond the base frame is drawn.
 */
#include "ui/ingame/hud/minimap_view.h"

#include <cmath>

#include "game/components/life.h"
#include "game/components/npc.h"
#include "game/components/player.h"
#include "game/components/portal.h"
#include "game/components/positioned.h"
#include "session/instance_session.h"
#include "client_world/client_world.h"
#include "ui/renderer_2d.h"

namespace UI::Controls::InGame
{
    namespace
    {
        Client::MinimapMarker MarkerOf(Game::GameObject& object, std::int32_t kind)
        {
            const auto& positioned = object.GetPositioned();
            const Utility::FloatPoint p = positioned.GetWorldPoint();
            // The marker's height keeps the terrain's sign: the negated height of the object.
            return {p.x, p.y, -positioned.GetHeight(), kind};
        }
    }

    MinimapView::MinimapView() { SetClipping(false); }

    void MinimapView::ResetPan()
    {
        pan_ = {};
        velocity_ = {};
        returnStart_ = {};
        panned_ = false;
        returning_ = false;
    }

    void MinimapView::SetVelocity(FloatPoint velocity, bool repeat)
    {
        // A new direction gets 3 seconds of movement, up to 975 units at 325 per second. A key
        // repeat with the same velocity sets the time left to 1.5 seconds instead of adding to it.
        // A release changes the velocity without touching the budget.
        const bool changed = velocity.x != velocity_.x || velocity.y != velocity_.y;
        velocity_ = velocity;
        if (changed && (velocity.x != 0.0f || velocity.y != 0.0f))
        {
            panned_ = true;
            panTimeLeft_ = kPanBudget;
        }
        else if (!changed && repeat)
            panTimeLeft_ = kRepeatBudget;
    }

    void MinimapView::OnArrowKey(Arrow arrow, bool pressed)
    {
        // Starts from the current velocity and replaces one axis, so holding Left and pressing Up
        // pans diagonally.
        FloatPoint v = velocity_;
        const bool horizontal = arrow == Arrow::Left || arrow == Arrow::Right;
        // The pan moves the map rather than the viewer, so Left and Up are positive: the map
        // slides right or down to uncover what lies there.
        const float value = !pressed ? 0.0f : (arrow == Arrow::Left || arrow == Arrow::Up) ? kPanSpeed : -kPanSpeed;
        (horizontal ? v.x : v.y) = value;
        SetVelocity(v, pressed);
    }

    void MinimapView::OnMapKey(bool autoRecenter)
    {
        if (!IsVisible())
        {
            SetVisible(true);
            ResetPan();
        }
        else if (autoRecenter && panned_)
        {
            // Only requests the return. Update clears panned_ when it starts, so another press of
            // the key during the return hides the view.
            returning_ = true;
            returnDuration_ = 0.25f;
        }
        else
            SetVisible(false);
    }

    void MinimapView::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        if (returning_ && IsVisible())
        {
            if (panned_)
            {
                // The start time is taken here because the key handler has no clock. Clearing
                // panned_ makes this run once and also stops the panning step below.
                returnStartTime_ = totalTime;
                panned_ = false;
            }
            const float e = totalTime - returnStartTime_;
            if (e < returnDuration_)
            {
                if (std::hypot(pan_.x, pan_.y) > 0.001f)
                {
                    const float t = e / returnDuration_;
                    // Linear fade from the last panned position: with a start of 100 and 0.1 of
                    // 0.25 seconds gone, t is 0.4 and the offset is 60.
                    pan_ = {-returnStart_.x * t + returnStart_.x, -returnStart_.y * t + returnStart_.y};
                }
            }
            else
            {
                pan_ = {};
                returnStart_ = {};
                returning_ = false;
            }
        }
        if (!panned_ || !(panTimeLeft_ > 0.0f))
            return;
        panTimeLeft_ -= elapsed;
        pan_ = {pan_.x + velocity_.x * elapsed, pan_.y + velocity_.y * elapsed};
        // Remembers where a return would begin; it stays fixed while the return runs.
        returnStart_ = pan_;
    }

    void MinimapView::BuildMarkers()
    {
        markers_.clear();
        Client::ClientWorld& world = session_->GetWorld();
        Game::GameObject* player = world.GetLocalPlayer();
        // The empty list tells Draw to stop, since the map has no centre without a local player.
        if (player == nullptr)
            return;
        markers_.reserve(1 + session_->GetOtherPlayers().size() + session_->GetMarkedNpcs().size() + session_->GetPortals().size());
        // Must stay the first entry, because Draw passes markers_.front() as the centre.
        markers_.push_back(MarkerOf(*player, 0));
        // The top bit of the team byte is masked off here and below, so it never affects the
        // comparison.
        const std::uint8_t team = player->team & 0x7F;
        const bool town = world.IsTown();
        for (const auto& other : session_->GetOtherPlayers())
        {
            // In town only party members are marked; elsewhere every living player is, as kind 1
            // for the same team and 2 for another.
            if (other.player == nullptr || (town && other.inMyParty == 0))
                continue;
            Game::GameObject& object = other.player->GetGameObject();
            const auto* life = object.GetComponent<Game::Components::Life>("Life");
            if (life == nullptr || life->GetCurrentLife() <= 0)
                continue;
            markers_.push_back(MarkerOf(object, (object.team & 0x7F) == team ? 1 : 2));
        }
        for (Game::Components::NPC* npc : session_->GetMarkedNpcs())
            markers_.push_back(MarkerOf(npc->GetGameObject(), 3));
        // A portal is active once the portal list gave it a destination.
        for (Game::GameObject* portal : session_->GetPortals())
            if (auto* client = portal->GetComponent<Game::Components::ClientPortal>("Portal"); client != nullptr && !client->GetTarget().IsNull())
                markers_.push_back(MarkerOf(*portal, 4));
    }

    void MinimapView::Draw(const DrawContext& context)
    {
        Frame::Draw(context);
        if (minimap_ == nullptr || session_ == nullptr)
            return;
        BuildMarkers();
        if (markers_.empty())
            return;
        SpriteBatch* batch = context.batch;
        // Closes the open batch around the map drawing. The early returns come before this point,
        // so End stays paired with the Begin at the bottom.
        if (batch != nullptr)
            batch->End();
        minimap_->opacity = opacity;

        const Renderer2D& renderer = Renderer2D::Get();
        const FloatRect rect = GetScreenRect();
        const FloatPoint scale = GetScale();
        const float sx = scale.x > 0.0f ? scale.x : 1.0f, sy = scale.y > 0.0f ? scale.y : 1.0f;
        // Distance from the back buffer's centre to the view's centre, in unscaled units. A view
        // from 0 to 200 on a 1920-wide buffer ends at 100 - 960 = -860 after the multiplication
        // below, whatever the scale.
        const float centreX = ((rect.right - rect.left) * 0.5f + rect.left) / sx - static_cast<float>(renderer.backBufferWidth) / sx * 0.5f;
        const float centreY = ((rect.bottom - rect.top) * 0.5f + rect.top) / sy - static_cast<float>(renderer.backBufferHeight) / sy * 0.5f;
        const float offsetX = centreX * sx + pan_.x, offsetY = centreY * sy + pan_.y;

        Platform::GraphicsDevice* device = batch != nullptr ? batch->GetDevice() : nullptr;
        std::uint32_t scissorWas = 0;
        Platform::Rect rectWas;
        if (IsClipping() && device != nullptr)
        {
            // Saves the scissor state so that it can be put back after the map is drawn.
            device->GetRenderState(Platform::kRsScissorTestEnable, scissorWas);
            rectWas = device->State().scissor;
            device->SetRenderState(Platform::kRsScissorTestEnable, 1);
            device->SetScissorRect({static_cast<std::int32_t>(rect.left + 0.5f), static_cast<std::int32_t>(rect.top + 0.5f),
                                    static_cast<std::int32_t>(rect.right - 0.5f), static_cast<std::int32_t>(rect.bottom - 0.5f)});
        }
        minimap_->Draw(markers_.front(), offsetX, offsetY, zoom, markers_);
        if (IsClipping() && device != nullptr)
        {
            device->SetScissorRect(rectWas);
            device->SetRenderState(Platform::kRsScissorTestEnable, scissorWas);
        }
        if (batch != nullptr)
            batch->Begin();
    }
}
