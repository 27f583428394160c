/*
 * Chooses a drawing case for one ground tile from the materials and ground indices at its four
 * corners, then creates and fills a draw call for that case. ChooseGroundLayout counts the changes
 * met on a walk round the corners, puts the materials into slots and looks up blend transforms in
 * a table built once. CreateGroundDrawCall turns a case number into a draw call, and
 * BindGroundLayout puts a layout's materials, transforms and mask flag into its records. The draw
 * call must be created with the layout's own case number before the layout is bound to it. Corner
 * patterns that have no case end in MaterialLayoutUnsupported.
 */
#include "renderer/ground_draw_calls.h"

#include "renderer/standard_chains.h"
#include "utility/geometry.h"

#include <optional>

namespace Renderer::DrawCalls::Terrain
{
    // The position in this array is the case number that Choose stores and the switch in
    // CreateGroundDrawCall tests, so the order must not change. The GroundDrawCall constructor
    // passes the name to GroundChain to find its chain.
    const std::array<const char*, 12> GroundCaseNames = {"1a", "2a", "3a", "4a", "1a1b", "2a1b", "2a2b", "3a1b", "1a1b1c", "1a1c", "2a1c", "3a1c"};

    namespace
    {
        // One blend pattern in its unturned form; BuildGroundBlendTable derives the turned and
        // mirrored forms from it.
        struct BaseEntry
        {
            // Two corner numbers (0 to 3), then the edge code of each (0 to 2), in the argument
            // order of BlendKey.
            std::uint8_t k[4];
            // These become the third components of the two transform rows and stay the same in all
            // eight orientations.
            float u, v;
        };
        constexpr BaseEntry kBaseEntries[] = {
            {{0, 3, 0, 2}, 0.0625f, 0.4375f}, {{0, 2, 0, 2}, 0.3125f, 0.4375f}, {{2, 0, 2, 0}, 0.4375f, 0.4375f}, {{0, 3, 2, 0}, 0.0625f, 0.5625f},
            {{0, 3, 1, 2}, 0.1875f, 0.5625f}, {{0, 3, 2, 1}, 0.3125f, 0.5625f}, {{3, 0, 0, 2}, 0.4375f, 0.5625f}, {{1, 3, 0, 0}, 0.0625f, 0.6875f},
            {{0, 3, 2, 2}, 0.1875f, 0.6875f}, {{1, 3, 0, 1}, 0.3125f, 0.6875f}, {{3, 1, 0, 0}, 0.4375f, 0.6875f}, {{2, 3, 1, 1}, 0.0625f, 0.8125f},
            {{0, 3, 1, 1}, 0.1875f, 0.8125f}, {{1, 2, 2, 0}, 0.3125f, 0.8125f}, {{3, 1, 1, 1}, 0.4375f, 0.8125f}, {{3, 0, 2, 1}, 0.0625f, 0.9375f},
            {{3, 0, 1, 2}, 0.1875f, 0.9375f}, {{3, 0, 2, 2}, 0.3125f, 0.9375f}, {{3, 1, 1, 0}, 0.4375f, 0.9375f},
        };
        // (m00, m01, m10, m11) by orientation.
        constexpr float kOrientations[8][4] = {{1, 0, 0, 1},  {0, 1, -1, 0}, {-1, 0, 0, -1}, {0, -1, 1, 0},
                                               {-1, 0, 0, 1}, {0, -1, -1, 0}, {1, 0, 0, -1}, {0, 1, 1, 0}};
    }

