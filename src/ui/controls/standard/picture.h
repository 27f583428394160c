#pragma once
// One UI image on the screen, scaled, turned about a pivot and optionally tinted. A picture is an
// element without size limits: its size is always the image's size times its scale, and it is
// never hit by the mouse.

#include "ui/controls/control_factory.h"
#include "ui/controls/element.h"
#include "ui/controls/property_interfaces.h"

#include <cstdint>
#include <memory>
#include <string>

namespace UI::Controls::Standard
{
    class Picture : public Element, public ImageSource, public Rotation, public Pivot
    {
    public:
        Picture();
        ~Picture() override = default;
        Element* Clone() const override { return new Picture(*this); }
        // A picture has nothing to update.
        bool HasUpdateWork() const override { return !IsOneOf<Picture>(); }

        ImageSource* GetImageSource() override { return this; }
        Rotation* GetRotationProperties() override { return this; }
        Pivot* GetPivotProperties() override { return this; }

        // Image source: an unknown name gives no image.
        void SetSource(const std::wstring& imageName, bool sizeToImage) override;
        std::shared_ptr<Image> GetImage() const override { return image; }
        // The same with an image already looked up.
        void SetImage(const std::shared_ptr<Image>& image, bool sizeToImage);
        // Both scales back to 1.
        void SizeToImage();

        void SetRotation(float radians) override
        {
            rotation = radians;
            MarkDrawChanged();
        }
        float GetRotation() const override { return rotation; }
        void SetPivot(FloatPoint point) override
        {
            pivot = point;
            MarkDrawChanged();
        }
        void SetPivotXY(float x, float y) override { SetPivot({x, y}); }
        FloatPoint GetPivot() const override { return pivot; }

        float GetWidth() const override;
        float GetHeight() const override;
        FloatSize GetSize() const override { return {GetWidth(), GetHeight()}; }
        void SetWidth(float w) override;
        void SetHeight(float h) override;
        void SetSize(FloatSize size) override { SetSizeXY(size.width, size.height); }
        void SetSizeXY(float w, float h) override;
        void Draw(const DrawContext& context) override;
        bool CachesDrawing() const override { return IsOneOf<Picture>(); }

        FloatPoint GetImageScale() const { return scale; }

        // 0: no tint.
        void SetTintColour(std::uint32_t colour)
        {
            if (colour == tintColour)
                return;
            tintColour = colour;
            MarkDrawChanged();
        }
        std::uint32_t GetTintColour() const { return tintColour; }

    protected:
        Picture(const Picture& other);

    private:
        // An image whose texture is there and whose size can be divided by.
        bool HasSizedImage() const;
        void NotifySize();

        std::uint32_t tintColour = 0;
        std::shared_ptr<Image> image;
        FloatPoint scale{1.0f, 1.0f};
        FloatPoint pivot;
        float rotation = 0.0f;
    };

    namespace
    {
        [[maybe_unused]] const bool kPictureRegistered = ControlFactory::Register<Picture>(L"Picture");
    }
}
