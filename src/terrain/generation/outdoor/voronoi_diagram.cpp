/*
 * Computes a Voronoi diagram with a line swept towards greater y and clips it to the unit square.
 * Generate copies the input into sites and runs a Sweep, which takes new sites and circle events
 * in order of y. The beach line is a linked list of half-edges between two sentinels, with a hash
 * on x for finding a place in it. A bisector is clipped once both ends are known, or after the
 * last event if it is still open. Clipping also links vertex ids, from which Generate picks the
 * vertices it keeps.
 */
#include "terrain/generation/outdoor/voronoi_diagram.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <new>

namespace Terrain::Generation::Outdoor
{
    namespace
    {
        // Clip drops the edge between two sites closer together than this.
        constexpr float MinimumSiteDistance = 0.001f;
        // The values double as indices into a bisector's arrays, and Right - side gives the
        // opposite side.
        constexpr int Left = 0;
        constexpr int Right = 1;

        // Float to int as the x86 truncating conversion does it: a value out of range (or NaN)
        // gives the lowest int, which the callers' clamps then take to their first slot.
        std::int32_t TruncateOrMin(float f)
        {
            // The range test is negated because comparisons with NaN are false, so NaN takes this
            // branch as well. The cast below would be undefined for such values.
            if (!(f > -2147483648.0f && f < 2147483648.0f))
                return std::numeric_limits<std::int32_t>::min();
            return static_cast<std::int32_t>(f);
        }

        // A site (number = its input index) or a vertex (number = its id, -1 until it has one).
        struct Site
        {
            float x = 0.0f;
            float y = 0.0f;
            std::int32_t number = -1;
        };

        // The bisector a x + b y = c of two regions; one of a and b is exactly 1.
        struct Bisector
        {
            float a = 0.0f;
            float b = 0.0f;
            float c = 0.0f;
            // Indexed by side, and null while that end is still open.
            std::array<Site*, 2> ends{};
            // Entry 1 is the site with the greater or equal y. Intersect and RightOf depend on
            // this order.
            std::array<Site*, 2> regions{};
        };

        // One border on the beach line, standing for the left or right half of a bisector; a
        // sentinel has no bisector. While it waits in the event queue its vertex is set, which is
        // what Dequeue tests.
        struct HalfEdge
        {
            HalfEdge* left = nullptr;
            HalfEdge* right = nullptr;
            Bisector* edge = nullptr;
            int side = Left;
            // The hash may go on pointing at a half-edge taken out of the list, so removal is
            // marked here and the object stays in storage.
            bool deleted = false;
            Site* vertex = nullptr;  // of the pending circle event
            // Sweep height at which the event is due.
            float ystar = 0.0f;
        };

        float Distance(const Site& p, const Site& s)
        {
            const float dy = p.y - s.y;
            const float dx = p.x - s.x;
            return std::sqrt(dy * dy + dx * dx);
        }

        // Holds the state of one run. The vectors belong to the caller, and the sites must not be
        // resized meanwhile, because bisectors point into them.
        class Sweep
        {
        public:
            Sweep(std::vector<Site>& sites, std::vector<VoronoiDiagram::Edge>& edges, std::vector<Utility::FloatPoint>& vertices)
                : sites_(sites), edges_(edges), vertexTable_(vertices)
            {
            }