    // Expands each base entry into four turns and four mirrored turns. For {0, 3, 0, 2} with i =
    // 1, the corners become 1 and (3 + 1) & 3 = 0 and the codes stay 0 and 2; the stored rows are
    // (0, 1, 0.0625, 0) and (-1, 0, 0.4375, 0). The fourth components are left at 0 because they
    // belong to the tile and Lookup fills them in.
    GroundBlendTable BuildGroundBlendTable()
    {
        GroundBlendTable table(8);
        table.max_load_factor(1.0f);
        for (const BaseEntry& e : kBaseEntries)
            for (int i = 0; i < 8; ++i)
            {
                std::uint32_t key;
                // A turn moves both corners by i and leaves the edge codes alone. A mirrored form
                // also exchanges the two corners and their codes, and replaces each code by 2
                // minus itself.
                if (i < 4)
                    key = BlendKey(std::uint8_t((e.k[0] + i) & 3), std::uint8_t((e.k[1] + i) & 3), e.k[2], e.k[3]);
                else
                {
                    // Mirroring exchanges corners 1 and 3 and keeps 0 and 2. For {0, 3, 0, 2} with
                    // i = 5, corner 3 becomes 1 and then (1 + 5) & 3 = 2, corner 0 becomes 1, and
                    // the codes become 0 and 2, giving the key for (2, 1, 0, 2).
                    const auto unodd = [](std::uint8_t k) { return std::uint8_t((k & 1) ? (k + 2) & 3 : k); };
                    key = BlendKey(std::uint8_t((unodd(e.k[1]) + i) & 3), std::uint8_t((unodd(e.k[0]) + i) & 3), std::uint8_t(2 - e.k[3]),
                                   std::uint8_t(2 - e.k[2]));
                }
                const float* m = kOrientations[i];
                // Different orientations can reach the same key, and the later one wins. {0, 2, 0,
                // 2} gives (2, 0, 0, 2) both at i = 2 and at i = 4, so the mirrored matrix is
                // kept; changing the loop order would change the result.
                table[key] = {{m[0], m[1], e.u, 0.0f}, {m[2], m[3], e.v, 0.0f}};
            }
        return table;
    }

    const GroundBlendTable& GetGroundBlendTable()
    {
        // Built on the first call and shared by all later ones; the language makes this
        // initialisation run once even when threads race for it. It is const, so Lookup has to
        // work on a copy.
        static const GroundBlendTable table = BuildGroundBlendTable();
        return table;
    }

    // The prefix is added here, so callers pass only the reason, and what() gives for example
    // "Material layout unsupported: Unsupported ground case at 12,7".
    MaterialLayoutUnsupported::MaterialLayoutUnsupported(const std::string& message)
        : std::runtime_error("Material layout unsupported: " + message)
    {
    }

    namespace
    {
        // The working state of one choice.
        class Chooser
        {
        public:
            // Keeps a reference to the corners, which must outlive the chooser, but its own copy
            // of the ground indices, because Choose may renumber them.
            explicit Chooser(const GroundCorners& in) : c(in), g(in.groundIndices) {}

            GroundLayout Choose();

