#pragma once
// The pieces the application plugs into the front end: the ship scene behind the screens (held
// with its bone camera as the pre-game state's scenery) and the login screen's unlock dialog,
// terms-of-use window and open-beta countdown.

#include <functional>
#include <memory>

#include "states/front_end/login_state.h"
#include "states/front_end/pre_game_host.h"
#include "states/front_end/terms_of_use.h"

namespace Renderer
{
    class BoneFollowingCamera;
    class Scene;
}

namespace Client
{
    class PreGameScene;
}

namespace States
{
    // The ship scene and its bone camera as the renderer scene's content and camera from
    // construction to destruction; the camera follows the ship's camera bone every frame.
    class ShipScenery final : public PreGameScenery
    {
    public:
        // Throws what the scene throws (broken content, a ship without its camera bone); the
        // renderer scene is left untouched then.
        ShipScenery(Renderer::Scene& scene, std::unique_ptr<Client::PreGameScene> ship, unsigned width, unsigned height);
        ~ShipScenery() override;
        ShipScenery(const ShipScenery&) = delete;
        ShipScenery& operator=(const ShipScenery&) = delete;

        void Update(float elapsedSeconds) override;
        void OnViewportChanged(unsigned width, unsigned height) override;

        Client::PreGameScene& GetShip() const { return *ship_; }
        Renderer::BoneFollowingCamera& GetCamera() const { return *camera_; }

    private:
        Renderer::Scene& scene_;
        std::unique_ptr<Client::PreGameScene> ship_;
        std::unique_ptr<Renderer::BoneFollowingCamera> camera_;
    };

    // Makes a ShipScenery on the renderer scene the first function gives (none: no scenery), with
    // a ship the second makes and the back buffer's size the third gives.
    PreGameHost::SceneryFactory MakeShipSceneryFactory(std::function<Renderer::Scene*()> scene,
                                                       std::function<std::unique_ptr<Client::PreGameScene>()> makeShip,
                                                       std::function<std::pair<unsigned, unsigned>()> backBufferSize);

    // Gives the login screen the unlock dialog, the terms-of-use window and the open-beta countdown
    // (on the given clock; none: the system's).
    void InstallLoginScreenParts(LoginState& login, UI::Controls::PreGame::WallClock now = {});
}
