#pragma once
// The layer of labels floated over ground items and named world objects: it fills the screen
// under the HUD, keeps its labels above the lowest line the HUD leaves free and shows them all
// while the highlight key is held or highlighting is always on.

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
