// The cast: once a cycle the visible actors run their per-cycle method,
// are drawn into the maps over the background in priority order, the
// changed rectangles reach the screen and the background under moving
// actors is put back. Stopped actors live in the background and are
// redrawn only when something changes. Also the permanent drawing of
// objects into the picture and the obstacle test.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "graphics/graphics.h"
#include "graphics/rect.h"
#include "links/links.h"
#include "picture/picture.h"
#include "view/view.h"

namespace qel::interp {

inline constexpr int kPanicScale = 96;

// Signal bits of a cast member.
namespace castsig {
inline constexpr uint16_t kStopUpd = 0x0001, kStartUpd = 0x0002, kStopped = 0x0004, kHide = 0x0008, kFixPri = 0x0010,
                          kForceUpd = 0x0020, kViewUpdated = 0x0040, kHidden = 0x0080, kFrozen = 0x0100,
                          kIgnoreControl = 0x4000, kDispose = 0x8000;
}

// What the cast reads and writes of an actor.
enum class CastField {
    X,
    Y,
    Z,
    View,
    Loop,
    Cel,
    Signal,
    Priority,
    ScaleSignal,
    ScaleX,
    ScaleY,
    MaxScale,
    NsTop,
    NsLeft,
    NsBottom,
    NsRight,
    LsTop,
    LsLeft,
    LsBottom,
    LsRight,
    UnderBits,
    BrTop,
    BrLeft,
    BrBottom,
    BrRight,
    IllegalBits,
};

// Where an actor's field lives: an entry of the property-offset table and
// a word after it, or a property by selector (0 when the actor lacks it).
struct FieldPlace {
    bool bySelector = false;
    int number = 0;  // the entry or the selector
    int word = 0;
};

// The place of field `f`, the entries the views name filled in from `e`.
FieldPlace PlaceOf(CastField f, const CastEntries &e);

// An actor's fields through the object interface, placed by PlaceOf.
struct ActorFields {
    ObjectAccess &objects;
    const CastEntries &entries;
    uint16_t Get(uint16_t object, CastField f) const;
    void Set(uint16_t object, CastField f, uint16_t value) const;
};

inline constexpr int kSelVanishingRow = 108;  // of the room (global 2)
inline constexpr int kSelDoit = 57;
inline constexpr int kSelDelete = 81;

// One member drawn in the last cycle, kept for repairing the screen.
struct CastRecord {
    uint16_t object = 0;
    int view = 0, loop = 0, cel = 0, priority = 0;
    uint16_t bits = 0;  // saved bits while being repaired
    Rect nowSeen;
    uint16_t scaleSignal = 0;
    int scaleX = 128, scaleY = 128;
};

class Cast {
public:
    Cast(NearMemory &memory, const FaultRoute &faults, Graphics &graphics, Views &views, Pictures &pictures);

    // Hooks: a pending palette-vary step, the picture window's update
    // bracket (default: nothing).
    std::function<void()> paletteCheck;
    std::function<void()> beginUpdate, endUpdate;

    // One cycle over the script list `list` (0: only the pending picture).
    void Animate(ObjectAccess &o, uint16_t list, bool run);
    // Repairs `r` (current port's coordinates) after a window went away.
    void ReAnimate(Rect r);
    // Draws every object of `list` into the background for good.
    void AddToPic(ObjectAccess &o, uint16_t list);
    // The control bits under `object` or the first member in its way.
    uint16_t CantBeHere(ObjectAccess &o, uint16_t object, uint16_t list);
    // Stores the position-derived scale factors of `object` in its fields.
    void GetNewScaleFactors(ObjectAccess &o, uint16_t object, int celHeight);

    // Kernels; `args` as the script passed them (objects and lists as words).
    void KAnimate(ObjectAccess &o, std::span<const int16_t> args);
    void KAddToPic(ObjectAccess &o, std::span<const int16_t> args);
    uint16_t KCantBeHere(ObjectAccess &o, std::span<const int16_t> args);

    const std::vector<CastRecord> &lastCast() const { return lastCast_; }
    // Releases the last cycle's records and the screen bits they saved
    // (restore and restart start with no last cast).
    void DisposeLastCast();
    // The screen rectangle the magnifier cursor was drawn in last (empty
    // when nothing of it is saved).
    Rect magnifierRect() const { return magnifierBits_ != 0 ? magnifierRect_ : Rect{}; }

private:
    struct Member {
        uint16_t object;
        int y, z, sortPri;
        bool drawn;
    };
    std::vector<uint16_t> ReadList(uint16_t list);
    void RedrawStopped(const ActorFields &o, std::vector<Member> &cast, int picNotValid);
    Rect DrawMember(const ActorFields &o, uint16_t object, int priority, int mask, bool saveUnder, bool setNowSeen);
    void FillControl(const ActorFields &o, uint16_t object, int priority);
    int Pri(const ActorFields &o, uint16_t object);
    void NewScaleFactors(const ActorFields &o, uint16_t object, int celHeight);
    // Animate's first step: the magnifier cursor at the mouse, or a save
    // left from it released when it is off.
    void UpdateMagnifier();

    NearMemory &memory_;
    FaultRoute faults_;
    Graphics &graphics_;
    Views &views_;
    Pictures &pictures_;
    std::vector<CastRecord> lastCast_;
    uint16_t magnifierBits_ = 0;  // the visual bits under the magnifier cursor
    Rect magnifierRect_;
};

}  // namespace qel::interp