            // Needs at least one site. Pointers to sites are taken after the sort, as sorting
            // moves them.
            void Run()
            {
                const std::size_t n = sites_.size();
                xmin_ = xmax_ = sites_[0].x;
                ymin_ = ymax_ = sites_[0].y;
                for (const Site& s : sites_)
                {
                    if (s.x < xmin_)
                        xmin_ = s.x;
                    else if (s.x > xmax_)
                        xmax_ = s.x;
                    if (s.y < ymin_)
                        ymin_ = s.y;
                    else if (s.y > ymax_)
                        ymax_ = s.y;
                }
                // Sites at one spot keep their input order.
                std::stable_sort(sites_.begin(), sites_.end(),
                                 [](const Site& a, const Site& b) { return CompareVoronoiSites({a.x, a.y}, {b.x, b.y}) < 0; });
                deltax_ = xmax_ - xmin_;
                // Twelve sites give a root of 4 and a hash of 8 slots. The added 4 keeps the root
                // at 2 or more, so the first and last slots are distinct.
                const auto root = TruncateOrMin(std::sqrt(static_cast<float>(static_cast<double>(n) + 4.0)));
                hash_.assign(static_cast<std::size_t>(2 * root), nullptr);
                leftEnd_ = NewHalfEdge(nullptr, Left);
                rightEnd_ = NewHalfEdge(nullptr, Left);
                leftEnd_->right = rightEnd_;
                rightEnd_->left = leftEnd_;
                // The sentinels keep the outer slots for the whole run, since LeftBoundary writes
                // just to the slots between them. Its search outwards from a slot therefore finds
                // something.
                hash_.front() = leftEnd_;
                hash_.back() = rightEnd_;
                // The lowest site starts the beach line without a bisector. It answers for the
                // region beside a sentinel, and the events begin with the second site.
                bottom_ = &sites_[0];
                std::size_t next = 1;

                for (;;)
                {
                    Site* site = next < n ? &sites_[next] : nullptr;
                    const HalfEdge* first = queue_.empty() ? nullptr : queue_.front();
                    // The lower event goes first, then the one with the smaller x; on a full tie
                    // the circle event wins.
                    if (site != nullptr &&
                        (first == nullptr || site->y < first->ystar || (site->y == first->ystar && site->x < first->vertex->x)))
                    {
                        // A new site splits the region it falls in. One bisector enters the list
                        // as two half-edges, Left and then Right, with the new region between
                        // them.
                        HalfEdge* lbnd = LeftBoundary(*site);
                        HalfEdge* rbnd = lbnd->right;
                        Site* bot = RightRegion(lbnd);
                        Bisector* e = Bisect(bot, site);
                        HalfEdge* bisector = NewHalfEdge(e, Left);
                        Insert(lbnd, bisector);
                        // The left neighbour now borders on a new half-edge, so a meeting point
                        // with that one replaces the event it held.
                        if (Site* p = Intersect(lbnd, bisector))
                        {
                            Dequeue(lbnd);
                            // The event is due at the top of the circle through the three sites:
                            // the vertex y plus its distance to one of them. A vertex at y 0.4
                            // with a distance of 0.3 gives 0.7.
                            Enqueue(lbnd, p, Distance(*p, *site));
                        }
                        lbnd = bisector;
                        bisector = NewHalfEdge(e, Right);
                        Insert(lbnd, bisector);
                        if (Site* p = Intersect(bisector, rbnd))
                            Enqueue(bisector, p, Distance(*p, *site));
                        ++next;
                    }
                    else if (first != nullptr)
                    {
                        // The region between lbnd and rbnd closes at v. Both half-edges go, and
                        // one new bisector between the outer regions takes their place.
                        HalfEdge* lbnd = queue_.front();
                        queue_.pop_front();
                        HalfEdge* llbnd = lbnd->left;
                        HalfEdge* rbnd = lbnd->right;
                        HalfEdge* rrbnd = rbnd->right;
                        Site* bot = LeftRegion(lbnd);
                        Site* top = RightRegion(rbnd);
                        Site* v = lbnd->vertex;
                        lbnd->vertex = nullptr;
                        // The number must be set before the EndPoint calls, because they can run
                        // Clip, which reads it as the vertex id.
                        v->number = static_cast<std::int32_t>(vertexTable_.size());
                        vertexTable_.push_back({v->x, v->y});
                        EndPoint(lbnd->edge, lbnd->side, v);
                        EndPoint(rbnd->edge, rbnd->side, v);
                        Delete(lbnd);
                        // The right half-edge may wait for an event of its own, which must not
                        // come up after its removal. The event of lbnd is already off the queue.
                        Dequeue(rbnd);
                        Delete(rbnd);
                        int side = Left;
                        // Puts the lower site first in the bisector and notes which half stays on
                        // the beach line. The vertex ends the other half, hence Right - side
                        // below.
                        if (bot->y > top->y)
                        {
                            std::swap(bot, top);
                            side = Right;
                        }
                        Bisector* e = Bisect(bot, top);
                        HalfEdge* bisector = NewHalfEdge(e, side);
                        Insert(llbnd, bisector);
                        EndPoint(e, Right - side, v);
                        if (Site* p = Intersect(llbnd, bisector))
                        {
                            Dequeue(llbnd);
                            Enqueue(llbnd, p, Distance(*p, *bot));
                        }
                        if (Site* p = Intersect(bisector, rrbnd))
                            Enqueue(bisector, p, Distance(*p, *bot));
                    }
                    else
                        break;
                }
                // A half-edge still in the list has no end on its own side, and Clip extends it to
                // the border of the square.
                for (HalfEdge* h = leftEnd_->right; h != rightEnd_; h = h->right)
                    Clip(*h->edge);
            }

