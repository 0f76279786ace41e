/*
 * Runs one animation cycle over a script's list of actors and keeps the background behind them
 * recoverable. Positions, signals and saved-bits handles stay in the script objects and are
 * reached through ActorFields, while lastCast_ holds a copy of what the moving actors looked like,
 * so that ReAnimate can repair the screen without them. A cycle goes from the actors' own methods
 * through collecting, sorting, redrawing stopped actors and drawing moving ones to showing the
 * changed rectangles. The background comes back last, in the reverse of drawing order, because a
 * later actor's saved bits can contain an earlier actor. Permanent drawing and the obstacle test
 * reuse the same field access and list walk.
 */
#include "cast/cast.h"

#include <algorithm>

namespace qel::interp {

using namespace castsig;
using F = CastField;

namespace {

// Properties are unsigned 16-bit words. S sign-extends one, so 0xFFFF reads as -1, and W keeps the
// low 16 bits of an int on the way back.
uint16_t W(int v) { return static_cast<uint16_t>(v); }
int S(uint16_t v) { return static_cast<int16_t>(v); }

// The rectangle where the actor stands now, in the field order top, left, bottom, right that Rect
// is built with.
Rect NowSeen(const ActorFields &o, uint16_t obj) {
    return Rect{W16(S(o.Get(obj, F::NsTop))), W16(S(o.Get(obj, F::NsLeft))), W16(S(o.Get(obj, F::NsBottom))),
                W16(S(o.Get(obj, F::NsRight)))};
}
void SetNowSeen(const ActorFields &o, uint16_t obj, const Rect &r) {
    o.Set(obj, F::NsTop, W(r.top));
    o.Set(obj, F::NsLeft, W(r.left));
    o.Set(obj, F::NsBottom, W(r.bottom));
    o.Set(obj, F::NsRight, W(r.right));
}
// The rectangle as of the last show pass. Animate compares it with the now-seen one to decide what
// to copy to the screen.
Rect LastSeen(const ActorFields &o, uint16_t obj) {
    return Rect{W16(S(o.Get(obj, F::LsTop))), W16(S(o.Get(obj, F::LsLeft))), W16(S(o.Get(obj, F::LsBottom))),
                W16(S(o.Get(obj, F::LsRight)))};
}
void SetLastSeen(const ActorFields &o, uint16_t obj, const Rect &r) {
    o.Set(obj, F::LsTop, W(r.top));
    o.Set(obj, F::LsLeft, W(r.left));
    o.Set(obj, F::LsBottom, W(r.bottom));
    o.Set(obj, F::LsRight, W(r.right));
}
// The rectangle CantBeHere tests. It is read but not written here, so the script side has to keep
// it current.
Rect BaseRect(const ActorFields &o, uint16_t obj) {
    return Rect{W16(S(o.Get(obj, F::BrTop))), W16(S(o.Get(obj, F::BrLeft))), W16(S(o.Get(obj, F::BrBottom))),
                W16(S(o.Get(obj, F::BrRight)))};
}

// Stable bubble sort on (priority, y, z), all ascending.
template <class T>
void SortCast(std::vector<T> &v) {
    // A strict comparison: two members equal in all three keys are not "greater" either way, so
    // they are not swapped and keep their list order.
    auto greater = [](const T &a, const T &b) {
        if (a.sortPri != b.sortPri) return a.sortPri > b.sortPri;
        if (a.y != b.y) return a.y > b.y;
        return a.z > b.z;
    };
    // Each pass carries the greatest remaining element to position n - 1, so the next pass can
    // stop one earlier.
    for (size_t n = v.size(); n > 1; --n) {
        bool swapped = false;
        for (size_t i = 0; i + 1 < n; ++i)
            if (greater(v[i], v[i + 1])) {
                std::swap(v[i], v[i + 1]);
                swapped = true;
            }
        // A pass without a swap means the rest is in order already.
        if (!swapped) break;
    }
}

// Keeps the previous port and makes `port` current for one scope.
class PortScope {
public:
    // The old port is read in the initialiser list, before the body switches ports. The destructor
    // puts it back on early returns too.
    PortScope(Graphics &g, uint16_t port) : g_(g), old_(g.RGetPort()) { g.RSetPort(port); }
    ~PortScope() { g_.RSetPort(old_); }
    PortScope(const PortScope &) = delete;
    PortScope &operator=(const PortScope &) = delete;

private:
    Graphics &g_;
    uint16_t old_;
};

}  // namespace

FieldPlace PlaceOf(CastField f, const CastEntries &e) {
    // Two ways to reach a field: through the property-offset table with a word step, or by
    // selector, where the word is unused.
    auto entry = [](int n, int word = 0) { return FieldPlace{false, n, word}; };
    auto selector = [](int n) { return FieldPlace{true, n, 0}; };
    switch (f) {
        case F::X: return entry(e.x);
        case F::Y: return entry(e.y);
        case F::Z: return entry(e.z);
        case F::View: return entry(e.view);
        case F::Loop: return entry(e.loop);
        case F::Cel: return entry(e.cel);
        case F::Signal: return entry(kOfsSignal);
        case F::NsTop: return entry(e.nsTop);
        // The views name one entry for two neighbouring words: left follows top, and right follows
        // bottom. Moving an entry therefore moves both fields.
        case F::NsLeft: return entry(e.nsTop, 1);
        case F::NsBottom: return entry(e.nsBottom);
        case F::NsRight: return entry(e.nsBottom, 1);
        case F::LsTop: return entry(kOfsLastSeen);
        case F::LsLeft: return entry(kOfsLastSeen, 1);
        case F::LsBottom: return entry(kOfsLastSeen, 2);
        case F::LsRight: return entry(kOfsLastSeen, 3);
        case F::BrTop: return entry(kOfsBase);
        case F::BrLeft: return entry(kOfsBase, 1);
        case F::BrBottom: return entry(kOfsBase, 2);
        case F::BrRight: return entry(kOfsBase, 3);
        case F::UnderBits: return entry(kOfsUnderBits);
        case F::IllegalBits: return entry(kOfsIllegalBits);
        case F::Priority: return selector(60);
        case F::ScaleSignal: return selector(103);
        case F::ScaleX: return selector(104);
        case F::ScaleY: return selector(105);
        case F::MaxScale: return selector(106);
    }
    // Reached just for a value outside the enum; the result is entry 0, word 0.
    return {};
}

uint16_t ActorFields::Get(uint16_t object, CastField f) const {
    const FieldPlace p = PlaceOf(f, entries);
    return p.bySelector ? objects.Get(object, uint16_t(p.number)) : objects.GetEntry(object, p.number, p.word);
}

void ActorFields::Set(uint16_t object, CastField f, uint16_t value) const {
    const FieldPlace p = PlaceOf(f, entries);
    if (p.bySelector)
        objects.Set(object, uint16_t(p.number), value);
    else
        objects.SetEntry(object, p.number, value, p.word);
}

Cast::Cast(NearMemory &memory, const FaultRoute &faults, Graphics &graphics, Views &views, Pictures &pictures)
    : memory_(memory), faults_(faults), graphics_(graphics), views_(views), pictures_(pictures) {}

// The values of a script list, front to back. A list whose links run in a
// circle or leave the heap ends where it goes wrong (a node met twice
// would otherwise be drawn twice and lose its first saved bits).
std::vector<uint16_t> Cast::ReadList(uint16_t list) {
    std::vector<uint16_t> out;
    if (list == 0) return out;
    // The first word of the list header is its first node. Words are little-endian: bytes 0x34,
    // 0x12 give 0x1234.
    const uint8_t *h = memory_.Near(list, 4);
    if (h == nullptr) return out;
    uint16_t node = uint16_t(h[0] | h[1] << 8);
    // One flag for each possible 16-bit address, so any node value can index it without a bounds
    // check.
    std::vector<bool> seen(0x10000);
    while (node != 0 && !seen[node]) {
        seen[node] = true;
        const uint8_t *n = memory_.Near(node, 8);
        if (n == nullptr) break;
        // Bytes 6 and 7 of a node hold the value, bytes 0 and 1 the link to the next node; a link
        // of 0 ends the walk.
        out.push_back(uint16_t(n[6] | n[7] << 8));
        node = uint16_t(n[0] | n[1] << 8);
    }
    return out;
}

// A record holds a nonzero handle just between the save and the restore in ReAnimate, so after a
// completed repair this merely empties the vector.
void Cast::DisposeLastCast() {
    for (const CastRecord &r : lastCast_)
        if (r.bits != 0) graphics_.UnloadBits(r.bits);
    lastCast_.clear();
}

// A priority of -1 means "derive it from the y position"; any other value is taken as it stands.
int Cast::Pri(const ActorFields &o, uint16_t obj) {
    const int p = S(o.Get(obj, F::Priority));
    return p == -1 ? pictures_.CoordPri(S(o.Get(obj, F::Y))) : p;
}

void Cast::GetNewScaleFactors(ObjectAccess &objects, uint16_t object, int celHeight) {
    NewScaleFactors(ActorFields{objects, views_.entries}, object, celHeight);
}

// Linear perspective between the vanishing row and the port's bottom. With MaxScale 128, celHeight
// 50, vanishing row 40, bottom 190 and y 115: h is 50, scaled is 50 * 75 / 150 = 25, and the
// factor is (25 << 7) / 50 = 64, half of the full size 128.
void Cast::NewScaleFactors(const ActorFields &o, uint16_t object, int celHeight) {
    const int h = (S(o.Get(object, F::MaxScale)) * celHeight) >> 7;
    const uint16_t room = o.objects.Global(2);
    const int v = room != 0 ? S(o.objects.Get(room, kSelVanishingRow)) : 0;
    const int y = S(o.Get(object, F::Y));
    const int b = graphics_.Current().rect().bottom;
    // Both values are divisors below, so zero has to be caught before the arithmetic.
    if (b == v || celHeight == 0) faults_.Panic(kPanicScale);
    // An actor on or above the vanishing row counts as one row below it, which keeps the distance
    // positive.
    const int scaled = h * std::max(y - v, 1) / (b - v);
    const int factor = (scaled << 7) / celHeight;
    o.Set(object, F::ScaleX, W(factor));
    o.Set(object, F::ScaleY, W(factor));
}

// Draws one member at its cel rectangle: scaled members through the
// scale path, the cel record at the scaled size only while the rectangle
// is worked out. Saves the bits under it first when asked.
Rect Cast::DrawMember(const ActorFields &o, uint16_t obj, int priority, int mask, bool saveUnder, bool setNowSeen) {
    const int view = S(o.Get(obj, F::View)), loop = S(o.Get(obj, F::Loop)), cel = S(o.Get(obj, F::Cel));
    const int x = S(o.Get(obj, F::X)), y = S(o.Get(obj, F::Y)), z = S(o.Get(obj, F::Z));
    Rect r;
    const bool scaled = (o.Get(obj, F::ScaleSignal) & 1) != 0;
    int sx = 128, sy = 128;
    if (scaled) {
        const auto c = views_.GetCel(view, loop, cel);
        // A scaled member whose cel can't be had is neither drawn nor saved, and its now-seen
        // rectangle stays as it was.
        if (!c) return Rect{};
        // The second bit asks for factors derived from the position. They go into the actor's
        // fields, so this must come before the two reads that follow.
        if (o.Get(obj, F::ScaleSignal) & 2) NewScaleFactors(o, obj, c->height);
        sx = S(o.Get(obj, F::ScaleX));
        sy = S(o.Get(obj, F::ScaleY));
        const Views::Scaled s = Views::VmSize(c->width, c->height, c->xOffset, c->yOffset, sx, sy);
        views_.SetNewDim(view, loop, cel, s.width, s.height, s.xOffset, s.yOffset);
        r = views_.GetCelRect(view, loop, cel, x, y, z);
        views_.SetNewDim(view, loop, cel, c->width, c->height, c->xOffset, c->yOffset);
    } else {
        r = views_.GetCelRect(view, loop, cel, x, y, z);
    }
    if (setNowSeen) SetNowSeen(o, obj, r);
    // The save has to precede the drawing, or the actor itself would be part of its own
    // background.
    if (saveUnder) o.Set(obj, F::UnderBits, graphics_.SaveBits(r, mask));
    Point at;
    at.h = r.left;
    at.v = r.top;
    if (scaled)
        views_.ScaleDrawCel(view, loop, cel, at, priority, sx, sy);
    else
        views_.DrawCel(view, loop, cel, at, priority);
    return r;
}

// The obstacle under an actor: control 15 from the top row of its
// priority band down to the bottom of its rectangle.
void Cast::FillControl(const ActorFields &o, uint16_t obj, int priority) {
    Rect r = NowSeen(o, obj);
    if (REmptyRect(r)) return;
    // The fill starts one row above the band's first row, held inside the rectangle. With top 50,
    // bottom 90 and a band starting at 70 it starts at 69; with a band starting at 30 it starts at
    // 50. The empty test above guarantees that the clamp's lower bound does not exceed its upper
    // one.
    const int row = std::clamp(pictures_.PriCoord(priority) - 1, int(r.top), r.bottom - 1);
    r.top = W16(row);
    graphics_.RFillRect(r, kMaskControl, 0, 0, 15);
}

// Rebuilds the part of the background that stopped actors live in, in four passes: take the
// stopped ones out and settle their signals, draw the forced ones, save under the stopped ones,
// draw them again. Members drawn here are marked so that Animate's show pass copies them.
void Cast::RedrawStopped(const ActorFields &o, std::vector<Member> &cast, int picNotValid) {
    if (beginUpdate) beginUpdate();
    // Last drawn comes off first, the reverse of the sort order.
    for (size_t i = cast.size(); i-- > 0;) {
        const uint16_t obj = cast[i].object;
        uint16_t sig = o.Get(obj, F::Signal);
        if (sig & kStopped) {
            if (!(sig & kHidden)) {
                if (const uint16_t ub = o.Get(obj, F::UnderBits); ub != 0) {
                    // With 1 the saved bits are released without being written back. The value 2
                    // that KAddToPic sets still takes the restoring branch.
                    if (picNotValid == 1) {
                        graphics_.UnloadBits(ub);
                    } else {
                        graphics_.RestoreBits(ub);
                        cast[i].drawn = true;
                    }
                }
                o.Set(obj, F::UnderBits, 0);
            }
            sig &= uint16_t(~kViewUpdated);
            // A start request ends the stopped state, so the later passes leave this member alone
            // and Animate draws it as a moving one in the same cycle.
            if (sig & kStartUpd) sig &= uint16_t(~(kStartUpd | kStopped));
        } else if (sig & kStopUpd) {
            // A stop request becomes the stopped state here, so the passes below already treat the
            // member as stopped.
            sig = uint16_t((sig & ~kStopUpd) | kStopped);
        }
        o.Set(obj, F::Signal, sig);
    }
    for (Member &m : cast) {
        uint16_t sig = o.Get(m.object, F::Signal);
        if (!(sig & kForceUpd)) continue;
        // Nothing is saved under a forced member: it becomes part of the background that the saves
        // below pick up.
        DrawMember(o, m.object, S(o.Get(m.object, F::Priority)), 7, false, true);
        m.drawn = true;
        sig &= uint16_t(~0x0047);
        o.Set(m.object, F::Signal, sig);
        if (!(sig & kIgnoreControl)) FillControl(o, m.object, S(o.Get(m.object, F::Priority)));
    }
    for (Member &m : cast) {
        uint16_t sig = o.Get(m.object, F::Signal);
        if (!(sig & kStopped)) continue;
        // The hidden bit follows the script's hide request, which is how a stopped actor
        // disappears or comes back.
        sig = (sig & kHide) ? uint16_t(sig | kHidden) : uint16_t(sig & ~kHidden);
        o.Set(m.object, F::Signal, sig);
        if (sig & kHidden) continue;
        const bool scaled = (o.Get(m.object, F::ScaleSignal) & 1) != 0;
        // A member that does not ignore control gets a control fill in the next pass, so its save
        // takes the wider mask.
        const int mask = !scaled && (sig & kIgnoreControl) ? 3 : 7;
        // Every stopped member is saved before the next pass draws the first of them, so no save
        // contains another stopped actor drawn in this round.
        o.Set(m.object, F::UnderBits, graphics_.SaveBits(NowSeen(o, m.object), mask));
    }
    for (Member &m : cast) {
        const uint16_t sig = o.Get(m.object, F::Signal);
        if (!(sig & kStopped) || (sig & kHide)) continue;
        DrawMember(o, m.object, S(o.Get(m.object, F::Priority)), 7, false, true);
        m.drawn = true;
        if (!(sig & kIgnoreControl)) FillControl(o, m.object, S(o.Get(m.object, F::Priority)));
    }
    if (endUpdate) endUpdate();
}

// The signal word steers each pass, and it is read again from the actor in every one, because the
// passes before may have changed it.
void Cast::Animate(ObjectAccess &access, uint16_t list, bool run) {
    const ActorFields o{access, views_.entries};
    if (list == 0) {
        DisposeLastCast();
        if (graphics_.picNotValid != 0) {
            pictures_.ShowPic(graphics_.showMap, pictures_.showStyle);
            graphics_.picNotValid = 0;
        }
        return;
    }
    // Starting from picNotValid makes a pending picture count as a change, so stopped actors are
    // drawn into the new background.
    int changes = graphics_.picNotValid;
    if (run) {
        // The members as the cycle begins; a method may change the list, the
        // passes below read it again.
        const std::vector<uint16_t> members = ReadList(list);
        for (uint16_t obj : members) {
            // A nonzero global 84 ends the cycle at once, also when a method has just set it.
            // Nothing is drawn then, and the previous cast records stay.
            if (access.Global(84) != 0) return;
            // A frozen actor misses its per-cycle method but still takes part in the drawing
            // below.
            if (!(o.Get(obj, F::Signal) & kFrozen)) access.Send(obj, kSelDoit);
        }
        if (access.Global(84) != 0) return;
    }
    PortScope port(graphics_, graphics_.picWind);
    // The old records go before the drawing pass appends new ones.
    DisposeLastCast();

    std::vector<uint16_t> objects = ReadList(list);
    std::vector<Member> cast;
    cast.reserve(objects.size());
    for (uint16_t obj : objects) {
        const int y = S(o.Get(obj, F::Y));
        Member m{obj, y, S(o.Get(obj, F::Z)), Pri(o, obj), false};
        const int view = S(o.Get(obj, F::View));
        int loop = S(o.Get(obj, F::Loop));
        // The loop is put right before the cel, since the number of cels depends on the loop.
        // Out-of-range values go back to 0 in the actor too.
        if (loop < 0 || loop >= views_.GetNumLoops(view)) {
            loop = 0;
            o.Set(obj, F::Loop, 0);
        }
        const int cel = S(o.Get(obj, F::Cel));
        if (cel < 0 || cel >= views_.GetNumCels(view, loop)) o.Set(obj, F::Cel, 0);
        // Scaled members get their now-seen rectangle in DrawMember, once the factors are known.
        if (!(o.Get(obj, F::ScaleSignal) & 1))
            SetNowSeen(o, obj, views_.GetCelRect(view, loop, S(o.Get(obj, F::Cel)), S(o.Get(obj, F::X)), y, m.z));
        uint16_t sig = o.Get(obj, F::Signal);
        // Without kFixPri the priority follows y each cycle and overwrites what the script stored.
        if (!(sig & kFixPri)) o.Set(obj, F::Priority, W(pictures_.CoordPri(y)));
        if (sig & kStopped) {
            // A stopped actor needs a redraw when its view was updated, when it is to start or is
            // forced, or when the hide request and the hidden state disagree. For example, kHide
            // without kHidden means it is still visible in the background and has to be taken out.
            if ((sig & (kViewUpdated | kStartUpd | kForceUpd)) || ((sig & kHide) && !(sig & kHidden)) ||
                (!(sig & kHide) && (sig & kHidden)))
                ++changes;
            sig &= uint16_t(~kStopUpd);
        } else {
            // For a moving actor just a stop or force request touches the background; ordinary
            // movement does not count as a change.
            if (sig & (kStopUpd | kForceUpd)) ++changes;
            sig &= uint16_t(~kViewUpdated);
        }
        o.Set(obj, F::Signal, sig);
        cast.push_back(m);
    }
    SortCast(cast);

    if (changes != 0) RedrawStopped(o, cast, graphics_.picNotValid);

    for (Member &m : cast) {
        uint16_t sig = o.Get(m.object, F::Signal);
        if (sig & (kStopped | kHide | kForceUpd)) continue;
        const int pri = S(o.Get(m.object, F::Priority));
        // Each member saves what lies under it after the earlier ones were drawn, so overlapping
        // saves are nested and must be undone from the back.
        const Rect r = DrawMember(o, m.object, pri, 7, true, true);
        m.drawn = true;
        // The hide request is gone, so the drawn actor stops being hidden; the last pass then
        // restores its background.
        if ((sig & kHidden) && !(sig & kHide)) o.Set(m.object, F::Signal, sig &= uint16_t(~kHidden));
        CastRecord rec;
        rec.object = m.object;
        rec.view = S(o.Get(m.object, F::View));
        rec.loop = S(o.Get(m.object, F::Loop));
        // Read after drawing, so the record holds the values that were drawn, with the scale
        // factors DrawMember may have just computed.
        rec.cel = S(o.Get(m.object, F::Cel));
        rec.priority = pri;
        rec.nowSeen = r;
        rec.scaleSignal = o.Get(m.object, F::ScaleSignal);
        if (rec.scaleSignal & 1) {
            rec.scaleX = S(o.Get(m.object, F::ScaleX));
            rec.scaleY = S(o.Get(m.object, F::ScaleY));
        }
        lastCast_.push_back(rec);
    }

    // The new picture is shown after the actors are in the maps, so they appear together with it.
    // Clearing the flag keeps the next cycle from counting it as a change again.
    if (graphics_.picNotValid != 0) {
        pictures_.ShowPic(graphics_.showMap, pictures_.showStyle);
        graphics_.picNotValid = 0;
    }

    for (const Member &m : cast) {
        uint16_t sig = o.Get(m.object, F::Signal);
        // Skips members not drawn that were hidden already, or that are stopped in a cycle without
        // changes. One that has just been asked to hide gets through, so its old place is
        // refreshed.
        if (!m.drawn && ((sig & kHidden) || ((sig & kStopped) && changes == 0))) continue;
        const Rect ns = NowSeen(o, m.object), ls = LastSeen(o, m.object);
        Rect both;
        // Overlapping old and new places are copied as one rectangle, which erases and draws in a
        // single step: columns 0 to 10 and 5 to 15 become 0 to 15. Places apart are copied
        // separately, sparing the area between them.
        if (RSectRect(ns, ls, both)) {
            graphics_.ShowBits(RUnionRect(ns, ls), graphics_.showMap);
        } else {
            graphics_.ShowBits(ls, graphics_.showMap);
            graphics_.ShowBits(ns, graphics_.showMap);
        }
        SetLastSeen(o, m.object, ns);
        // The hidden state is set after the vacated area was shown; set any earlier, the test
        // above would skip the member.
        if ((sig & kHide) && !(sig & kHidden)) o.Set(m.object, F::Signal, uint16_t(sig | kHidden));
    }

    // The maps lose the moving actors again, though the screen keeps showing them. Stopped ones
    // stay in, and their saved bits wait for RedrawStopped.
    for (size_t i = cast.size(); i-- > 0;) {
        const uint16_t obj = cast[i].object;
        const uint16_t sig = o.Get(obj, F::Signal);
        if (!(sig & (kStopped | kHidden))) {
            if (const uint16_t ub = o.Get(obj, F::UnderBits); ub != 0) graphics_.RestoreBits(ub);
            o.Set(obj, F::UnderBits, 0);
        }
        // The delete message comes after the actor's background is back and its handle cleared, so
        // a disposed object leaves no saved bits behind.
        if (sig & kDispose) access.Send(obj, kSelDelete);
    }
}

void Cast::ReAnimate(Rect r) {
    // The corners turn global while the caller's port is current, and local again once the picture
    // window's port is. Switching ports any earlier would use the wrong origin.
    Point a{r.top, r.left}, b{r.bottom, r.right};
    graphics_.RLocalToGlobal(a);
    graphics_.RLocalToGlobal(b);
    PortScope port(graphics_, graphics_.picWind);
    graphics_.RGlobalToLocal(a);
    graphics_.RGlobalToLocal(b);
    r = Rect{a.v, a.h, b.v, b.h};
    if (lastCast_.empty()) {
        graphics_.ShowBits(r, graphics_.showMap);
        return;
    }
    // The maps hold no moving actors between cycles, so they are drawn in again from the records,
    // in their old order, for as long as the copy to the screen takes.
    for (CastRecord &c : lastCast_) {
        c.bits = graphics_.SaveBits(c.nowSeen, kMaskVisual | kMaskPriority);
        Point at;
        at.h = c.nowSeen.left;
        at.v = c.nowSeen.top;
        if (c.scaleSignal & 1)
            views_.ScaleDrawCel(c.view, c.loop, c.cel, at, c.priority, c.scaleX, c.scaleY);
        else
            views_.DrawCel(c.view, c.loop, c.cel, at, c.priority);
    }
    graphics_.ShowBits(r, graphics_.showMap);
    // Reverse order again, because the saves overlap. Zeroing the handle keeps DisposeLastCast
    // from releasing it a second time.
    for (auto it = lastCast_.rbegin(); it != lastCast_.rend(); ++it) {
        if (it->bits != 0) graphics_.RestoreBits(it->bits);
        it->bits = 0;
    }
}

void Cast::AddToPic(ObjectAccess &objects, uint16_t list) {
    const ActorFields o{objects, views_.entries};
    // Carries the three keys SortCast compares, without the bookkeeping of a full cast member.
    struct Item {
        uint16_t object;
        int y, z, sortPri;
    };
    std::vector<Item> items;
    for (uint16_t obj : ReadList(list)) items.push_back({obj, S(o.Get(obj, F::Y)), S(o.Get(obj, F::Z)), Pri(o, obj)});
    SortCast(items);
    PortScope port(graphics_, graphics_.picWind);
    for (const Item &it : items) {
        // Draws with the resolved priority, so an actor with -1 uses the one derived from its y.
        // No bits are saved and no now-seen rectangle is stored, so the control fill below works
        // from the returned rectangle.
        const Rect r = DrawMember(o, it.object, it.sortPri, 7, false, false);
        if (o.Get(it.object, F::Signal) & kIgnoreControl || REmptyRect(r)) continue;
        Rect fill = r;
        fill.top = W16(std::clamp(pictures_.PriCoord(it.sortPri) - 1, int(r.top), r.bottom - 1));
        graphics_.RFillRect(fill, kMaskControl, 0, 0, 15);
    }
}

// One word carries either answer: the forbidden control bits under the base rectangle, or the
// address of the actor in the way. Zero means the place is free.
uint16_t Cast::CantBeHere(ObjectAccess &objects, uint16_t object, uint16_t list) {
    const ActorFields o{objects, views_.entries};
    const Rect br = BaseRect(o, object);
    {
        PortScope port(graphics_, graphics_.picWind);
        const uint16_t bits = graphics_.OnControl(kMaskControl, br) & o.Get(object, F::IllegalBits);
        if (bits != 0) return bits;
    }
    // Such an actor is still held by the control map above, but other actors don't block it.
    if (o.Get(object, F::Signal) & (kIgnoreControl | kHidden)) return 0;
    for (uint16_t other : ReadList(list)) {
        if (other == object || (o.Get(other, F::Signal) & (kIgnoreControl | kHidden | kStopped))) continue;
        const Rect r = BaseRect(o, other);
        // Edges that merely touch don't collide: a right edge of 20 against a left edge of 20 is
        // free.
        if (br.left < r.right && r.left < br.right && br.top < r.bottom && r.top < br.bottom) return other;
    }
    return 0;
}

void Cast::UpdateMagnifier() {
    if (!graphics_.magnifierOn()) {
        if (magnifierBits_ != 0) graphics_.UnloadBits(magnifierBits_);
        magnifierBits_ = 0;
        return;
    }
    const Graphics::Magnifier &mg = graphics_.magnifier();
    if (!graphics_.loadCel) return;
    const std::optional<CelImage> cursor = graphics_.loadCel(mg.cursorView, 0, 0);
    const std::optional<CelImage> image = graphics_.loadCel(mg.imageView, 0, 0);
    if (!cursor || !image) return;
    PortScope port(graphics_, graphics_.screenPort());
    // The old rectangle is remembered before the fields are overwritten, so the final copy can
    // cover the place the cursor left.
    const bool hadOld = magnifierBits_ != 0;
    const Rect old = magnifierRect_;
    // The old cursor is taken off before the new save; otherwise the save would hold a piece of
    // it.
    if (hadOld) graphics_.RestoreBits(magnifierBits_);
    magnifierBits_ = 0;
    int x = 0, y = 0;
    graphics_.ClampMouseTo(mg.area, x, y);
    // With zero offsets the hot spot is the middle of the bottom row. A 40 by 30 cursor gives hotX
    // 20 and hotY 29, so at x 100, y 100 it covers columns 80 to 120 and rows 71 to 101, the ends
    // exclusive.
    const int hotX = cursor->width / 2 - cursor->xOffset, hotY = cursor->height - cursor->yOffset - 1;
    const Rect now{static_cast<int16_t>(y - hotY), static_cast<int16_t>(x - hotX),
                   static_cast<int16_t>(y - hotY + cursor->height), static_cast<int16_t>(x - hotX + cursor->width)};
    magnifierBits_ = graphics_.SaveBits(now, kMaskVisual);
    magnifierRect_ = now;
    views_.DrawMagCursor(*image, *cursor, x, y, mg.factor, mg.area, mg.colour);
    graphics_.ShowBits(hadOld ? RUnionRect(old, now) : now, kMaskVisual);
}

// The magnifier is updated on every call. Any argument count other than two means no list, which
// just shows a pending picture and drops the last cast.
void Cast::KAnimate(ObjectAccess &o, std::span<const int16_t> args) {
    UpdateMagnifier();
    if (args.size() == 2) {
        if (paletteCheck) paletteCheck();
        Animate(o, W(args[0]), args[1] != 0);
    } else {
        Animate(o, 0, false);
    }
}

void Cast::KAddToPic(ObjectAccess &o, std::span<const int16_t> args) {
    if (!args.empty()) AddToPic(o, W(args[0]));
    // Set even without arguments, so the next Animate shows the picture and redraws the stopped
    // actors.
    graphics_.picNotValid = 2;
}

uint16_t Cast::KCantBeHere(ObjectAccess &o, std::span<const int16_t> args) {
    if (args.empty()) return 0;
    return CantBeHere(o, W(args[0]), args.size() > 1 ? W(args[1]) : 0);
}

}  // namespace qel::interp
