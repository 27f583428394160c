/*
 * Keeps a ship and its bone camera plugged into a renderer scene for as long as one scenery object
 * lives, and builds the controls that the login screen obtains through factories. A factory only
 * stores the functions it was given; scene, ship and sizes are asked for when it is called. The
 * two control subclasses listen to their own events and pass them on to plain functions.
 */
#include "states/front_end/login_screen_parts.h"

#include <algorithm>
#include <utility>

#include "renderer/camera.h"
#include "renderer/scene.h"
#include "states/front_end/pre_game_scene.h"
#include "states/front_end/unlock_account_dialog.h"

namespace States
{
    namespace
    {
        // The dialog and the window keep the login screen's handlers themselves: their events'
        // records cannot hold a std::function, and the handlers live exactly as long as the control.
        class LinkedUnlockDialog final : public UI::Controls::PreGame::UnlockAccountDialog
        {
        public:
            explicit LinkedUnlockDialog(LoginState::UnlockHandlers handlers) : handlers_(std::move(handlers))
            {
                UnlockEvent.Subscribe(this, &LinkedUnlockDialog::OnUnlock);
                ResendEvent.Subscribe(this, &LinkedUnlockDialog::OnResend);
            }

        private:
            void OnUnlock(const std::wstring& code)
            {
                // Calling an empty std::function throws, so a handler that was not given turns the
                // event into a no-op.
                if (handlers_.unlock)
                    handlers_.unlock(code);
            }
            void OnResend()
            {
                if (handlers_.resend)
                    handlers_.resend();
            }

            LoginState::UnlockHandlers handlers_;
        };

        class AnsweringTermsWindow final : public UI::Controls::PreGame::TermsOfUseWindow
        {
        public:
            explicit AnsweringTermsWindow(std::function<void()> answered) : answered_(std::move(answered))
            {
                // Both answers share one handler: the owner learns that the window was answered,
                // not which way.
                Agreed.Subscribe(this, &AnsweringTermsWindow::OnAnswered);
                Declined.Subscribe(this, &AnsweringTermsWindow::OnAnswered);
            }

        private:
            void OnAnswered()
            {
                if (answered_)
                    answered_();
            }

            std::function<void()> answered_;
        };
    }

    ShipScenery::ShipScenery(Renderer::Scene& scene, std::unique_ptr<Client::PreGameScene> ship, unsigned width, unsigned height)
        : scene_(scene), ship_(std::move(ship))
    {
        // The camera is made before the renderer scene is touched: if this throws, the destructor
        // does not run, and nothing would take the raw pointers out again.
        camera_ = ship_->CreateBoneCamera(width, height);
        scene_.SetContent(ship_.get());
        scene_.SetCamera(camera_.get());
        // Gives the camera a view from the ship's bone before the first Update.
        camera_->UpdateBoneView();
    }

    // The camera reads the ship's pose: it leaves the renderer scene first and goes before the ship.
    ShipScenery::~ShipScenery()
    {
        scene_.SetCamera(nullptr);
        scene_.SetContent(nullptr);
        camera_.reset();
        ship_.reset();
    }

    void ShipScenery::Update(float elapsedSeconds)
    {
        // The ship moves first, so the camera reads this frame's pose and not the previous one.
        ship_->Update(elapsedSeconds);
        camera_->UpdateBoneView();
    }

    void ShipScenery::OnViewportChanged(unsigned width, unsigned height)
    {
        // A size with a zero side has no usable aspect ratio; the camera then keeps its last
        // viewport.
        if (width != 0 && height != 0)
            camera_->SetViewport(height, width);
    }

    PreGameHost::SceneryFactory MakeShipSceneryFactory(std::function<Renderer::Scene*()> scene,
                                                       std::function<std::unique_ptr<Client::PreGameScene>()> makeShip,
                                                       std::function<std::pair<unsigned, unsigned>()> backBufferSize)
    {
        return [scene = std::move(scene), makeShip = std::move(makeShip),
                backBufferSize = std::move(backBufferSize)]() -> std::unique_ptr<PreGameScenery> {
            // A missing function and a null scene end alike, before a ship is made.
            Renderer::Scene* target = scene ? scene() : nullptr;
            if (target == nullptr)
                return nullptr;
            std::unique_ptr<Client::PreGameScene> ship = makeShip ? makeShip() : std::make_unique<Client::PreGameScene>();
            const std::pair<unsigned, unsigned> size = backBufferSize ? backBufferSize() : std::pair<unsigned, unsigned>{1, 1};
            // Each side is raised to at least 1: a 0 by 720 back buffer gives 1 by 720.
            return std::make_unique<ShipScenery>(*target, std::move(ship), std::max(size.first, 1u), std::max(size.second, 1u));
        };
    }

    void InstallLoginScreenParts(LoginState& login, UI::Controls::PreGame::WallClock now)
    {
        login.SetUnlockDialogFactory([](LoginState::UnlockHandlers handlers) -> UI::Controls::Element* {
            return new LinkedUnlockDialog(std::move(handlers));
        });
        login.SetTermsWindowFactory(
            [](std::function<void()> answered) -> UI::Controls::Element* { return new AnsweringTermsWindow(std::move(answered)); });
        // The clock stays in the factory and is handed on at each call, as the screen can be
        // entered repeatedly.
        login.SetBetaTimerFactory([now = std::move(now)]() -> UI::Controls::Element* { return new UI::Controls::PreGame::OpenBetaTimer(now); });
    }
}