            // Per vertex id, up to three neighbour ids.
            struct Degree
            {
                std::array<std::int32_t, 3> neighbours{-1, -1, -1};
                std::int32_t count = 0;
            };
            // Indexed by vertex id. It grows when an id gets a link, so it can be shorter than the
            // vertex table.
            std::vector<Degree> degrees;

        private:
            // A deque keeps the addresses of its elements when it grows at the end, so the pointer
            // holds as long as the Sweep does.
            HalfEdge* NewHalfEdge(Bisector* e, int side)
            {
                HalfEdge& h = halfEdges_.emplace_back();
                h.edge = e;
                h.side = side;
                return &h;
            }

            // lb must not be the right sentinel, which has no right neighbour. LeftBoundary
            // returns something to the left of it.
            static void Insert(HalfEdge* lb, HalfEdge* h)
            {
                h->left = lb;
                h->right = lb->right;
                lb->right->left = h;
                lb->right = h;
            }

            static void Delete(HalfEdge* h)
            {
                h->left->right = h->right;
                h->right->left = h->left;
                h->deleted = true;
            }

            // The lower site is to the left of a Left half and to the right of a Right half;
            // RightRegion is the mirror image.
            Site* LeftRegion(const HalfEdge* h) const
            {
                if (h->edge == nullptr)
                    return bottom_;
                return h->side == Left ? h->edge->regions[0] : h->edge->regions[1];
            }

            Site* RightRegion(const HalfEdge* h) const
            {
                if (h->edge == nullptr)
                    return bottom_;
                return h->side == Left ? h->edge->regions[1] : h->edge->regions[0];
            }

            // Points equally far from both sites satisfy dx * x + dy * y = c. Dividing by the
            // larger component makes one coefficient 1, which RightOf and Clip test for. Sites
            // (0.2, 0.4) and (0.6, 0.4) give dx = 0.4 and c = 0.08 + 0.08 = 0.16, and after
            // dividing a = 1, b = 0 and c = 0.4, the line x = 0.4.
            Bisector* Bisect(Site* s1, Site* s2)
            {
                Bisector& e = bisectors_.emplace_back();
                e.regions = {s1, s2};
                const float dx = s2->x - s1->x;
                const float dy = s2->y - s1->y;
                e.c = (dy * dy + dx * dx) * 0.5f + (s1->y * dy + s1->x * dx);
                float r = 0.0f;
                if (std::fabs(dx) > std::fabs(dy))
                {
                    e.a = 1.0f;
                    r = 1.0f / dx;
                    e.b = r * dy;
                }
                else
                {
                    e.b = 1.0f;
                    r = 1.0f / dy;
                    e.a = r * dx;
                }
                e.c = e.c * r;
                return &e;
            }

            // Solves the two line equations by determinants and returns null when the half-edges
            // do not meet. A vertex returned here has no number until its event is reached, and it
            // may be dropped before that.
            Site* Intersect(const HalfEdge* h1, const HalfEdge* h2)
            {
                const Bisector* e1 = h1->edge;
                const Bisector* e2 = h2->edge;
                if (e1 == nullptr || e2 == nullptr || e1->regions[1] == e2->regions[1])
                    return nullptr;
                const float d = e1->a * e2->b - e2->a * e1->b;
                // Nearly parallel lines count as not meeting, which also keeps the division below
                // away from zero.
                if (-1e-10 < static_cast<double>(d) && static_cast<double>(d) < 1e-10)
                    return nullptr;
                const float r = 1.0f / d;
                const float xint = (e1->c * e2->b - e2->c * e1->b) * r;
                const float yint = (e2->c * e1->a - e1->c * e2->a) * r;
                const Site* r1 = e1->regions[1];
                const Site* r2 = e2->regions[1];
                const HalfEdge* h = h2;
                const Bisector* e = e2;
                // The point is checked against the half-edge whose upper site comes first in sweep
                // order. A bisector divides into its halves at the x of that site, so a point to
                // the right of it is on no Left half, and one to the left on no Right half.
                if (r1->y < r2->y || (r1->y == r2->y && r1->x < r2->x))
                {
                    h = h1;
                    e = e1;
                }
                const bool right = xint >= e->regions[1]->x;
                if ((right && h->side == Left) || (!right && h->side == Right))
                    return nullptr;
                Site& v = vertices_.emplace_back();
                v.x = xint;
                v.y = yint;
                return &v;
            }

