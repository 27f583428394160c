#include "app/loading_screen_root.h"

#include "ui/controls/control_factory.h"
#include "ui/controls/element.h"
#include "ui/controls/property_interfaces.h"
#include "ui/controls/standard/frame.h"
#include "ui/controls/standard/label.h"
#include "ui/controls/standard/picture.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "utility/log.h"
#include "utility/string_conversion.h"

#include <exception>
#include <map>

namespace States
{
    namespace
    {
        // A control of the loaded layout, as the states see it.
        class ElementControl : public ScreenControl
        {
        public:
            explicit ElementControl(UI::Controls::Element& element) : element_(element) {}

            void SetText(const std::wstring& text) override
            {
                if (auto* source = element_.GetTextSource())
                    source->SetText(text);
            }
            const std::shared_ptr<const ScreenImage>& Image() const override { return image_; }
            void SetImage(std::shared_ptr<const ScreenImage> image) override
            {
                image_ = std::move(image);
                // The area picture names a texture, not a defined image: the image covering it all.
                if (auto* picture = dynamic_cast<UI::Controls::Standard::Picture*>(&element_))
                    picture->SetImage(image_ ? UI::ImageLibrary::Get().FindTextureImage(image_->texturePath) : nullptr, true);
                else if (auto* source = element_.GetImageSource())
                    source->SetSource(image_ ? image_->texturePath : std::wstring(), false);
            }
            void SizeToImage() override
            {
                if (auto* picture = dynamic_cast<UI::Controls::Standard::Picture*>(&element_))
                    picture->SizeToImage();
                else if (image_)
                    element_.SetSizeXY(image_->width, image_->height);
            }
            void ReapplySize() override { element_.SetSize(element_.GetSize()); }
            UI::Controls::Element* GetElement() const override { return &element_; }

        private:
            UI::Controls::Element& element_;
            std::shared_ptr<const ScreenImage> image_;
        };

        class ToolkitScreenRoot : public ScreenRoot
        {
        public:
            bool LoadLayoutOnce(const std::wstring& path) override
            {
                try
                {
                    return root_.LoadLayoutOnce(path);
                }
                catch (const std::exception& error)
                {
                    // The loader empties the root on failure; the state then shows nothing of its own.
                    LOG_WARN(L"Layout \"" << path << L"\" could not be loaded: " << Utility::ToWideStringReplacingInvalid(error.what()));
                    controls_.clear();
                    return false;
                }
            }
            void Reset() override
            {
                controls_.clear();
                root_.Reset();
            }
            void Update(float accumulatedSeconds, float elapsedSeconds) override
            {
                root_.UpdateControl(root_.GetRootControl(), accumulatedSeconds, elapsedSeconds);
            }
            void Render() override { root_.Render(); }
            bool HandleWindowMessage(Platform::WindowHandle window, std::uint32_t message, Platform::WParam wParam,
                                     Platform::LParam lParam) override
            {
                return root_.HandleWindowMessage(window, message, wParam, lParam);
            }
            int OnDeviceReset(const Platform::SurfaceDescription&) override { return root_.OnResetDevice(); }
            ScreenControl* Find(const std::wstring& path) override
            {
                UI::Controls::Element* element = root_.GetRootControl().children.FindByPath(path);
                if (element == nullptr)
                    return nullptr;
                auto& control = controls_[element];
                if (!control)
                    control = std::make_unique<ElementControl>(*element);
                return control.get();
            }

        private:
            UI::Controls::UIRoot root_;
            // Views of controls in the tree; dropped whenever the tree is rebuilt.
            std::map<UI::Controls::Element*, std::unique_ptr<ElementControl>> controls_;
        };

        ScreenRootFactory& Factory()
        {
            static ScreenRootFactory factory;
            return factory;
        }
    }

    std::shared_ptr<const ScreenImage> FindTextureImage(const std::wstring& texturePath)
    {
        // A view of the UI image library's image of the whole texture. The library keeps an image
        // only while someone holds it, so the view holds it, and the views are kept here only
        // while someone holds them: a state that shows a picture gets the same one back, and a
        // view of an image the library has since replaced (cleared, say, before a device existed
        // that now loads the texture) is made again.
        static std::map<std::wstring, std::weak_ptr<const ScreenImage>> views;
        std::shared_ptr<const UI::Image> source = UI::ImageLibrary::Get().FindTextureImage(texturePath);
        std::weak_ptr<const ScreenImage>& kept = views[texturePath];
        if (std::shared_ptr<const ScreenImage> view = kept.lock(); view && view->source == source)
            return view;
        auto made = std::make_shared<ScreenImage>();
        made->texturePath = texturePath;
        if (source && source->texture)
        {
            made->textureLoaded = true;
            made->width = float(source->width);
            made->height = float(source->height);
        }
        made->source = std::move(source);
        kept = made;
        return made;
    }

    void SetScreenRootFactory(ScreenRootFactory factory) { Factory() = std::move(factory); }

    std::unique_ptr<ScreenRoot> MakeScreenRoot()
    {
        if (Factory())
            return Factory()();
        return std::make_unique<ToolkitScreenRoot>();
    }
}
