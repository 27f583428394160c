/*
 * Turns strings into textured glyph quads. Font files are copied into one process-wide registry;
 * Create picks a face there and opens it for FreeType and HarfBuzz. LayOut shapes paragraphs
 * through the caches of Shape, breaks them with BreakIntoLines and orders the glyphs; DrawText has
 * GlyphOf rasterise them into atlas pages and hands the quads to a sink. A page's coverage bytes
 * are the master copy: its texture is dropped when they change and Upload rebuilds it. Layout
 * works in member buffers that the next call overwrites, so one font cannot serve two calls at
 * once.
 */
#include "platform/text/text_font.h"

#include "platform/text/line_breaking.h"
#include "utility/text.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Platform
{
    namespace
    {
        constexpr std::int32_t kPageSize = TextFont::kAtlasSize;

        struct FaceInfo
        {
            // The number of the face within its file, which Create hands back to FreeType to open
            // the same face again.
            long index;
            std::wstring family;  // lower case
            bool bold;
            bool italic;
        };

        struct FontFile
        {
            std::uint32_t handle;
            // Shared with the fonts made from this file, because FreeType reads the bytes for as
            // long as a face is open.
            std::shared_ptr<const std::vector<std::uint8_t>> bytes;
            std::vector<FaceInfo> faces;
        };

        struct Registry
        {
            // Null when FreeType could not start. Add and Create test for this and fail without
            // touching the library.
            FT_Library library = nullptr;
            std::vector<FontFile> files;
            // Starts at 1 because Add returns 0 for failure. Handles are counted up and not reused
            // after Remove.
            std::uint32_t nextHandle = 1;

            Registry()
            {
                if (FT_Init_FreeType(&library) != 0)
                    library = nullptr;
            }
            // Closing the library also frees the faces still open in it, so fonts have to be
            // destroyed before the registry: Impl closes its face itself.
            ~Registry()
            {
                if (library != nullptr)
                    FT_Done_FreeType(library);
            }
        };

        // Built on the first call, so font files may be added from other static initialisers
        // without depending on their order.
        Registry& GetRegistry()
        {
            static Registry registry;
            return registry;
        }

        // Glyphs drawn straight to the device: pre-transformed textured quads, modulated by the
        // colour and blended by their alpha, with every state it sets given back.
        class DirectSink : public GlyphSink
        {
        public:
            explicit DirectSink(GraphicsDevice& device) : m_device(device) {}

            void DrawGlyphs(const std::shared_ptr<Texture>& atlas, std::span<const GlyphQuad> quads, std::uint32_t colour) override
            {
                // The field order has to match the vertex format set below: transformed position,
                // diffuse colour, one pair of texture coordinates. Seven fields of four bytes make
                // the stride of 28.
                struct Vertex
                {
                    float x, y, z, rhw;
                    std::uint32_t colour;
                    float u, v;
                };
                static_assert(sizeof(Vertex) == 28);
                m_vertices.clear();
                for (const GlyphQuad& q : quads)
                {
                    // Texel centres on pixel centres.
                    const float l = q.left - 0.5f, t = q.top - 0.5f, r = q.right - 0.5f, b = q.bottom - 0.5f;
                    // Two triangles that share the diagonal from top right to bottom left. Depth 0
                    // and rhw 1 leave the screen position as it is. A quad from 10 to 14 becomes
                    // 9.5 to 13.5 and so covers the pixels 10, 11, 12 and 13.
                    const Vertex corners[6] = {{l, t, 0, 1, colour, q.u0, q.v0}, {r, t, 0, 1, colour, q.u1, q.v0}, {l, b, 0, 1, colour, q.u0, q.v1},
                                               {r, t, 0, 1, colour, q.u1, q.v0}, {r, b, 0, 1, colour, q.u1, q.v1}, {l, b, 0, 1, colour, q.u0, q.v1}};
                    m_vertices.insert(m_vertices.end(), reinterpret_cast<const std::uint8_t*>(corners),
                                      reinterpret_cast<const std::uint8_t*>(corners) + sizeof corners);
                }
                if (m_vertices.empty())
                    return;
                // The old values are copied out before the first setter runs; read later, they
                // could already be the ones set here.
                const DeviceState& state = m_device.State();
                static constexpr std::uint32_t kStates[] = {kRsAlphaBlendEnable, kRsSrcBlend, kRsDestBlend, kRsZEnable, kRsCullMode, kRsAlphaTestEnable};
                std::uint32_t saved[std::size(kStates)] = {};
                for (std::size_t i = 0; i < std::size(kStates); ++i)
                    saved[i] = state.renderStates[kStates[i]];
                static constexpr std::uint32_t kStageStates[] = {kTssColourOp, kTssColourArg1, kTssColourArg2, kTssAlphaOp, kTssAlphaArg1, kTssAlphaArg2};
                std::uint32_t savedStage[std::size(kStageStates)] = {};
                for (std::size_t i = 0; i < std::size(kStageStates); ++i)
                    savedStage[i] = state.stageStates[0][kStageStates[i]];
                const auto declaration = state.declaration;
                const std::uint32_t fvf = state.fvf;
                const auto vertexShader = state.vertexShader, pixelShader = state.pixelShader;
                const auto texture = state.textures[0];

                m_device.SetRenderState(kRsAlphaBlendEnable, 1);
                m_device.SetRenderState(kRsSrcBlend, kBlendSrcAlpha);
                m_device.SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
                m_device.SetRenderState(kRsZEnable, 0);
                m_device.SetRenderState(kRsCullMode, kCullNone);
                m_device.SetRenderState(kRsAlphaTestEnable, 0);
                // The atlas texels are white with the coverage in alpha, so the product takes its
                // colour from the vertex and its alpha from coverage times the alpha of the
                // colour.
                m_device.SetTextureStageState(0, kTssColourOp, kTopModulate);
                m_device.SetTextureStageState(0, kTssColourArg1, kTaTexture);
                m_device.SetTextureStageState(0, kTssColourArg2, kTaDiffuse);
                m_device.SetTextureStageState(0, kTssAlphaOp, kTopModulate);
                m_device.SetTextureStageState(0, kTssAlphaArg1, kTaTexture);
                m_device.SetTextureStageState(0, kTssAlphaArg2, kTaDiffuse);
                m_device.SetVertexShader(nullptr);
                m_device.SetPixelShader(nullptr);
                m_device.SetFVF(kFvfXyzRhw | kFvfDiffuse | kFvfTex1);
                m_device.SetTexture(0, atlas);
                // One quad is 6 vertices or 168 bytes, and 168 / 28 / 3 gives its 2 triangles.
                m_device.DrawPrimitiveUP(PrimitiveType::TriangleList, std::uint32_t(m_vertices.size() / 28 / 3), m_vertices.data(), 28);

                for (std::size_t i = 0; i < std::size(kStates); ++i)
                    m_device.SetRenderState(kStates[i], saved[i]);
                for (std::size_t i = 0; i < std::size(kStageStates); ++i)
                    m_device.SetTextureStageState(0, kStageStates[i], savedStage[i]);
                // The caller's vertex layout was either a declaration or an FVF code. Only the one
                // that was in force is put back, with the declaration tested first.
                if (declaration)
                    m_device.SetVertexDeclaration(declaration);
                else
                    m_device.SetFVF(fvf);
                m_device.SetVertexShader(vertexShader);
                m_device.SetPixelShader(pixelShader);
                m_device.SetTexture(0, texture);
            }

        private:
            GraphicsDevice& m_device;
            // A member so that its allocation is reused from one draw to the next.
            std::vector<std::uint8_t> m_vertices;
        };

        // Each byte becomes one wide character. The step through unsigned char keeps a byte such
        // as 0xE9 at 233 where a signed char would turn negative. A null name gives an empty
        // string.
        std::wstring Widen(const char* text)
        {
            std::wstring out;
            for (const char* c = text; c != nullptr && *c != 0; ++c)
                out += wchar_t(static_cast<unsigned char>(*c));
            return out;
        }
    }

    namespace FontFiles
    {
        // Registers a font file and returns its handle, or 0 when FreeType is not running, the
        // bytes are empty or no usable face is found. faceCount receives the number of faces kept,
        // which can be lower than the number in the file.
        std::uint32_t Add(std::span<const std::uint8_t> bytes, std::uint32_t& faceCount)
        {
            faceCount = 0;
            Registry& registry = GetRegistry();
            if (registry.library == nullptr || bytes.empty())
                return 0;
            // The caller's bytes may go away after this call, while faces opened by Create go on
            // reading theirs, so the registry keeps a copy.
            auto copy = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end());
            FontFile file{0, copy, {}};
            FT_Face face = nullptr;
            // A negative index opens the file just far enough to learn how many faces it holds.
            if (FT_New_Memory_Face(registry.library, copy->data(), FT_Long(copy->size()), -1, &face) != 0)
                return 0;
            const long count = face->num_faces;
            FT_Done_Face(face);
            for (long index = 0; index < count; ++index)
            {
                // A face that does not open is passed over, and the others in the file can still
                // be used.
                if (FT_New_Memory_Face(registry.library, copy->data(), FT_Long(copy->size()), index, &face) != 0)
                    continue;
                // Names are stored in lower case because Create compares them with the lowered
                // name of its request. Bitmap-only faces are left out, since glyphs are rendered
                // from outlines here.
                if (face->family_name != nullptr && FT_IS_SCALABLE(face))
                    file.faces.push_back({index, Utility::ToLower(Widen(face->family_name)), (face->style_flags & FT_STYLE_FLAG_BOLD) != 0,
                                          (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0});
                FT_Done_Face(face);
            }
            // A file enters the registry with at least one face. Create relies on this when it
            // falls back to the first face of the first file.
            if (file.faces.empty())
                return 0;
            faceCount = std::uint32_t(file.faces.size());
            file.handle = registry.nextHandle++;
            registry.files.push_back(std::move(file));
            return registry.files.back().handle;
        }

        // Takes the file out of later searches. Fonts already made from it keep working, because
        // their Impl shares ownership of the bytes.
        bool Remove(std::uint32_t handle)
        {
            auto& files = GetRegistry().files;
            auto it = std::find_if(files.begin(), files.end(), [handle](const FontFile& f) { return f.handle == handle; });
            if (it == files.end())
                return false;
            files.erase(it);
            return true;
        }

        // One lower-case entry per face, not per family: a file with regular and bold faces of one
        // family yields its name twice.
        std::vector<std::wstring> Families()
        {
            std::vector<std::wstring> out;
            for (const FontFile& file : GetRegistry().files)
                for (const FaceInfo& face : file.faces)
                    out.push_back(face.family);
            return out;
        }
    }

    struct TextFont::Impl
    {
        // Has to outlive the face. The destructor body closes the face before the members are
        // destroyed, which is when this share of the bytes is released.
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
        FT_Face face = nullptr;
        hb_font_t* font = nullptr;
        hb_buffer_t* buffer = nullptr;
        bool synthBold = false;
        bool synthItalic = false;

        // Each handle may be null, since Create can fail half-way and drop the font. The HarfBuzz
        // font holds its own reference to the face, so FT_Done_Face here gives back the reference
        // that Create opened.
        ~Impl()
        {
            if (buffer != nullptr)
                hb_buffer_destroy(buffer);
            if (font != nullptr)
                hb_font_destroy(font);
            if (face != nullptr)
                FT_Done_Face(face);
        }
    };

    TextFont::TextFont() : m_impl(std::make_unique<Impl>()) {}
    TextFont::~TextFont() = default;

    // Picks the best registered face, sizes it, prepares the shaper and fills in the metrics. The
    // result is handed to out at the very end, so on failure out is empty and the partly built
    // font cleans up after itself.
    HResult TextFont::Create(GraphicsDevice* device, std::int32_t height, std::uint32_t weight, bool italic, const std::wstring& faceName,
                             std::unique_ptr<TextFont>& out)
    {
        out.reset();
        Registry& registry = GetRegistry();
        if (registry.library == nullptr || height <= 0 || height > 4096)
            return kFail;
        // There are two weights here: 700 and above asks for bold, and anything below asks for
        // regular.
        const bool bold = weight >= 700;
        const std::wstring wanted = Utility::ToLower(faceName);
        // The best face of the family: exact style, then the regular one, then any.
        const FontFile* bestFile = nullptr;
        const FaceInfo* best = nullptr;
        // A matching weight outweighs a matching slant, and a plain face breaks the remaining
        // ties. For a bold request, a bold face scores 4 + 2 = 6, bold italic 4, regular 2 + 1 = 3
        // and italic 0.
        auto score = [&](const FaceInfo& f) { return (f.bold == bold ? 4 : 0) + (f.italic == italic ? 2 : 0) + (!f.bold && !f.italic ? 1 : 0); };
        // The comparison is strict, so of equal scores the face registered first wins. The
        // pointers refer into the registry and hold only while no file is added or removed, which
        // is the case throughout this method.
        for (const FontFile& file : registry.files)
            for (const FaceInfo& face : file.faces)
                if (face.family == wanted && (best == nullptr || score(face) > score(*best)))
                {
                    best = &face;
                    bestFile = &file;
                }
        if (best == nullptr)
        {
            // An unknown family is not an error: the first face registered stands in for it. Only
            // an empty registry fails.
            if (registry.files.empty())
                return kFail;
            bestFile = &registry.files.front();
            best = &bestFile->faces.front();
        }

        std::unique_ptr<TextFont> font(new TextFont());
        Impl& impl = *font->m_impl;
        impl.bytes = bestFile->bytes;
        if (FT_New_Memory_Face(registry.library, impl.bytes->data(), FT_Long(impl.bytes->size()), best->index, &impl.face) != 0)
        {
            // Leaves nothing for the Impl destructor to close.
            impl.face = nullptr;
            return kFail;
        }
        FT_Size_RequestRec request{};
        request.type = FT_SIZE_REQUEST_TYPE_CELL;
        // FreeType takes sizes in 64ths of a pixel, so a height of 16 is requested as 1024. The
        // cell request makes this the height from ascender to descender, not the em size.
        request.height = FT_Long(height) * 64;
        if (FT_Request_Size(impl.face, &request) != 0)
            return kFail;
        // Styles the chosen face lacks are imitated when its glyphs are rasterised; those it has
        // are not applied twice.
        impl.synthBold = bold && !best->bold;
        impl.synthItalic = italic && !best->italic;
        impl.font = hb_ft_font_create_referenced(impl.face);
        impl.buffer = hb_buffer_create();
        if (impl.font == nullptr || !hb_buffer_allocation_successful(impl.buffer))
            return kOutOfMemory;
        // The same flags as in GlyphOf. With different ones the shaper would measure hinted
        // outlines other than those drawn, and advances would not fit the glyphs.
        hb_ft_font_set_load_flags(impl.font, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP);

        // A cell of exactly the height asked for, split at the face's baseline.
        const FT_Size_Metrics& metrics = impl.face->size->metrics;
        // Rounds 64ths to whole pixels: an ascender of 800 (12.5 pixels) gives 832 >> 6 = 13. With
        // a height of 16 this leaves 3 below the baseline. The clamp keeps both parts from going
        // negative.
        const std::int32_t ascent = std::clamp<std::int32_t>(std::int32_t((metrics.ascender + 32) >> 6), 0, height);
        font->m_metrics = {height, ascent, height - ascent};
        font->m_face = faceName;
        font->m_bold = bold;
        font->m_italic = italic;
        font->m_device = device;
        font->NewGeneration();
        out = std::move(font);
        return kOk;
    }

    namespace
    {
        // Counted across all fonts, so a generation number identifies one state of one font and is
        // not shared by two of them.
        std::uint64_t nextGeneration = 1;
        // Raised whenever atlas contents or textures change in some font, so a holder of atlas
        // data can compare one number to learn that something moved.
        std::uint64_t atlasChanges = 0;
    }

    std::uint64_t TextFont::AtlasChanges() { return atlasChanges; }

    // Called at creation, on a change of device and on a lost device, so that whatever was kept
    // from the earlier state can be told from the new one.
    void TextFont::NewGeneration()
    {
        m_generation = nextGeneration++;
        ++atlasChanges;
    }

    const std::uint8_t* TextFont::AtlasCoverage(const Texture* atlas) const
    {
        // A null atlas must match nothing: a page whose texture is waiting to be rebuilt holds
        // null too and would otherwise be taken for it.
        for (const Page& page : m_pages)
            if (atlas != nullptr && page.texture.get() == atlas)
                return page.coverage.data();
        return nullptr;
    }

    // Returns the texture as it stands, which is null while the page waits for its upload;
    // ReadyAtlasPage is the one that uploads. An index past the end also gives null.
    const std::shared_ptr<Texture>& TextFont::AtlasPage(std::size_t index) const
    {
        static const std::shared_ptr<Texture> none;
        return index < m_pages.size() ? m_pages[index].texture : none;
    }

    // The index of the page that currently owns this texture, or -1. A texture that was replaced
    // after new glyphs arrived is no longer found.
    std::int32_t TextFont::AtlasPageIndex(const Texture* atlas) const
    {
        for (std::size_t i = 0; i < m_pages.size(); ++i)
            if (atlas != nullptr && m_pages[i].texture.get() == atlas)
                return std::int32_t(i);
        return -1;
    }

    void TextFont::SetDevice(GraphicsDevice* device)
    {
        if (device == m_device)
            return;
        NewGeneration();
        m_device = device;
        // The sink holds a reference to the old device and has to go with it. DrawText makes
        // another when it is next needed.
        m_directSink.reset();
        // Textures belong to the device that made them. The coverage bytes and the glyph places
        // stay, so the new device gets its pages by upload without rasterising again.
        for (Page& page : m_pages)
            page.texture.reset();
        ++atlasChanges;
    }

    // Managed textures survive a reset; nothing to give back, but what was drawn from them may go.
    void TextFont::OnLostDevice() { NewGeneration(); }

    // Rebuilds the pages that have no texture at the moment. Without a device there is nothing to
    // rebuild and the call succeeds.
    HResult TextFont::OnResetDevice()
    {
        for (Page& page : m_pages)
            if (!page.texture && m_device != nullptr && !Upload(page))
                return kFail;
        return kOk;
    }

    // Copies the whole page of coverage into its texture, creating the texture first when there is
    // none.
    bool TextFont::Upload(Page& page)
    {
        if (m_device == nullptr)
            return false;
        if (!page.texture)
        {
            ++atlasChanges;
            if (m_device->CreateTexture(kPageSize, kPageSize, 1, 0, PixelFormat::A8R8G8B8, Pool::Managed, page.texture) != kOk)
                return false;
        }
        LockedRect locked;
        if (page.texture->LockRect(0, locked, nullptr, 0) != kOk)
            return false;
        for (std::int32_t y = 0; y < kPageSize; ++y)
        {
            // Rows are found by the pitch of the lock, which may be larger than four bytes times
            // the page width.
            auto* row = static_cast<std::uint8_t*>(locked.bits) + std::ptrdiff_t(y) * locked.pitch;
            for (std::int32_t x = 0; x < kPageSize; ++x)
            {
                // White with the coverage as alpha: a coverage of 0x80 becomes 0x80FFFFFF.
                const std::uint32_t texel = 0x00FFFFFFu | std::uint32_t(page.coverage[std::size_t(y) * kPageSize + x]) << 24;
                std::memcpy(row + x * 4, &texel, 4);
            }
        }
        page.texture->UnlockRect(0);
        return true;
    }

    // Returns the atlas place of a glyph, rasterising it on first use. A glyph with no pixels,
    // such as a space, or one that fails to load is remembered as well, so it is not tried again
    // at each draw. A first use drops a page texture, which is why callers rasterise before they
    // upload.
    const TextFont::Glyph& TextFont::GlyphOf(std::uint32_t index)
    {
        auto found = m_glyphs.find(index);
        if (found != m_glyphs.end())
            return found->second;
        Glyph glyph;
        FT_Face face = m_impl->face;
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0)
        {
            // Both changes work on the outline and so come before rendering.
            if (m_impl->synthBold)
                FT_GlyphSlot_Embolden(face->glyph);
            if (m_impl->synthItalic)
                FT_GlyphSlot_Oblique(face->glyph);
            if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0)
            {
                const FT_Bitmap& bitmap = face->glyph->bitmap;
                const std::int32_t w = std::int32_t(bitmap.width), h = std::int32_t(bitmap.rows);
                // A glyph too large for a page is not drawn (no UI font comes near it).
                std::int32_t pageIndex = 0;
                if (w > 0 && h > 0 && bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && PlaceInAtlas(w, h, true, pageIndex, glyph.atlasX, glyph.atlasY))
                {
                    // Looked up after PlaceInAtlas, which may have added a page.
                    Page* page = &m_pages[std::size_t(pageIndex)];
                    // The rows of the bitmap lie pitch bytes apart while only w of them are
                    // pixels, so it is copied row by row.
                    for (std::int32_t y = 0; y < h; ++y)
                        std::memcpy(&page->coverage[std::size_t(glyph.atlasY + y) * kPageSize + glyph.atlasX],
                                    bitmap.buffer + std::ptrdiff_t(y) * bitmap.pitch, std::size_t(w));
                    page->texture.reset();  // refilled before the next draw
                    ++atlasChanges;
                    glyph.page = pageIndex;
                    // Distances from the pen position on the baseline: left counts to the right
                    // and top counts upwards, so DrawText subtracts top from a y that grows
                    // downwards.
                    glyph.left = face->glyph->bitmap_left;
                    glyph.top = face->glyph->bitmap_top;
                    glyph.width = w;
                    glyph.height = h;
                }
            }
        }
        return m_glyphs.emplace(index, glyph).first->second;
    }

    // Packs blocks from left to right on shelves that are stacked down the page. Blocks go to the
    // last page; earlier pages are not searched for gaps. With newPage false the call fails where
    // another page would be needed, and x, y and pageIndex are then left alone.
    bool TextFont::PlaceInAtlas(std::int32_t width, std::int32_t height, bool newPage, std::int32_t& pageIndex, std::int32_t& x, std::int32_t& y)
    {
        // A block too large for a page is not kept (no UI font comes near it).
        if (width <= 0 || height <= 0 || width >= kPageSize - 1 || height >= kPageSize - 1)
            return false;
        auto addPage = [&]() {
            if (!newPage)
                return false;
            m_pages.push_back({nullptr, std::vector<std::uint8_t>(std::size_t(kPageSize) * kPageSize, 0), 0, 0, 0});
            return true;
        };
        // The block may be taller than the current shelf, and that shelf must still fit when it
        // grows. On a page 256 high with the shelf at 200, a block 40 high needs 241 and fits,
        // while one 60 high needs 261 and goes to a new page.
        if ((m_pages.empty() || m_pages.back().shelfY + std::max(m_pages.back().shelfHeight, height) + 1 > kPageSize) && !addPage())
            return false;
        Page* page = &m_pages.back();
        if (page->shelfX + width + 1 > kPageSize)
        {
            // The row is full. The next shelf begins below the tallest block of this one, and when
            // the block does not fit there either, a new page is started.
            if (page->shelfY + page->shelfHeight + 1 + height + 1 > kPageSize)
            {
                if (!addPage())
                    return false;
                page = &m_pages.back();
            }
            else
            {
                page->shelfY += page->shelfHeight + 1;
                page->shelfX = 0;
                page->shelfHeight = 0;
            }
        }
        // One empty texel around each block keeps linear filtering from bleeding.
        x = page->shelfX + 1;
        y = page->shelfY + 1;
        // The cursor is moved past the block and one gap. A first block of 8 by 10 lies at (1, 1)
        // and leaves shelfX at 9 and shelfHeight at 11, so its neighbour starts at x = 10 and the
        // next shelf, at 0 + 11 + 1 = 12, starts its blocks at y = 13.
        page->shelfX += width + 1;
        page->shelfHeight = std::max(page->shelfHeight, height + 1);
        pageIndex = std::int32_t(m_pages.size() - 1);
        return true;
    }

    // Folds the fields in one after another, so swapped values such as x and y give different
    // hashes. The final shift brings high bits down to where a table looks first.
    std::size_t TextFont::ImageKeyHash::operator()(const ImageKey& k) const noexcept
    {
        std::uint64_t hash = k.key;
        for (const std::int32_t part : {k.page, k.x, k.y, k.width, k.height, k.border})
            hash = (hash ^ std::uint32_t(part)) * 1099511628211ull;
        return std::size_t(hash ^ (hash >> 29));
    }

    namespace
    {
        // Pages an atlas may grow to for glyph images; glyphs themselves are not bounded.
        constexpr std::size_t kImagePageLimit = 8;
    }

    // Gives the quad of a picture derived from a glyph, such as one with a border around it, and
    // has the maker draw it on first use. Pictures live in the same atlas pages as the glyphs.
    // Returns false when the glyph's rectangle is not usable or there is no room, and the caller
    // then has no image to draw.
    bool TextFont::GlyphImage(std::size_t glyphPage, const GlyphQuad& glyph, std::uint64_t key, std::int32_t border, const GlyphImageMaker& maker,
                              std::size_t& page, GlyphQuad& out)
    {
        if (glyphPage >= m_pages.size() || border < 0 || border > 64)
            return false;
        // Values that are not finite or far too large become -1, which the range check below
        // refuses; lround has no defined result for them.
        const auto texel = [](float v) { return std::isfinite(v) && std::fabs(v) < 1.0e6f ? std::int32_t(std::lround(v)) : -1; };
        // A picture is identified by the place and size of its source in the atlas, the maker's
        // key and the border. On a page 256 wide, u0 = 0.125 gives x = 32. A quad cut by clipping
        // has another size and therefore gets a picture of its own.
        const ImageKey imageKey{key,
                                std::int32_t(glyphPage),
                                texel(glyph.u0 * float(kPageSize)),
                                texel(glyph.v0 * float(kPageSize)),
                                texel(glyph.right - glyph.left),
                                texel(glyph.bottom - glyph.top),
                                border};
        // The maker reads this rectangle straight from the page, so it has to lie wholly inside
        // it.
        if (imageKey.x < 0 || imageKey.y < 0 || imageKey.width <= 0 || imageKey.height <= 0 || imageKey.x + imageKey.width > kPageSize ||
            imageKey.y + imageKey.height > kPageSize)
            return false;
        auto found = m_images.find(imageKey);
        if (found == m_images.end())
        {
            // The border goes on both sides: a glyph of 10 by 12 with a border of 3 takes 16 by
            // 18.
            const std::int32_t width = imageKey.width + 2 * border, height = imageKey.height + 2 * border;
            Image image{};
            // At the page limit a picture can still use what room the last page has. A failure is
            // not remembered, so the next request tries again.
            if (!PlaceInAtlas(width, height, m_pages.size() < kImagePageLimit, image.page, image.x, image.y))
                return false;
            // Made apart and copied in: the maker reads the glyph's page, which may be the one
            // written.
            m_imageScratch.assign(std::size_t(width) * std::size_t(height), 0);
            // The pointer is taken after PlaceInAtlas, since a page added there could move the
            // pages.
            const GlyphTexels source{m_pages[glyphPage].coverage.data(), imageKey.x, imageKey.y, imageKey.width, imageKey.height};
            maker.Make(source, border, m_imageScratch.data());
            Page& target = m_pages[std::size_t(image.page)];
            for (std::int32_t y = 0; y < height; ++y)
                std::memcpy(&target.coverage[std::size_t(image.y + y) * kPageSize + std::size_t(image.x)], &m_imageScratch[std::size_t(y) * std::size_t(width)],
                            std::size_t(width));
            target.texture.reset();  // refilled before the next draw
            ++atlasChanges;
            found = m_images.emplace(imageKey, image).first;
        }
        const Image& image = found->second;
        const float size = float(kPageSize);
        const float b = float(border);
        page = std::size_t(image.page);
        // The quad grows by the border and carries the half-pixel shift already, the same one
        // DirectSink applies to plain glyph quads. A left edge of 10 with width 8 and border 3
        // runs from 6.5 to 20.5, the 14 texels of the picture.
        out.left = glyph.left - b - 0.5f;
        out.top = glyph.top - b - 0.5f;
        out.right = out.left + float(imageKey.width) + 2.0f * b;
        out.bottom = out.top + float(imageKey.height) + 2.0f * b;
        out.u0 = float(image.x) / size;
        out.v0 = float(image.y) / size;
        out.u1 = float(image.x + imageKey.width + 2 * border) / size;
        out.v1 = float(image.y + imageKey.height + 2 * border) / size;
        return true;
    }

    // The page's texture, uploaded now if its coverage changed since the last time; null when the
    // index is out of range or the upload failed.
    const std::shared_ptr<Texture>& TextFont::ReadyAtlasPage(std::size_t index)
    {
        static const std::shared_ptr<Texture> none;
        if (index >= m_pages.size())
            return none;
        Page& page = m_pages[index];
        if (!page.texture && !Upload(page))
        {
            // A texture that was created but not filled must not stay, or the next call would take
            // it for a finished one. Without it the next call tries again.
            page.texture.reset();
            ++atlasChanges;
        }
        return page.texture;
    }

    // Shapes one paragraph into out, through two caches: a fixed table of slots for short texts
    // and a map for the others. Returns true when the whole paragraph is at level 0, which lets
    // LayOut skip the reordering.
    bool TextFont::Shape(std::wstring_view text, bool rightToLeft, std::vector<Placed>& out)
    {
        out.clear();
        if (text.empty())
            return true;
        ShortShape* slot = nullptr;
        if (text.size() <= kShortText)
        {
            if (!m_shortShapes)
                m_shortShapes = std::make_unique<ShortShape[]>(kShortSlots);
            // The hash only picks the slot. Different texts can land in the same one, so length,
            // direction and characters are compared before its glyphs are used.
            slot = &m_shortShapes[(TextHash{}(text) ^ (rightToLeft ? 1u : 0u)) % kShortSlots];
            if (slot->length == text.size() && slot->rightToLeft == rightToLeft && std::equal(text.begin(), text.end(), slot->text))
            {
                out.assign(slot->glyphs, slot->glyphs + slot->glyphCount);
                return slot->leftToRightOnly;
            }
        }
        auto& cache = m_shapeCache[rightToLeft ? 1 : 0];
        if (const auto cached = cache.find(text); cached != cache.end())
        {
            out = cached->second.glyphs;
            return cached->second.leftToRightOnly;
        }
        const bool leftToRightOnly = ShapeUncached(text, rightToLeft, out);
        // A short text overwrites whatever its slot held. One that shapes into more glyphs than a
        // slot can take goes to the map instead.
        if (slot != nullptr && out.size() <= kShortText)
        {
            // The length and the glyph count are kept in eight bits, so kShortText must not be
            // raised above 255.
            slot->length = std::uint8_t(text.size());
            slot->glyphCount = std::uint8_t(out.size());
            slot->rightToLeft = rightToLeft;
            slot->leftToRightOnly = leftToRightOnly;
            std::copy(text.begin(), text.end(), slot->text);
            std::copy(out.begin(), out.end(), slot->glyphs);
            return leftToRightOnly;
        }
        // A full map is emptied at once, with no record of which entries are in use. Results were
        // copied into out, so callers lose nothing.
        if (cache.size() >= kShapeCacheLimit)
            cache.clear();
        cache.try_emplace(std::wstring(text), ShapedText{out, leftToRightOnly});
        return leftToRightOnly;
    }

    // Shapes without the caches. The pen runs on from item to item, so positions count from the
    // start of the paragraph, and glyphs come out in logical order whatever their direction.
    bool TextFont::ShapeUncached(std::wstring_view text, bool rightToLeft, std::vector<Placed>& out)
    {
        std::int32_t pen = 0;
        // Text below U+0370 in a left-to-right paragraph is one left-to-right Latin stretch (with
        // marks, digits and punctuation): most UI text, shaped without the analysis.
        if (!rightToLeft && std::all_of(text.begin(), text.end(), [](wchar_t c) { return std::uint32_t(c) < 0x0370; }))
        {
            // Script 0 leaves the choice of script to HarfBuzz.
            ShapeItem(text, {0, text.size(), 0, 0}, pen, out);
            return true;
        }

        // The stretches of one direction and one script. The analysis counts UTF-16 units: keep
        // the wide index of every unit to map back.
        std::vector<TextItem>& items = m_textItems;
        m_utf16.clear();
        m_wideIndex.clear();
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            const std::uint32_t c = std::uint32_t(text[i]);
            // A character outside the 16-bit range becomes a surrogate pair, and both halves map
            // back to the same wide index. U+1F600 leaves 0xF600, which gives 0xD83D and 0xDE00. A
            // value beyond Unicode is replaced by U+FFFD.
            if (c > 0xFFFF && c <= 0x10FFFF)
            {
                m_utf16.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
                m_utf16.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
                m_wideIndex.push_back(i);
            }
            else
                m_utf16.push_back(c > 0xFFFF ? u'\uFFFD' : char16_t(c));
            m_wideIndex.push_back(i);
        }
        // One more entry for the end of the text, since the last item ends one past the last unit.
        m_wideIndex.push_back(text.size());
        if (ItemiseText(m_utf16, rightToLeft, items))
            for (TextItem& item : items)
            {
                // The end is read before start is overwritten. For "a", U+1F600, "b" the index is
                // 0, 1, 1, 2, 3; an item at unit 1 of length 2 ends at entry 3, which is 2, and so
                // becomes start 1, length 1.
                const std::size_t end = m_wideIndex[item.start + item.length];
                item.start = m_wideIndex[item.start];
                item.length = end - item.start;
            }
        else
            items.clear();
        // When the analysis fails or finds nothing, the whole text is shaped as one stretch in the
        // paragraph's direction, so it still appears.
        if (items.empty())
            items.push_back({0, text.size(), std::uint8_t(rightToLeft ? 1 : 0), 0});

        bool leftToRightOnly = true;
        for (const TextItem& item : items)
            if (item.length != 0)
            {
                ShapeItem(text, item, pen, out);
                // Level 2, left-to-right text inside a right-to-left stretch, counts against this
                // as well: its glyphs also have to be reordered.
                leftToRightOnly = leftToRightOnly && item.level == 0;
            }
        return leftToRightOnly;
    }

    // Shapes one stretch and appends its glyphs, moving pen past them. The level's lowest bit
    // gives the direction.
    void TextFont::ShapeItem(std::wstring_view text, const TextItem& item, std::int32_t& pen, std::vector<Placed>& out)
    {
        hb_buffer_t* buffer = m_impl->buffer;
        hb_buffer_clear_contents(buffer);
        // The text is handed over as UTF-32 without conversion, which needs a wchar_t of 32 bits.
        static_assert(sizeof(wchar_t) == sizeof(std::uint32_t));
        // HarfBuzz gets the whole text with the item marked in it, so letters at the edge of the
        // item can join according to their neighbours. It also makes the clusters indexes into the
        // whole text.
        hb_buffer_add_utf32(buffer, reinterpret_cast<const std::uint32_t*>(text.data()), int(text.size()), unsigned(item.start), int(item.length));
        hb_buffer_set_direction(buffer, (item.level & 1) != 0 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        if (item.script != 0)
            hb_buffer_set_script(buffer, hb_script_from_iso15924_tag(item.script));
        // Fills in what is still unset, so it has to follow the direction and the script.
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(m_impl->font, buffer, nullptr, 0);
        // The shaper gives a right-to-left run in visual order: turn it back to logical order.
        if ((item.level & 1) != 0)
            hb_buffer_reverse(buffer);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
        // The shaper measures the face without the emboldening that GlyphOf adds, so each glyph
        // gets one more pixel of room.
        const std::int32_t extra = m_impl->synthBold ? 1 : 0;
        std::int32_t at = pen;  // a local, so that the appends below need not store it each time
        for (unsigned i = 0; i < count; ++i)
        {
            // Each advance is rounded to whole pixels before it is added, 480 (7.5 pixels)
            // becoming 8. The width of a line is therefore exactly the sum of its advances, as
            // line breaking assumes.
            const std::int32_t advance = std::int32_t((positions[i].x_advance + 32) >> 6) + extra;
            const wchar_t c = infos[i].cluster < text.size() ? text[infos[i].cluster] : L'\0';
            // x includes the glyph's own offset and pen does not; LayOut needs both to move a
            // glyph without losing that offset. HarfBuzz counts y upwards, so it is negated for
            // the screen.
            out.push_back({infos[i].codepoint, at + std::int32_t((positions[i].x_offset + 32) >> 6), -std::int32_t((positions[i].y_offset + 32) >> 6),
                           advance, at, infos[i].cluster, IsBreakingWhiteSpace(char32_t(c)), item.level});
            at += advance;
        }
        pen = at;
    }

    // Shapes one stretch whose direction and script the caller already knows, bypassing the
    // caches. Unlike ShapeItem it leaves a right-to-left run in visual order and gives advances
    // instead of pen positions. An empty or out-of-range stretch leaves out empty.
    void TextFont::ShapeUtf16(std::u16string_view text, std::size_t first, std::size_t count, bool rightToLeft, std::uint32_t script,
                              std::vector<ShapedGlyph>& out)
    {
        out.clear();
        if (count == 0 || first + count > text.size())
            return;
        hb_buffer_t* buffer = m_impl->buffer;
        hb_buffer_clear_contents(buffer);
        static_assert(sizeof(char16_t) == sizeof(std::uint16_t));
        hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.data()), int(text.size()), unsigned(first), int(count));
        hb_buffer_set_direction(buffer, rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        if (script != 0)
            hb_buffer_set_script(buffer, hb_script_from_iso15924_tag(script));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(m_impl->font, buffer, nullptr, 0);
        unsigned glyphCount = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &glyphCount);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &glyphCount);
        const std::int32_t extra = m_impl->synthBold ? 1 : 0;
        out.reserve(glyphCount);
        for (unsigned i = 0; i < glyphCount; ++i)
        {
            // Line ends take no room (the font would give them its missing-glyph box).
            const char16_t unit = infos[i].cluster < text.size() ? text[infos[i].cluster] : u'\0';
            const bool lineEnd = unit == u'\n' || unit == u'\r';
            // Clusters come back as indexes into the whole text and are made relative to the
            // stretch: with first = 5, cluster 7 is reported as 2.
            out.push_back({infos[i].codepoint, std::uint32_t(infos[i].cluster - first), lineEnd ? 0 : std::int32_t((positions[i].x_advance + 32) >> 6) + extra,
                           std::int32_t((positions[i].x_offset + 32) >> 6), -std::int32_t((positions[i].y_offset + 32) >> 6)});
        }
    }

    // Lays text out as lines of glyphs whose x starts at 0 on each line; alignment and y are left
    // to the caller. It leaves m_broken, m_units and m_unitCharacters filled, and BreakLines reads
    // them after the call.
    void TextFont::LayOut(std::wstring_view text, std::int32_t maxWidth, bool wrap, bool rightToLeft, std::vector<Placed>& glyphs, std::vector<Line>& lines)
    {
        // Every paragraph shaped on its own; the glyphs of one cluster make one unit of line
        // breaking, and each line feed one more unit (of no advance) that opens its line.
        std::vector<Placed>& all = m_placed;
        all.clear();
        m_units.clear();
        m_unitGlyphs.clear();
        m_unitCharacters.clear();
        bool leftToRightOnly = true;
        std::size_t start = 0;
        // The comparison lets a start at the very end through, so a text that ends in a line feed
        // gets its empty last line: "a\n" makes two lines.
        while (start <= text.size())
        {
            std::size_t end = text.find(L'\n', start);
            if (end == std::wstring_view::npos)
                end = text.size();
            std::wstring_view piece = text.substr(start, end - start);
            if (!piece.empty() && piece.back() == L'\r')
                piece.remove_suffix(1);
            if (start > 0)
            {
                // The unit has no glyphs, so its glyph index equals that of the unit after it. Its
                // character is the line feed itself, just before the piece.
                m_units.push_back({0, true, true});
                m_unitGlyphs.push_back(all.size());
                m_unitCharacters.push_back(start - 1);
            }
            // Shape stands on the left of && so that it runs for each piece, even after the flag
            // has gone false.
            leftToRightOnly = Shape(piece, rightToLeft, m_shaped) && leftToRightOnly;
            for (std::size_t g = 0; g < m_shaped.size(); ++g)
            {
                // Glyphs of one cluster lie side by side in logical order, so a change of cluster
                // starts a new unit. A letter and its mark then cannot be parted by a line break.
                if (g == 0 || m_shaped[g].cluster != m_shaped[g - 1].cluster)
                {
                    m_units.push_back({0, m_shaped[g].white, false});
                    m_unitGlyphs.push_back(all.size());
                    m_unitCharacters.push_back(start + m_shaped[g].cluster);
                }
                m_units.back().advance += m_shaped[g].advance;
                all.push_back(m_shaped[g]);
            }
            if (end >= text.size())
                break;
            start = end + 1;
        }
        // An end entry, so that the last line can look up the unit after its own.
        m_unitGlyphs.push_back(all.size());
        // A wrapping rectangle of no width still wraps, as narrow as it can.
        const std::uint32_t wrapWidth = wrap ? std::uint32_t(std::max(maxWidth, 1)) : 0u;
        // Width 0 tells it to break at line feeds and nowhere else.
        BreakIntoLines(m_units, wrapWidth, m_broken);

        glyphs.clear();
        lines.clear();
        for (std::size_t k = 0; k < m_broken.size(); ++k)
        {
            const BrokenLine& line = m_broken[k];
            const std::size_t begin = m_unitGlyphs[line.first], end = m_unitGlyphs[line.first + line.count];
            const std::size_t first = glyphs.size();
            const std::uint8_t base = rightToLeft ? 1 : 0;
            if (leftToRightOnly ||
                std::all_of(all.begin() + std::ptrdiff_t(begin), all.begin() + std::ptrdiff_t(end), [](const Placed& p) { return p.level == 0; }))
            {
                // Pens count from the start of the paragraph. Taking off the pen of the line's
                // first glyph moves the line to 0: with a pen of 120, a glyph at 121 lands at 1.
                const std::int32_t origin = begin < end ? all[begin].pen : 0;
                for (std::size_t i = begin; i < end; ++i)
                {
                    Placed placed = all[i];
                    placed.x -= origin;
                    glyphs.push_back(placed);
                }
            }
            else
            {
                // The glyphs left to right by their levels, with the white space that ends the
                // line at the paragraph's level; each keeps its offset from its own pen.
                m_levels.clear();
                for (std::size_t i = begin; i < end; ++i)
                    m_levels.push_back(all[i].level);
                // Without this, spaces typed after a word of the other direction would keep that
                // word's level and could end up inside the line instead of at its end.
                for (std::size_t i = end; i > begin && all[i - 1].white; --i)
                    m_levels[i - 1 - begin] = base;
                VisualOrder(m_levels, m_visual);
                std::int32_t pen = 0;
                for (const std::int32_t index : m_visual)
                {
                    Placed placed = all[begin + std::size_t(index)];
                    // A glyph at x = 52 with its pen at 50 keeps its offset of 2 and goes to 12
                    // when the new pen is 10.
                    placed.x = pen + (placed.x - placed.pen);
                    pen += placed.advance;
                    glyphs.push_back(placed);
                }
            }
            // A line that wrapping ended is placed and measured without the white space it broke
            // at, so that a wrapped text stays within its width.
            std::int32_t width = line.width;
            // The last line and lines ended by a line feed keep their closing white space in the
            // width. Where wrapping broke the line, a width of 34 with a space of 4 at the end is
            // given as 30.
            if (k + 1 < m_broken.size() && !m_units[m_broken[k + 1].first].lineFeed)
                for (std::size_t u = line.first + line.count; u > line.first && m_units[u - 1].white; --u)
                    width -= m_units[u - 1].advance;
            lines.push_back({first, glyphs.size(), width});
        }
    }

    // Draws straight to the font's device. Without a device, or when just measuring, it passes no
    // sink. The rectangle is worked on as a copy, so a measured size reaches the caller through
    // the returned height alone.
    std::int32_t TextFont::DrawText(std::wstring_view text, const Rect& rect, std::uint32_t format, std::uint32_t colour)
    {
        Rect area = rect;
        if (m_device == nullptr || (format & kTextCalcRect))
            return DrawText(nullptr, text, area, format, colour);
        if (!m_directSink)
            m_directSink = std::make_unique<DirectSink>(*m_device);
        return DrawText(m_directSink.get(), text, area, format, colour);
    }

    // Gives lines as ranges of characters, where LayOut gives ranges of glyphs. Widths here still
    // include the white space at which a line was wrapped.
    void TextFont::BreakLines(std::wstring_view text, std::uint32_t wrapWidth, std::vector<BrokenLine>& lines)
    {
        // The limit is brought into the signed range first; a larger value would turn negative and
        // make LayOut wrap at one pixel.
        LayOut(text, std::int32_t(std::min<std::uint32_t>(wrapWidth, 0x7FFFFFFF)), wrapWidth != 0, false, m_lineGlyphs, m_lines);
        lines.clear();
        for (std::size_t k = 0; k < m_broken.size(); ++k)
        {
            const BrokenLine& line = m_broken[k];
            // The first line starts at 0 without a lookup, because an empty text has no units to
            // look up.
            const std::size_t first = k == 0 ? 0 : m_unitCharacters[line.first];
            // A line runs up to the first character of the next, so the ranges leave no gaps, and
            // a carriage return skipped in shaping is still counted. "ab\ncd" gives 0 to 2 and 2
            // to 5, the line feed belonging to the second.
            const std::size_t end = k + 1 < m_broken.size() ? m_unitCharacters[m_broken[k + 1].first] : text.size();
            lines.push_back({first, end - first, line.width});
        }
    }

    // The widest line without wrapping. Line feeds still separate lines, and trailing spaces
    // count.
    std::int32_t TextFont::MeasureWidth(std::wstring_view text)
    {
        LayOut(text, 0, false, false, m_lineGlyphs, m_lines);
        std::int32_t width = 0;
        for (const Line& line : m_lines)
            width = std::max(width, line.width);
        return width;
    }

    // Measures or draws a text and returns its height in pixels. With kTextCalcRect it changes
    // rect and stops before any glyph is rasterised. Otherwise it rasterises the glyphs, uploads
    // the pages that changed and gives the sink one batch of quads per page.
    std::int32_t TextFont::DrawText(GlyphSink* sink, std::wstring_view text, Rect& rect, std::uint32_t format, std::uint32_t colour)
    {
        if (text.empty())
        {
            if (format & kTextCalcRect)
            {
                rect.right = rect.left;
                rect.bottom = rect.top;
            }
            return 0;
        }
        const bool single = (format & kTextSingleLine) != 0;
        // The single-line flag wins over word breaking when both are set.
        const bool wrap = !single && (format & kTextWordBreak) != 0;
        const bool rightToLeft = (format & kTextRightToLeft) != 0;
        std::vector<Placed>& glyphs = m_drawGlyphs;
        std::vector<Line>& lines = m_drawLines;
        if (single)
        {
            // One line: line breaks are not honoured.
            if (text.find_first_of(L"\r\n") != std::wstring_view::npos)
            {
                // "a\r\nb" becomes "a b", one space for the pair. text then points into m_flat,
                // which has to stay untouched until the drawing is done.
                m_flat.assign(text);
                std::replace(m_flat.begin(), m_flat.end(), L'\n', L' ');
                std::erase(m_flat, L'\r');
                text = m_flat;
            }
            LayOut(text, 0, false, rightToLeft, glyphs, lines);
        }
        else
            LayOut(text, rect.right - rect.left, wrap, rightToLeft, glyphs, lines);

        const std::int32_t lineHeight = m_metrics.height;
        const std::int32_t height = std::int32_t(lines.size()) * lineHeight;
        std::int32_t widest = 0;
        for (const Line& line : lines)
            widest = std::max(widest, line.width);
        if (format & kTextCalcRect)
        {
            rect.right = rect.left + widest;
            rect.bottom = rect.top + height;
            return height;
        }

        // Centring is tested before bottom alignment. Text taller than the rectangle starts above
        // it: 48 high in 40 gives an offset of -4, so both ends stick out equally.
        std::int32_t y = rect.top;
        if (format & kTextVCentre)
            y = rect.top + (rect.bottom - rect.top - height) / 2;
        else if (format & kTextBottom)
            y = rect.bottom - height;
        const bool clip = (format & kTextNoClip) == 0;

        // Rasterise first, so that every page is complete before its quads are handed out.
        for (const Placed& placed : glyphs)
            GlyphOf(placed.glyph);
        // A call without a sink has still filled the atlas with the glyphs of this text.
        if (sink == nullptr)
            return height;
        // If a page cannot be uploaded nothing is drawn, yet the height is returned as usual.
        for (Page& page : m_pages)
            if (!page.texture && !Upload(page))
                return height;

        const float texel = 1.0f / float(kPageSize);
        // A batch has a single texture, so the glyphs are gone through once per page and those on
        // other pages skipped.
        for (std::size_t pageIndex = 0; pageIndex < m_pages.size(); ++pageIndex)
        {
            m_quads.clear();
            for (std::size_t l = 0; l < lines.size(); ++l)
            {
                const Line& line = lines[l];
                std::int32_t x = rect.left;
                if (format & kTextCentre)
                    x = rect.left + (rect.right - rect.left - line.width) / 2;
                else if (format & kTextRight)
                    x = rect.right - line.width;
                const std::int32_t baseline = y + std::int32_t(l) * lineHeight + m_metrics.ascent;
                for (std::size_t i = line.begin; i < line.end; ++i)
                {
                    // Found in the cache, as the loop above has rasterised it, so no page changes
                    // while quads are being built.
                    const Glyph& glyph = GlyphOf(glyphs[i].glyph);
                    if (glyph.page != std::int32_t(pageIndex))
                        continue;
                    GlyphQuad quad;
                    quad.left = float(x + glyphs[i].x + glyph.left);
                    quad.top = float(baseline + glyphs[i].offsetY - glyph.top);
                    quad.right = quad.left + float(glyph.width);
                    quad.bottom = quad.top + float(glyph.height);
                    quad.u0 = float(glyph.atlasX) * texel;
                    quad.v0 = float(glyph.atlasY) * texel;
                    quad.u1 = float(glyph.atlasX + glyph.width) * texel;
                    quad.v1 = float(glyph.atlasY + glyph.height) * texel;
                    if (clip)
                    {
                        // Cut the quad and its texture coordinates to the rectangle.
                        const float l0 = std::max(quad.left, float(rect.left)), t0 = std::max(quad.top, float(rect.top));
                        const float r0 = std::min(quad.right, float(rect.right)), b0 = std::min(quad.bottom, float(rect.bottom));
                        // Nothing of the glyph is left inside the rectangle.
                        if (!(l0 < r0 && t0 < b0))
                            continue;
                        // Texture distance per pixel. Cutting 3 pixels off the left moves u0 by
                        // three texels, so the rest of the glyph keeps its scale. The coordinates
                        // are adjusted before the edges, because they are computed from the uncut
                        // ones.
                        const float du = (quad.u1 - quad.u0) / float(glyph.width), dv = (quad.v1 - quad.v0) / float(glyph.height);
                        quad.u0 += (l0 - quad.left) * du;
                        quad.u1 -= (quad.right - r0) * du;
                        quad.v0 += (t0 - quad.top) * dv;
                        quad.v1 -= (quad.bottom - b0) * dv;
                        quad.left = l0;
                        quad.top = t0;
                        quad.right = r0;
                        quad.bottom = b0;
                    }
                    m_quads.push_back(quad);
                }
            }
            if (!m_quads.empty())
                sink->DrawGlyphs(m_pages[pageIndex].texture, m_quads, colour);
        }
        return height;
    }
}
