// Effect parameter texts (from content files and effect packs) read by each descriptor kind:
// float, vectors of two to four numbers, and a quoted texture name. Bad text fails only with the
// kinds' own messages, never reads past the text, and leaves the effect usable: a good text read
// right after it succeeds. The first byte picks the kind; the rest is the text.

#include "renderer/draw_call_effect.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <string>

namespace
{
    using namespace Renderer;

    const FragmentChain& Chain()
    {
        static const FragmentChain chain("FuzzEffect");
        return chain;
    }

    class FuzzEffect final : public DrawCallEffectList
    {
    public:
        explicit FuzzEffect(int kind) : DrawCallEffectList(Chain()), m_kind(kind)
        {
            LinkBinding(value);
            LinkBinding(vector);
            LinkBinding(texture);
        }
        const EffectParameter* const* ParametersBegin() const override { return &Table()[m_kind]; }
        const EffectParameter* const* ParametersEnd() const override { return &Table()[m_kind] + 1; }

        EmbeddedGraphicsObject<FloatObject> value{119, false};
        InstancedGraphicsObjectProvider vector{141, true};
        EmbeddedGraphicsObject<TextureSamplerObject> texture{118, false};

        static constexpr int kKinds = 5;

    private:
        static GraphicsObjectProvider& Value(DrawCallEffectList& e) { return static_cast<FuzzEffect&>(e).value; }
        static GraphicsObjectProvider& Vector(DrawCallEffectList& e) { return static_cast<FuzzEffect&>(e).vector; }
        static GraphicsObjectProvider& Texture(DrawCallEffectList& e) { return static_cast<FuzzEffect&>(e).texture; }
        static const EffectParameter* const* Table()
        {
            static const FloatEffectParameter f{&Value, L"Value", 0, 1};
            static const VectorEffectParameter v2{&Vector, {{L"X", 0, 1}, {L"Y", 0, 1}}};
            static const VectorEffectParameter v3{&Vector, {{L"X", 0, 1}, {L"Y", 0, 1}, {L"Z", 0, 1}}};
            static const VectorEffectParameter v4{&Vector, {{L"X", 0, 1}, {L"Y", 0, 1}, {L"Z", 0, 1}, {L"W", 0, 1}}};
            static const TextureEffectParameter t{&Texture};
            static const EffectParameter* const table[kKinds] = {&f, &v2, &v3, &v4, &t};
            return table;
        }
        int m_kind;
    };

    bool Documented(const char* message)
    {
        static const char* const kMessages[] = {"Failed to read float draw data", "Expected single quote at start of texture name string.",
                                                "Unable to get texture name string."};
        for (const char* m : kMessages)
            if (std::strcmp(message, m) == 0)
                return true;
        return false;
    }

    const char* GoodText(int kind)
    {
        static const char* const kTexts[] = {"1.5", "1 2", "1 2 3", "1 2 3 4", "'Art/fuzz.dds'"};
        return kTexts[kind];
    }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int kind = data[0] % FuzzEffect::kKinds;
    // Exactly the bytes given: no terminator past them.
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    FuzzEffect effect(kind);
    try
    {
        ReadEffectParameters(effect, text);
        // What was read writes back as text that reads again.
        const std::string written = WriteEffectParameters(effect);
        FuzzEffect again(kind);
        ReadEffectParameters(again, written);
    }
    catch (const std::runtime_error& e)
    {
        if (!Documented(e.what()))
            std::abort();
    }
    ReadEffectParameters(effect, GoodText(kind));
    return 0;
}