            // Tells whether p is to the right of the half-edge's place on the beach line when the
            // sweep stands at p.y. Sentinels must not be passed, as they have no bisector. The
            // early returns decide from the x of the upper site alone; the rest works out the
            // answer for a Left half and inverts it for a Right one.
            static bool RightOf(const HalfEdge* h, const Site& p)
            {
                const Bisector& e = *h->edge;
                const Site& t = *e.regions[1];
                const bool right = p.x > t.x;
                if (right && h->side == Left)
                    return true;
                if (!right && h->side == Right)
                    return false;
                bool above = false;
                if (e.a == 1.0f)
                {
                    const float dyp = p.y - t.y;
                    const float dxp = p.x - t.x;
                    bool fast = false;
                    // Cheap tests for steep lines come first. Where they do not settle the answer,
                    // the quadratic comparison below does, partly in double precision.
                    if ((!right && e.b < 0.0f) || (right && e.b >= 0.0f))
                    {
                        above = dyp >= e.b * dxp;
                        fast = above;
                    }
                    else
                    {
                        above = p.x + p.y * e.b > e.c;
                        if (e.b < 0.0f)
                            above = !above;
                        fast = !above;
                    }
                    if (!fast)
                    {
                        const float dxs = t.x - e.regions[0]->x;
                        above = static_cast<double>(e.b * (dxp * dxp - dyp * dyp)) <
                                static_cast<double>(dxs * dyp) *
                                    (2.0 * static_cast<double>(dxp) / static_cast<double>(dxs) + 1.0 + static_cast<double>(e.b * e.b));
                        if (e.b < 0.0f)
                            above = !above;
                    }
                }
                else
                {
                    // For flat lines, takes the point of the line at p.x and asks whether it is
                    // farther from p than from the upper site. Squared distances are enough for
                    // that.
                    const float yl = e.c - e.a * p.x;
                    const float t1 = p.y - yl;
                    const float t2 = p.x - t.x;
                    const float t3 = yl - t.y;
                    above = t1 * t1 > t3 * t3 + t2 * t2;
                }
                return h->side == Left ? above : !above;
            }

            // The slot's half-edge; one removed from the beach line empties its slot.
            HalfEdge* FromHash(std::int32_t bucket)
            {
                if (bucket < 0 || bucket >= static_cast<std::int32_t>(hash_.size()))
                    return nullptr;
                HalfEdge*& slot = hash_[static_cast<std::size_t>(bucket)];
                if (slot != nullptr && slot->deleted)
                    slot = nullptr;
                return slot;
            }

            // Returns the half-edge directly to the left of p, which may be the left sentinel. The
            // hash supplies a start near p, and the list is then followed in one direction until
            // RightOf changes its answer.
            HalfEdge* LeftBoundary(const Site& p)
            {
                const auto size = static_cast<std::int32_t>(hash_.size());
                // With 8 slots, a site halfway across the x range starts at slot 4. The rightmost
                // site gives 8 and is clamped to 7. If the sites share one x, 0 / 0 is NaN and the
                // clamp leads to slot 0.
                std::int32_t bucket = TruncateOrMin((p.x - xmin_) / deltax_ * static_cast<float>(size));
                bucket = std::clamp(bucket, 0, size - 1);
                HalfEdge* h = FromHash(bucket);
                for (std::int32_t i = 1; h == nullptr; ++i)
                {
                    if ((h = FromHash(bucket - i)) != nullptr)
                        break;
                    h = FromHash(bucket + i);
                }
                // The sentinels are tested before RightOf is called, because it reads the bisector
                // they lack.
                if (h == leftEnd_ || (h != rightEnd_ && RightOf(h, p)))
                {
                    do
                        h = h->right;
                    while (h != rightEnd_ && RightOf(h, p));
                    h = h->left;
                }
                else
                {
                    do
                        h = h->left;
                    while (h != leftEnd_ && !RightOf(h, p));
                }
                // Stores the place found, so that the next search near this x starts close to it.
                if (bucket > 0 && bucket < size - 1)
                    hash_[static_cast<std::size_t>(bucket)] = h;
                return h;
            }