        private:
            [[noreturn]] void Unsupported() const
            {
                throw MaterialLayoutUnsupported("Unsupported ground case at " + std::to_string(c.x) + "," + std::to_string(c.y));
            }
            // Corner numbers wrap round the tile through & 3, here and in the accessors below, so
            // callers may write i + 1 or F - 2 freely: corner 4 is corner 0 and corner -1 is
            // corner 3.
            const Materials::Material* P(int corner) const { return c.materials[std::size_t(corner & 3)].Get(); }
            const MaterialHandle& PH(int corner) const { return c.materials[std::size_t(corner & 3)]; }
            // Reads the working copy, so after Choose has exchanged indices 0 and 1 this gives the
            // exchanged value.
            int G(int corner) const { return g[std::size_t(corner & 3)]; }
            std::uint8_t V(int corner) const
            {
                return std::uint8_t(Utility::HashEdgeVariant(std::uint32_t(c.x), std::uint32_t(c.y), std::uint32_t(corner & 3)));
            }
            // The edge code supplied with the corner, used where the hashed variant of V is not
            // wanted. Anything above 2 counts as 1, which keeps the code within the range the base
            // entries use.
            std::uint8_t S(int corner) const
            {
                const std::uint8_t code = c.cornerCodes[std::size_t(corner & 3)];
                return code > 2 ? 1 : code;
            }
            BlendTransform Lookup(std::uint32_t key) const
            {
                const auto& table = GetGroundBlendTable();
                const auto found = table.find(key);
                // Nothing is read outside the table: a key it lacks is a pattern we cannot draw.
                if (found == table.end())
                    Unsupported();
                // A copy, because the fourth components come from this tile while the table entry
                // is shared by all tiles.
                BlendTransform t = found->second;
                t.first[3] = c.f1;
                t.second[3] = c.f2;
                return t;
            }
            // T takes the hashed variant for both corners; U below takes it for the first only and
            // the supplied corner code for the second.
            BlendTransform T(int a, int b) const { return Lookup(BlendKey(std::uint8_t(a & 3), std::uint8_t(b & 3), V(a), V(b))); }
            BlendTransform U(int a, int b) const { return Lookup(BlendKey(std::uint8_t(a & 3), std::uint8_t(b & 3), V(a), S(b))); }
            // The last corner whose index passes; every case's counts guarantee one, but arbitrary
            // input is refused rather than trusted.
            template <typename Test>
            int Last(Test test) const
            {
                int found = -1;
                for (int i = 0; i < 4; ++i)
                    if (test(G(i)))
                        found = i;
                if (found < 0)
                    Unsupported();
                return found;
            }
            // Unlike Last, this hands the test the corner number, not its ground index, so that
            // the test can also look at neighbouring corners.
            template <typename Test>
            int First(Test test) const
            {
                for (int i = 0; i < 4; ++i)
                    if (test(i))
                        return i;
                Unsupported();
            }
            // Fills the slots from 0 in the order given and leaves the others as they were. There
            // is no bounds check: a list must not be longer than the layout's material array.
            void Slots(std::initializer_list<MaterialHandle> handles)
            {
                std::size_t k = 0;
                for (const MaterialHandle& h : handles)
                    layout.materials[k++] = h;
            }

            const GroundCorners& c;
            std::array<std::uint8_t, 4> g;
            GroundLayout layout;
        };

