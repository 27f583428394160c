/*
 * Pushes overlapping rectangles apart and carries the result over to the next frame. Add either
 * refreshes a label that a group already holds or queues it in pending_. Resolve then prunes,
 * places the queue, alternates Split and Merge until neither changes anything or a round limit is
 * reached, and writes the places to the controls. The settled flags tell old from new: Apply sets
 * them, Refresh clears them, and whatever is still settled at the next Prune has gone. Entries in
 * a group are local to its origin, while group bounds and pending entries use screen units.
 */
#include "ui/ingame/hud/label_layout.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "ui/controls/element.h"

namespace UI
{
    namespace
    {
        void RecomputeBounds(LabelLayout::Group& g)
        {
            // An empty group keeps its old bounds instead of infinite ones; Prune can empty a
            // group before it erases it.
            if (g.entries.empty())
                return;
            g.minX = g.minY = INFINITY;
            g.maxX = g.maxY = -INFINITY;
            for (const auto& e : g.entries)
            {
                g.minX = std::min(g.minX, g.originX + e.x);
                g.maxX = std::max(g.maxX, g.originX + e.x + e.width);
                g.minY = std::min(g.minY, g.originY + e.y);
                g.maxY = std::max(g.maxY, g.originY + e.y + e.height);
            }
        }

        void Grow(LabelLayout::Group& g, float x, float y, float width, float height)
        {
            g.minX = std::min(g.minX, x);
            g.maxX = std::max(g.maxX, x + width);
            g.minY = std::min(g.minY, y);
            g.maxY = std::max(g.maxY, y + height);
        }

        // Entries leave groups by prune, split and removal; the anchor index follows its key.
        void FindAnchorIndex(LabelLayout::Group& g)
        {
            for (std::size_t k = 0; k < g.entries.size(); ++k)
                if (g.entries[k].key == g.anchorKey)
                {
                    g.anchorIndex = static_cast<std::int32_t>(k);
                    return;
                }
            // Prune may have dropped the anchor itself. Index 0 then fits the front entry, which
            // Resolve makes the new anchor.
            g.anchorIndex = 0;
        }

        float SquaredDistance(float x0, float y0, float x1, float y1)
        {
            const float dx = x1 - x0;
            const float dy = y1 - y0;
            return dx * dx + dy * dy;
        }

        struct Candidate
        {
            float x;
            float y;
        };

        // Above, below, left of and right of q, each keeping one of e's own coordinates.
        std::array<Candidate, 4> CandidatesAround(const LabelLayout::Entry& e, float ex, float ey, float qx, float qy,
                                                  const LabelLayout::Entry& q)
        {
            return {{{ex, qy - e.height}, {ex, qy + q.height}, {qx - e.width, ey}, {qx + q.width, ey}}};
        }

        // Split and Merge settle in a few rounds on real input; this bound only stops a cycle that
        // float rounding could build.
        constexpr std::size_t kMinimumRounds = 64;
    }

    bool LabelLayout::Overlaps(const Entry& a, const Entry& b)
    {
        // Both entries must use the same coordinates. A label at x = 100 beside one spanning 0 to
        // 100 counts as free; CandidatesAround yields places that touch in just this way, and a
        // strict > would reject them.
        return !(a.x >= b.x + b.width || b.x >= a.x + a.width || b.y >= a.y + a.height || a.y >= b.y + b.height);
    }

    void LabelLayout::Add(const void* key, Controls::Element& control)
    {
        stale_ = false;
        const FloatPoint p = control.GetPosition();
        const float width = control.GetWidth();
        const float height = control.GetHeight();
        // This test comes before Refresh, so a label already in a group stays settled when its
        // rectangle is not finite, and Prune drops it.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(width) || !std::isfinite(height))
            return;
        if (Refresh(key, control))
            return;
        pending_.push_back({&control, p.x, p.y, width, height, false, key});
    }

