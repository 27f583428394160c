/*
 * Builds a frame the size of its loading picture and, while visible, sets the picture's rotation
 * from the total time. The angle is not accumulated, so uneven frame times cause no drift.
 */
#include "ui/ingame/world/loading_spinner.h"

namespace UI::Controls::InGame
{
    LoadingSpinner::LoadingSpinner()
    {
        picture_ = new Standard::Picture();
        children.Append(picture_);
        picture_->SetSource(kImage, true);
        const float width = picture_->GetWidth(), height = picture_->GetHeight();
        // The pivot is half the size the source gave the picture, so the source must be set first.
        picture_->SetPivotXY(width * 0.5f, height * 0.5f);
        picture_->SetPosition(width * 0.5f, height * 0.5f);
        SetSizeXY(width, height);
    }

    // The frame's copy clones the children; the copy turns its own picture, not the original's.
    LoadingSpinner::LoadingSpinner(const LoadingSpinner& other) : Frame(other)
    {
        for (std::size_t i = 0; i < children.Size() && picture_ == nullptr; ++i)
            picture_ = dynamic_cast<Standard::Picture*>(children[i]);
    }

    void LoadingSpinner::Update(float totalTime, float elapsed)
    {
        Frame::Update(totalTime, elapsed);
        if (IsVisible() && picture_ != nullptr)
            picture_->SetRotation(totalTime * kRadiansPerSecond);
    }
}
