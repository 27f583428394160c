// The life and mana globes and the energy-shield crescent over the local player's Life component:
// texts, reservation arithmetic, the liquid line, the reserved layer and trim, the label placement,
// the crescent choice and fill.
#include <gtest/gtest.h>

#include <cmath>

#include "hud_test_support.h"
#include "ui/ingame/hud/orbs.h"

namespace
{
    using UI::Controls::InGame::LifeOrb;
    using UI::Controls::InGame::ManaOrb;
    using UI::Controls::InGame::ShieldOrbOverlay;

    struct OrbTest : HudTest::HudFixture
    {
        // All the globe layers are 315 square, so a fraction of a pool becomes units by
        // multiplying by 315, and the expected numbers in the tests rest on that.
        OrbTest()
        {
            for (const wchar_t* name : {L"OrbLifeBackground", L"OrbLifeContent", L"OrbLifeForeground", L"OrbReservedLife", L"OrbManaBackground",
                                        L"OrbManaContent", L"OrbManaForeground", L"OrbReserved"})
                DefineImage(std::wstring(L"Art/2DArt/UIImages/HUD/") + name, 315, 315);
            DefineImage(L"Art/2DArt/UIImages/HUD/OrbReservedTrim", 315, 20);
            // The four crescents are 60, 80, 100 and 120 wide, so a position measured from the
            // right edge tells which one was used.
            for (int i = 0; i < 4; ++i)
                DefineImage(L"Art/2DArt/UIImages/HUD/Shield" + std::to_wstring(i), 60 + 20 * i, 315);
            DefineImage(L"Art/2DArt/UIImages/HUD/ShieldTrim", 80, 10);
            EnterWorld();
        }
        // Writes the reservation straight into the life pool and then announces it. An orb works
        // out its geometry on the announcement, so it must have its target by then.
        void Reserve(std::int32_t flat, std::int8_t percent)
        {
            Life().GetLifePool().flatReserved = flat;
            Life().GetLifePool().percentReserved = percent;
            AnnounceLife(*hero);
        }
    };

    TEST_F(OrbTest, TextsShowThePoolsWithTheReservedLines)
    {
        auto life = std::make_unique<LifeOrb>();
        auto mana = std::make_unique<ManaOrb>();
        // The values come in pairs of current and maximum: life, then mana, then shield.
        SetPools(*hero, 80, 100, 40, 50, 7, 20);
        life->SetTarget(hero);
        mana->SetTarget(hero);
        EXPECT_EQ(life->GetValueLabel().GetText(), L"<outlinecolour:argb(220,0,0,0)>{Life: 80 / 100\nShield: 7 / 20}");
        EXPECT_EQ(mana->GetValueLabel().GetText(), L"<outlinecolour:argb(220,0,0,0)>{Mana: 40 / 50}");
        EXPECT_EQ(life->GetGeometry().reservedSource.bottom, 0.0f) << "no reservation: no reserved layer";

        // This write announces nothing by itself. It has to come before Reserve, whose
        // announcement makes both orbs read their pools again.
        Life().GetManaPool().flatReserved = 10;
        Reserve(0, 35);
        EXPECT_EQ(life->GetValueLabel().GetText(), L"<outlinecolour:argb(220,0,0,0)>{Reserved Life: 35\nLife: 80 / 100\nShield: 7 / 20}");
        EXPECT_EQ(mana->GetValueLabel().GetText(), L"<outlinecolour:argb(220,0,0,0)>{Mana Reserved: 10\nMana: 40 / 50}");
        life->SetTarget(nullptr);
        mana->SetTarget(nullptr);
    }