    // Marks the key's entry as alive for this frame; false means that Add must queue the label.
    // The anchor's new position moves the whole group, while another member's new position is
    // ignored: it keeps its offset and only its size is taken over. The bounds go out of date
    // here, and Prune recomputes them before Merge reads them.
    bool LabelLayout::Refresh(const void* key, Controls::Element& control)
    {
        const FloatPoint p = control.GetPosition();
        for (Group& g : groups_)
        {
            if (g.anchorKey == key)
            {
                Entry& anchor = g.entries[static_cast<std::size_t>(g.anchorIndex)];
                anchor.control = &control;
                anchor.width = control.GetWidth();
                anchor.height = control.GetHeight();
                anchor.settled = false;
                g.settled = false;
                g.anchorSeen = true;
                if (g.reAnchor)
                {
                    // The origin jumps onto the new anchor; every label keeps its screen place.
                    for (Entry& e : g.entries)
                    {
                        // With the origin at 100, an offset of 30 and the new anchor wanted at
                        // 125, the offset becomes 5 and the label stays at 130.
                        e.x += g.originX - p.x;
                        e.y += g.originY - p.y;
                    }
                    g.anchorX = g.originX = p.x;
                    g.anchorY = g.originY = p.y;
                    g.reAnchor = false;
                }
                else
                {
                    // The origin takes the same step as the anchor's wanted place: from 200 to
                    // 205, the whole group moves 5 units.
                    g.originX += p.x - g.anchorX;
                    g.originY += p.y - g.anchorY;
                    g.anchorX = p.x;
                    g.anchorY = p.y;
                }
                return true;
            }
            for (Entry& e : g.entries)
                if (e.key == key)
                {
                    e.control = &control;
                    e.width = control.GetWidth();
                    e.height = control.GetHeight();
                    e.settled = false;
                    g.settled = false;
                    return true;
                }
        }
        return false;
    }

    void LabelLayout::Remove(const void* key)
    {
        auto pending = std::find_if(pending_.begin(), pending_.end(), [key](const Entry& e) { return e.key == key; });
        if (pending != pending_.end())
        {
            pending_.erase(pending);
            return;
        }
        for (auto g = groups_.begin(); g != groups_.end(); ++g)
        {
            auto e = std::find_if(g->entries.begin(), g->entries.end(), [key](const Entry& x) { return x.key == key; });
            if (e == g->entries.end())
                continue;
            g->entries.erase(e);
            if (g->entries.empty())
            {
                groups_.erase(g);
                return;
            }
            if (key == g->anchorKey)
            {
                // The front entry takes over. With reAnchor set, its next refresh moves the origin
                // without shifting the labels; the ordinary step would measure from the old
                // anchor's position and make the group jump.
                g->anchorSeen = false;
                g->anchorKey = g->entries.front().key;
                g->reAnchor = true;
            }
            FindAnchorIndex(*g);
            RecomputeBounds(*g);
            return;
        }
    }

    void LabelLayout::Clear()
    {
        groups_.clear();
        pending_.clear();
        stale_ = false;
    }

    void LabelLayout::Resolve()
    {
        // No Add came since the last Resolve, so the remembered places are dropped without
        // touching any control.
        if (stale_)
        {
            groups_.clear();
            return;
        }
        Prune();
        // A group that lost its anchor lives on under its front entry, which exists because Prune
        // has erased the empty groups.
        for (Group& g : groups_)
            if (!g.anchorSeen)
            {
                g.anchorKey = g.entries.front().key;
                g.anchorIndex = 0;
                g.reAnchor = true;
            }
        PlacePending();

        std::size_t entries = 0;
        for (const Group& g : groups_)
            entries += g.entries.size();
        // Counted after placing, so new labels raise the limit too: 10 entries allow 64 + 80 = 144
        // rounds.
        const std::size_t rounds = kMinimumRounds + 8 * entries;
        for (std::size_t round = 0; round < rounds; ++round)
        {
            // Both run in each round, since each can make work for the other: Split may place a
            // label onto another group, and Merge may bring members on top of each other.
            const bool split = Split();
            const bool merged = Merge();
            if (!split && !merged)
                break;
        }
        Apply();
        stale_ = true;
    }