        // Sorts the tile by A, B and C, the numbers of runs of ground index 0, 1 and 2 round the
        // corners, and handles each supported combination in its own branch. It may renumber the
        // indices and it moves the layout out at the end, so a chooser serves for one call only.
        GroundLayout Chooser::Choose()
        {
            const bool centre = bool(c.centre);
            if (centre && !c.userMask)
                throw MaterialLayoutUnsupported("If you have a center material you need a user mask");
            // Must come before the counting, since the index is used as a subscript into an array
            // of three.
            for (const std::uint8_t index : g)
                if (index > 2)
                    Unsupported();

            // A corner is counted under its own index when the next corner differs in material or
            // index, so each run counts once, at its last corner. Materials a, a, b, b with
            // indices 0, 0, 1, 1 count corner 1 for index 0 and corner 3 for index 1, giving A = 1
            // and B = 1. A uniform tile counts nothing.
            int count[3] = {0, 0, 0};
            for (int i = 0; i < 4; ++i)
                if (P(i) != P(i + 1) || G(i) != G(i + 1))
                    ++count[G(i)];

            int A, B = 0, C = 0;
            // A uniform tile has no changes at all, yet it still holds one material, hence the 1.
            // The next branch treats a tile lying wholly on index 2 as if it were index 0, so it
            // needs no user mask.
            if (count[1] == 0 && count[2] == 0)
                A = count[0] == 0 ? 1 : count[0];
            else if (count[0] == 0 && count[1] == 0)
                A = count[2];
            else
            {
                if (!c.userMask)
                    throw MaterialLayoutUnsupported("With no user mask you can't have ground indices other than 0");
                if (count[1] > count[0])
                {
                    // Exchanging indices 0 and 1 makes A the larger count, so the branches below
                    // need no mirror images of themselves; the inverted green mask records the
                    // exchange. Indices 1, 1, 1, 0 with four different materials become 0, 0, 0,
                    // 1, which is A = 3 and B = 1.
                    layout.invertGreenMask = true;
                    for (std::uint8_t& index : g)
                        index = index == 0 ? 1 : index == 1 ? 0 : index;
                    A = count[1];
                    B = count[0];
                }
                else
                {
                    A = count[0];
                    B = count[1];
                }
                C = count[2];
            }

            const auto splitTwo = [&](int groundCase) {
                // Which two corners carry the two materials of a tile split in two.
                bool split = true;
                // The result is that m and k are the last corners of the two runs, lower number
                // first. Materials a, a, b, b give m = 1 and k = 3; a, b, b, a give 0 and 2; a, a,
                // a, b give 2 and 3. This holds only for exactly two runs, which A = 2 with B = C
                // = 0 guarantees.
                int q = 0, r;
                if (P(1) == P(0))
                    split = false;
                if (P(1) == P(2))
                    r = 0;
                else
                {
                    r = 1;
                    if (!split)
                        split = true, r = 0, q = 1;
                }
                int k = split && P(2) != P(3) ? 2 : r;
                int m = P(2) == P(3) || split ? q : 2;
                if (P(0) != P(3))
                {
                    if (P(2) != P(3) || split)
                        k = 3;
                    else
                        m = 3;
                }
                layout.groundCase = groundCase;
                layout.blend1 = T(m, k);
                if (groundCase == 5)
                    Slots({PH(m), PH(k), c.centre});
                else
                    Slots({PH(m), PH(k)});
            };
            // Two materials on index 0 meet at one edge, and a third lies on maskIndex. Here i is
            // the corner just before that edge, e the number of masked corners and t the last of
            // them. Materials a, b, c, c with indices 0, 0, 1, 1 give i = 0, e = 2 and t = 3, so
            // the slots are a, b, c and the key uses corners 0 and 2.
            const auto oneMaskEdge = [&](int groundCase, int maskIndex) {
                const int i = First([&](int j) { return P(j) != P(j + 1) && G(j) == 0 && G(j + 1) == 0; });
                int e = 0, t = -1;
                for (int j = 0; j < 4; ++j)
                    if (G(j) == maskIndex)
                        ++e, t = j;
                if (t < 0)
                    Unsupported();
                layout.groundCase = groundCase;
                // With two masked corners, i + 2 is one of them and takes its hashed variant; with
                // a single one, the supplied corner code is used instead.
                layout.blend1 = Lookup(BlendKey(std::uint8_t(i & 3), std::uint8_t((i + 2) & 3), V(i), e == 2 ? V(i + 2) : S(i + 2)));
                Slots({PH(i), PH(i + 1), PH(t)});
            };
            // Four runs on four corners mean that each corner stands alone and exactly one, F, has
            // maskIndex. For F = 0 the blends pair the opposite corners 1 with 3 and 2 with 0, and
            // the slots take corners 1, 2, 3, 0, so the masked material comes last.
            const auto threeAndOne = [&](int groundCase, int maskIndex) {
                const int F = First([&](int j) { return G(j) == maskIndex; });
                layout.groundCase = groundCase;
                layout.blend1 = U(F + 1, F - 1);
                layout.blend2 = U(F - 2, F);
                Slots({PH(F + 1), PH(F - 2), PH(F - 1), PH(F)});
            };

            if (A == 1 && B == 0 && C == 0)
            {
                if (!centre)
                {
                    layout.groundCase = 0;
                    Slots({PH(0)});
                }
                else
                {
                    layout.groundCase = 4;
                    Slots({PH(0), c.centre});
                }
            }
            else if (A == 1 && B == 0 && C == 1 && !centre)
            {
                layout.groundCase = 9;
                Slots({PH(Last([](int i) { return i == 0; })), PH(Last([](int i) { return i != 0; }))});
            }
            else if (A == 1 && B == 1 && C == 0)
            {
                layout.groundCase = 4;
                // By now at least one corner has index 0 and one has another, so both searches
                // succeed. A centre material is accepted only if it equals one of the two, and
                // then needs no slot of its own.
                const MaterialHandle& a = PH(Last([](int i) { return i == 0; }));
                const MaterialHandle& b = PH(Last([](int i) { return i != 0; }));
                if (centre && c.centre != a && c.centre != b)
                    throw MaterialLayoutUnsupported("Center material set with tile that does not equal g1 or g2 material.");
                Slots({a, b});
            }
            else if (A == 1 && B == 1 && C == 1 && !centre)
            {
                layout.groundCase = 8;
                Slots({PH(Last([](int i) { return i == 0; })), PH(Last([](int i) { return i == 1; })), PH(Last([](int i) { return i == 2; }))});
            }
            else if (A == 2 && B == 0 && C == 0)
                splitTwo(centre ? 5 : 1);
            else if (A == 2 && B == 0 && C == 1 && !centre)
                oneMaskEdge(10, 2);
            else if (A == 2 && B == 1 && C == 0 && !centre)
                oneMaskEdge(5, 1);
            else if (A == 2 && B == 2 && !centre)
            {
                // Two runs of each index fill all four corners, so equal indices at 0 and 2 mean
                // that the indices alternate; otherwise equal indices sit side by side.
                if (G(0) == G(2))
                {
                    if (P(2) == P(0) && P(1) == P(3))
                    {
                        layout.groundCase = 4;
                        const int zero = G(0) == 0 ? 0 : 1;
                        Slots({PH(zero), PH(zero + 1)});
                    }
                    else if (P(2) == P(0))
                    {
                        layout.groundCase = 5;
                        // The two differing materials at corners 1 and 3 take the first slots.
                        // When corner 0 has index 0 they lie on index 1, so the mask has to be
                        // inverted. Equal counts never trigger the exchange above, so no earlier
                        // flag is overwritten here.
                        layout.invertGreenMask = G(0) == 0;
                        layout.blend1 = T(1, 3);
                        Slots({PH(1), PH(3), PH(0)});
                    }
                    else if (P(1) == P(3))
                    {
                        layout.groundCase = 5;
                        layout.invertGreenMask = G(0) != 0;
                        layout.blend1 = T(1, 3);
                        Slots({PH(0), PH(2), PH(1)});
                    }
                    else
                    {
                        layout.groundCase = 6;
                        layout.blend1 = T(0, 2);
                        if (G(0) == 0)
                            Slots({PH(3), PH(1), PH(0), PH(2)});
                        else
                            Slots({PH(0), PH(2), PH(3), PH(1)});
                    }
                }
                else
                {
                    layout.groundCase = 6;
                    // Finds where index 0 gives way to index 1. Indices 0, 0, 1, 1 give j = 1, so
                    // the blend uses corners 2 and 0 and the slots take corners 1, 0, 2, 3.
                    const int j = First([&](int i) { return G(i) == 0 && G(i + 1) == 1; });
                    layout.blend1 = T(j + 1, j - 1);
                    Slots({PH(j), PH(j - 1), PH(j + 1), PH(j + 2)});
                }
            }
            else if (A == 3 && B == 0 && C == 0 && !centre)
            {
                layout.groundCase = 2;
                // Three runs leave exactly one pair of equal neighbours, starting at i. Materials
                // a, a, b, c give i = 0, slots b, c, a, blend2 from corners 2 and 0, and blend1
                // from corners 3 and 1.
                const int i = First([&](int j) { return P(j) == P(j + 1); });
                layout.blend2 = T(i + 2, i);
                layout.blend1 = T(i + 3, i + 1);
                Slots({PH(i + 2), PH(i + 3), PH(i)});
            }
            else if (A == 3 && B == 1 && !centre)
                threeAndOne(7, 1);
            else if (A == 3 && B != 1 && C == 1 && !centre)
                threeAndOne(11, 2);
            else if (A == 4 && !centre)
            {
                // Four runs only mean that neighbours differ; opposite corners may still match.
                // Materials a, b, a, b also come here and fill the slots with a, b, b, a.
                layout.groundCase = 3;
                layout.blend2 = T(0, 2);
                layout.blend1 = T(1, 3);
                Slots({PH(0), PH(1), PH(3), PH(2)});
            }
            else
                Unsupported();
            // The layout is a member, so a plain return would copy it together with its handles.
            return std::move(layout);
        }
    }

