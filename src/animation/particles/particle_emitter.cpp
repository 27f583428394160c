/*
 * Simulates particle emitters and hands their state to the renderer. Update ages the live
 * particles first, then turns elapsed time into spawns: for each emission that finds a free slot,
 * the kind's SpawnParticle override works out a position and direction and passes them on to
 * FinishSpawn or FinishSpawnAfterRotation, and the newcomer is advanced by the time left on the
 * spawn clock. The pool, draw order, transform and index range belong to the emitter, and the draw
 * call reaches them by pointer. Kinds shaped by control points derive their geometry in
 * SetControlPoints, which their constructors also run.
 */
#include "animation/particles/particle_emitter.h"

#include "renderer/mesh_draw_calls.h"
#include "utility/random.h"

#include <cmath>
#include <stdexcept>

namespace Animation
{
    namespace
    {
        Renderer::Vector3 Add(const Renderer::Vector3& a, const Renderer::Vector3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
        Renderer::Vector3 Sub(const Renderer::Vector3& a, const Renderer::Vector3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
        Renderer::Vector3 Scale(const Renderer::Vector3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
        float Length(const Renderer::Vector3& a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

        // The variant of each blend type.
        constexpr std::uint8_t kBlendVariants[] = {3, 5, 7, 6, 8};
    }

    Renderer::Vector3 NormaliseOrZero(const Renderer::Vector3& v)
    {
        const float length = Length(v);
        // The comparison is negated so that a NaN length is caught too; dividing by zero, NaN or
        // infinity would spread bad values into every position built from the result.
        if (!(length > 0.0f) || !std::isfinite(length))
            return {0.0f, 0.0f, 0.0f};
        return {v[0] / length, v[1] / length, v[2] / length};
    }

    Renderer::Matrix4 RotationAxis(const Renderer::Vector3& axis, float angle)
    {
        const Renderer::Vector3 v = NormaliseOrZero(axis);
        if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f)
            return Renderer::Identity();
        const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
        const float x = v[0], y = v[1], z = v[2];
        // The rows are the images of the x, y and z axes, for use with row vectors. A quarter turn
        // about z has c = 0, s = 1 and t = 1, so the first row becomes (0, 1, 0) and x turns into
        // y.
        return {t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0.0f,  //
                t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0.0f,  //
                t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0.0f,  //
                0.0f,              0.0f,              0.0f,              1.0f};
    }

    float UnitDraw() { return float(Utility::RandomStep()) / 32767.0f; }
    float AngleDraw() { return 6.2831855f * UnitDraw(); }

    Renderer::Vector3 RandomDirectionInCone(const Renderer::Vector3& d, float cone)
    {
        // The two draws go into locals because C++ leaves the order of function arguments open;
        // drawn inside the call below, a seeded run could differ between builds.
        const float azimuth = AngleDraw();
        // Maps the unit draw onto -cone to +cone: with a cone of 0.5, a draw of 0.25 gives a tilt
        // of -0.25.
        const float tilt = UnitDraw() * 2.0f * cone - cone;
        const auto near = [&](float y) { return std::fabs(d[0]) <= 0.0001f && std::fabs(d[1] - y) <= 0.0001f && std::fabs(d[2]) <= 0.0001f; };
        // (d.z, 0, -d.x) is perpendicular to d, so turning about it tilts d away from itself. It
        // shrinks to nothing when d points along y either way, so the x axis stands in there.
        const Renderer::Vector3 axis = near(1.0f) || near(-1.0f) ? Renderer::Vector3{1.0f, 0.0f, 0.0f} : NormaliseOrZero({d[2], 0.0f, -d[0]});
        // The tilt has to come first: turning d about itself changes nothing, so with the order
        // swapped the azimuth would be lost. A zero d makes both rotations the identity and stays
        // zero.
        return Renderer::TransformCoord(d, Renderer::Multiply(RotationAxis(axis, tilt), RotationAxis(d, azimuth)));
    }

    // The direction need not have unit length, as both sides of each comparison below grow with it
    // in step.
    bool RayIntersectsBox(const Renderer::Vector3& centre, const Renderer::Vector3& h, const Renderer::Vector3& dir, const Renderer::Vector3& origin)
    {
        const Renderer::Vector3 d = Sub(origin, centre);
        // Rejects an origin outside the box on some axis whose ray runs parallel to that axis's
        // faces or away from them. With half extents of 1 and an origin at x = 5 relative to the
        // centre, a direction of +x fails here and -x goes on to the cross tests.
        for (int i = 0; i < 3; ++i)
            if (std::fabs(d[std::size_t(i)]) > h[std::size_t(i)] && dir[std::size_t(i)] * d[std::size_t(i)] >= 0.0f)
                return false;
        // The last three tests use the cross products of the ray with the box axes. Each compares
        // one component of dir x d with the reach of the box along that axis, which catches rays
        // that pass beside a corner or an edge.
        if (std::fabs(d[2] * dir[1] - dir[2] * d[1]) > h[1] * std::fabs(dir[2]) + h[2] * std::fabs(dir[1]))
            return false;
        if (std::fabs(dir[2] * d[0] - d[2] * dir[0]) > h[0] * std::fabs(dir[2]) + h[2] * std::fabs(dir[0]))
            return false;
        if (std::fabs(d[1] * dir[0] - dir[1] * d[0]) > h[0] * std::fabs(dir[1]) + h[1] * std::fabs(dir[0]))
            return false;
        return true;
    }

    ParticleEmitter::ParticleEmitter(ParticleTemplateRef templ, const std::vector<Renderer::Vector3>& points)
        : points_(points), templ_(std::move(templ))
    {
        // Template() reads the member templ_, as the parameter has already been moved from.
        geometry_ = ParticleGeometry::Acquire(Template().rotationLocked ? ParticleGeometry::kRotationLockedName : ParticleGeometry::kPlainName);
        // The vertex source keeps plain pointers to members of this emitter. They stay valid
        // because the emitter cannot be copied and Reset refills the vectors without replacing the
        // vector objects.
        vertexSource_.drawTransform = &drawTransform_.value;
        vertexSource_.geometry = geometry_;
        vertexSource_.particles = &pool_;
        vertexSource_.drawOrder = &drawOrder_;
        indexRange_.primitiveType = Platform::PrimitiveType::TriangleList;
        Reset();
        // The sort's room is taken now, with the pool, rather than on the frame its draw first
        // holds this many particles.
        if (geometry_ && Template().blendType == ParticleBlendType::AlphaBlend)
            geometry_->ReserveSortRoom(std::uint32_t(pool_.size()));
    }

    ParticleEmitter::~ParticleEmitter() = default;

    void ParticleEmitter::Reset()
    {
        const ParticleTemplate& t = Template();
        // Both transforms go back to the identity, so the owner's transform has to be set again
        // after a Reset. The control points are kept.
        spawnTransform_ = Renderer::Identity();
        drawTransform_.value = Renderer::Identity();
        scaleFactor_ = 1.0f;
        offset_.value = {t.particleOffset[0], t.particleOffset[1], 0.0f, 0.0f};
        const std::uint32_t capacity = ParticleTemplate::GetMaxParticles(t);
        pool_.assign(capacity, Particle{});
        // The draw order is a permutation of pool slots, starting as 0, 1, 2 and so on. Sorting
        // later rearranges it in place, so it has to be refilled here along with the pool.
        drawOrder_.resize(capacity);
        for (std::uint32_t i = 0; i < capacity; ++i)
            drawOrder_[i] = std::uint16_t(i);
        spawnClock_ = 0.0f;
        emitterTime_ = 0.0f;
        stopped_ = false;
        liveCount_ = 0;
        nextSlot_ = 0;
        indexRange_.indexCount = 0;
        indexRange_.primitiveCount = 0;
    }

    void ParticleEmitter::SetControlPoints(const std::vector<Renderer::Vector3>& points)
    {
        // The kinds' constructors pass points_ itself, and assigning a vector from its own
        // iterators is not allowed.
        if (&points != &points_)
            points_.assign(points.begin(), points.end());
    }

    void ParticleEmitter::SetOwnerTransform(const Renderer::Matrix4& m)
    {
        // Only one of the two matrices is written and the other keeps the identity from Reset, so
        // the owner's transform is applied once, either at spawn or at draw time, and not twice.
        if (Template().isLockedToParent)
        {
            drawTransform_.value = m;
            // The x scale of the decomposed matrix: the length of its first row.
            scaleFactor_ = Length({m[0], m[1], m[2]});
        }
        else
            spawnTransform_ = m;
    }

    bool ParticleEmitter::CanEmit() const { return !stopped_ && (Template().isInfinite || Template().emitterDuration > emitterTime_); }

    void ParticleEmitter::Update(float dt)
    {
        const ParticleTemplate& t = Template();
        // Existing particles move before anything is emitted. Run afterwards, this step would
        // advance the new ones by the whole dt on top of their own share.
        if (liveCount_ != 0)
            AdvanceParticles(dt);
        if (CanEmit())
        {
            emitterTime_ += dt;
            spawnClock_ += dt;
            // At the end of the cycle an infinite emitter wraps its time, while a finite one takes
            // the overshoot off the spawn clock: with a duration of 2, a step from 1.9 to 2.1 adds
            // only 0.1 to the clock instead of 0.2.
            if (emitterTime_ >= t.emitterDuration)
            {
                if (t.isInfinite)
                    emitterTime_ -= t.emitterDuration;
                else
                    spawnClock_ -= emitterTime_ - t.emitterDuration;
            }
            const std::uint32_t size = std::uint32_t(pool_.size());
            for (std::uint32_t tries = 0;; ++tries)
            {
                // The rate is read at the moment the clock has been served up to, not at the end
                // of the frame. After a wrap that moment can lie in the previous cycle: time 0.1
                // less a clock of 0.25 is -0.15, which with a duration of 2 becomes 1.85.
                float time = emitterTime_ - spawnClock_;
                if (time < 0.0f)
                    time += t.emitterDuration;
                const float rate = EvaluateCurve(t.particlesPerSecond, time, t.emitterDuration);
                // A rate of zero, below zero or NaN emits nothing and empties the clock, so time
                // spent at a zero rate does not build up into a burst once the curve rises again.
                if (!(rate > 0.0f) || tries == kMaxEmissionsPerUpdate)
                {
                    spawnClock_ = 0.0f;
                    break;
                }
                // At a rate of 10 the interval is 0.1, so a clock of 0.25 gives two emissions,
                // with 0.15 and then 0.05 left over. The last 0.05 is carried into the next
                // update.
                const float interval = 1.0f / rate;
                if (interval > spawnClock_)
                    break;
                const float before = spawnClock_;
                spawnClock_ -= interval;
                // Float subtraction can leave the clock unchanged: 1.0 less an interval of 1e-9 is
                // still 1.0, and without this test the loop would spin until its cap.
                if (spawnClock_ == before)
                {
                    // An interval too small to move the clock: nothing more can come due.
                    spawnClock_ = 0.0f;
                    break;
                }
                // When the next slot is still in use the emission is dropped, not put off: its
                // interval is already paid. Live particles share one lifetime and slots fill in
                // turn, so the next slot holds the oldest particle and no search for another is
                // needed.
                if (size == 0 || !pool_[nextSlot_].free)
                    continue;
                SpawnParticle(nextSlot_);
                // The leftover clock is how long ago this emission fell due, so particles from one
                // frame are spread along their paths instead of leaving in a clump. If the kind
                // left the slot free, the call returns at once.
                AdvanceParticle(nextSlot_, spawnClock_);
                // The ring moves on even if the spawn left the slot free.
                nextSlot_ = nextSlot_ + 1 == size ? 0 : nextSlot_ + 1;
            }
        }
        // FillVertices applies the same cap, which keeps the index count in step with the vertices
        // written. Ten live particles give 60 indices and 20 triangles.
        const std::uint32_t drawn = liveCount_ < ParticleGeometry::kQuads ? liveCount_ : ParticleGeometry::kQuads;
        indexRange_.indexCount = drawn * 6;
        indexRange_.primitiveCount = indexRange_.indexCount / 3;
        indexRange_.startIndex = 0;
        // Fetched anew on each update because device events can replace or release the buffer the
        // geometry holds.
        indexRange_.buffer = geometry_ ? geometry_->IndexBuffer() : nullptr;
    }

    void ParticleEmitter::AdvanceParticles(float dt)
    {
        for (std::uint32_t i = 0; i < pool_.size(); ++i)
            if (!pool_[i].free)
                AdvanceParticle(i, dt);
    }

    // Moves one live particle on by dt, and does nothing for a free slot. Velocity, size and
    // stretch are recomputed from the template's curves at the new age, while position and
    // rotation add up over time, so their result depends on the step size.
    void ParticleEmitter::AdvanceParticle(std::uint32_t slot, float dt)
    {
        Particle& p = pool_[slot];
        if (p.free)
            return;
        const ParticleTemplate& t = Template();
        const float life = t.particleDuration;
        p.age += dt;
        // The slot is freed and the live count lowered together; Update relies on the count to
        // size the draw. A newcomer whose leftover time reaches the lifetime is freed in the same
        // update that spawned it.
        if (p.age >= life)
        {
            p.free = 1;
            --liveCount_;
        }
        else
        {
            // One factor from -1 to 1, drawn at spawn, scales all the variances, so a particle
            // keeps its deviation for life: one that is faster than the curve where the variance
            // is positive stays so.
            const float r = p.randomFactor;
            const float up = EvaluateCurve(t.velocityUp, p.age, life) + t.velocityUpVariance * r;
            const float along = EvaluateCurve(t.velocityAlong, p.age, life) + t.velocityAlongVariance * r;
            // The upward curve is subtracted from z, so a positive value lowers z. A direction of
            // (0, 0, 1) with along = 10 and up = 3 gives a z velocity of 7.
            p.velocity = {p.direction[0] * along, p.direction[1] * along, p.direction[2] * along - up};
            p.position = Add(p.position, Scale(p.velocity, dt));
            const float scale = EvaluateCurve(t.scale, p.age, life) + t.scaleVariance * r;
            // A large variance can push the scale below zero, and the clamp keeps the size from
            // turning negative.
            p.size = scaleFactor_ * (scale > 0.0f ? scale : 0.0f);
            // Odd slots spin the opposite way to even ones.
            const float turn = (slot & 1u) ? -1.0f : 1.0f;
            p.rotation += (EvaluateCurve(t.rotationSpeed, p.age, life) + t.rotationSpeedVariance * r) * turn * dt;
            p.stretch = EvaluateCurve(t.stretch, p.age, life) + t.stretchVariance * r;
        }
        // Opacity goes into the top byte and the curve's colour into the lower 24 bits; the mask
        // stops any top byte of the colour curve from mixing with the opacity.
        p.colour = (WrapToByte(EvaluateCurve(t.opacity, p.age, life) * 255.0f) << 24) | (EvaluateColourCurve(t.colour, p.age, life) & 0xFFFFFFu);
    }

    void ParticleEmitter::SpawnParticle(std::uint32_t) {}

    float ParticleEmitter::RotationDraw() const { return Template().rotationLocked ? 0.0f : AngleDraw(); }

    void ParticleEmitter::FinishSpawn(std::uint32_t slot, const Renderer::Vector3& position, const Renderer::Vector3& direction, bool cone)
    {
        // The rotation is drawn before the cone's two draws, and a rotation-locked template makes
        // no rotation draw at all. Changing this order changes every particle of a seeded run.
        const float rotation = RotationDraw();
        FinishSpawnAfterRotation(slot, position, cone ? RandomDirectionInCone(direction, Template().scatterConeSize) : direction, rotation);
    }

    // Fills a slot and marks it live. The slot has to be free beforehand, or the live count would
    // be raised twice for one particle. Velocity and stretch are not set here; the AdvanceParticle
    // call that follows in Update computes them along with the real colour.
    void ParticleEmitter::FinishSpawnAfterRotation(std::uint32_t slot, const Renderer::Vector3& position, const Renderer::Vector3& direction,
                                                   float rotation)
    {
        Particle& p = pool_[slot];
        p.rotation = rotation;
        p.direction = direction;
        p.position = position;
        p.size = Template().scale[0] * scaleFactor_;
        p.colour = 0;
        // Spreads the unit draw over -1 to 1, so 0.75 becomes 0.5. This is the last draw of a
        // spawn.
        p.randomFactor = 2.0f * UnitDraw() - 1.0f;
        p.age = 0.0f;
        p.free = 0;
        ++liveCount_;
    }

    std::unique_ptr<Renderer::DrawCalls::ParticleDrawCall> ParticleEmitter::CreateDrawCall()
    {
        const ParticleTemplate& t = Template();
        if (!t.material)
            return nullptr;
        // Each face type has a pair of chains, plain and then rotation locked: face type 1 with
        // the lock gives 3. The remainder by 6 below keeps the index in range.
        const int chain = int(t.faceType) * 2 + (t.rotationLocked ? 1 : 0);
        auto drawCall = std::make_unique<Renderer::DrawCalls::ParticleDrawCall>(*Renderer::DrawCalls::ParticleChains()[std::size_t(chain % 6)]);
        drawCall->gridEntry.owner = drawCall.get();
        // From here on the call refers to members of this emitter, so it must not be used after
        // the emitter is gone.
        drawCall->worldTransform.object = &drawTransform_;
        drawCall->indexBuffer.object = &indexRange_;
        drawCall->vertexBuffer.object = &vertexSource_;
        drawCall->particleOffset.object = &offset_;
        Renderer::DrawCalls::SetMaterial(*drawCall, drawCall->material, &t.material->renderObject);
        const auto blend = std::size_t(t.blendType);
        // The blend type is used as an index, so the table has to follow the order of the
        // enumeration. A value past its end falls back to the second entry, variant 5.
        drawCall->SetVariant(blend < std::size(kBlendVariants) ? kBlendVariants[blend] : kBlendVariants[1]);
        // Sorting is switched on only here, so Sorts() does not reflect the template until a draw
        // call has been made.
        vertexSource_.sort = t.blendType == ParticleBlendType::AlphaBlend;
        return drawCall;
    }

    namespace
    {
        Renderer::Vector3 Coord(const Renderer::Vector3& v, const Renderer::Matrix4& m) { return Renderer::TransformCoord(v, m); }
        Renderer::Vector3 Normal(const Renderer::Vector3& v, const Renderer::Matrix4& m) { return Renderer::TransformNormal(v, m); }

        // Emits from the first control point towards the second, scattered within the template's
        // cone.
        class PointEmitter final : public ParticleEmitter
        {
        public:
            PointEmitter(ParticleTemplateRef t, const std::vector<Renderer::Vector3>& points) : ParticleEmitter(std::move(t), points)
            {
                // A base constructor cannot reach a derived override, so each kind built from
                // points calls its own here to fill its derived members.
                SetControlPoints(points_);
            }
            void SetControlPoints(const std::vector<Renderer::Vector3>& points) override
            {
                ParticleEmitter::SetControlPoints(points);
                if (points_.size() >= 2)
                {
                    origin_ = points_[0];
                    direction_ = NormaliseOrZero(Sub(points_[1], points_[0]));
                }
            }
            void SpawnParticle(std::uint32_t slot) override
            {
                // Returning before any draw leaves the random sequence untouched as well as the
                // slot.
                if (points_.size() < 2)
                    return;
                FinishSpawn(slot, Coord(origin_, SpawnTransform()), Normal(direction_, SpawnTransform()), true);
            }

        private:
            Renderer::Vector3 origin_{}, direction_{};
        };

        // Emits along a polyline, evenly by length rather than by segment. The table holds, for
        // each control point, the share of the total length reached there, rising from 0 to 1.
        // Points at x = 0, 1 and 4 give 0, 0.25 and 1.
        class LineEmitter final : public ParticleEmitter
        {
        public:
            LineEmitter(ParticleTemplateRef t, const std::vector<Renderer::Vector3>& points) : ParticleEmitter(std::move(t), points)
            {
                SetControlPoints(points_);
            }
            void SetControlPoints(const std::vector<Renderer::Vector3>& points) override
            {
                ParticleEmitter::SetControlPoints(points);
                table_.clear();
                if (points_.size() < 2)
                    return;
                float total = 0.0f;
                for (std::size_t k = 1; k < points_.size(); ++k)
                    total += Length(Sub(points_[k], points_[k - 1]));
                table_.push_back(0.0f);
                // If all points coincide or the length is not finite, dividing by it would fill
                // the table with NaN, so the points are spaced evenly instead: three of them give
                // 0, 0.5 and 1.
                const bool measurable = total > 0.0f && std::isfinite(total);
                for (std::size_t k = 1; k < points_.size(); ++k)
                    table_.push_back(measurable ? table_.back() + Length(Sub(points_[k], points_[k - 1])) / total
                                                : float(k) / float(points_.size() - 1));
                // Rounding in the running sum can miss 1 slightly; setting it exactly makes the
                // last segment reach the end of the range.
                table_.back() = 1.0f;
            }
            void SpawnParticle(std::uint32_t slot) override
            {
                if (points_.size() < 2 || table_.size() != points_.size())
                    return;
                const float s = float(Utility::RandomBelow(1000)) * 0.001f;
                std::size_t k = 1;
                // Finds the first segment whose end lies beyond s, stopping at the last one. With
                // the table 0, 0.25, 1 and s = 0.5 it picks the second segment, where f is 0.25 /
                // 0.75, a third, and the position is x = 2, halfway along the line.
                while (k + 1 < table_.size() && !(table_[k] > s))
                    ++k;
                const float span = table_[k] - table_[k - 1];
                // Repeated points make a segment with no span, which must not be divided by.
                const float f = span > 0.0f ? (s - table_[k - 1]) / span : 0.0f;
                const Renderer::Vector3 segment = Sub(points_[k], points_[k - 1]);
                const Renderer::Vector3 position = Add(points_[k - 1], Scale(segment, f));
                FinishSpawn(slot, Coord(position, SpawnTransform()), Normal(NormaliseOrZero(segment), SpawnTransform()), true);
            }

        private:
            std::vector<float> table_;
        };

        // Emits from the surface of a sphere centred on the first control point and reaching to
        // the second, heading outwards within the cone.
        class SphereEmitter final : public ParticleEmitter
        {
        public:
            SphereEmitter(ParticleTemplateRef t, const std::vector<Renderer::Vector3>& points) : ParticleEmitter(std::move(t), points)
            {
                SetControlPoints(points_);
            }
            void SetControlPoints(const std::vector<Renderer::Vector3>& points) override
            {
                ParticleEmitter::SetControlPoints(points);
                if (points_.size() >= 2)
                    radius_ = Length(Sub(points_[1], points_[0]));
            }
            void SpawnParticle(std::uint32_t slot) override
            {
                if (points_.size() < 2)
                    return;
                const float theta = AngleDraw();
                // A height drawn evenly along the axis together with an even angle covers the
                // sphere's surface evenly; drawing two angles would crowd the poles. A z of 0.6
                // gives a ring radius of 0.8.
                const float z = 2.0f * UnitDraw() - 1.0f;
                const float ring = std::sqrt(std::max(0.0f, 1.0f - z * z));
                const Renderer::Vector3 n{ring * std::cos(theta), ring * std::sin(theta), z};
                FinishSpawn(slot, Coord(Add(points_[0], Scale(n, radius_)), SpawnTransform()), Normal(n, SpawnTransform()), true);
            }

        private:
            float radius_ = 0.0f;
        };

        // Emits from a ring around the second control point, heading outwards within the cone. The
        // first and third points give its two half axes, so it is a true circle only if these are
        // equal in length and at right angles.
        class CircleEmitter final : public ParticleEmitter
        {
        public:
            CircleEmitter(ParticleTemplateRef t, const std::vector<Renderer::Vector3>& points) : ParticleEmitter(std::move(t), points)
            {
                SetControlPoints(points_);
            }
            void SetControlPoints(const std::vector<Renderer::Vector3>& points) override
            {
                ParticleEmitter::SetControlPoints(points);
                if (points_.size() >= 3)
                {
                    a_ = Sub(points_[0], points_[1]);
                    b_ = Sub(points_[2], points_[1]);
                }
            }
            void SpawnParticle(std::uint32_t slot) override
            {
                if (points_.size() < 3)
                    return;
                const float theta = AngleDraw();
                // An angle of 0 lands on the third control point and a quarter turn lands on the
                // first.
                const Renderer::Vector3 o = Add(Scale(a_, std::sin(theta)), Scale(b_, std::cos(theta)));
                FinishSpawn(slot, Coord(Add(points_[1], o), SpawnTransform()), Normal(NormaliseOrZero(o), SpawnTransform()), true);
            }

        private:
            Renderer::Vector3 a_{}, b_{};
        };

        // Emits from anywhere inside the box spanned by the first two control points. An optional
        // third point sets the direction, measured from the second; without it particles head
        // along x.
        class AxisAlignedBoxEmitter final : public ParticleEmitter
        {
        public:
            AxisAlignedBoxEmitter(ParticleTemplateRef t, const std::vector<Renderer::Vector3>& points) : ParticleEmitter(std::move(t), points)
            {
                SetControlPoints(points_);
            }
            void SetControlPoints(const std::vector<Renderer::Vector3>& points) override
            {
                ParticleEmitter::SetControlPoints(points);
                direction_ = points_.size() >= 3 ? NormaliseOrZero(Sub(points_[2], points_[1])) : Renderer::Vector3{1.0f, 0.0f, 0.0f};
            }
            void SpawnParticle(std::uint32_t slot) override
            {
                if (points_.size() < 2)
                    return;
                const Renderer::Vector3& p0 = points_[0];
                const Renderer::Vector3& p1 = points_[1];
                // The first draw places z and the third places x. Swapping them would still fill
                // the box but change seeded runs.
                const float u1 = UnitDraw(), u2 = UnitDraw(), u3 = UnitDraw();
                const Renderer::Vector3 position{p0[0] + u3 * (p1[0] - p0[0]), p0[1] + u2 * (p1[1] - p0[1]), p0[2] + u1 * (p1[2] - p0[2])};
                // The cone is applied before the owner's transform here, and its draws come before
                // the rotation draw, the reverse of FinishSpawn on both counts; hence the direct
                // call to FinishSpawnAfterRotation.
                const Renderer::Vector3 direction = RandomDirectionInCone(direction_, Template().scatterConeSize);
                const float rotation = RotationDraw();
                FinishSpawnAfterRotation(slot, Coord(position, SpawnTransform()), Normal(direction, SpawnTransform()), rotation);
            }

        private:
            Renderer::Vector3 direction_{1.0f, 0.0f, 0.0f};
        };

        // Emits from inside an upright cylinder standing on the first control point, heading
        // straight out from its axis with no cone. The second point gives the radius by its
        // distance in x and y and the height by its difference in z, which may be negative and
        // then reaches downwards.
        class CylinderEmitter final : public ParticleEmitter
        {
        public:
            CylinderEmitter(ParticleTemplateRef t, const std::vector<Renderer::Vector3>& points) : ParticleEmitter(std::move(t), points)
            {
                SetControlPoints(points_);
            }
            void SetControlPoints(const std::vector<Renderer::Vector3>& points) override
            {
                ParticleEmitter::SetControlPoints(points);
                if (points_.size() >= 2)
                {
                    const float dx = points_[1][0] - points_[0][0], dy = points_[1][1] - points_[0][1];
                    radius_ = std::sqrt(dx * dx + dy * dy);
                    height_ = points_[1][2] - points_[0][2];
                }
            }
            void SpawnParticle(std::uint32_t slot) override
            {
                if (points_.size() < 2)
                    return;
                const float theta = AngleDraw();
                // The square root spreads particles evenly over the disc: a quarter of the draws
                // fall within half the radius, which is a quarter of the area.
                const float rho = std::sqrt(UnitDraw()) * radius_;
                const float h = UnitDraw() * height_;
                const Renderer::Vector3 position = Add(points_[0], {std::sin(theta) * rho, std::cos(theta) * rho, h});
                const Renderer::Vector3 direction{std::sin(theta), std::cos(theta), 0.0f};
                FinishSpawn(slot, Coord(position, SpawnTransform()), Normal(direction, SpawnTransform()), false);
            }

        private:
            float radius_ = 0.0f, height_ = 0.0f;
        };

        // Emits around the camera's view in world space, without the owner's transform or control
        // points. The camera is read at every spawn and not owned, so it has to outlive the
        // emitter.
        class CameraFrustumPlaneEmitter final : public ParticleEmitter
        {
        public:
            CameraFrustumPlaneEmitter(ParticleTemplateRef t, const ParticleCamera& camera) : ParticleEmitter(std::move(t), {}), camera_(&camera) {}
            void SpawnParticle(std::uint32_t slot) override
            {
                const auto corners = camera_->FrustumPlanePoints();
                // The same fraction, up to a fifth, is taken along both edges, so p and q face
                // each other across the plane.
                const float t1 = 0.2f * UnitDraw();
                // Runs from -0.25 to 1.25, so particles also start a quarter of the width beyond
                // either edge; a draw of 0.5 lands midway.
                const float t2 = 1.5f * UnitDraw() - 0.25f;
                const Renderer::Vector3 p = Add(corners[0], Scale(Sub(corners[1], corners[0]), t1));
                const Renderer::Vector3 q = Add(corners[2], Scale(Sub(corners[3], corners[2]), t1));
                Renderer::Vector3 position = Add(p, Scale(Sub(q, p), t2));
                position[2] -= 20.0f;
                // The heading runs from the second edge towards the first, with no scatter.
                FinishSpawn(slot, position, NormaliseOrZero(Sub(p, q)), false);
            }

        private:
            const ParticleCamera* camera_;
        };
    }

    std::unique_ptr<ParticleEmitter> CreateParticleEmitter(ParticleTemplateRef templ, const std::vector<Renderer::Vector3>& points,
                                                           const ParticleCamera* camera)
    {
        // The template pointer is read without a test, so it must not be null.
        switch (templ.templ->emitterType)
        {
        case EmitterType::Point:
            return std::make_unique<PointEmitter>(std::move(templ), points);
        case EmitterType::Line:
            return std::make_unique<LineEmitter>(std::move(templ), points);
        case EmitterType::Sphere:
            return std::make_unique<SphereEmitter>(std::move(templ), points);
        case EmitterType::Circle:
            return std::make_unique<CircleEmitter>(std::move(templ), points);
        case EmitterType::AxisAlignedBox:
            return std::make_unique<AxisAlignedBoxEmitter>(std::move(templ), points);
        case EmitterType::Cylinder:
            return std::make_unique<CylinderEmitter>(std::move(templ), points);
        case EmitterType::CameraFrustumPlane:
            // A missing camera leaves the switch and reaches the same throw as an unknown type.
            if (camera)
                return std::make_unique<CameraFrustumPlaneEmitter>(std::move(templ), *camera);
            break;
        }
        throw std::runtime_error("Emitter type not supported");
    }
}
