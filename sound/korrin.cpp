/*
 * Runs a text-screen editor for the envelopes and patch table of a Tandy sound patch, and plays
 * the result through a loaded driver. Run draws the screen, turns elapsed time into timer
 * interrupts and gives keys to Key, which passes on what it does not handle to the window being
 * shown. Prompts wait in a loop of their own, where no interrupts are served. Editing changes only
 * patch_; the driver gets the changes when Install encodes and uploads the patch. LoadDriver calls
 * Install itself, and StopDriver undoes both.
 */
#include "sound/korrin.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "dos/whole.h"
#include "formats/sound.h"
#include "server/node.h"
#include "synth/fm.h"
#include "synth/midi.h"
#include "synth/tandy.h"
#include "tui/keys.h"

namespace qel::soundtools {

namespace snd = qel::interp::sound;
namespace fs = qel::formats::sound;

namespace {

constexpr int kCtrlD = 0x04, kCtrlI = 0x09, kCtrlL = 0x0C, kCtrlS = 0x13;
// The Alt keys have a zero low byte and lie above the character range, so AskLine never takes one
// as text.
constexpr int kAltN = 0x3100, kAltV = 0x2F00;
constexpr uint8_t kNormal = 0x07, kFrame = 0x0F, kBar = 0x0A, kHighlight = 0x70;
constexpr uint8_t kFull = 0xDB, kEndMark = 0xFA;

// The window of the envelope (inside its frame) and of the patch table.
constexpr int kWinX = 2, kWinY = 3;
constexpr int kMessageRow = 21, kFillRow = 22, kEntryRow = 23;

const char *const kKeyList[] = {
    "[Ctrl-L] Load Patch",        "[Ctrl-S] Save Patch",        "[SPACE]  Set Amplitude",
    "[s]      Set Sustain Point", "[0]      Zero Amplitude",    "[p]      Patch/Envelope Window",
    "[Alt- N] Next Envelope",     "[Alt- V] Previous Envelope", "[ENTER]  Goto Envelope",
    "[Ctrl-D] Load Driver",       "[Ctrl-I] Install New Patch",
};

void Text(tui::Screen &s, int x, int y, const std::string &t, uint8_t attr = kNormal) {
    tui::Rect all(0, 0, s.width(), s.height());
    for (size_t i = 0; i < t.size(); ++i) s.put(x + int(i), y, uint8_t(t[i]), attr, all);
}

// The rectangle's b corner lies just outside the frame, hence the - 1 on the right and bottom
// edges. The corners are drawn after the edges, whose end cells they replace, and the title goes
// last over the top edge. It is centred: a title of 10 in a width of 40 starts 15 columns in.
void Frame(tui::Screen &s, const tui::Rect &r, const std::string &title) {
    tui::Rect all(0, 0, s.width(), s.height());
    for (int x = r.a.x; x < r.b.x; ++x) {
        s.put(x, r.a.y, 0xCD, kFrame, all);
        s.put(x, r.b.y - 1, 0xCD, kFrame, all);
    }
    for (int y = r.a.y; y < r.b.y; ++y) {
        s.put(r.a.x, y, 0xBA, kFrame, all);
        s.put(r.b.x - 1, y, 0xBA, kFrame, all);
    }
    s.put(r.a.x, r.a.y, 0xC9, kFrame, all);
    s.put(r.b.x - 1, r.a.y, 0xBB, kFrame, all);
    s.put(r.a.x, r.b.y - 1, 0xC8, kFrame, all);
    s.put(r.b.x - 1, r.b.y - 1, 0xBC, kFrame, all);
    Text(s, r.a.x + (r.width() - int(title.size())) / 2, r.a.y, title, kFrame);
}

std::string Fill(size_t size) { return "Patch is " + std::to_string(FillPercent(size)) + "% full"; }

}  // namespace

// A module name that is none of these gives a null pointer, which LoadDriver reports as a driver
// it could not load.
Korrin::DriverFactory Korrin::NativeDrivers() {
    return [](const interp::drivers::StandIn &s) -> std::unique_ptr<snd::SoundDriver> {
        if (s.module == "tandy") return std::make_unique<snd::TandyDriver>();
        if (s.module == "fm") return std::make_unique<snd::FmDriver>();
        if (s.module == "midi") {
            auto it = s.params.find("soundfont");
            return std::make_unique<snd::MidiDriver>(it != s.params.end() ? it->second : snd::DefaultSoundFont());
        }
        return nullptr;
    };
}

Korrin::Korrin(tui::Backend &backend, mixer::Mixer &mixer, DriverFactory drivers, mpu401::Port *midi)
    : backend_(backend), mixer_(mixer), drivers_(std::move(drivers)), midi_(midi) {
    // Without a port, midiReady_ and reader_ stay unset, and the MIDI steps in Install and
    // MidiInput are skipped.
    if (!midi_) return;
    // The port is reset and put into plain MIDI bytes; one that never
    // answers is left alone from now on.
    midiReady_ = mpu401::Reset(*midi_) && mpu401::Command(*midi_, mpu401::kCommandUart).sent;
    if (midiReady_)
        reader_.emplace(*midi_);
    else
        Say("MIDI port not answering");
}

// A driver that is also a mixer voice has to leave the mixer before it is destroyed.
Korrin::~Korrin() { StopDriver(); }

// Draws once and then waits for a key, dropping other events. No value means that the backend has
// no more input; callers must treat that as a cancel, or their loops would not end.
std::optional<int> Korrin::NextKey() {
    Draw();
    backend_.present(screen_);
    while (!backend_.exhausted()) {
        auto ev = backend_.poll(10);
        if (!ev) continue;
        if (ev->what == tui::evKeyDown) return ev->key;
    }
    return std::nullopt;
}

// Only Y gives true; Esc and the end of input count as no. After a yes the question stays in the
// message line until the caller replaces it.
bool Korrin::AskYesNo(const std::string &question) {
    Say(question + "  (Y/N)");
    for (;;) {
        auto k = NextKey();
        if (!k) return false;
        if (*k == 'y' || *k == 'Y') return true;
        if (*k == 'n' || *k == 'N' || *k == tui::kb::Esc) {
            Say("");
            return false;
        }
    }
}

// No value means Esc or the end of input, while Enter on an empty line returns an empty string.
// The given text is the starting content and counts towards max: PatchKey starts with the digit
// just typed and a max of 2, which leaves room for one more.
std::optional<std::string> Korrin::AskLine(const std::string &prompt, std::string text, int max) {
    for (;;) {
        Say(prompt + " " + text);
        auto k = NextKey();
        if (!k || *k == tui::kb::Esc) {
            Say("");
            return std::nullopt;
        }
        if (*k == tui::kb::Enter) {
            Say("");
            return text;
        }
        if (*k == tui::kb::Backspace) {
            if (!text.empty()) text.pop_back();
        } else if (*k >= 0x20 && *k < 0x7F && int(text.size()) < max) {
            text += char(*k);
        }
    }
}

void Korrin::Draw() {
    screen_.clear();
    Text(screen_, 33, 0, "KORRIN v1.20", kFrame);
    for (size_t i = 0; i < std::size(kKeyList); ++i) Text(screen_, 46, 3 + int(i), kKeyList[i]);
    Text(screen_, 46, 3 + int(std::size(kKeyList)), "[Esc]    Quit");
    tui::Rect frame(kWinX - 1, kWinY - 1, kWinX + kEnvelopeColumns + 1, kWinY + kEnvelopeRows + 1);
    if (!patchWindow_) {
        char title[32];
        std::snprintf(title, sizeof title, " Envelope:%d ", envelope_);
        Frame(screen_, frame, title);
        const auto &e = patch_.envelopes[size_t(envelope_)];
        const Cursor &c = cursor_[size_t(envelope_)];
        for (int col = 0; col < kEnvelopeColumns; ++col) {
            int p = c.scroll + col;
            // The position just after the last point is valid and shows the end mark; a point set
            // there is added to the envelope.
            if (p > int(e.size())) break;
            if (p == int(e.size())) {
                screen_.cell(kWinX + col, kWinY + kEnvelopeRows - 1) = {kEndMark, kNormal};
                break;
            }
            int amp = e[size_t(p)] & 0x0F;
            // Bars grow from the bottom: amplitude 3 fills the lowest three rows, where
            // kEnvelopeRows - row is 3, 2 and 1.
            for (int row = 0; row < kEnvelopeRows; ++row)
                if (amp >= kEnvelopeRows - row && amp > 0) screen_.cell(kWinX + col, kWinY + row) = {kFull, kBar};
            // The sustain mark replaces a cell of the bottom frame line, so it is drawn after
            // Frame.
            if (e[size_t(p)] & kSustainBit) screen_.cell(kWinX + col, frame.b.y - 1) = {'S', kFrame};
        }
        char where[48];
        std::snprintf(where, sizeof where, "Point %d of %zu  Amplitude %d", c.point, e.size(), 15 - c.row);
        Text(screen_, kWinX, frame.b.y, where);
        screen_.cursor = {kWinX + c.point - c.scroll, kWinY + c.row};
    } else {
        Frame(screen_, frame, " Patch Table ");
        for (int r = 0; r < kPatchRows; ++r) {
            int p = top_ + r;
            char line[48];
            std::snprintf(line, sizeof line, "      Patch %3d  =  Envelope:%2d       ", p, patch_.patch[size_t(p)]);
            Text(screen_, kWinX, kWinY + r, line, r == row_ ? kHighlight : kNormal);
        }
        screen_.cursor = {kWinX + 6, kWinY + row_};
    }
    screen_.cursorVisible = true;
    Text(screen_, 0, kMessageRow, message_);
    Text(screen_, 0, kFillRow, fill_);
    Text(screen_, 0, kEntryRow, driver_ ? "Driver installed" : "No driver");
    if (midi_) Text(screen_, 46, kEntryRow, midiReady_ ? "MIDI port ready" : "No MIDI port");
}

int Korrin::Run(bool realTime) {
    using Clock = std::chrono::steady_clock;
    auto last = Clock::now();
    // The PC timer's input clock of 1193182 Hz divided by the divisor gives the interrupts in a
    // second.
    const double perSecond = 1193182.0 / kKorrinDivisor;
    for (;;) {
        Draw();
        backend_.present(screen_);
        if (backend_.exhausted()) return 0;
        // Without realTime the poll does not wait and Run raises no interrupts; time then moves
        // only through calls to Interrupts from elsewhere.
        auto ev = backend_.poll(realTime ? 5 : 0);
        if (realTime) {
            auto now = Clock::now();
            int n = int(std::chrono::duration<double>(now - last).count() * perSecond);
            if (n > 0) {
                // A single pass runs at most 6000 interrupts, but the clock below moves on by the
                // full n. After a long stall, such as a prompt left open, the excess is dropped
                // instead of being played late.
                Interrupts(std::min(n, 6000));
                // The clock moves by whole interrupts and is not set to now, so the fraction
                // carries over. At 1000 a second, 5.7 ms gives 5 interrupts and leaves 0.7 ms for
                // the next pass.
                last += std::chrono::microseconds(long(n * 1e6 / perSecond));
            }
        }
        if (ev && ev->what == tui::evKeyDown && !Key(ev->key)) return 0;
    }
}

// The counts live in the object, so the rhythm does not depend on how the interrupts are split
// into calls: two calls of 3 do the same as one of 6.
void Korrin::Interrupts(int n) {
    for (int i = 0; i < n; ++i) {
        ++interrupts_;
        if (interrupts_ % kServeEvery == 0) {
            ++served_;
            // Keyboard input goes to the driver before the server's tick and the mixer's
            // rendering, so a new note can sound in the same tick.
            MidiInput();
            if (driver_) server_.Tick();  // which also serves the driver
            mixer_.RenderTick();
        }
        if (interrupts_ % kChainEvery == 0) ++chained_;  // the clock's own tick
    }
}

// False only when quitting is confirmed. The keys handled here work in both windows; text typed at
// a prompt never comes this way, so a 'p' in a file name does not switch windows.
bool Korrin::Key(int key) {
    switch (key) {
        case tui::kb::Esc:
            if (AskYesNo("   Quit KORRIN?")) {
                screen_.clear();
                backend_.present(screen_);
                return false;
            }
            return true;
        case kCtrlL: Load(); return true;
        case kCtrlS: Save(); return true;
        case kCtrlD: LoadDriver(); return true;
        case kCtrlI: Install(); return true;
        case 'p': patchWindow_ = !patchWindow_; return true;
        default: break;
    }
    if (patchWindow_)
        PatchKey(key);
    else
        EnvelopeKey(key);
    return true;
}

// Keeps the point between 0 and the envelope's size, where size itself is the place for adding,
// and scrolls just far enough to keep it in view. The other methods rely on this range when they
// index or insert at c.point.
void Korrin::MovePoint(int to) {
    Cursor &c = cursor_[size_t(envelope_)];
    int size = int(patch_.envelopes[size_t(envelope_)].size());
    c.point = std::clamp(to, 0, size);
    if (c.point < c.scroll) c.scroll = c.point;
    if (c.point >= c.scroll + kEnvelopeColumns) c.scroll = c.point - kEnvelopeColumns + 1;
}

// Changes the amplitude of an existing point and keeps its sustain bit, or adds a point when the
// cursor is after the last one. A full envelope takes no more. The cursor does not move, so a
// second call changes the point just added.
void Korrin::SetPoint(uint8_t amplitude) {
    auto &e = patch_.envelopes[size_t(envelope_)];
    Cursor &c = cursor_[size_t(envelope_)];
    if (c.point < int(e.size())) {
        e[size_t(c.point)] = uint8_t((e[size_t(c.point)] & kSustainBit) | amplitude);
    } else if (int(e.size()) < kEnvelopePoints) {
        e.push_back(amplitude);
    }
}

void Korrin::EnvelopeKey(int key) {
    auto &e = patch_.envelopes[size_t(envelope_)];
    Cursor &c = cursor_[size_t(envelope_)];
    switch (key) {
        // Screen rows count down from the top while amplitudes count up: row 0 is amplitude 15 and
        // row 5 is amplitude 10.
        case ' ': SetPoint(uint8_t(15 - c.row)); break;
        case '0': SetPoint(0); break;
        case 's':
            if (c.point < int(e.size())) {
                bool had = e[size_t(c.point)] & kSustainBit;
                // Every sustain bit is cleared first, so an envelope has at most one after this
                // key. Pressing it on the point that had the bit only removes it.
                for (auto &p : e) p &= uint8_t(~kSustainBit);
                if (!had) {
                    e[size_t(c.point)] |= kSustainBit;
                    if (c.point == int(e.size()) - 1) Say("A sustain point on the last point is not saved");
                }
            }
            break;
        case kAltN: envelope_ = (envelope_ + 1) % kEnvelopes; break;
        // Adding kEnvelopes before taking the remainder keeps it from going negative: from
        // envelope 0 this reaches the last one.
        case kAltV: envelope_ = (envelope_ + kEnvelopes - 1) % kEnvelopes; break;
        case tui::kb::Left: MovePoint(c.point - 1); break;
        case tui::kb::Right: MovePoint(c.point + 1); break;
        case tui::kb::Up: c.row = std::max(0, c.row - 1); break;
        case tui::kb::Down: c.row = std::min(kEnvelopeRows - 1, c.row + 1); break;
        case tui::kb::PgUp: MovePoint(c.point - kEnvelopeColumns); break;
        case tui::kb::PgDn: MovePoint(c.point + kEnvelopeColumns); break;
        case tui::kb::Home:
            MovePoint(0);
            c.row = 0;
            break;
        case tui::kb::End: MovePoint(int(e.size())); break;
        case tui::kb::Ins:
            // The new point goes in front of the one under the cursor, or at the end when the
            // cursor is after the last point.
            if (int(e.size()) < kEnvelopePoints) e.insert(e.begin() + c.point, 0);
            break;
        case tui::kb::Del:
            // The cursor stays and now marks the following point. After the last point is deleted
            // it stands at the adding position, which is still in range.
            if (c.point < int(e.size())) e.erase(e.begin() + c.point);
            break;
        default: break;
    }
}

void Korrin::PatchKey(int key) {
    // Splits a patch number into the first row shown and the highlighted row, scrolling as little
    // as possible. With top_ at 0, going to patch kPatchRows gives top_ 1 and the highlight on the
    // last row.
    auto setPatch = [&](int p) {
        p = std::clamp(p, 0, kPatches - 1);
        if (p < top_) top_ = p;
        if (p >= top_ + kPatchRows) top_ = p - kPatchRows + 1;
        row_ = p - top_;
    };
    int cur = currentPatch();
    switch (key) {
        case kAltN:
        case kAltV: patchWindow_ = false; return;
        case tui::kb::Enter:
            envelope_ = patch_.patch[size_t(cur)];
            patchWindow_ = false;
            return;
        case tui::kb::Up: setPatch(cur - 1); return;
        case tui::kb::Down: setPatch(cur + 1); return;
        case tui::kb::PgUp: setPatch(cur - kPatchRows); return;
        case tui::kb::PgDn: setPatch(cur + kPatchRows); return;
        case tui::kb::Home: setPatch(0); return;
        case tui::kb::End: setPatch(kPatches - 1); return;
        default: break;
    }
    if (key >= '0' && key <= '9') {
        auto line = AskLine("Envelope:", std::string(1, char(key)), 2);
        if (!line || line->empty()) return;
        // AskLine lets any printable character through, so each one is checked here. With at most
        // two digits left, std::stoi can neither fail nor overflow.
        for (char ch : *line)
            if (ch < '0' || ch > '9') {
                Say("Illegal envelope number");
                return;
            }
        int n = std::stoi(*line);
        if (n >= kEnvelopes) {
            Say("Illegal envelope number");
            return;
        }
        patch_.patch[size_t(cur)] = uint8_t(n);
    }
}

void Korrin::Load() {
    auto name = AskLine("Name:");
    if (!name || name->empty()) return;
    std::vector<uint8_t> bytes;
    if (dos::ReadWholeFile(*name, bytes) != dos::Err::None) {
        Say("Could not open file");
        return;
    }
    Say("Loading...");
    // The file is decoded into a separate object, so a bad one leaves the patch being edited as it
    // was.
    auto p = ReadTandyPatchResource(bytes);
    if (!p) {
        Say("Not a patch pesource");
        return;
    }
    patch_ = std::move(*p);
    // The cursors have to start again, since the old points may lie beyond the ends of the new
    // envelopes. A loaded driver keeps its old patch until Install is called.
    cursor_ = {};
    envelope_ = top_ = row_ = 0;
    fill_ = Fill(bytes.size());
    Say("");
}

void Korrin::Save() {
    auto name = AskLine("Name:");
    if (!name || name->empty()) return;
    if (dos::IsPlainFile(*name) && !AskYesNo(" File Exists!  Overwrite?")) return;
    Say("Saving...");
    auto bytes = WriteTandyPatch(patch_);
    if (dos::ReplaceFile(*name, bytes) != dos::Err::None) {
        Say("Could not open file");
        return;
    }
    fill_ = Fill(bytes.size());
    // A patch above the size limit is still written, and the fill message stays up as a warning;
    // Install, in contrast, refuses it.
    Say(bytes.size() > size_t(kTandyMaxSize) ? fill_ : "");
}

// The order matters: the server is shut down while the driver still exists, and the mixer gives up
// its voice before the object behind it is destroyed. Calling this without a driver does nothing.
void Korrin::StopDriver() {
    if (!driver_) return;
    server_.Terminate();
    if (voice_) mixer_.Remove(voice_);
    voice_ = nullptr;
    driver_.reset();
}

void Korrin::LoadDriver() {
    // The old driver goes before the prompt, so Esc or an empty name leaves the editor without
    // one.
    StopDriver();
    auto name = AskLine("Name:");
    if (!name || name->empty()) return;
    std::vector<uint8_t> image;
    std::optional<interp::drivers::StandIn> standIn;
    if (dos::ReadWholeFile(*name, image, 65535) == dos::Err::None) standIn = interp::drivers::ParseStandIn(image);
    std::unique_ptr<snd::SoundDriver> driver;
    if (standIn && standIn->kind == interp::drivers::Kind::Sound) driver = drivers_(*standIn);
    if (!driver) {
        // The editor goes on without a driver: the envelopes are kept.
        Say("Couldn't load driver");
        return;
    }
    Say("Installing driver...");
    // The candidate is asked for its patch number before driver_ takes it over, so one meant for
    // another patch is never installed.
    auto answer = server_.PatchReq(*driver);
    if (answer.patch != fs::FactsOf(fs::kDeviceTandy)->patch) {
        Say("Incompatable patch");
        return;
    }
    driver_ = std::move(driver);
    // voice_ is a second pointer to the object driver_ owns, and stays null for a driver that is
    // not a mixer voice.
    voice_ = dynamic_cast<mixer::Voice *>(driver_.get());
    if (voice_) mixer_.Add(voice_);
    Install();
    // Install drops the driver when its start fails, so this has to be tested again before sounds
    // are processed.
    if (!driver_) return;
    server_.ProcessSounds(true);
}

void Korrin::Install() {
    if (!driver_) {
        Say("No driver installed");
        return;
    }
    Say("Creating resource...");
    auto bytes = WriteTandyPatch(patch_);
    fill_ = Fill(bytes.size());
    if (bytes.size() > size_t(kTandyMaxSize)) {
        Say("Cannot Upload Patch - " + fill_);
        return;
    }
    // The trial sound stops; the driver takes the new patch.
    if (node_ && server_.InPlayList(node_)) server_.EndSound(node_);
    // The first two bytes of the encoded patch are not part of what the driver receives. A result
    // of 0xFFFF means that it could not start.
    if (server_.Init(std::span<const uint8_t>(bytes).subspan(2)) == 0xFFFF) {
        Say("Couldn't load driver");
        StopDriver();
        return;
    }
    // A keyboard on the MIDI port plays the patch being edited.
    if (midiReady_)
        for (uint8_t ch = 0; ch < 16; ++ch) driver_->Program(ch, uint8_t(currentPatch()));
    PlayTrial();
    Say(fill_);
}

// What a keyboard on the MIDI port played since the last tick goes to the
// driver's channel of the same number (the Tandy driver plays 0-2);
// without a driver it is read and dropped.
void Korrin::MidiInput() {
    // The port is read even without a driver, so old notes do not pile up and sound when one is
    // loaded.
    if (!reader_) return;
    const mpu401::MessageList list = reader_->Read();
    if (!driver_) return;
    for (size_t i = 0; i < list.length;) {
        const uint8_t status = list.bytes[i], ch = status & 0x0F;
        const uint8_t a = list.bytes[i + 1], b = i + 2 < list.length ? list.bytes[i + 2] : 0;
        switch (status & 0xF0) {
            case 0x80: driver_->NoteOff(ch, a, b); break;
            case 0x90: driver_->NoteOn(ch, a, b); break;
            case 0xA0: driver_->PolyTouch(ch, a, b); break;
            case 0xB0: driver_->Controller(ch, a, b); break;
            case 0xC0: driver_->Program(ch, a); break;
            case 0xD0: driver_->ChannelTouch(ch, a); break;
            // Pitch bend joins two 7-bit values, low part first: 0 and 64 give 64 << 7 = 8192, the
            // centre position.
            case 0xE0: driver_->PitchBend(ch, uint16_t(b << 7 | a)); break;
            default: break;
        }
        // Steps over the status byte and its data: 3 bytes for a note, 2 for a program change.
        i += size_t(1 + mpu401::DataBytesOf(status));
    }
}

// The trial: the current patch's envelope as a held note on each of the
// driver's three voices in turn (a sound of the Tandy device built here).
void Korrin::PlayTrial() {
    // MIDI events, each after a delta time: program change to the current patch, controllers 7 and
    // 10 (the second without its own status byte), note 60 on, and the same note off 120 ticks
    // later.
    std::vector<uint8_t> track = {
        0x00, 0x01, 0, uint8_t(0xC0), uint8_t(currentPatch()), 0, 0xB0, 7, 127, 0, 10, 64, 0, 0x90, 60, 127, 120, 0x80,
        60,   0,    0, 0xFC};
    // The header gives the track's offset, 36, and its length, 22, low byte first, so the padding
    // below must end at exactly 36 and the whole sound has 58 bytes. The length is stored in one
    // byte here, so the track has to stay below 256 bytes.
    std::vector<uint8_t> body = {fs::kDeviceTandy, 0, 0, 36, 0, uint8_t(track.size()), 0, 0xFF, 0xFF};
    body.resize(36, 0);
    body.insert(body.end(), track.begin(), track.end());
    // Each trial gets a new sound block because the patch number is written into its data; the
    // node is allocated once and used again.
    if (sound_) mem_.DisposeHandle(sound_);
    sound_ = mem_.NewHandle(uint32_t(body.size()));
    if (!sound_) {
        Say("Out Of Memory");
        return;
    }
    std::memcpy(mem_.HandleData(sound_).data(), body.data(), body.size());
    if (!node_) node_ = mem_.NewPtr(snd::node::kSize);
    if (!node_) {
        Say("Out Of Memory");
        return;
    }
    // Clears what the last trial left in the node before the sound and volume are set.
    std::memset(mem_.Near(node_, snd::node::kSize), 0, snd::node::kSize);
    snd::NodeView v(mem_.Near(node_, snd::node::kSize));
    v.SetW(snd::node::kData, sound_);
    v.SetB(snd::node::kVolume, 127);
    v.SetB(snd::node::kLoop, 0);
    server_.PlaySound(node_, false);
}

}  // namespace qel::soundtools
