#pragma once
// A screen for control tests: the 2D renderer at a 1024 x 768 reference with scale 1, a UI root,
// sized UI images without textures (their sizes are all the controls read) and mouse and key
// records to drive controls with.

#include "resource/manager.h"
#include "ui/controls/element.h"
#include "ui/controls/ui_root.h"
#include "ui/image_library.h"
#include "ui/renderer_2d.h"

#include <gtest/gtest.h>

namespace UITest
{
    class ScreenTest : public ::testing::Test
    {
    protected:
        ScreenTest()
        {
            UI::Renderer2D& r = UI::Renderer2D::Get();
            r.referenceWidth = r.backBufferWidth = 1024;
            r.referenceHeight = r.backBufferHeight = 768;
            r.uiScaleFactor = 1.0f;
            r.ComputeScale();
        }
        // The images' texture resources (of files that do not exist) must not outlive the test: a
        // later test's device would try to create them.
        ~ScreenTest() override
        {
            top.children.Clear();
            UI::ImageLibrary::Get().Clear();
            Resource::Manager::NextGeneration();
            Resource::Manager::CollectGarbage(0);
        }

        // An image of the given size that draws nothing (its texture does not exist).
        static void DefineImage(const std::wstring& name, std::uint32_t width, std::uint32_t height)
        {
            UI::ImageLibrary::Get().AddDefinition(name, {L"Art/Missing/" + name + L".dds", 0, 0, width, height});
        }

        // Scroll bar art: arrows 16 x 16, a track 16 wide, thumb caps 4 high.
        static void DefineScrollbarImages()
        {
            for (const wchar_t* name : {L"ScrollbarUp", L"ScrollbarDown", L"CompactScrollbarUp", L"CompactScrollbarDown", L"CompactScrollbarEnd"})
                DefineImage(std::wstring(L"Art/2DArt/UIImages/") + name, 16, 16);
            DefineImage(L"Art/2DArt/UIImages/ScrollbarTrack", 16, 8);
            DefineImage(L"Art/2DArt/UIImages/ScrollbarThumbTop", 16, 4);
            DefineImage(L"Art/2DArt/UIImages/ScrollbarThumbBottom", 16, 4);
            DefineImage(L"Art/2DArt/UIImages/ScrollbarThumbMiddle", 16, 4);
        }

        template <typename T>
        T* Add(T* control, UI::Controls::Element* parent = nullptr)
        {
            (parent != nullptr ? *parent : top).children.Append(control);
            return control;
        }

        static UI::Controls::MouseEventArgs Mouse(float x, float y, std::int32_t button = 1)
        {
            UI::Controls::MouseEventArgs args;
            args.localX = args.screenX = x;
            args.localY = args.screenY = y;
            args.button = button;
            return args;
        }
        static UI::Controls::KeyEventArgs Key(std::uint32_t key)
        {
            UI::Controls::KeyEventArgs args;
            args.key = static_cast<std::int32_t>(key);
            return args;
        }

        UI::Controls::UIRoot root;
        UI::Controls::Element& top = root.GetRootControl();
    };
}
