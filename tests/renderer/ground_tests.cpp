/*
 * Checks how the materials and mask indices at a ground tile's corners choose one of twelve draw
 * call cases, and what the draw call for a case then binds. The layout tests share a fixture that
 * makes five materials and builds tiles at one fixed position. Their expected blends come from the
 * blend table and the edge hash, so both of these also have tests of their own. Nothing is
 * rendered here: the last test takes vertex declarations through a null device's creation, reset,
 * loss and destruction, then binds one to a draw call and reads back the stride.
 */
#include "pack/pack_builder.h"
#include "platform/device/null_device.h"
#include "renderer/ground_draw_calls.h"
#include "renderer/world_draw_calls.h"
#include "renderer/vertex_declaration.h"
#include "utility/geometry.h"
#include "utility/string_conversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace Renderer;
using namespace Renderer::DrawCalls::Terrain;

TEST(GroundBlendTable, HoldsTheExpandedEntriesWithLaterOnesWinning)
{
    const auto& table = GetGroundBlendTable();
    // Entries that share a key count once, because the later one replaces the earlier.
    EXPECT_EQ(table.size(), 108u);
    // Base 1 in orientation 0 is overwritten by its orientation 7.
    EXPECT_EQ(table.at(BlendKey(0, 3, 0, 2)), (BlendTransform{{0, 1, 0.0625f, 0}, {1, 0, 0.4375f, 0}}));
    // The key above turned on by one corner: (0 + 1) & 3 = 1 and (3 + 1) & 3 = 0, with the
    // variants unchanged. The offsets stay 0.0625 and 0.4375, and only the 2x2 part differs.
    EXPECT_EQ(table.at(BlendKey(1, 0, 0, 2)), (BlendTransform{{-1, 0, 0.0625f, 0}, {0, 1, 0.4375f, 0}}));
    // Base 19 in orientation 2: {(3 + 2) & 3, (1 + 2) & 3, 1, 0}, matrix (-1, 0, 0, -1).
    EXPECT_EQ(table.at(BlendKey(1, 3, 1, 0)), (BlendTransform{{-1, 0, 0.4375f, 0}, {0, -1, 0.9375f, 0}}));
}

namespace
{
    class GroundLayoutTest : public testing::Test
    {
    protected:
        void SetUp() override
        {
            // Each material gets a file of its own, so that the five handles are distinct and the
            // tests can tell materials apart by pointer alone. The files hold nothing but the
            // version.
            for (int i = 0; i < 5; ++i)
            {
                const std::wstring path = folder.File(L"m" + std::to_wstring(i) + L".mat");
                const auto bytes = Fixtures::Utf16Text(L"Version 3");
                std::ofstream(std::filesystem::path(path), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
                m[i] = Materials::GetMaterial(path, Resource::GetDeviceResourceManager());
            }
        }

        // Builds a tile from indices into m, one per corner. A negative centre leaves the centre
        // handle empty, which is how a tile without a centre material is expressed.
        GroundCorners Tile(std::array<int, 4> materials, std::array<std::uint8_t, 4> indices, bool mask = false, int centre = -1) const
        {
            GroundCorners c;
            for (std::size_t i = 0; i < 4; ++i)
                c.materials[i] = m[std::size_t(materials[i])];
            if (centre >= 0)
                c.centre = m[std::size_t(centre)];
            c.userMask = mask;
            c.groundIndices = indices;
            c.cornerCodes = {0, 1, 2, 7};
            // V hashes the same position, 5 and 9, and Filled repeats the f1 and f2 set below.
            // Change them together, or the expected blends no longer belong to this tile.
            c.x = 5;
            c.y = 9;
            c.f1 = 0.25f;
            c.f2 = 0.75f;
            return c;
        }

        // The edge variant of one of the tile's corners, with the corner number wrapped to 0 to 3.
        std::uint8_t V(int corner) const { return std::uint8_t(Utility::HashEdgeVariant(5, 9, std::uint32_t(corner & 3))); }
        // The table value of a key with the tile's f1 and f2 in the fourth components.
        BlendTransform Filled(std::uint32_t key) const
        {
            // at() throws for a key the table lacks, so a mistyped expectation stops the test
            // instead of comparing with a blank transform.
            BlendTransform t = GetGroundBlendTable().at(key);
            t.first[3] = 0.25f;
            t.second[3] = 0.75f;
            return t;
        }
        // The expected blend between corners a and b when both variants come from the hash. Cases
        // where a corner code fixes a variant spell out the key with a literal instead.
        BlendTransform T(int a, int b) const { return Filled(BlendKey(std::uint8_t(a & 3), std::uint8_t(b & 3), V(a), V(b))); }

        Fixtures::TemporaryFolder folder;
        std::array<MaterialHandle, 5> m;
    };

