/*
 * Stores a scale rather than a size: the size setters divide the wanted size by the image's and
 * the getters multiply it back, so asking for 50 from an image 200 wide stores 0.25. Setters that
 * store a scale end in NotifySize, which marks the drawing as changed, then tells the picture
 * itself and its parent. Without a usable image those setters leave the scale alone and the
 * getters give 0.
 */
#include "ui/controls/standard/picture.h"

#include "ui/drawing.h"
#include "ui/image_library.h"

#include <type_traits>

namespace UI::Controls::Standard
{
    // HasUpdateWork answers for Element::Update, which does nothing.
    static_assert(std::is_same_v<decltype(&Picture::Update), decltype(&Element::Update)>);

    Picture::Picture() { mouseEnabled = false; }

    Picture::Picture(const Picture& other)
        : Element(other), ImageSource(other), Rotation(other), Pivot(other), tintColour(other.tintColour), image(other.image), scale(other.scale),
          pivot(other.pivot), rotation(other.rotation)
    {
        // Image and scale are already copied, so this works out the same scale again and sends the
        // size notice for the new picture.
        SetSize(other.GetSize());
    }

    bool Picture::HasSizedImage() const { return image && image->texture && image->width != 0 && image->height != 0; }

    float Picture::GetWidth() const { return image && image->texture ? scale.x * float(image->width) : 0.0f; }

    float Picture::GetHeight() const { return image && image->texture ? scale.y * float(image->height) : 0.0f; }

    void Picture::NotifySize()
    {
        MarkDrawChanged();
        OnSizeChanged();
        if (Element* parent = GetParent())
            parent->OnChildSizeChanged(this);
    }

    // A zero-sized image would make the scale infinite: it is treated as no image.
    void Picture::SetWidth(float w)
    {
        if (!HasSizedImage())
            return;
        scale.x = w / float(image->width);
        NotifySize();
    }

    void Picture::SetHeight(float h)
    {
        if (!HasSizedImage())
            return;
        scale.y = h / float(image->height);
        NotifySize();
    }

    void Picture::SetSizeXY(float w, float h)
    {
        if (!HasSizedImage())
            return;
        scale = {w / float(image->width), h / float(image->height)};
        NotifySize();
    }

    void Picture::SetSource(const std::wstring& imageName, bool sizeToImage)
    {
        SetImage(ImageLibrary::Get().Find(imageName), sizeToImage);
    }

    void Picture::SetImage(const std::shared_ptr<Image>& newImage, bool sizeToImage)
    {
        if (newImage == image)
            return;
        image = newImage;
        MarkDrawChanged();
        // GetSize already measures the new image with the old scale, so the else branch keeps the
        // scale and only sends the notice: at scale 2, going from an image 100 wide to one 50 wide
        // takes the picture from 200 to 100.
        if (sizeToImage && image && image->texture)
            SizeToImage();
        else
            SetSize(GetSize());
    }

    void Picture::SizeToImage()
    {
        if (image)
            SetSizeXY(float(image->width), float(image->height));
    }

    void Picture::Draw(const DrawContext& context)
    {
        if (!image || !image->texture)
            return;
        // The push and the pop test the same colour, so the tint ends with this picture and does
        // not reach what is drawn next.
        if (tintColour != 0)
            PushTintColour(context, tintColour);
        DrawImage({}, pivot, context, image, {0.0f, 0.0f}, scale, rotation, false, false);
        if (tintColour != 0)
            PopTintColour(context);
    }
}