    GroundLayout ChooseGroundLayout(const GroundCorners& corners) { return Chooser(corners).Choose(); }

    // ---------------------------------------------------------------------------------------
    // Draw calls

    GroundDrawCall::GroundDrawCall(int groundCase)
        : DrawCall(*GroundChain(GroundCaseNames.at(std::size_t(groundCase)))), m_case(groundCase)
    {
        // Links the records that every ground case has; the derived constructors then add those
        // their own case needs.
        LinkRecords({&vertexDeclaration, &worldTransform, &indexBuffer, &vertexBuffer, &renderStateChange});
    }

    void GroundDrawCall::LinkRecords(std::initializer_list<GraphicsObjectProvider*> records)
    {
        for (GraphicsObjectProvider* record : records)
            LinkBinding(*record);
    }

    // Takes the material records off their render objects, which would otherwise still list
    // records that are about to be destroyed. The cast relies on these records holding nothing but
    // a RenderObject, which is what BindGroundLayout stores in them.
    GroundDrawCall::~GroundDrawCall()
    {
        gridEntry.Remove();
        for (GraphicsObjectLink& material : materials)
            if (material.object)
                const_cast<RenderObject*>(static_cast<const RenderObject*>(material.object))->RemoveDrawCall(material);
    }

    GroundDrawCall1a::GroundDrawCall1a() : GroundDrawCall(0)
    {
        LinkRecords({&materials[0]});
    }
    GroundDrawCall2a::GroundDrawCall2a() : GroundDrawCall(1)
    {
        LinkRecords({&materials[0], &materials[1], &userBlendTexture, &blendTransforms[0], &blendTransforms[1]});
    }
    GroundDrawCall3a::GroundDrawCall3a()
        : GroundDrawCall(2)
    {
        LinkRecords({&materials[0], &materials[1], &materials[2], &userBlendTexture, &blendTransforms[0], &blendTransforms[1], &blendTransforms[2], &blendTransforms[3]});
    }
    GroundDrawCall4a::GroundDrawCall4a()
        : GroundDrawCall(3)
    {
        LinkRecords({&materials[0], &materials[1], &materials[2], &materials[3], &userBlendTexture, &blendTransforms[0], &blendTransforms[1], &blendTransforms[2], &blendTransforms[3]});
    }
    // Serves cases 4 and 9, which need the same records and differ only in their chain; any number
    // other than 9 becomes 4.
    GroundDrawCall1a1b::GroundDrawCall1a1b(int groundCase) : GroundDrawCall(groundCase == 9 ? 9 : 4)
    {
        LinkRecords({&materials[0], &materials[1], &userBlendTexture});
    }
    GroundDrawCall2a1b::GroundDrawCall2a1b()
        : GroundDrawCall(5)
    {
        LinkRecords({&materials[0], &materials[1], &materials[2], &blendTransforms[0], &blendTransforms[1], &userBlendTexture, &invertGreenMask});
    }
    // Serves cases 7 and 11 in the same way, with any number other than 11 becoming 7.
    GroundDrawCall3a1b::GroundDrawCall3a1b(int groundCase)
        : GroundDrawCall(groundCase == 11 ? 11 : 7)
    {
        LinkRecords({&materials[0], &materials[1], &materials[2], &materials[3], &blendTransforms[0], &blendTransforms[1], &blendTransforms[2], &blendTransforms[3], &userBlendTexture, &invertGreenMask});
    }
    // Has no record for the inverted mask: this case arises only from counts of 2 and 2, where
    // indices 0 and 1 are not exchanged.
    GroundDrawCall2a2b::GroundDrawCall2a2b()
        : GroundDrawCall(6)
    {
        LinkRecords({&materials[0], &materials[1], &materials[2], &materials[3], &blendTransforms[0], &blendTransforms[1], &userBlendTexture});
    }
    GroundDrawCall1a1b1c::GroundDrawCall1a1b1c() : GroundDrawCall(8)
    {
        LinkRecords({&materials[0], &materials[1], &materials[2], &userBlendTexture, &invertGreenMask});
    }
    GroundDrawCall2a1c::GroundDrawCall2a1c()
        : GroundDrawCall(10)
    {
        LinkRecords({&materials[0], &materials[1], &materials[2], &blendTransforms[0], &blendTransforms[1], &userBlendTexture});
    }

