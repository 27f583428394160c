#include "app/loading_screen_root.h"

#include <map>

namespace States
{
    namespace
    {
        // Stand-in until the UI toolkit's root exists: no layout loads, nothing is found or drawn.
        class EmptyScreenRoot : public ScreenRoot
        {
        public:
            bool LoadLayoutOnce(const std::wstring&) override { return false; }
            void Reset() override {}
            void Update(float, float) override {}
            void Render() override {}
            bool HandleWindowMessage(Platform::WindowHandle, std::uint32_t, Platform::WParam, Platform::LParam) override
            {
                return false;
            }
            int OnDeviceReset(const Platform::SurfaceDescription&) override { return 0; }
            ScreenControl* Find(const std::wstring&) override { return nullptr; }
        };

        ScreenRootFactory& Factory()
        {
            static ScreenRootFactory factory;
            return factory;
        }
    }

    std::shared_ptr<const ScreenImage> FindTextureImage(const std::wstring& texturePath)
    {
        static std::map<std::wstring, std::shared_ptr<const ScreenImage>> images;
        auto& image = images[texturePath];
        if (!image)
        {
            auto made = std::make_shared<ScreenImage>();
            made->texturePath = texturePath;
            image = std::move(made);
        }
        return image;
    }

    void SetScreenRootFactory(ScreenRootFactory factory) { Factory() = std::move(factory); }

    std::unique_ptr<ScreenRoot> MakeScreenRoot()
    {
        if (Factory())
            return Factory()();
        return std::make_unique<EmptyScreenRoot>();
    }
}