    void LabelLayout::Prune()
    {
        for (Group& g : groups_)
        {
            if (g.settled)
            {
                g.entries.clear();
                continue;
            }
            std::erase_if(g.entries, [](const Entry& e) { return e.settled; });
            // An unsettled group can still end up empty, when its only refreshed label was then
            // Removed. The flag also marks groups for the erase below.
            g.settled = g.entries.empty();
            FindAnchorIndex(g);
            RecomputeBounds(g);
        }
        std::erase_if(groups_, [](const Group& g) { return g.settled; });
    }

    void LabelLayout::PlacePending()
    {
        // Placing never queues entries, so the list is stable while it is walked.
        for (const Entry& p : pending_)
        {
            Group* home = nullptr;
            for (Group& g : groups_)
            {
                // Overlaps needs the entry in the group's coordinates. The first group hit becomes
                // the home; an overlap left with a later group is Merge's work.
                Entry local = p;
                local.x -= g.originX;
                local.y -= g.originY;
                if (std::any_of(g.entries.begin(), g.entries.end(), [&](const Entry& q) { return Overlaps(local, q); }))
                {
                    home = &g;
                    break;
                }
            }
            if (home != nullptr)
            {
                Entry local = p;
                local.x -= home->originX;
                local.y -= home->originY;
                PlaceInGroup(*home, local);
                continue;
            }
            // A label that hits nothing becomes the anchor of its own group at offset 0, 0. Only
            // this path grows groups_, so home stays valid while it is used.
            Group g;
            g.originX = g.anchorX = p.x;
            g.originY = g.anchorY = p.y;
            g.minX = p.x;
            g.maxX = p.x + p.width;
            g.minY = p.y;
            g.maxY = p.y + p.height;
            g.anchorSeen = true;
            g.anchorKey = p.key;
            Entry local = p;
            local.x = 0.0f;
            local.y = 0.0f;
            g.entries.push_back(local);
            groups_.push_back(std::move(g));
        }
        pending_.clear();
    }

    // Tries four places around each member and takes the free one nearest to the wanted place.
    // Against a 100 by 20 label at 0, 0, an 80 by 20 label wanted at 30, 5 has squared distances
    // of 625 above, 225 below, 12100 left and 4900 right, so it goes to 30, 20. The wanted place
    // is not tried, because the caller passes an entry that overlaps a member.
    void LabelLayout::PlaceInGroup(Group& g, Entry e)
    {
        bool accepted = false;
        float best = 0.0f;
        Candidate place{e.x, e.y};
        for (const Entry& q : g.entries)
            for (const Candidate c : CandidatesAround(e, e.x, e.y, q.x, q.y, q))
            {
                const float d = SquaredDistance(e.x, e.y, c.x, c.y);
                if (accepted && !(d < best))
                    continue;
                Entry probe = e;
                probe.x = c.x;
                probe.y = c.y;
                if (std::any_of(g.entries.begin(), g.entries.end(), [&](const Entry& other) { return Overlaps(probe, other); }))
                    continue;
                accepted = true;
                best = d;
                place = c;
            }
        if (!accepted)
        {
            // Rounding can make even the place above the topmost entry touch it by a hair.
            float top = INFINITY;
            for (const Entry& q : g.entries)
                top = std::min(top, q.y);
            place = {e.x, top - e.height};
        }
        e.x = place.x;
        e.y = place.y;
        Grow(g, g.originX + e.x, g.originY + e.y, e.width, e.height);
        g.entries.push_back(e);
    }

    // Queues members that overlap an earlier one and places them afresh, perhaps in the same
    // group. Such overlaps arise when a refresh changes a size, as when a label grows from 100 to
    // 140 wide beside a neighbour at offset 100, or when Merge appends members. The front entry
    // and the anchor are never taken out, so no group is emptied or loses its anchor.
    bool LabelLayout::Split()
    {
        bool changed = false;
        for (Group& g : groups_)
        {
            if (g.entries.size() < 2)
                continue;
            bool lost = false;
            for (std::size_t k = 1; k < g.entries.size();)
            {
                const Entry& e = g.entries[k];
                const bool overlaps = e.key != g.anchorKey &&
                                      std::any_of(g.entries.begin(), g.entries.begin() + static_cast<std::ptrdiff_t>(k),
                                                  [&](const Entry& earlier) { return Overlaps(e, earlier); });
                if (!overlaps)
                {
                    ++k;
                    continue;
                }
                // Copied before the erase, which invalidates e. The next entry then moves into
                // index k, so k is not advanced.
                Entry out = e;
                out.x += g.originX;
                out.y += g.originY;
                pending_.push_back(out);
                g.entries.erase(g.entries.begin() + static_cast<std::ptrdiff_t>(k));
                lost = true;
                changed = true;
            }
            if (lost)
            {
                FindAnchorIndex(g);
                RecomputeBounds(g);
            }
        }
        PlacePending();
        return changed;
    }

