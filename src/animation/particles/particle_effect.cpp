/*
 * Loads a list of emitter templates from text and runs one emitter for each of them as a group.
 * The effect is filled once, on construction, and is only read afterwards, so the emitters of a
 * set can point into its template list. A set is created from an effect, stepped with Update and
 * drawn through AddToScene. After Stop it still needs updates until IsFinished reports that the
 * last particles are gone.
 */
#include "animation/particles/particle_effect.h"

#include "file/file_exceptions.h"
#include "file/input_file_stream.h"
#include "file/load_or_replacement.h"
#include "file/pack_file.h"
#include "resource/exception.h"

#include <limits>

namespace Animation
{
    ParticleEffect::ParticleEffect(std::wstring path, ::Resource::Manager& owner) : Resource(std::move(path), owner)
    {
        File::InputFileStream stream(Path(), File::CurrentPack);
        Read(stream);
    }

    ParticleEffect::ParticleEffect(std::wstring path, ::Resource::Manager& owner, std::wistream& stream) : Resource(std::move(path), owner)
    {
        Read(stream);
    }

    void ParticleEffect::Read(std::wistream& stream)
    {
        // An unsigned decimal count: digits only.
        std::wstring count;
        // Wider than the 32-bit limit so that overflow shows instead of wrapping: n is at most
        // 4294967295 before a digit is added, so the result always fits. 4294967296 leaves the
        // loop intact and is refused by the check after it.
        std::uint64_t n = 0;
        bool good = static_cast<bool>(stream >> count) && !count.empty();
        for (wchar_t c : count)
        {
            if (c < L'0' || c > L'9' || n > std::numeric_limits<std::uint32_t>::max())
            {
                good = false;
                break;
            }
            n = n * 10 + std::uint64_t(c - L'0');
        }
        if (!good || n > std::numeric_limits<std::uint32_t>::max())
            throw ::Resource::Exception(Path()) << L"Couldn't read number of emitters";
        // A count larger than the text could hold is a read failure at the first missing block,
        // never an allocation of that size.
        templates_.clear();
        for (std::uint64_t i = 0; i < n; ++i)
        {
            // Each block is one token, the template, then one token. Errors from any of the three
            // are caught here to gain the emitter's index, counted from 0.
            try
            {
                std::wstring brace;
                if (!(stream >> brace))
                    throw ::Resource::Exception() << L"Unable to load particle template.";
                ParticleTemplate t;
                ParticleTemplate::Read(stream, t);
                if (!(stream >> brace))
                    throw ::Resource::Exception() << L"Unable to load particle template.";
                // Kept only after the closing token was read, so a block cut short leaves no
                // template behind.
                templates_.push_back(std::move(t));
            }
            catch (const ::Resource::Exception& e)
            {
                ::Resource::Exception named(e.Name().empty() ? Path() : e.Name());
                // An error that already has a name keeps it; one without takes the effect's path.
                // A third block that is missing gives "Unable to load particle template. While
                // loading emitter 2".
                named << e.Message() << L" While loading emitter " << i;
                throw named;
            }
        }
    }

    bool ParticleEffect::HasInfiniteTemplate() const
    {
        for (const ParticleTemplate& t : templates_)
            if (t.isInfinite)
                return true;
        return false;
    }

    ParticleEffectHandle GetParticleEffect(std::wstring_view path, ::Resource::Manager& manager)
    {
        return File::LoadOrReplacement<ParticleEffect>(path, manager);
    }

    // An empty handle gives a set without emitters, on which the other methods do nothing and
    // IsFinished is true at once.
    std::unique_ptr<ParticleEffectSet> ParticleEffectSet::Create(const ParticleEffectHandle& effect, const std::vector<Renderer::Vector3>& points,
                                                                 const ParticleCamera* camera)
    {
        std::unique_ptr<ParticleEffectSet> set(new ParticleEffectSet);
        set->effect_ = effect;
        if (!effect)
            return set;
        set->emitters_.reserve(effect->Templates().size());
        for (const ParticleTemplate& t : effect->Templates())
        {
            // The raw template pointer travels with a handle to the effect that owns it, so the
            // emitter holds on to both.
            ParticleTemplateRef ref{::Resource::Handle<::Resource::Resource>(effect.Get()), &t};
            set->emitters_.push_back(CreateParticleEmitter(std::move(ref), points, camera));
        }
        return set;
    }

    ParticleEffectSet::~ParticleEffectSet() = default;

    // No owner transform is given here; it comes with the next Update or SetTransform.
    void ParticleEffectSet::Restart(const std::vector<Renderer::Vector3>& points)
    {
        for (auto& emitter : emitters_)
        {
            emitter->Reset();
            emitter->SetControlPoints(points);
        }
    }

    // Every emitter gets its points and transform before the first one steps, so none steps on the
    // previous call's values.
    void ParticleEffectSet::Update(const std::vector<Renderer::Vector3>& points, const Renderer::Matrix4& ownerTransform, float dt)
    {
        for (auto& emitter : emitters_)
            emitter->SetControlPoints(points);
        SetTransform(ownerTransform);
        for (auto& emitter : emitters_)
            emitter->Update(dt);
    }

    void ParticleEffectSet::SetTransform(const Renderer::Matrix4& transform)
    {
        for (auto& emitter : emitters_)
            emitter->SetOwnerTransform(transform);
    }

    // Both tests are needed: an emitter may have no live particle yet and still be due to emit,
    // while a stopped one may still have particles in flight.
    bool ParticleEffectSet::IsFinished() const
    {
        for (const auto& emitter : emitters_)
            if (emitter->LiveCount() != 0 || emitter->CanEmit())
                return false;
        return true;
    }

    void ParticleEffectSet::Stop()
    {
        for (auto& emitter : emitters_)
            emitter->Stop();
    }

    // All the draw calls get the same bounds, those of the caller, not bounds of their own
    // particles.
    void ParticleEffectSet::AddToScene(std::vector<std::unique_ptr<Renderer::DrawCall>>& drawCalls, const std::array<float, 6>& b,
                                       Renderer::SceneGrid* grid)
    {
        for (auto& emitter : emitters_)
        {
            // Disabled emitters are skipped only for drawing; Update still steps them.
            if (!emitter->Template().enabled)
                continue;
            std::unique_ptr<Renderer::DrawCalls::ParticleDrawCall> drawCall = emitter->CreateDrawCall();
            if (!drawCall)
                continue;
            // Set before the entry is filed, because the grid files it by these bounds.
            drawCall->gridEntry.bounds = {b[0], b[1], b[2], b[3], b[4], b[5]};
            if (drawCall->gridEntry.grid)
                drawCall->gridEntry.UpdateCells();
            if (grid)
                drawCall->gridEntry.Insert(*grid);
            // Comes last, since the move empties drawCall. The grid entry stays where it is, as
            // only the pointer to the draw call moves.
            drawCalls.push_back(std::move(drawCall));
        }
    }
}
