/*
 * Emulates a small PC's screen, mouse, keyboard and clock, with Machine::Pump tying them together.
 * A pump polls the back end, which feeds the mouse and keyboard, runs the tick routines for the
 * time that has passed, presents a changed frame, and after several quiet polls lets time move on.
 * Dirty flags on the two video devices and a packed value for the pointer decide whether a frame
 * is due. HeadlessBackend replays its parsed script against the machine's tick count.
 */
#include "vpc/vpc.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "vga/dac.h"
#include "video/framebuffer.h"
#include "vpc/font8x8.h"

namespace qel::vpc {

namespace {

// Polls in a row without anything happening before time is let pass.
constexpr int kIdlePolls = 4;
// The least time between two presented frames on a real clock.
constexpr int64_t kPresentNs = 14'000'000;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// ---- video ----

void VideoDevice::SetMode(VideoMode mode) {
    mode_ = mode;
    fb_.fill(0);
    dirty_ = true;
}

const uint8_t *VideoDevice::font() const { return kFont8x8; }

void VideoDevice::SetDacBlock(int first, int n, const uint8_t *rgb) {
    vga::Dac().Write(first, n, rgb);
    dirty_ = true;
}

void VideoDevice::GetDacBlock(int first, int n, uint8_t *rgb) const { vga::Dac().Read(first, n, rgb); }

// ---- mouse ----

int MouseDriver::Reset() {
    ++calls_[kMouseReset];
    x_ = xRange_ / 2;
    y_ = yRange_ / 2;
    // One Show after a reset is enough to bring the pointer back, since -1 is one step below the
    // visible level. The cursor shape and button state are kept.
    level_ = -1;
    excluding_ = false;
    mask_ = 0;
    handler_ = nullptr;
    return 2;
}

// Hides nest but shows do not pile up: two Hides from level 0 need two Shows, while a Show at 0
// leaves it there. The exclusion area ends even if the level is still negative.
void MouseDriver::Show() {
    ++calls_[kMouseShow];
    excluding_ = false;
    if (level_ < 0) ++level_;
}

void MouseDriver::Hide() {
    ++calls_[kMouseHide];
    --level_;
}

uint16_t MouseDriver::GetPosition(int &x, int &y) {
    ++calls_[kMouseGet];
    x = x_;
    y = y_;
    return buttons_;
}

void MouseDriver::SetPosition(int x, int y) {
    ++calls_[kMouseSet];
    x_ = std::clamp(x, 0, xRange_ - 1);
    y_ = std::clamp(y, 0, kScreenHeight - 1);
}

void MouseDriver::SetCursor(const CursorShape &shape) {
    ++calls_[kMouseSetCursor];
    cursor_ = shape;
}

void MouseDriver::SetHandler(uint16_t mask, Handler handler) {
    ++calls_[kMouseSetHandler];
    mask_ = mask;
    handler_ = std::move(handler);
}

void MouseDriver::Exclude(int left, int top, int right, int bottom) {
    ++calls_[kMouseExclude];
    excluding_ = true;
    ex_[0] = left;
    ex_[1] = top;
    ex_[2] = right;
    ex_[3] = bottom;
}

bool MouseDriver::visible() const {
    if (level_ < 0) return false;
    return !(excluding_ && x_ >= ex_[0] && x_ < ex_[2] && y_ >= ex_[1] && y_ < ex_[3]);
}

// Works out the conditions against the old state, then stores the new state before calling the
// handler, so a handler that asks the driver sees what it was passed. Going from buttons 1 to 2
// gives down = 2 and up = 1, hence 0x08 | 0x04 = 0x0C; with a mask of 0x08 the handler receives
// just 0x08.
void MouseDriver::HostUpdate(int x, int y, uint16_t buttons) {
    x = std::clamp(x, 0, xRange_ - 1);
    y = std::clamp(y, 0, yRange_ - 1);
    uint16_t cond = 0;
    if (x != x_ || y != y_) cond |= kMoved;
    const uint16_t down = buttons & ~buttons_, up = buttons_ & ~buttons;
    if (down & 1) cond |= kLeftPressed;
    if (up & 1) cond |= kLeftReleased;
    if (down & 2) cond |= kRightPressed;
    if (up & 2) cond |= kRightReleased;
    x_ = x;
    y_ = y;
    buttons_ = buttons;
    if (cond != 0 && handler_ && (cond & mask_) != 0) handler_(cond & mask_, buttons, x, y);
}

// ---- keyboard ----

bool KeyboardBios::Push(uint16_t key) {
    if (count_ == kCapacity) {
        ++beeps_;
        return false;
    }
    // The buffer is a ring with head_ at the oldest key. With head_ 13 and count_ 4 the keys sit
    // in slots 13, 14, 0 and 1, and the next goes to 17 % 15 = 2.
    keys_[static_cast<size_t>((head_ + count_) % kCapacity)] = key;
    ++count_;
    return true;
}

bool KeyboardBios::Peek(uint16_t &key) const {
    if (count_ == 0) return false;
    key = keys_[static_cast<size_t>(head_)];
    return true;
}

bool KeyboardBios::Pop(uint16_t &key) {
    if (!Peek(key)) return false;
    head_ = (head_ + 1) % kCapacity;
    --count_;
    return true;
}

// ---- the headless back end ----

bool HeadlessBackend::Parse(const std::string &text, std::string *error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    uint32_t last = 0;
    auto fail = [&](const char *why) {
        if (error != nullptr) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        const auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string tickText, what;
        if (!(words >> tickText)) continue;
        if (!(words >> what)) return fail("no action");
        ScriptStep s{ScriptStep::Wait, 0};
        long tick = 0;
        try {
            tick = std::stol(tickText, nullptr, 0);
        } catch (...) {
            return fail("bad tick");
        }
        if (tick < 0 || static_cast<uint32_t>(tick) < last) return fail("ticks out of order");
        s.tick = last = static_cast<uint32_t>(tick);
        std::vector<long> args;
        std::string w;
        while (words >> w) {
            try {
                args.push_back(std::stol(w, nullptr, 0));
            } catch (...) {
                return fail("bad number");
            }
        }
        size_t need = 0, most = 0;
        if (what == "move")
            s.kind = ScriptStep::Move, need = most = 2;
        else if (what == "down")
            s.kind = ScriptStep::Down, need = most = 1;
        else if (what == "up")
            s.kind = ScriptStep::Up, need = most = 1;
        else if (what == "key")
            s.kind = ScriptStep::Key, need = 2, most = 3;
        else if (what == "shift")
            s.kind = ScriptStep::Shift, need = most = 1;
        else if (what == "wait")
            s.kind = ScriptStep::Wait;
        else
            return fail("unknown action");
        if (args.size() < need || args.size() > most) return fail("wrong number of arguments");
        s.a = args.size() > 0 ? static_cast<int>(args[0]) : 0;
        s.b = args.size() > 1 ? static_cast<int>(args[1]) : 0;
        // A missing shift argument becomes -1, which tells Poll to leave the shift state as it is;
        // 0 would clear it.
        s.c = args.size() > 2 ? static_cast<int>(args[2]) : -1;
        if ((s.kind == ScriptStep::Down || s.kind == ScriptStep::Up) && (s.a < 0 || s.a > 1))
            return fail("button must be 0 or 1");
        steps_.push_back(s);
    }
    return true;
}

bool HeadlessBackend::Poll(Machine &m) {
    bool any = false;
    const uint32_t now = m.Now();
    while (next_ < steps_.size() && steps_[next_].tick <= now) {
        const ScriptStep &s = steps_[next_++];
        any = true;
        const int range = m.mouse.xRange();
        switch (s.kind) {
            case ScriptStep::Move:
                sx_ = s.a;
                sy_ = s.b;
                break;
            case ScriptStep::Down: buttons_ |= static_cast<uint16_t>(1 << s.a); break;
            case ScriptStep::Up: buttons_ &= static_cast<uint16_t>(~(1 << s.a)); break;
            case ScriptStep::Key:
                if (s.c >= 0) m.keyboard.SetShift(static_cast<uint8_t>(s.c));
                m.keyboard.Push(static_cast<uint16_t>(((s.a & 0xFF) << 8) | (s.b & 0xFF)));
                continue;
            case ScriptStep::Shift: m.keyboard.SetShift(static_cast<uint8_t>(s.a)); continue;
            case ScriptStep::Wait: continue;
        }
        // Key, shift and wait steps continue the loop above, so they raise no mouse event. Screen
        // x is clamped, then scaled to the driver's range: 160 with a range of 640 becomes 320.
        // HostUpdate clamps y.
        m.mouse.HostUpdate(std::clamp(sx_, 0, kScreenWidth - 1) * range / kScreenWidth, sy_, buttons_);
    }
    return any;
}

// ---- the machine ----

Machine::Machine(std::unique_ptr<Backend> backend, int mouseRange)
    : mouse(mouseRange), backend_(backend ? std::move(backend) : std::make_unique<HeadlessBackend>()) {
    startNs_ = NowNs();
}

// Counts up one tick at a time, so the chain runs for each tick even when time jumps, and Now()
// already gives the new tick inside a routine. upTo must not lie behind ticks_.
void Machine::RunTicks(uint32_t upTo) {
    while (ticks_ != upTo) {
        ++ticks_;
        // A copy: a routine may add or remove routines.
        auto routines = routines_;
        // Changes to the list show from the next tick on: a routine removed by an earlier one
        // still runs in this pass, and one just added does not yet.
        for (auto &r : routines) r.second();
    }
}

void Machine::Advance(uint32_t n) { RunTicks(ticks_ + n); }

void Machine::Pump() {
    bool any = backend_->Poll(*this);
    if (!backend_->Virtual()) {
        // The tick is derived from the whole time since the start, so rounding does not build up:
        // 1 second gives 18 ticks and 10 seconds 182. Going through 64 bits lets a large count
        // wrap, where a double too big for 32 bits has no defined conversion.
        const auto elapsed = static_cast<double>(NowNs() - startNs_) * 1e-9 * kTicksPerSecond;
        const auto now = static_cast<uint32_t>(static_cast<uint64_t>(elapsed));
        if (now != ticks_) {
            RunTicks(now);
            any = true;
        }
    }
    // A moved, shown, hidden or changed pointer is a changed frame too.
    const uint64_t pointer = mouse.visible()
                                 ? (static_cast<uint64_t>(mouse.x()) << 40 | static_cast<uint64_t>(mouse.y()) << 24 |
                                    static_cast<uint64_t>(mouse.calls(kMouseSetCursor) & 0xFFFFFF)) +
                                       1
                                 : 0;
    // The value packs x, y and the SetCursor count, and the added 1 keeps a visible pointer at (0,
    // 0) apart from the 0 that means hidden.
    if (pointer != shownPointer_) video.Touch();
    if (planar.active() && planar.dirty()) video.Touch();
    if (video.dirty() && (video.mode() == VideoMode::Vga256 || planar.active())) {
        const int64_t ns = backend_->Virtual() ? 0 : NowNs();
        // On a real clock a frame that comes too early is skipped with its dirty flags left set,
        // so a later pump presents it with whatever else was drawn by then. A virtual clock has no
        // such limit.
        if (backend_->Virtual() || ns - lastPresentNs_ >= kPresentNs) {
            std::vector<uint8_t> frame(kScreenBytes);
            Compose(frame.data());
            backend_->Present(*this, frame.data());
            video.ClearDirty();
            planar.ClearDirty();
            shownPointer_ = pointer;
            ++presents_;
            lastPresentNs_ = ns;
        }
    }
    if (any) {
        idle_ = 0;
        return;
    }
    // The first three quiet polls return at once; the fourth lets time pass and starts the count
    // again. Presenting a frame does not count as activity.
    if (++idle_ < kIdlePolls) return;
    idle_ = 0;
    if (backend_->Virtual()) {
        const int64_t due = backend_->NextDue();
        if (due < 0 && ticks_ >= budget_) throw ScriptExhausted();
        // Keys still in the BIOS buffer come out one a tick: time moves
        // one tick at a time until they are taken, so the program sees
        // each at the tick it is posted.
        const bool keysWaiting = keyboard.pending() > 0;
        // At tick 10 with a step due at 50 this runs 40 ticks in one go; with a key pending it
        // runs only tick 11.
        RunTicks(due > static_cast<int64_t>(ticks_) && !keysWaiting ? static_cast<uint32_t>(due) : ticks_ + 1);
    } else {
        // Waits for the start of tick ticks_ + 1, reckoned from startNs_. A tick lasts about 54.9
        // ms, hence the upper bound of 55; a tick already overdue gives 0.
        const double next = (static_cast<double>(ticks_) + 1) / kTicksPerSecond * 1e9 + static_cast<double>(startNs_);
        const auto ms = static_cast<int>(std::clamp((next - static_cast<double>(NowNs())) / 1e6, 0.0, 55.0));
        backend_->Sleep(ms);
    }
}

uint32_t Machine::Ticks() {
    Pump();
    return ticks_;
}

int Machine::AddTickRoutine(std::function<void()> routine) {
    routines_.emplace_back(nextRoutineId_, std::move(routine));
    return nextRoutineId_++;
}

void Machine::RemoveTickRoutine(int id) {
    routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [id](auto &r) { return r.first == id; }),
                    routines_.end());
}