    // The case is fixed for the life of the draw call, so a tile whose layout changes to another
    // case needs a new one. The material records stay empty until BindGroundLayout runs; a number
    // outside 0 to 11 throws std::out_of_range.
    std::unique_ptr<GroundDrawCall> CreateGroundDrawCall(int groundCase)
    {
        switch (groundCase)
        {
        case 0: return std::make_unique<GroundDrawCall1a>();
        case 1: return std::make_unique<GroundDrawCall2a>();
        case 2: return std::make_unique<GroundDrawCall3a>();
        case 3: return std::make_unique<GroundDrawCall4a>();
        case 4: return std::make_unique<GroundDrawCall1a1b>(4);
        case 5: return std::make_unique<GroundDrawCall2a1b>();
        case 6: return std::make_unique<GroundDrawCall2a2b>();
        case 7: return std::make_unique<GroundDrawCall3a1b>(7);
        case 8: return std::make_unique<GroundDrawCall1a1b1c>();
        case 9: return std::make_unique<GroundDrawCall1a1b>(9);
        case 10: return std::make_unique<GroundDrawCall2a1c>();
        case 11: return std::make_unique<GroundDrawCall3a1b>(11);
        default: throw std::out_of_range("ground case " + std::to_string(groundCase));
        }
    }

    // Can be called again on the same draw call to replace its materials. The numbers of slots and
    // blends come from the draw call's case; layout.groundCase is not checked, so the caller must
    // make sure that the two agree.
    void BindGroundLayout(GroundDrawCall& drawCall, const GroundLayout& layout)
    {
        // Bindings take part in sorting and comparing draw calls, so the records are changed only
        // between this Disable and the Enable at the end.
        drawCall.Disable(0);
        const int materials = GroundCaseMaterialCounts.at(std::size_t(drawCall.GroundCase()));
        for (int k = 0; k < 4; ++k)
        {
            GraphicsObjectLink& record = drawCall.materials[std::size_t(k)];
            // The old material is reachable only through the record, so it must be told before the
            // pointer is cleared. This covers all four slots, including those the case does not
            // use.
            if (record.object)
                const_cast<RenderObject*>(static_cast<const RenderObject*>(record.object))->RemoveDrawCall(record);
            record.object = nullptr;
            // An empty handle leaves the record without an object. A material that fills two slots
            // is registered once for each record.
            if (k < materials && layout.materials[std::size_t(k)])
            {
                RenderObject& object = layout.materials[std::size_t(k)]->renderObject;
                record.object = &object;
                object.AddDrawCall(record);
            }
        }
        const int blends = GroundCaseBlendCounts.at(std::size_t(drawCall.GroundCase()));
        const BlendTransform* transforms[2] = {&layout.blend1, &layout.blend2};
        for (int b = 0; b < blends; ++b)
        {
            // Each blend takes two consecutive records: blend1 goes to 0 and 1, blend2 to 2 and 3.
            // The records point at values inside this same draw call, so a copied or moved one
            // would still refer to the original's values.
            drawCall.blendValues[std::size_t(2 * b)].value = transforms[b]->first;
            drawCall.blendValues[std::size_t(2 * b + 1)].value = transforms[b]->second;
            drawCall.blendTransforms[std::size_t(2 * b)].object = &drawCall.blendValues[std::size_t(2 * b)];
            drawCall.blendTransforms[std::size_t(2 * b + 1)].object = &drawCall.blendValues[std::size_t(2 * b + 1)];
        }
        drawCall.invertValue.value = layout.invertGreenMask;
        drawCall.invertGreenMask.object = &drawCall.invertValue;
        drawCall.Enable(0);
    }
}
