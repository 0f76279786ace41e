/*
 * Passes driver calls on to a FluidSynth synthesiser after mapping notes, programs, velocities and
 * volumes through the patch. Init parses the patch, builds the synthesiser, loads the font, and
 * then plays the patch's own MIDI bytes through the same handlers that live calls use. Init sets
 * synth_ once the font has loaded; while it is null the handlers send nothing and Mix adds
 * nothing. playing_ records which mapped note each incoming note became, so a release reaches the
 * note that was really started even if the program has changed since.
 */
#include "synth/midi.h"

#include <fcntl.h>
#include <fluidsynth.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "dos/file.h"
#include "formats/sound.h"

namespace qel::interp::sound {

namespace fs = qel::formats::sound;

// Owns the two FluidSynth objects. The synthesiser goes first because it was built from the
// settings and still refers to them. Either pointer may be null, since Init can stop between
// creating the two.
struct MidiDriver::Fluid {
    fluid_settings_t *settings = nullptr;
    fluid_synth_t *synth = nullptr;
    ~Fluid() {
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

namespace {
fluid_synth_t *S(void *p) { return static_cast<fluid_synth_t *>(p); }

// The SoundFont is read through the DOS layer, as every file is. Its name
// goes to the synthesiser with a prefix that only this loader opens, so the
// synthesiser's own loader never reads it past the DOS layer.
constexpr std::string_view kFontPrefix = "dos:";
// A null return declines the name, and FluidSynth then tries its next loader. The callbacks share
// a single pointer, so the descriptor is put on the heap; FontClose frees it.
void *FontOpen(const char *name) {
    std::string_view n(name);
    if (n.substr(0, kFontPrefix.size()) != kFontPrefix) return nullptr;
    int fd = dos::Open(n.substr(kFontPrefix.size()), O_RDONLY);
    return fd < 0 ? nullptr : new int(fd);
}
// A read may deliver fewer bytes than asked, so this loops until count reaches 0. End of file
// before that is a failure, because the font parser needs the whole block.
int FontRead(void *buf, fluid_long_long_t count, void *handle) {
    int fd = *static_cast<int *>(handle);
    auto *p = static_cast<char *>(buf);
    while (count > 0) {
        ssize_t n = dos::Read(fd, p, size_t(count));
        if (n <= 0) return FLUID_FAILED;
        p += n;
        count -= n;
    }
    return FLUID_OK;
}
// FluidSynth expects a status here, not the new position that the DOS layer returns.
int FontSeek(void *handle, fluid_long_long_t offset, int origin) {
    return dos::Seek(*static_cast<int *>(handle), off_t(offset), origin) < 0 ? FLUID_FAILED : FLUID_OK;
}
fluid_long_long_t FontTell(void *handle) {
    // A seek of 0 bytes from the current place moves nothing and yields the position.
    off_t at = dos::Seek(*static_cast<int *>(handle), 0, SEEK_CUR);
    return at < 0 ? FLUID_FAILED : fluid_long_long_t(at);
}
int FontClose(void *handle) {
    auto *fd = static_cast<int *>(handle);
    dos::Close(*fd);
    delete fd;
    return FLUID_OK;
}
// FluidSynth's own messages stay out of the game's terminal.
void Quiet(int, const char *, void *) {}
}  // namespace

std::string DefaultSoundFont() {
    // A variable that is set but empty counts as not set.
    if (const char *f = std::getenv("QEL_SOUNDFONT"); f && *f) return f;
    return "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

// Fills the maps with the identity first, so the early return for short data still gives a usable
// patch. The tables lie back to back: programs at 0, transposes at 128, volumes at 256, rhythm
// keys at 384, the rhythm volume at 512, table numbers at 513 and four velocity tables from 641,
// which end at 641 + 4 * 128 = 1153.
MidiPatch ReadMidiPatch(std::span<const uint8_t> d) {
    MidiPatch p;
    for (int i = 0; i < 128; ++i) {
        p.program[size_t(i)] = uint8_t(i);
        p.rhythm[size_t(i)] = uint8_t(i);
        for (auto &t : p.velocity) t[size_t(i)] = uint8_t(i);
    }
    if (d.size() >= 2 && d[0] == 0x89 && d[1] == 0x00) d = d.subspan(2);  // the file's header
    constexpr size_t kTables = 1153;                                      // up to the MIDI data's length word
    if (d.size() < kTables + 2) return p;
    for (int i = 0; i < 128; ++i) {
        p.program[size_t(i)] = d[size_t(i)];
        p.transpose[size_t(i)] = int8_t(d[size_t(128 + i)]);
        p.volume[size_t(i)] = int8_t(d[size_t(256 + i)]);
        p.rhythm[size_t(i)] = d[size_t(384 + i)];
        // The mask keeps the number within the four velocity tables; NoteOn uses it as an index
        // without a check.
        p.table[size_t(i)] = d[size_t(513 + i)] & 3;
        for (int t = 0; t < 4; ++t)
            p.velocity[size_t(t)][size_t(i)] = std::min<uint8_t>(d[size_t(641 + 128 * t + i)], 127);
    }
    p.rhythmVolume = int8_t(d[512]);
    for (auto &t : p.velocity) t[0] = 0;
    // The length is stored low byte first: 0x2C 0x01 means 300 bytes. It is then cut to what the
    // data really holds; the size test above keeps that subtraction from wrapping below zero.
    size_t n = size_t(d[kTables] | (d[kTables + 1] << 8));
    n = std::min(n, d.size() - kTables - 2);
    p.midi.assign(d.begin() + std::ptrdiff_t(kTables + 2), d.begin() + std::ptrdiff_t(kTables + 2 + n));
    p.loaded = true;
    return p;
}

// Note 0 is a valid note, so empty slots need -1 and not the zero they are initialised with.
MidiDriver::MidiDriver(std::string soundFont) : font_(std::move(soundFont)) {
    volume_.fill(127);
    for (auto &ch : playing_) ch.fill(-1);
}
// Defined here because Fluid is a complete type only in this file, and the unique_ptr must see its
// destructor.
MidiDriver::~MidiDriver() = default;

PatchAnswer MidiDriver::PatchRequest() {
    auto f = *fs::FactsOf(fs::kDeviceGeneralMidi);
    return {f.patch, f.voices, f.device};
}

InitAnswer MidiDriver::Init(std::span<const uint8_t> patch) {
    patch_ = ReadMidiPatch(patch);
    auto f = *fs::FactsOf(fs::kDeviceGeneralMidi);
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, Quiet, nullptr);
    fluid_ = std::make_unique<Fluid>();
    fluid_->settings = new_fluid_settings();
    if (!fluid_->settings) return {0xFFFF, 0, 0};
    fluid_settings_setnum(fluid_->settings, "synth.sample-rate", qel::mixer::kRate);
    // This turns off FluidSynth's own locking, so the callers must keep the handlers and Mix from
    // running at the same time.
    fluid_settings_setint(fluid_->settings, "synth.threadsafe-api", 0);
    fluid_settings_setint(fluid_->settings, "synth.polyphony", 128);
    fluid_->synth = new_fluid_synth(fluid_->settings);
    if (fluid_->synth) {
        // FluidSynth's default loader still parses the font; just its file access is replaced by
        // the callbacks.
        fluid_sfloader_t *loader = new_fluid_defsfloader(fluid_->settings);
        if (loader) {
            fluid_sfloader_set_callbacks(loader, FontOpen, FontRead, FontSeek, FontTell, FontClose);
            fluid_synth_add_sfloader(fluid_->synth, loader);  // tried first; the synthesiser owns it
        }
    }
    const std::string name = std::string(kFontPrefix) + font_;
    // The existence test comes before the load. The final 1 makes FluidSynth reassign the
    // channels' presets, so they pick up the new font. On failure the reset frees whatever was
    // built and synth_ stays unset.
    if (!fluid_->synth || !dos::Exists(font_) || fluid_synth_sfload(fluid_->synth, name.c_str(), 1) == FLUID_FAILED) {
        fluid_.reset();
        return {0xFFFF, 0, 0};
    }
    // This must come before the calls below, which send nothing while synth_ is null. A master
    // volume stored before the start reaches the gain here, while the reverb starts at 0 whatever
    // was set earlier.
    synth_ = fluid_->synth;
    MasterVolume(master_);
    Reverb(0);
    SendMidi(patch_.midi);
    return {0, f.lowChannel, f.highChannel, f.rhythmChannel};
}

void MidiDriver::Terminate() {
    if (synth_) fluid_synth_system_reset(S(synth_));
    // Cleared before the objects are freed, so later calls find null and not a dangling pointer.
    synth_ = nullptr;
    fluid_.reset();
}

// Plays the bytes at once, with no timing. Data bytes without a new status reuse the last one: 90
// 3C 40 3E 40 starts notes 60 and 62. Going through the handlers means the patch's maps apply to
// these bytes too.
void MidiDriver::SendMidi(std::span<const uint8_t> bytes) {
    uint8_t status = 0;
    for (size_t i = 0; i < bytes.size() && synth_;) {
        if (bytes[i] == 0xF0) {
            size_t end = i + 1;
            while (end < bytes.size() && bytes[end] != 0xF7) ++end;
            // FluidSynth wants the message without its F0 and F7 bytes. A message with no F7 runs
            // to the end of the data.
            fluid_synth_sysex(S(synth_), reinterpret_cast<const char *>(bytes.data() + i + 1), int(end - i - 1),
                              nullptr, nullptr, nullptr, 0);
            i = end + 1;
            continue;
        }
        if (bytes[i] & 0x80) status = bytes[i++];
        if (status < 0x80) {
            ++i;  // data without a status: skipped
            continue;
        }
        // Program changes and channel pressure carry one data byte, the other channel messages
        // two. A message cut off by the end of the data is dropped.
        const int n = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
        if (i + size_t(n) > bytes.size()) break;
        const uint8_t ch = status & 0x0F, a = bytes[i] & 0x7F, b = n == 2 ? bytes[i + 1] & 0x7F : 0;
        i += size_t(n);
        switch (status & 0xF0) {
            case 0x80: NoteOff(ch, a, b); break;
            case 0x90: NoteOn(ch, a, b); break;
            case 0xA0: PolyTouch(ch, a, b); break;
            case 0xB0: Controller(ch, a, b); break;
            case 0xC0: Program(ch, a); break;
            case 0xD0: ChannelTouch(ch, a); break;
            // The low seven bits come first: 00 40 gives 0x2000, the centre.
            case 0xE0: PitchBend(ch, uint16_t(a | (b << 7))); break;
            default: break;
        }
    }
}

void MidiDriver::NoteOff(uint8_t ch, uint8_t note, uint8_t) {
    ch &= 15;
    note &= 127;
    int16_t &sent = playing_[ch][note];
    if (synth_ && sent >= 0) fluid_synth_noteoff(S(synth_), ch, sent);
    // Clearing the slot makes a second release of the same note send nothing.
    sent = -1;
}

void MidiDriver::NoteOn(uint8_t ch, uint8_t note, uint8_t velocity) {
    ch &= 15;
    note &= 127;
    velocity &= 127;
    if (velocity == 0) return NoteOff(ch, note, 0);
    if (!synth_ || !on_) return;
    int out = note, vel = velocity;
    if (ch == fs::kRhythmChannel) {
        if (patch_.rhythm[note] == 0xFF) return;
        out = patch_.rhythm[note] & 127;
        // The lower limit is 1 because a note on with velocity 0 would act as a release. Velocity
        // 100 with a rhythm volume of 40 gives 140, cut to 127.
        vel = std::clamp(vel + patch_.rhythmVolume, 1, 127);
    } else {
        const uint8_t p = program_[ch];
        if (patch_.program[p] == 0xFF) return;  // a program without an instrument: silent
        // A transposed note that leaves the range is moved to its edge, not dropped: 120 with a
        // transpose of 12 plays as 127.
        out = std::clamp(note + patch_.transpose[p], 0, 127);
        vel = patch_.velocity[patch_.table[p]][velocity];
        if (vel == 0) return;
    }
    // A key struck again while held is released first. Its old mapped note may differ from the new
    // one after a program change, and overwriting the slot would leave that note sounding with
    // nothing to release it.
    NoteOff(ch, note, 0);
    playing_[ch][note] = int16_t(out);
    sent_[ch].note = out;
    sent_[ch].velocity = vel;
    fluid_synth_noteon(S(synth_), ch, out, vel);
}

void MidiDriver::PolyTouch(uint8_t ch, uint8_t note, uint8_t pressure) {
    ch &= 15;
    int16_t sent = playing_[ch][note & 127];
    if (synth_ && sent >= 0) fluid_synth_key_pressure(S(synth_), ch, sent, pressure & 127);
}

// Adds the patch's adjust to the stored channel volume, which itself stays unadjusted so that
// program changes do not add up. Volume 100 sends 80 under an adjust of -20, then 110 under a
// program with +10.
void MidiDriver::SendVolume(uint8_t ch) {
    int v = volume_[ch];
    v += ch == fs::kRhythmChannel ? patch_.rhythmVolume : patch_.volume[program_[ch]];
    v = std::clamp(v, 0, 127);
    sent_[ch].volume = v;
    if (synth_) fluid_synth_cc(S(synth_), ch, fs::kCtlVolume, v);
}

void MidiDriver::Controller(uint8_t ch, uint8_t controller, uint8_t value) {
    ch &= 15;
    controller &= 127;
    value &= 127;
    if (controller == fs::kCtlVoices || controller == fs::kCtlSounding) return;
    if (controller == fs::kCtlVolume) {
        volume_[ch] = value;
        return SendVolume(ch);
    }
    // The synthesiser gets this controller below and releases the notes itself; forgetting them
    // here keeps their later note offs from being sent.
    if (controller == fs::kCtlAllNotesOff)
        for (auto &n : playing_[ch]) n = -1;
    if (synth_) fluid_synth_cc(S(synth_), ch, controller, value);
}

void MidiDriver::Program(uint8_t ch, uint8_t program) {
    ch &= 15;
    program &= 127;
    program_[ch] = program;
    // The rhythm channel's program is passed on unmapped. A melodic program mapped to 0xFF leaves
    // the synthesiser's program as it was, and NoteOn stays silent until another program is
    // chosen.
    const int gm = ch == fs::kRhythmChannel ? program : patch_.program[program];
    if (gm != 0xFF) {
        sent_[ch].program = gm;
        if (synth_) fluid_synth_program_change(S(synth_), ch, gm & 127);
    }
    SendVolume(ch);  // the new program's volume adjust
}

void MidiDriver::ChannelTouch(uint8_t ch, uint8_t pressure) {
    if (synth_) fluid_synth_channel_pressure(S(synth_), ch & 15, pressure & 127);
}

void MidiDriver::PitchBend(uint8_t ch, uint16_t bend) {
    if (synth_) fluid_synth_pitch_bend(S(synth_), ch & 15, std::min<int>(bend, 0x3FFF));
}

uint16_t MidiDriver::Reverb(uint8_t reverb) {
    if (reverb == kQuery) return reverb_;
    reverb_ = std::min<uint8_t>(reverb, 10);
    if (synth_) {
        // The -1 addresses all of FluidSynth's effect groups. Room size and level rise together: 5
        // gives 0.5 and 0.45, 10 gives 0.9 for both.
        fluid_synth_reverb_on(S(synth_), -1, reverb_ > 0);
        fluid_synth_set_reverb_group_roomsize(S(synth_), -1, 0.1 + 0.08 * reverb_);
        fluid_synth_set_reverb_group_level(S(synth_), -1, 0.09 * reverb_);
    }
    return reverb_;
}

uint16_t MidiDriver::MasterVolume(uint8_t volume) {
    if (volume == kQuery) return master_;
    master_ = std::min<uint8_t>(volume, 15);
    // The gain runs linearly up to 0.6 at volume 15; volume 5 gives 0.2.
    if (synth_) fluid_synth_set_gain(S(synth_), 0.6f * master_ / 15.0f);
    return master_;
}

uint16_t MidiDriver::SoundOn(uint8_t on) {
    if (on == kQuery) return on_;
    on_ = on ? 1 : 0;
    // Held notes are released and forgotten, and NoteOn refuses new ones while off. Programs,
    // volumes and bends still go through, so the channels are up to date when sound returns.
    if (!on_ && synth_)
        for (int ch = 0; ch < 16; ++ch) {
            fluid_synth_all_notes_off(S(synth_), ch);
            playing_[size_t(ch)].fill(-1);
        }
    return on_;
}

// Adds to the interleaved stereo buffer and does not overwrite it, so other voices' samples
// survive. FluidSynth renders each side into its own buffer first.
void MidiDriver::Mix(float *out, int frames) {
    if (!synth_) return;
    left_.assign(size_t(frames), 0.0f);
    right_.assign(size_t(frames), 0.0f);
    fluid_synth_write_float(S(synth_), frames, left_.data(), 0, 1, right_.data(), 0, 1);
    for (int i = 0; i < frames; ++i) {
        out[2 * i] += left_[size_t(i)];
        out[2 * i + 1] += right_[size_t(i)];
    }
}

}  // namespace qel::interp::sound