    // Turns the outcome into a string, so that refusals and successes can be compared alike. Only
    // the unsupported layout exception is caught; any other escapes and fails the test.
    std::string ErrorOf(const GroundCorners& corners)
    {
        try
        {
            ChooseGroundLayout(corners);
        }
        catch (const MaterialLayoutUnsupported& e)
        {
            return e.what();
        }
        return "(chosen)";
    }
}

TEST_F(GroundLayoutTest, OneTilePerCase)
{
    // The slots are indices into m in the order the layout must hold them. "split along one edge",
    // for example, has materials 0, 0, 1, 1 and expects case 1 with m[0] in slot 1, m[1] in slot 2
    // and slots 3 and 4 empty. In the names a, b and c stand for the ground indices 0, 1 and 2,
    // and the numbers count different materials, not corners: "two a and one b" has materials 0
    // and 1 under index 0, and material 2 under index 1 at two corners.
    struct Case
    {
        const char* what;
        GroundCorners corners;
        int groundCase;
        std::vector<int> slots;
        bool invert;
        std::optional<BlendTransform> blend1, blend2;
    };
    // Corner codes are {0, 1, 2, 7}: s(3) is 1.
    const Case cases[] = {
        {"one material", Tile({0, 0, 0, 0}, {0, 0, 0, 0}), 0, {0}, false, {}, {}},
        {"split along one edge", Tile({0, 0, 1, 1}, {0, 0, 0, 0}), 1, {0, 1}, false, T(1, 3), {}},
        {"three materials", Tile({0, 0, 1, 2}, {0, 0, 0, 0}), 2, {1, 2, 0}, false, T(3, 1), T(2, 0)},
        {"four materials", Tile({0, 1, 2, 3}, {0, 0, 0, 0}), 3, {0, 1, 3, 2}, false, T(1, 3), T(0, 2)},
        {"one a and one b", Tile({0, 0, 1, 1}, {0, 0, 1, 1}, true), 4, {0, 1}, false, {}, {}},
        {"one material and a centre", Tile({0, 0, 0, 0}, {0, 0, 0, 0}, true, 4), 4, {0, 4}, false, {}, {}},
        {"split with a centre", Tile({0, 0, 1, 1}, {0, 0, 0, 0}, true, 4), 5, {0, 1, 4}, false, T(1, 3), {}},
        {"two a and one b", Tile({0, 1, 2, 2}, {0, 0, 1, 1}, true), 5, {0, 1, 2}, false, Filled(BlendKey(0, 2, V(0), V(2))), {}},
        {"two a and two b", Tile({0, 1, 2, 3}, {0, 1, 0, 1}, true), 6, {3, 1, 0, 2}, false, T(0, 2), {}},
        {"three a and one b", Tile({0, 1, 2, 2}, {0, 0, 0, 1}, true), 7, {0, 1, 2, 2}, false,
         Filled(BlendKey(0, 2, V(0), 2)), Filled(BlendKey(1, 3, V(1), 1))},
        {"one a, one b, one c", Tile({0, 1, 2, 2}, {0, 1, 2, 2}, true), 8, {0, 1, 2}, false, {}, {}},
        {"one a and one c", Tile({0, 0, 1, 1}, {0, 0, 2, 2}, true), 9, {0, 1}, false, {}, {}},
        {"two a and one c", Tile({0, 1, 2, 2}, {0, 0, 2, 2}, true), 10, {0, 1, 2}, false, Filled(BlendKey(0, 2, V(0), V(2))), {}},
        {"three a and one c", Tile({0, 1, 2, 2}, {0, 0, 0, 2}, true), 11, {0, 1, 2, 2}, false,
         Filled(BlendKey(0, 2, V(0), 2)), Filled(BlendKey(1, 3, V(1), 1))},
        {"b outnumbers a: inverted", Tile({0, 1, 1, 1}, {1, 1, 1, 0}, true), 5, {0, 1, 1}, true, Filled(BlendKey(0, 2, V(0), 2)), {}},
        {"c on every boundary is plain", Tile({0, 0, 1, 1}, {2, 2, 2, 2}), 1, {0, 1}, false, T(1, 3), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GroundLayout layout;
        // An exception fails only its own case, and the loop goes on to the remaining ones.
        try
        {
            layout = ChooseGroundLayout(c.corners);
        }
        catch (const std::exception& e)
        {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(layout.groundCase, c.groundCase);
        EXPECT_EQ(layout.invertGreenMask, c.invert);
        for (std::size_t k = 0; k < 4; ++k)
        {
            if (k < c.slots.size())
                EXPECT_EQ(layout.materials[k].Get(), m[std::size_t(c.slots[k])].Get()) << "slot " << k + 1;
            else
                EXPECT_FALSE(layout.materials[k]) << "slot " << k + 1 << " beyond the case's count";
        }
        // Ties the expectations to the table of material counts: a case that fills three slots
        // must also be listed there with three.
        EXPECT_EQ(c.slots.size(), std::size_t(GroundCaseMaterialCounts[std::size_t(c.groundCase)]));
        // An empty optional means the blend is not checked, not that it must be zero.
        if (c.blend1)
        {
            EXPECT_EQ(layout.blend1, *c.blend1);
        }
        if (c.blend2)
        {
            EXPECT_EQ(layout.blend2, *c.blend2);
        }
    }
}

TEST_F(GroundLayoutTest, UnsupportedPatternsNameTheirReason)
{
    const std::string prefix = "Material layout unsupported: ";
    EXPECT_EQ(ErrorOf(Tile({0, 0, 0, 0}, {0, 0, 0, 0}, false, 1)), prefix + "If you have a center material you need a user mask");
    EXPECT_EQ(ErrorOf(Tile({0, 0, 1, 1}, {0, 0, 1, 1}, false)), prefix + "With no user mask you can't have ground indices other than 0");
    // Here the a corners hold material 0 and the b corners material 1, so centre 4 matches
    // neither. The last check of this test repeats the tile with centre 1, which is accepted.
    EXPECT_EQ(ErrorOf(Tile({0, 0, 1, 1}, {0, 0, 1, 1}, true, 4)), prefix + "Center material set with tile that does not equal g1 or g2 material.");
    EXPECT_EQ(ErrorOf(Tile({0, 1, 2, 3}, {0, 0, 0, 0}, true, 4)), prefix + "Unsupported ground case at 5,9");
    // Indices beyond 2 are refused rather than counted out of range.
    EXPECT_EQ(ErrorOf(Tile({0, 0, 0, 0}, {0, 3, 0, 0}, true)), prefix + "Unsupported ground case at 5,9");
    // The same tile with a centre that equals its b material is fine.
    EXPECT_EQ(ErrorOf(Tile({0, 0, 1, 1}, {0, 0, 1, 1}, true, 1)), "(chosen)");
}

TEST_F(GroundLayoutTest, DrawCallsCarryTheirCasesRecords)
{
    // The parameter ids each case binds beyond the five common to all of them, indexed by case.
    // Case 1, for example, must give 11, 22, 80, 81, 82, 86, 87, 97, 101, 144 in total.
    const std::vector<std::vector<int>> extra = {
        {11},
        {11, 22, 86, 87, 101},
        {11, 22, 33, 86, 87, 88, 89, 101},
        {11, 22, 33, 44, 86, 87, 88, 89, 101},
        {11, 22, 101},
        {11, 22, 33, 86, 87, 101, 102},
        {11, 22, 33, 44, 86, 87, 101},
        {11, 22, 33, 44, 86, 87, 88, 89, 101, 102},
        {11, 22, 33, 101, 102},
        {11, 22, 101},
        {11, 22, 33, 86, 87, 101},
        {11, 22, 33, 44, 86, 87, 88, 89, 101, 102},
    };
    for (int groundCase = 0; groundCase < 12; ++groundCase)
    {
        SCOPED_TRACE(groundCase);
        const auto call = CreateGroundDrawCall(groundCase);
        EXPECT_EQ(call->GroundCase(), groundCase);
        const std::string name = GroundCaseNames[std::size_t(groundCase)];
        EXPECT_NE(call->BaseChain().name.find(name), std::string::npos) << call->BaseChain().name;
        std::vector<int> ids;
        // Every draw call's own four light slots (55, 61, 67, 73) are left out.
        for (const GraphicsObjectProvider* r = call->Bindings(); r; r = r->next)
            if (r->parameterId < 55 || r->parameterId > 73)
                ids.push_back(r->parameterId);
        std::vector<int> expected = {80, 81, 82, 97, 144};
        expected.insert(expected.end(), extra[std::size_t(groundCase)].begin(), extra[std::size_t(groundCase)].end());
        std::sort(expected.begin(), expected.end());
        // Only the expected list was sorted, so this also requires the chain itself to run in
        // ascending id order, without repeats.
        EXPECT_EQ(ids, expected);
    }
    // The cases run from 0 to 11, so 12 is the first number out of range.
    EXPECT_THROW(CreateGroundDrawCall(12), std::out_of_range);

    // Binding a layout makes the draw call a user of each slot's material; destroying it lets go.
    const GroundLayout layout = ChooseGroundLayout(Tile({0, 0, 1, 2}, {0, 0, 0, 0}));
    {
        // The inner scope destroys the draw call before the last check. This layout is case 2 with
        // slots m[1], m[2], m[0], which is why m[0] is looked for at index 2 and has exactly one
        // user.
        const auto call = CreateGroundDrawCall(layout.groundCase);
        BindGroundLayout(*call, layout);
        EXPECT_EQ(call->materials[2].object, &m[0]->renderObject);
        EXPECT_EQ(m[0]->renderObject.drawCallBindings.size(), 1u);
        EXPECT_EQ(static_cast<const VectorObject*>(call->blendTransforms[3].object)->value, layout.blend2.second);
    }
    EXPECT_TRUE(m[0]->renderObject.drawCallBindings.empty());
}

TEST_F(GroundLayoutTest, NeighbouringTilesAgreeOnTheirSharedEdge)
{
    // Tile (5, 9) side 1 and tile (6, 9) side 3 are one edge: mirrored variants, so the mask
    // atlas cells they pick meet without a seam.
    for (std::uint32_t y = 0; y < 20; ++y)
        for (std::uint32_t x = 0; x < 20; ++x)
        {
            // The sum of 2 pairs variant 0 with 2, and 1 with itself. The second check does the
            // same for side 2 of a tile and side 0 of the next one in y.
            EXPECT_EQ(Utility::HashEdgeVariant(x, y, 1) + Utility::HashEdgeVariant(x + 1, y, 3), 2u);
            EXPECT_EQ(Utility::HashEdgeVariant(x, y, 2) + Utility::HashEdgeVariant(x, y + 1, 0), 2u);
        }
}

TEST(GroundVertexTypes, NamedFormatsAndTheirDeclarationsFollowTheDevice)
{
    // Each mask adds 8 bytes to the plain vertex: 40, 48, 56.
    EXPECT_EQ(GetGroundVertexType(L"VertexGround").vertexSize, 40u);
    EXPECT_EQ(GetGroundVertexType(L"VertexGround1mask").vertexSize, 48u);
    EXPECT_EQ(GetGroundVertexType(L"VertexGround2mask").vertexSize, 56u);
    EXPECT_EQ(GetGroundVertexType(L"VertexGround2mask").declaration, nullptr);
    // Names must match exactly, including their case.
    for (const wchar_t* bad : {L"vertexground", L"VertexGround2Mask", L""})
    {
        try
        {
            GetGroundVertexType(bad);
            ADD_FAILURE() << "found";
        }
        catch (const Resource::Exception& e)
        {
            EXPECT_EQ(e.Message(), L"Invalid vertex type");
        }
    }

    // A manager of its own keeps the device events below to the two declarations made here.
    Resource::DeviceResourceManager manager;
    Platform::NullDevice device{{8, 8, Platform::PixelFormat::X8R8G8B8, true}};
    const auto one = GetVertexDeclaration(L"VertexGround1mask", manager);
    const auto two = GetVertexDeclaration(L"VertexGround2mask", manager);
    EXPECT_EQ(one->type.declaration, nullptr) << "none before the device";
    manager.OnDeviceCreated(device);
    ASSERT_TRUE(one->type.declaration && two->type.declaration);
    // A weak pointer, so that the test does not keep the declaration alive itself: that would
    // upset the use count checked below.
    const std::weak_ptr<Platform::VertexDeclaration> before = one->type.declaration;
    // A reset is tried both directly and after a loss, and neither may replace the declaration.
    // Only destroying the device drops it.
    manager.OnDeviceReset(device);
    manager.OnDeviceLost();
    manager.OnDeviceReset(device);
    EXPECT_EQ(one->type.declaration, before.lock()) << "a reset keeps the declaration";
    manager.OnDeviceLost();
    manager.OnDeviceDestroyed();
    EXPECT_EQ(one->type.declaration, nullptr);
    EXPECT_EQ(two->type.declaration, nullptr);
    manager.OnDeviceCreated(device);
    ASSERT_TRUE(one->type.declaration);
    EXPECT_NE(one->type.declaration, before.lock()) << "made anew";
    EXPECT_EQ(one->type.declaration.use_count(), 1) << "made once, held only by its type";

    // The ground draw call's binding sets the type's declaration and stride.
    auto call = CreateGroundDrawCall(4);
    // The binding is given the one mask type, so applying it must set a stride of 48. 144 is among
    // the parameter ids expected in every case above.
    BindVertexDeclaration(call->vertexDeclaration.object, one);
    DrawState state;
    state.device = &device;
    call->vertexDeclaration.object.Apply(state, 144);
    EXPECT_EQ(state.stride, 48u);
    // The draw call goes first, so its binding to the declaration has ended before the device is
    // destroyed.
    call.reset();
    manager.OnDeviceDestroyed();
}