    bool LabelLayout::Merge()
    {
        bool changed = false;
        for (std::size_t i = 1; i < groups_.size();)
        {
            bool merged = false;
            for (std::size_t j = 0; j < i && !merged; ++j)
            {
                const Group& gi = groups_[i];
                const Group& gj = groups_[j];
                if (gj.minX > gi.maxX || gi.minX > gj.maxX || gj.minY > gi.maxY || gi.minY > gj.maxY)
                    continue;
                for (const Entry& e : gi.entries)
                {
                    Entry moved = e;
                    moved.x += gi.originX - gj.originX;
                    moved.y += gi.originY - gj.originY;
                    auto f = std::find_if(gj.entries.begin(), gj.entries.end(), [&](const Entry& q) { return Overlaps(moved, q); });
                    if (f == gj.entries.end())
                        continue;
                    // MergeInto grows one entry list and erases a group, so references into them
                    // would dangle. Both inner loops end after it for the same reason.
                    const Entry eCopy = e;
                    const Entry fCopy = *f;
                    MergeInto(i, j, eCopy, fCopy);
                    merged = true;
                    break;
                }
            }
            if (merged)
            {
                changed = true;
                // The joined group covers more ground and may reach groups already compared, so
                // the scan starts over. Each merge removes a group, so this ends.
                i = 1;
            }
            else
                ++i;
        }
        return changed;
    }

    // Shifts the whole group by the step that sets e beside f, so its members keep their
    // arrangement. With 100 by 20 labels, e at 90, 0 and f at 0, 0, the squared distances are 400,
    // 400, 36100 and 100, so every member moves 10 to the right. Members that now cover others are
    // left to Split, and the moved group's anchor becomes an ordinary member.
    void LabelLayout::MergeInto(std::size_t from, std::size_t into, const Entry& e, const Entry& f)
    {
        Group& gi = groups_[from];
        Group& gj = groups_[into];
        const float ex = gi.originX + e.x;
        const float ey = gi.originY + e.y;
        const float fx = gj.originX + f.x;
        const float fy = gj.originY + f.y;
        Candidate place{ex, ey};
        float best = INFINITY;
        bool first = true;
        for (const Candidate c : CandidatesAround(e, ex, ey, fx, fy, f))
        {
            const float d = SquaredDistance(ex, ey, c.x, c.y);
            if (first || d < best)
            {
                best = d;
                place = c;
                first = false;
            }
        }
        const float dx = place.x - ex;
        const float dy = place.y - ey;
        for (Entry moved : gi.entries)
        {
            const float sx = gi.originX + moved.x + dx;
            const float sy = gi.originY + moved.y + dy;
            Grow(gj, sx, sy, moved.width, moved.height);
            moved.x = sx - gj.originX;
            moved.y = sy - gj.originY;
            gj.entries.push_back(moved);
        }
        groups_.erase(groups_.begin() + static_cast<std::ptrdiff_t>(from));
    }

    void LabelLayout::Apply()
    {
        for (Group& g : groups_)
        {
            g.settled = true;
            g.anchorSeen = false;
            // Prune kept only entries Added since the last Apply, so these pointers are from this
            // frame. A control destroyed between Add and Resolve must be Removed first.
            for (Entry& e : g.entries)
            {
                e.settled = true;
                // A horizontally anchored control keeps its x; SetPosition tells the control once.
                e.control->SetPosition(g.originX + e.x, g.originY + e.y);
            }
        }
    }
}
