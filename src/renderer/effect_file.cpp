/*
 * Turns an effect file into a compiled effect, reporting failures in a message box, and draws a
 * screen-sized quad through an effect's passes. The quad's vertex format is not set here, so the
 * caller has to select it on the device before drawing.
 */
#include "renderer/effect_file.h"

#include "file/effect_include_handler.h"
#include "file/input_file_stream.h"
#include "file/pack_file.h"
#include "platform/window/window.h"
#include "utility/string_conversion.h"

namespace Renderer
{
    using namespace Platform;

    HResult LoadEffectFile(const std::wstring& path, GraphicsDevice& device, const std::vector<EffectMacro>* macros, std::unique_ptr<Effect>& out)
    {
        // Cleared first, so a file that cannot be read leaves no earlier effect in out.
        out.reset();
        File::EffectIncludeHandler includes;
        std::string bytes;
        try
        {
            File::InputFileStream stream(path, File::CurrentPack);
            const auto text = stream.TextBytes();
            // Copied because the stream ends with this block while the compiler needs the bytes
            // later.
            bytes.assign(text.begin(), text.end());
        }
        catch (const std::exception&)
        {
            ShowMessageBox("Fatal Error", "Error loading shader: " + Utility::ToNarrowString(path));
            return kFail;
        }
        const EffectIncludeOpener opener = [&includes](const std::string& name, std::string& included) -> HResult {
            const void* data = nullptr;
            std::uint32_t size = 0;
            if (includes.Open(File::EffectIncludeHandler::IncludeType::Local, name.c_str(), nullptr, &data, &size) < 0)
                return kFail;
            // The text is copied before Close hands the handler's buffer back.
            included.assign(static_cast<const char*>(data), size);
            includes.Close(data);
            return kOk;
        };
        std::string messages;
        const HResult result = Effect::Create(device, bytes, macros ? *macros : std::vector<EffectMacro>{}, opener, out, messages);
        // Messages that accompany a successful compile are not shown.
        if (result < 0 && !messages.empty())
            ShowMessageBox("", messages);
        return result;
    }

    HResult DrawScreenQuad(GraphicsDevice& device, Effect& effect, std::uint32_t width, std::uint32_t height)
    {
        // The half-pixel shift lines texels up with pixel centres, which lie at whole coordinates:
        // a width of 800 spans -0.5 to 799.5.
        const float w = float(width) - 0.5f, h = float(height) - 0.5f;
        const float quad[4][6] = {{-0.5f, -0.5f, 0, 1, 0, 0}, {w, -0.5f, 0, 1, 1, 0}, {-0.5f, h, 0, 1, 0, 1}, {w, h, 0, 1, 1, 1}};
        std::uint32_t passes = 0;
        HResult result = effect.Begin(passes);
        if (result < 0)
            return result;
        for (std::uint32_t pass = 0; pass < passes && result >= 0; ++pass)
        {
            // A pass that failed to begin is not ended, whereas a failed draw still reaches
            // EndPass. End runs in both cases, and the first failure is returned.
            if ((result = effect.BeginPass(pass)) < 0)
                break;
            result = device.DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof quad[0]);
            effect.EndPass();
        }
        effect.End();
        return result;
    }
}