            // Ordered by ystar, then vertex x; a new event goes before equal ones.
            void Enqueue(HalfEdge* h, Site* v, float offset)
            {
                // The half-edge must not be queued already: callers pass a new one or call Dequeue
                // first.
                h->vertex = v;
                h->ystar = v->y + offset;
                auto at = queue_.begin();
                while (at != queue_.end() && (h->ystar > (*at)->ystar || (h->ystar == (*at)->ystar && v->x > (*at)->vertex->x)))
                    ++at;
                queue_.insert(at, h);
            }

            // Does nothing for a half-edge without an event, so callers need not ask. A set vertex
            // promises that the search finds h, which is why Run clears it after popping an event
            // itself.
            void Dequeue(HalfEdge* h)
            {
                if (h->vertex == nullptr)
                    return;
                queue_.erase(std::find(queue_.begin(), queue_.end(), h));
                h->vertex = nullptr;
            }

            // Whichever end arrives second triggers the clipping.
            void EndPoint(Bisector* e, int side, Site* v)
            {
                e->ends[static_cast<std::size_t>(side)] = v;
                if (e->ends[static_cast<std::size_t>(1 - side)] != nullptr)
                    Clip(*e);
            }

            // Border points share the id range of the swept vertices. No equal point is looked
            // for, so two edges ending at one border spot get two ids.
            std::int32_t BorderVertex(float x, float y)
            {
                vertexTable_.push_back({x, y});
                return static_cast<std::int32_t>(vertexTable_.size() - 1);
            }

            // Stores one direction of a link, so Clip calls it both ways. A fourth neighbour finds
            // no free slot and is dropped without being counted.
            void Connect(std::int32_t from, std::int32_t to)
            {
                if (degrees.size() <= static_cast<std::size_t>(from))
                    degrees.resize(static_cast<std::size_t>(from) + 1);
                Degree& d = degrees[static_cast<std::size_t>(from)];
                for (std::int32_t& slot : d.neighbours)
                    if (slot == -1)
                    {
                        slot = to;
                        ++d.count;
                        return;
                    }
            }

            // Cuts a bisector to the unit square and emits what is left. One axis drives: y when a
            // is 1, with x = c - b * y, and otherwise x, with y = c - a * x. An open end is placed
            // at the border, at 0 for p and 1 for q. An end moved or supplied here becomes a new
            // border vertex, while an untouched one keeps its vertex id.
            void Clip(const Bisector& e)
            {
                const Site& r0 = *e.regions[0];
                const Site& r1 = *e.regions[1];
                const float rdx = r1.x - r0.x;
                const float rdy = r1.y - r0.y;
                if (std::sqrt(rdx * rdx + rdy * rdy) < MinimumSiteDistance)
                    return;
                const Site* p = e.ends[0];
                const Site* q = e.ends[1];
                // Makes p the end with the smaller driving coordinate. On a steep line with b >= 0
                // the left end is the upper one, so the two change places.
                if (e.a == 1.0f && e.b >= 0.0f)
                    std::swap(p, q);
                float x1 = 0.0f;
                float y1 = 0.0f;
                float x2 = 0.0f;
                float y2 = 0.0f;
                bool new1 = false;
                bool new2 = false;
                if (e.a == 1.0f)
                {
                    new1 = p == nullptr || !(p->y > 0.0f);
                    y1 = new1 ? 0.0f : p->y;
                    // An edge wholly beyond the far border gets both ends at 1 and is dropped by
                    // the border tests further down.
                    if (y1 > 1.0f)
                    {
                        y1 = 1.0f;
                        new1 = true;
                    }
                    x1 = e.c - e.b * y1;
                    new2 = q == nullptr || !(q->y < 1.0f);
                    y2 = new2 ? 1.0f : q->y;
                    if (y2 < 0.0f)
                    {
                        y2 = 0.0f;
                        new2 = true;
                    }
                    x2 = e.c - e.b * y2;
                    // With both ends past the same side nothing is left inside. This also rules
                    // out a division by zero in ClampAcross, since with a zero coefficient both
                    // ends have the same x.
                    if ((x1 > 1.0f && x2 > 1.0f) || (x1 < 0.0f && x2 < 0.0f))
                        return;
                    ClampAcross(x1, y1, e.c, e.b, new1);
                    ClampAcross(x2, y2, e.c, e.b, new2);
                }
                else
                {
                    // Same steps as above with the axes exchanged.
                    new1 = p == nullptr || !(p->x > 0.0f);
                    x1 = new1 ? 0.0f : p->x;
                    if (x1 > 1.0f)
                    {
                        x1 = 1.0f;
                        new1 = true;
                    }
                    y1 = e.c - e.a * x1;
                    new2 = q == nullptr || !(q->x < 1.0f);
                    x2 = new2 ? 1.0f : q->x;
                    if (x2 < 0.0f)
                    {
                        x2 = 0.0f;
                        new2 = true;
                    }
                    y2 = e.c - e.a * x2;
                    if ((y1 > 1.0f && y2 > 1.0f) || (y1 < 0.0f && y2 < 0.0f))
                        return;
                    ClampAcross(y1, x1, e.c, e.a, new1);
                    ClampAcross(y2, x2, e.c, e.a, new2);
                }
                // Drops edges that run along a border or have shrunk to a point on it.
                if (x1 == x2 && (x1 == 0.0f || x1 == 1.0f))
                    return;
                if (y1 == y2 && (y1 == 0.0f || y1 == 1.0f))
                    return;
                // The site numbers are input indices, so they stay valid for the caller although
                // the sites were sorted.
                edges_.push_back({x1, y1, x2, y2, r0.number, r1.number});
                const std::int32_t id1 = new1 ? BorderVertex(x1, y1) : p->number;
                const std::int32_t id2 = new2 ? BorderVertex(x2, y2) : q->number;
                Connect(id1, id2);
                Connect(id2, id1);
            }