    TEST_F(OrbTest, LiquidAndReservedLayerGeometry)
    {
        auto orb = std::make_unique<LifeOrb>();
        SetPools(*hero, 39, 100, 0, 0);
        orb->SetTarget(hero);
        Reserve(0, 35);
        const auto& g = orb->GetGeometry();
        EXPECT_EQ(g.unreservedMaximum, 65);
        // 35 % reserved of 315, then 39 of 65 fills 60 % of the rest: the liquid starts 0.61 H down.
        EXPECT_NEAR(g.contentOffset.y, 0.61f * 315.0f, 1e-3f);
        // The picture is cropped at the top by as much as it is moved down, 192.15 units, so the
        // liquid stays in place in the globe while its surface sinks.
        EXPECT_NEAR(g.contentSource.top, 0.61f * 315.0f, 1e-3f);
        // The reserved layer ends 3 units above the true line, 110.25 - 3 = 107.25, and the trim
        // starts where it ends.
        EXPECT_NEAR(g.reservedSource.bottom, 0.35f * 315.0f - 3.0f, 1e-3f);
        EXPECT_NEAR(g.trimY, 0.35f * 315.0f - 3.0f, 1e-3f);

        // A reserved height of exactly 157.5 gives the widest trim, centred on the globe.
        Reserve(50, 0);
        // Half of the globe's height is reserved, where a circle is at its widest.
        EXPECT_FLOAT_EQ(orb->GetGeometry().trimWidth, 315.0f);
        EXPECT_FLOAT_EQ(orb->GetGeometry().trimX, 0.0f);

        // Reservations above the maximum: the reserved layer covers the whole globe, no liquid.
        Reserve(90, 50);
        // 90 flat and 50 percent of 100 come to 140, which would leave -40; the result is held at
        // 0, and the reserved share at the whole globe, 315 - 3 = 312.
        EXPECT_EQ(orb->GetGeometry().unreservedMaximum, 0);
        EXPECT_FLOAT_EQ(orb->GetGeometry().reservedSource.bottom, 312.0f);
        EXPECT_FLOAT_EQ(orb->GetGeometry().contentOffset.y, 315.0f);

        // Current above the unreserved maximum clamps to a full fill up to the reserved layer.
        SetPools(*hero, 80, 100, 0, 0);
        Reserve(0, 50);
        // Only 50 is unreserved, so a current of 80 would be a fill of 1.6. Held at 1, the surface
        // stops at the reserved half, 157.5 units down.
        EXPECT_FLOAT_EQ(orb->GetGeometry().contentOffset.y, 157.5f);
        orb->SetTarget(nullptr);
    }

    TEST_F(OrbTest, HostilePoolsGiveNoBrokenGeometry)
    {
        auto orb = std::make_unique<LifeOrb>();
        orb->SetTarget(hero);
        // The cases press on the arithmetic: a product and sums beyond 32 bits, negative
        // reservations that would raise the unreserved maximum, a maximum of 0 as divisor, a
        // negative maximum, and both ends of the percent's range.
        for (auto [maximum, flat, percent] : std::vector<std::tuple<std::int32_t, std::int32_t, std::int8_t>>{
                 {2147483647, 0, 100}, {2147483647, -2147483647, -128}, {0, 0, 0}, {-5, 3, 7}, {100, 2147483647, 127}})
        {
            ActorTest::World::SetStat(*hero, 248, maximum);
            Life().GetLifePool().flatReserved = flat;
            Life().GetLifePool().percentReserved = percent;
            AnnounceLife(*hero);
            const auto& g = orb->GetGeometry();
            // No exact numbers are expected here, only that the results stay finite and the liquid
            // line stays within the globe.
            EXPECT_GE(g.unreservedMaximum, 0);
            EXPECT_TRUE(std::isfinite(g.contentOffset.y) && g.contentOffset.y >= 0.0f && g.contentOffset.y <= 315.0f) << maximum;
            EXPECT_TRUE(std::isfinite(g.trimX) && std::isfinite(g.trimWidth));
        }
        orb->SetTarget(nullptr);
    }

    TEST_F(OrbTest, ContentIsNotDrawnAtZeroAndTheLabelSitsAboveTheGlobe)
    {
        auto orb = std::make_unique<LifeOrb>();
        Show(orb);
        orb->SetTarget(hero);
        BeginDraws();
        orb->Draw(Context());
        // Flushing makes the batched quads reach the device, so the vertices of this draw can be
        // counted.
        UI::Renderer2D::Get().batch.Flush();
        const std::size_t full = device.draws.empty() ? 0 : device.draws.back().vertices.size();
        // Cleared so that the second count holds nothing of the first draw.
        device.draws.clear();
        SetPools(*hero, 0, 100, 0, 0);
        orb->SetTarget(hero);
        EXPECT_EQ(orb->GetCurrent(), 0u);
        orb->Draw(Context());
        UI::Renderer2D::Get().batch.Flush();
        const std::size_t empty = device.draws.empty() ? 0 : device.draws.back().vertices.size();
        EndDraws();
        // A quad is two triangles of three vertices each.
        EXPECT_EQ(full - empty, 6u) << "one quad less: the liquid";

        UI::Controls::MouseEventArgs args;
        EXPECT_FALSE(orb->GetValueLabel().IsVisible());
        orb->OnMouseEnter(args);
        EXPECT_TRUE(orb->GetValueLabel().IsVisible());
        // The label's lower edge is 15 units above the globe's top: one 40 high sits at -55.
        EXPECT_FLOAT_EQ(orb->GetValueLabel().GetPosition().y, -orb->GetValueLabel().GetHeight() - 15.0f);
        orb->OnMouseLeave(args);
        EXPECT_FALSE(orb->GetValueLabel().IsVisible());
        orb->SetPinned(true);
        orb->OnMouseLeave(args);
        EXPECT_TRUE(orb->GetValueLabel().IsVisible()) << "a pinned label stays";
        orb->SetTarget(nullptr);
        Top().children.Remove(orb.get());
    }