void Machine::Compose(uint8_t *out) const {
    if (planar.active()) {
        for (int y = 0; y < kScreenHeight; ++y)
            for (int x = 0; x < kScreenWidth; ++x)
                out[y * kScreenWidth + x] = static_cast<uint8_t>(
                    planar.Pixel(x * planar.width() / kScreenWidth, y * planar.height() / kScreenHeight));
    } else {
        std::memcpy(out, video.fb(), kScreenBytes);
    }
    if (!mouse.visible()) return;
    const CursorShape &c = mouse.cursor();
    const int px = mouse.x() * kScreenWidth / mouse.xRange() - c.hotX, py = mouse.y() - c.hotY;
    for (int r = 0; r < 16; ++r) {
        const int y = py + r;
        if (y < 0 || y >= kScreenHeight) continue;
        for (int b = 0; b < 16; ++b) {
            const int x = px + b;
            if (x < 0 || x >= kScreenWidth) continue;
            const uint16_t bit = static_cast<uint16_t>(0x8000 >> b);
            uint8_t &p = out[y * kScreenWidth + x];
            // The screen mask keeps or clears the pixel and the cursor mask inverts the result:
            // bits 1,0 leave it, 0,0 give index 0, 0,1 give 255, and 1,1 turn 0x2A into 0xD5. Bit
            // 15 is the leftmost column.
            p = static_cast<uint8_t>(((c.screenMask[static_cast<size_t>(r)] & bit) ? p : 0) ^
                                     ((c.cursorMask[static_cast<size_t>(r)] & bit) ? 0xFF : 0));
        }
    }
}

void Machine::Colours(uint8_t rgb[768]) const {
    video.GetDacBlock(0, 256, rgb);
    // Scales six bits to eight with the ends exact: 63 becomes 255 and 32 becomes 8160 / 63 = 129.
    for (int i = 0; i < 768; ++i) rgb[i] = static_cast<uint8_t>((rgb[i] & 63) * 255 / 63);
    if (planar.active())
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 3; ++k) rgb[3 * i + k] = kEgaColours[i][k];
}

bool Machine::DumpPng(const std::string &path, std::string *error) const {
    uint8_t rgb[768];
    Colours(rgb);
    video::Rgb pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]};
    std::vector<uint8_t> frame(kScreenBytes);
    Compose(frame.data());
    return video::WriteIndexedPng(path, kScreenWidth, kScreenHeight, frame.data(), pal, error);
}

// Covers the 256-colour video memory alone, so the pointer, the colour registers and a planar page
// do not alter the hash.
uint64_t Machine::FrameHash() const { return video::Fnv1a64(video.fb(), kScreenBytes); }

void Machine::RestoreTextMode() {
    video.SetMode(VideoMode::Text);
    planar.SetMode(3);
    backend_->Restore();
}

}  // namespace qel::vpc