            // The coordinate across the driving axis brought into [0, 1], the driving one following
            // it along the line (across = c - k * driving).
            static void ClampAcross(float& across, float& driving, float c, float k, bool& isNew)
            {
                // With c = 1.5, k = 1 and driving 0, across starts at 1.5; it becomes 1 and
                // driving moves to 0.5.
                if (across > 1.0f)
                {
                    across = 1.0f;
                    driving = (c - 1.0f) / k;
                    isNew = true;
                }
                if (across < 0.0f)
                {
                    across = 0.0f;
                    driving = c / k;
                    isNew = true;
                }
            }

            std::vector<Site>& sites_;
            std::vector<VoronoiDiagram::Edge>& edges_;
            std::vector<Utility::FloatPoint>& vertexTable_;
            // Stable storage: the beach line, events and edges point into these.
            std::deque<Site> vertices_;
            std::deque<Bisector> bisectors_;
            std::deque<HalfEdge> halfEdges_;
            // May hold removed half-edges until FromHash comes across them.
            std::vector<HalfEdge*> hash_;
            std::deque<HalfEdge*> queue_;
            HalfEdge* leftEnd_ = nullptr;
            HalfEdge* rightEnd_ = nullptr;
            Site* bottom_ = nullptr;
            float xmin_ = 0.0f;
            float xmax_ = 0.0f;
            float ymin_ = 0.0f;
            float ymax_ = 0.0f;
            float deltax_ = 0.0f;
        };
    }

    // Orders by y and then by x, which is the order in which the sweep meets the sites.
    int CompareVoronoiSites(const Utility::FloatPoint& a, const Utility::FloatPoint& b)
    {
        if (a.y < b.y)
            return -1;
        if (a.y > b.y)
            return 1;
        if (a.x < b.x)
            return -1;
        if (a.x > b.x)
            return 1;
        return 0;
    }

    // Replaces the stored edges and vertices by the diagram of count points. No points count as
    // success with an empty result, while running out of memory clears both lists and returns
    // false.
    bool VoronoiDiagram::Generate(const float* x, const float* y, std::size_t count)
    {
        edges_.clear();
        vertices_.clear();
        if (count == 0)
            return true;
        try
        {
            std::vector<Site> sites(count);
            for (std::size_t i = 0; i < count; ++i)
                sites[i] = {x[i], y[i], static_cast<std::int32_t>(i)};
            std::vector<Utility::FloatPoint> table;
            Sweep sweep(sites, edges_, table);
            sweep.Run();
            // Edges are appended as they are finished, so after this the last one found comes
            // first.
            std::reverse(edges_.begin(), edges_.end());
            // A border vertex has one link and a complete inner vertex three. Ids without a link,
            // such as vertices outside the square, are left out, and so are those with two.
            for (std::size_t id = 0; id < sweep.degrees.size() && id < table.size(); ++id)
                if (sweep.degrees[id].count == 1 || sweep.degrees[id].count == 3)
                    vertices_.push_back(table[id]);
        }
        catch (const std::bad_alloc&)
        {
            edges_.clear();
            vertices_.clear();
            return false;
        }
        return true;
    }
}