    TEST_F(OrbTest, ShieldCrescentByRatioAndFill)
    {
        auto overlay = std::make_unique<ShieldOrbOverlay>();
        struct Case
        {
            std::int32_t shieldMax;
            int crescent;
        };
        // The maximum life stays at 100, so the shield maximum is also the ratio in percent. The
        // values sit on both sides of each change: 49 to 50, 37 to 38 and 25 to 26.
        for (const Case& c : std::vector<Case>{{50, 3}, {49, 2}, {38, 2}, {37, 1}, {26, 1}, {25, 0}, {1, 0}})
        {
            // The shield is full in each case, so only the ratio of the maximums varies.
            SetPools(*hero, 100, 100, 0, 0, c.shieldMax, c.shieldMax);
            overlay->SetTarget(hero);
            EXPECT_EQ(overlay->GetGeometry().crescent, c.crescent) << c.shieldMax;
        }
        // Full: fill line at the top, a trim of no height; the crescent hugs the right edge.
        EXPECT_FLOAT_EQ(overlay->GetGeometry().fillY, 0.0f);
        // These checks read what the last case left behind, a full shield of 1 with the 60 wide
        // crescent, so the order of the cases matters.
        EXPECT_NEAR(overlay->GetGeometry().trimHeight, 0.0f, 1e-3f);
        EXPECT_FLOAT_EQ(overlay->GetGeometry().crescentX, 315.0f - 60.0f);
        // Half of a 315-unit crescent: the trim at full height.
        SetPools(*hero, 100, 100, 0, 0, 25, 50);
        overlay->SetTarget(hero);
        EXPECT_FLOAT_EQ(overlay->GetGeometry().fillY, 157.5f);
        // At half fill the trim has the full 10 units of its image; towards a full shield it
        // shrinks to nothing.
        EXPECT_FLOAT_EQ(overlay->GetGeometry().trimHeight, 10.0f);
        // Above the maximum: a full crescent.
        SetPools(*hero, 100, 100, 0, 0, 80, 50);
        overlay->SetTarget(hero);
        EXPECT_FLOAT_EQ(overlay->GetGeometry().fillY, 0.0f);

        // A maximum of 0 keeps the last geometry; a current of 0 draws nothing.
        SetPools(*hero, 100, 100, 0, 0, 0, 0);
        overlay->SetTarget(hero);
        // Crescent 3 is left over from the 50 to 100 ratio before; with no maximum there is no
        // fill to work out.
        EXPECT_EQ(overlay->GetGeometry().crescent, 3);
        EXPECT_FLOAT_EQ(overlay->GetGeometry().fillY, 0.0f);
        BeginDraws();
        overlay->Draw(Context());
        UI::Renderer2D::Get().batch.Flush();
        // Checked before the next draw in the same scene, so that the first device draw found
        // after it is the crescent's.
        EXPECT_TRUE(device.draws.empty());
        SetPools(*hero, 100, 100, 0, 0, 50, 50);
        overlay->SetTarget(hero);
        overlay->Draw(Context());
        UI::Renderer2D::Get().batch.Flush();
        ASSERT_FALSE(device.draws.empty());
        EXPECT_EQ(device.draws.front().destBlend, 2u) << "drawn additively (destination factor one)";
        EXPECT_EQ(UI::Renderer2D::Get().batch.GetBlendMode(), 0) << "and back to alpha blending";
        EndDraws();
        overlay->SetTarget(nullptr);
    }
}
