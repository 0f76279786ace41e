/*
 * Plays MIDI-style channels on an emulated OPL FM chip. The voices below kVoices each serve the
 * channel of the same number, one note at a time, and the rest are shared by the rhythm channel.
 * Load writes an instrument, Level the carrier's loudness, Key the pitch and the key bit, and Mix
 * collects the samples. Init creates the chip; until then notes and controllers are ignored.
 */
#include "synth/fm.h"

#include <adplug/nemuopl.h>

#include <algorithm>
#include <cmath>

#include "formats/sound.h"

namespace qel::interp::sound {

namespace fs = qel::formats::sound;

namespace {
// Register offset of each voice's modulator within a bank; the carrier lies 3 further on. Voice 4
// has its modulator at 9 and its carrier at 12.
constexpr std::array<int, 9> kModulator = {0, 1, 2, 8, 9, 10, 16, 17, 18};
}  // namespace

FmInstrument BuiltInFmInstrument() {
    // A soft electric-piano-like pair.
    FmInstrument i;
    // Thirteen bytes for each operator, in the order Load reads them. Bytes 26 and 27, the
    // waveforms, keep their initial values.
    const uint8_t mod[13] = {0, 1, 3, 15, 2, 0, 3, 4, 26, 0, 0, 0, 1};
    const uint8_t car[13] = {0, 1, 0, 15, 4, 0, 2, 5, 0, 0, 0, 0, 0};
    std::copy(mod, mod + 13, i.bytes.begin());
    std::copy(car, car + 13, i.bytes.begin() + 13);
    return i;
}

FmInstrument BuiltInFmRhythm() {
    // A short knock: a strongly fed-back modulator, a carrier that decays
    // at once and does not sustain.
    FmInstrument i;
    const uint8_t mod[13] = {0, 1, 7, 15, 8, 0, 7, 7, 12, 0, 0, 0, 1};
    const uint8_t car[13] = {0, 1, 0, 15, 15, 0, 8, 8, 0, 0, 0, 0, 0};
    std::copy(mod, mod + 13, i.bytes.begin());
    std::copy(car, car + 13, i.bytes.begin() + 13);
    return i;
}

FmPatch ReadFmPatch(std::span<const uint8_t> d) {
    FmPatch p;
    // The built-in instruments go in first, so data that is too short still gives a playable
    // patch, with `loaded` left false.
    p.programs.fill(BuiltInFmInstrument());
    p.rhythm.fill(BuiltInFmRhythm());
    for (size_t i = 0; i < p.rhythmNotes.size(); ++i) p.rhythmNotes[i] = uint8_t(kFirstRhythmKey + i);
    if (d.size() >= 2 && d[0] == 0x89 && d[1] == 0x00) d = d.subspan(2);
    // The layout is 128 programs and 62 rhythm instruments of 28 bytes, then 62 note bytes: 190 x
    // 28 + 62 = 5382 bytes, with the notes starting at 5320.
    if (d.size() < 190 * 28 + 62) return p;
    for (int i = 0; i < 128; ++i) std::copy_n(d.begin() + 28 * i, 28, p.programs[size_t(i)].bytes.begin());
    for (int i = 0; i < 62; ++i) std::copy_n(d.begin() + 28 * (128 + i), 28, p.rhythm[size_t(i)].bytes.begin());
    for (int i = 0; i < 62; ++i) p.rhythmNotes[size_t(i)] = d[size_t(190 * 28 + i)];
    p.loaded = true;
    return p;
}

FmDriver::FmDriver() = default;
FmDriver::~FmDriver() = default;

PatchAnswer FmDriver::PatchRequest() {
    auto f = *fs::FactsOf(fs::kDeviceFm);
    return {f.patch, f.voices, f.device};
}

InitAnswer FmDriver::Init(std::span<const uint8_t> patch) {
    auto f = *fs::FactsOf(fs::kDeviceFm);
    patch_ = ReadFmPatch(patch);
    chip_ = std::make_unique<CNemuopl>(qel::mixer::kRate);
    chip_->init();
    chip_->write(0x01, 0x20);  // waveform selects on
    // Reset before the loads below, because Load ends in Level, which reads the voice's volume and
    // velocity.
    voices_ = {};
    rhythmVolume_ = 127;
    for (int v = 0; v < kVoices; ++v) Load(v, patch_.programs[0]);
    return {0, f.lowChannel, f.highChannel, f.rhythmChannel};
}

void FmDriver::Write(int v, int reg, int value) {
    // Selects the register bank that holds the voice, then returns to the first bank, which direct
    // writes to the chip rely on.
    chip_->setchip(v / kVoices);
    chip_->write(reg, value);
    chip_->setchip(0);
}

void FmDriver::Load(int v, const FmInstrument &ins) {
    const auto &b = ins.bytes;
    const int slot = kModulator[size_t(v % kVoices)], ch = v % kVoices;
    for (int op = 0; op < 2; ++op) {
        const uint8_t *o = b.data() + 13 * op;
        const int reg = slot + 3 * op;
        Write(v, 0x20 + reg, (o[9] & 1) << 7 | (o[10] & 1) << 6 | (o[5] & 1) << 5 | (o[11] & 1) << 4 | (o[1] & 15));
        Write(v, 0x60 + reg, (o[3] & 15) << 4 | (o[6] & 15));
        Write(v, 0x80 + reg, (o[4] & 15) << 4 | (o[7] & 15));
        Write(v, 0xE0 + reg, b[size_t(26 + op)] & 3);
        // Only the modulator's level is written here. The carrier's depends on volume and
        // velocity, so it is stored in carrierLevel_ and written by Level.
        if (op == 0) Write(v, 0x40 + reg, (o[0] & 3) << 6 | (o[8] & 63));
    }
    carrierLevel_[size_t(v)] = uint8_t((b[13] & 3) << 6 | (b[13 + 8] & 63));
    // Both outputs; the modulator's feedback and connection.
    Write(v, 0xC0 + ch, 0x30 | (b[2] & 7) << 1 | (b[12] & 1 ? 0 : 1));
    Level(v);
}

void FmDriver::Program(uint8_t ch, uint8_t program) {
    // The rhythm channel's instruments follow its keys, not a program.
    if (ch >= kVoices || !chip_) return;
    // A sounding note is ended first, so it does not change timbre halfway through.
    if (voices_[ch].note >= 0) {
        Key(ch, false);
        voices_[ch].note = -1;
    }
    Load(ch, patch_.programs[program & 127]);
}

void FmDriver::Terminate() {
    for (int v = 0; v < kChipVoices; ++v)
        if (chip_) Key(v, false);
}

void FmDriver::Level(int v) {
    if (!chip_) return;
    const Voice &s = voices_[size_t(v)];
    double level = (s.velocity / 127.0) * (s.volume / 127.0) * (master_ / 15.0);
    // Turns the loudness into attenuation steps of 0.75 dB, added to the instrument's own level.
    // Velocity 64 with volume and master full gives 0.504, about -5.95 dB, so 8 steps: a base of
    // 20 becomes 28. Zero has no logarithm and takes the maximum, 63.
    int att = level <= 0 ? 63 : int(std::lround(-20.0 * std::log10(level) / 0.75));
    const uint8_t base = carrierLevel_[size_t(v)];
    int tl = std::clamp((base & 63) + att, 0, 63);
    Write(v, 0x40 + kModulator[size_t(v % kVoices)] + 3, (base & 0xC0) | tl);
}

void FmDriver::Key(int v, bool on) {
    const Voice &s = voices_[size_t(v)];
    // The bend is centred on 0x2000 and spans two semitones each way. Note 69 unbent is 440 Hz, an
    // fnum of about 9280; four halvings bring it below 1024, giving block 4 and fnum 580. Key-off
    // writes the pitch again, so callers must key off before they clear or replace `note`, or the
    // release would change pitch.
    double semis = s.note - 69 + (int(s.bend) - 0x2000) / 8192.0 * 2.0;
    double hz = 440.0 * std::pow(2.0, semis / 12.0);
    int block = 0;
    double fnum = hz * double(1 << 20) / 49716.0;
    while (fnum >= 1024.0 && block < 7) {
        fnum /= 2;
        ++block;
    }
    int f = std::clamp(int(std::lround(fnum)), 0, 1023);
    Write(v, 0xA0 + v % kVoices, f & 0xFF);
    Write(v, 0xB0 + v % kVoices, (on ? 0x20 : 0) | (block << 2) | (f >> 8));
}

void FmDriver::NoteOn(uint8_t ch, uint8_t note, uint8_t velocity) {
    if (velocity == 0) return NoteOff(ch, note, 0);
    if (ch == fs::kRhythmChannel && chip_) return RhythmOn(note, velocity);
    if (ch >= kVoices || !chip_) return;
    Voice &s = voices_[ch];
    // The envelope restarts only when the key bit goes from 0 to 1, so the old note is keyed off
    // first.
    if (s.note >= 0) Key(ch, false);
    s.note = note;
    // With sound off the note is still tracked, but at velocity 0.
    s.velocity = on_ ? velocity : 0;
    Level(ch);
    Key(ch, true);
}

void FmDriver::NoteOff(uint8_t ch, uint8_t note, uint8_t) {
    if (ch == fs::kRhythmChannel && chip_) return RhythmOff(note);
    // A note-off for a note already replaced is ignored: after 60 on, 64 on, 60 off, note 64 goes
    // on sounding.
    if (ch >= kVoices || !chip_ || voices_[ch].note != note) return;
    Key(ch, false);
    voices_[ch].note = -1;
}

void FmDriver::Controller(uint8_t ch, uint8_t controller, uint8_t value) {
    if (ch == fs::kRhythmChannel && chip_) {
        if (controller == fs::kCtlVolume) {
            // Kept for later strokes as well, since RhythmOn copies it into the voice it picks.
            // Released voices are updated too, because they may still ring.
            rhythmVolume_ = value;
            for (int v = kVoices; v < kChipVoices; ++v) {
                voices_[size_t(v)].volume = value;
                Level(v);
            }
        } else if (controller == fs::kCtlAllNotesOff) {
            RhythmOff(-1);
        }
        return;
    }
    if (ch >= kVoices || !chip_) return;
    if (controller == fs::kCtlVolume) {
        voices_[ch].volume = value;
        Level(ch);
    } else if (controller == fs::kCtlAllNotesOff && voices_[ch].note >= 0) {
        Key(ch, false);
        voices_[ch].note = -1;
    }
}

void FmDriver::PitchBend(uint8_t ch, uint16_t bend) {
    if (ch >= kVoices || !chip_) return;  // rhythm notes keep their instruments' notes
    voices_[ch].bend = bend;
    // The key bit is already set, so this moves the pitch without a new attack.
    if (voices_[ch].note >= 0) Key(ch, true);
}

uint16_t FmDriver::Reverb(uint8_t reverb) {
    // The value is only stored and answered; no chip register depends on it.
    if (reverb != kQuery) reverb_ = std::min<uint8_t>(reverb, 10);
    return reverb_;
}

uint16_t FmDriver::MasterVolume(uint8_t volume) {
    if (volume != kQuery) {
        master_ = std::min<uint8_t>(volume, 15);
        // The master volume is part of each voice's level, so all are written again. Before Init,
        // Level does nothing and the stored value is used once the voices are loaded.
        for (int v = 0; v < kChipVoices; ++v) Level(v);
    }
    return master_;
}

uint16_t FmDriver::SoundOn(uint8_t on) {
    if (on != kQuery) {
        on_ = on ? 1 : 0;
        if (!on_ && chip_)
            for (int v = 0; v < kChipVoices; ++v)
                if (voices_[size_t(v)].note >= 0) Silence(v);
    }
    return on_;
}

// ----- the rhythm channel -----

int RhythmInstrumentOf(uint8_t key) {
    const int i = int(key) - kFirstRhythmKey;
    return i >= 0 && i < int(std::tuple_size_v<decltype(FmPatch::rhythm)>) ? i : -1;
}

void FmDriver::Silence(int v) {
    // Keyed off while `note` still holds the pitch. The new stamp records the time of release,
    // which RhythmOn uses to find the voice that has been free longest.
    Key(v, false);
    voices_[size_t(v)].note = -1;
    voices_[size_t(v)].key = -1;
    voices_[size_t(v)].stamp = ++clock_;
}

int FmDriver::RhythmVoiceOf(uint8_t key) const {
    for (int v = kVoices; v < kChipVoices; ++v)
        if (voices_[size_t(v)].key == key) return v - kVoices;
    return -1;
}

void FmDriver::RhythmOn(uint8_t key, uint8_t velocity) {
    const int ins = RhythmInstrumentOf(key);
    if (ins < 0) return;
    // The voice already sounding this key; else the free voice released
    // longest ago (the others may still ring out); else the oldest note.
    int chosen = -1;
    if (int same = RhythmVoiceOf(key); same >= 0) chosen = kVoices + same;
    for (int pass = 0; pass < 2 && chosen < 0; ++pass)
        for (int v = kVoices; v < kChipVoices; ++v) {
            const Voice &s = voices_[size_t(v)];
            // Pass 0 considers only free voices and pass 1 only sounding ones; within a pass the
            // lowest stamp wins. Each voice belongs to one of the passes, so `chosen` is set when
            // the loops end.
            if ((pass == 0) != (s.note < 0)) continue;
            if (chosen < 0 || s.stamp < voices_[size_t(chosen)].stamp) chosen = v;
        }
    Voice &s = voices_[size_t(chosen)];
    if (s.note >= 0) Key(chosen, false);
    Load(chosen, patch_.rhythm[size_t(ins)]);
    // The pitch comes from the patch; the key only selects the instrument. It is kept in s.key so
    // that the note-off can find the voice.
    s.note = patch_.rhythmNotes[size_t(ins)];
    s.key = key;
    s.bend = 0x2000;
    s.volume = rhythmVolume_;
    s.velocity = on_ ? velocity : 0;
    s.stamp = ++clock_;
    Level(chosen);
    Key(chosen, true);
}

void FmDriver::RhythmOff(int key) {
    // A negative key ends every sounding rhythm voice, as all-notes-off needs.
    for (int v = kVoices; v < kChipVoices; ++v)
        if (voices_[size_t(v)].note >= 0 && (key < 0 || voices_[size_t(v)].key == key)) Silence(v);
}

void FmDriver::Mix(float *out, int frames) {
    if (!chip_) return;
    buf_.assign(size_t(frames) * 2, 0);
    chip_->update(buf_.data(), frames);
    // Adds to `out` rather than replacing it, so the caller must supply 2 x frames initialised
    // floats, left and right interleaved. A sample of -16384 adds -0.5.
    for (int i = 0; i < 2 * frames; ++i) out[i] += buf_[size_t(i)] / 32768.0f;
}

}  // namespace qel::interp::sound
