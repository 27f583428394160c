#pragma once
// What the loading, waiting and area-loading states need of a UI root: load a .ui layout once,
// reset, update, draw, take window messages and device resets, and find controls by a dotted name
// path whose text or picture they set.
//
// The default factory makes a root over the UI toolkit's UIRoot and its .ui loader; tests may give
// their own. A layout that fails to load is logged and reported as false, leaving the root empty.
//
// The area picture is handed over as a ScreenImage below (so that tests' own roots can check it);
// the toolkit's root shows it through its Picture as the image library's image of the texture.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/device/graphics_device.h"
#include "platform/input/window_messages.h"

namespace UI
{
    class Image;
}

namespace UI::Controls
{
    class Element;
}

namespace States
{
    // The picture of a whole texture, as the states see the UI toolkit's image of it.
    struct ScreenImage
    {
        std::wstring texturePath;
        bool textureLoaded = false;
        float width = 0.0f;
        float height = 0.0f;
        // The UI image library's image, kept while this picture is.
        std::shared_ptr<const UI::Image> source;
    };

    // The image covering the whole texture at the path, from the UI image library: loaded, with the
    // texture's size, when the library could load the texture. The same object while someone holds
    // it and the library still gives the same image.
    std::shared_ptr<const ScreenImage> FindTextureImage(const std::wstring& texturePath);

    class ScreenControl
    {
    public:
        virtual ~ScreenControl() = default;
        virtual void SetText(const std::wstring& text) = 0;
        virtual const std::shared_ptr<const ScreenImage>& Image() const = 0;
        virtual void SetImage(std::shared_ptr<const ScreenImage> image) = 0;
        // To the image's texture size.
        virtual void SizeToImage() = 0;
        // Applies the control's current size again.
        virtual void ReapplySize() = 0;
        // The UI toolkit's control behind this one, or null for a test's own.
        virtual UI::Controls::Element* GetElement() const { return nullptr; }
    };

    class ScreenRoot
    {
    public:
        virtual ~ScreenRoot() = default;
        // True when the layout is (or already was) loaded into this root.
        virtual bool LoadLayoutOnce(const std::wstring& path) = 0;
        // Forgets the loaded layouts, focus, capture and hover and rebuilds an empty root control.
        virtual void Reset() = 0;
        virtual void Update(float accumulatedSeconds, float elapsedSeconds) = 0;
        virtual void Render() = 0;
        virtual bool HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam,
                                         Platform::LParam lParam) = 0;
        // The screen's new size after a device reset; releases the mouse capture.
        virtual int OnDeviceReset(const Platform::SurfaceDescription& surface) = 0;
        // A descendant by dotted name path, or null.
        virtual ScreenControl* Find(const std::wstring& path) = 0;

        // Seconds, grown by every frame's elapsed time.
        float accumulatedTime = 0.0f;
    };

    using ScreenRootFactory = std::function<std::unique_ptr<ScreenRoot>()>;
    // A null factory restores the default (the UI toolkit's root).
    void SetScreenRootFactory(ScreenRootFactory factory);
    std::unique_ptr<ScreenRoot> MakeScreenRoot();
}
