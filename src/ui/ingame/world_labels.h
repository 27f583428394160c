#pragma once
// STAND-IN for the layer of labels floated over ground items and named world objects, which is not
// built yet: a screen-sized frame that keeps what the in-game UI hands it (session, world, camera,
// whether labels are shown, the lowest line the HUD leaves free) and makes no labels. The work that
// builds the world labels (queueing labelled objects, placing them through the label layout,
// hover and descriptions) replaces this class.

#include "ui/controls/standard/frame.h"

namespace Sessions
{
    class InstanceSession;
}

namespace Client
{
    class ClientWorld;
}

namespace Renderer
{
    class Camera;
}

namespace UI::Controls::InGame
{
    class WorldLabels : public Standard::Frame
    {
    public:
        WorldLabels();
        void SetSession(Sessions::InstanceSession* session, Client::ClientWorld* world, Renderer::Camera* camera);
        Sessions::InstanceSession* GetSession() const { return session_; }
        void SetHighlighted(bool highlighted) { highlighted_ = highlighted; }
        bool IsHighlighted() const { return highlighted_; }
        // In back-buffer pixels: no label's bottom goes below it.
        void SetLowestLine(float y) { lowestLine_ = y; }
        float GetLowestLine() const { return lowestLine_; }

    private:
        Sessions::InstanceSession* session_ = nullptr;
        Client::ClientWorld* world_ = nullptr;
        Renderer::Camera* camera_ = nullptr;
        bool highlighted_ = false;
        float lowestLine_ = 0.0f;
    };
}
