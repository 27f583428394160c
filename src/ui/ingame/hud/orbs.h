#pragma once
// The life and mana globes: a pool drawn as liquid filling a glass globe from the bottom, its
// reserved part as a layer hanging from the top with a trim along the globe's curve, and the
// numbers shown above the globe on hover or when pinned. The energy-shield crescent is drawn over
// the life globe by a control of its own.

#include <cstdint>
#include <memory>
#include <string>

#include "game/components/life.h"
#include "ui/controls/standard/advanced_label.h"
#include "ui/controls/standard/frame.h"
#include "ui/ingame/common/hud_support.h"

namespace Game
{
    class GameObject;
}

namespace UI::Controls::InGame
{
    // What the globe draws, computed when the pool changes.
    struct OrbGeometry
    {
        std::int32_t unreservedMaximum = 0;
        FloatRect contentSource;
        FloatPoint contentOffset;
        FloatRect reservedSource;
        float trimX = 0.0f, trimY = 0.0f, trimWidth = 0.0f;
    };

    class Orb : public Standard::Frame, protected Game::LifeListener
    {
    public:
        Orb();
        ~Orb() override;

        void SetTarget(Game::GameObject* target);
        // Pinned: the value label stays shown.
        void SetPinned(bool pinned);
        bool IsPinned() const { return pinned_; }
        Standard::ThemedLabel& GetValueLabel() const { return *valueLabel_; }

        void OnSizeChanged() override;
        void OnMouseEnter(MouseEventArgs& args) override;
        void OnMouseLeave(MouseEventArgs& args) override;
        void Update(float totalTime, float elapsed) override;

    protected:
        void PlaceLabel();

    private:
        void OnLabelSizeChanged(Element*) { PlaceLabel(); }
        void OnTargetLost() { SetTarget(nullptr); }

        Standard::ThemedLabel* valueLabel_;
        bool pinned_ = false;
        ObjectWatch target_;
        Game::Components::Life* life_ = nullptr;
    };

    // The unreserved maximum of a pool: M − flat − ceil(single(M × P) × 0.01), at least 0; the
    // product in 64 bits.
    std::int32_t UnreservedMaximum(std::int32_t maximum, std::int32_t flatReserved, std::int32_t percentReserved);

    class PoolOrb : public Orb
    {
    public:
        const OrbGeometry& GetGeometry() const { return geometry_; }
        std::uint32_t GetCurrent() const { return current_; }
        void Draw(const DrawContext& context) override;

    protected:
        enum class Kind
        {
            Life,
            Mana,
        };
        explicit PoolOrb(Kind kind);
        void OnLifeChanged(Game::Components::Life& life) override;

    private:
        Kind kind_;
        std::uint32_t current_ = 0;
        std::shared_ptr<Image> background_, content_, foreground_, reserved_, trim_;
        OrbGeometry geometry_;
    };

    class LifeOrb : public PoolOrb
    {
    public:
        LifeOrb() : PoolOrb(Kind::Life) {}
    };

    class ManaOrb : public PoolOrb
    {
    public:
        ManaOrb() : PoolOrb(Kind::Mana) {}
    };

    // The energy-shield crescent over the right side of the life globe, filled from the bottom, in
    // one of four thicknesses by the shield's size against the life.
    class ShieldOrbOverlay : public Standard::Frame, private Game::LifeListener
    {
    public:
        bool HasUpdateWork() const override { return FrameUpdateWork<ShieldOrbOverlay>(); }
        struct Geometry
        {
            int crescent = -1;  // Shield0-3; -1 before any
            FloatRect source;
            float crescentX = 0.0f, fillY = 0.0f;
            float trimX = 0.0f, trimY = 0.0f, trimWidth = 0.0f, trimHeight = 0.0f;
        };

        ShieldOrbOverlay();
        ~ShieldOrbOverlay() override;
        void SetTarget(Game::GameObject* target);
        void Draw(const DrawContext& context) override;
        const Geometry& GetGeometry() const { return geometry_; }
        std::uint32_t GetCurrent() const { return current_; }

    private:
        void OnLifeChanged(Game::Components::Life& life) override;
        void OnTargetLost() { SetTarget(nullptr); }

        std::uint32_t current_ = 0, maximum_ = 0;
        std::shared_ptr<Image> crescents_[4], trim_;
        float edgeOverlap_ = 0, trimEdgeOverlap_ = 0, trimTopOverlap_ = 0;
        float trimWidths_[4] = {};
        Geometry geometry_;
        ObjectWatch target_;
        Game::Components::Life* life_ = nullptr;
    };
}
