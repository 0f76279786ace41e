/*
 * Ties a session's sound driver and digital audio to one mixer and one timer callback. Sound
 * start-up loads the driver, hands it its patch, starts the server and builds the script objects
 * on top; audio start-up builds the digital player over files found through the resource manager.
 * The two can start in either order: the first installs the callback, and the second completes the
 * link from Host to the digital player. Teardown goes from the users to what they use, because the
 * parts hold references and raw pointers to one another.
 */
#include "soundparts/soundparts.h"

#include <algorithm>
#include <cstdio>

#include "devices/devices.h"
#include "digital/functions.h"
#include "dos/whole.h"
#include "formats/restypes.h"
#include "resources/resource.h"
#include "runtime/files.h"
#include "synth/modules.h"

namespace qel::interp {

using drivers::Kind;

namespace {

// The native audio driver's module: the driver file's answers at start-up
// (a resident size, so digital hardware is present); the samples
// themselves go to DigitalAudio, which plays them through the mixer.
class NativeAudioModule final : public drivers::Driver {
public:
    // Function 0 is answered with the resident size and any other function with 0; the answer goes
    // into ax as well as the return value.
    uint16_t Call(drivers::Regs &r, memory::Memory &) override {
        r.ax = r.ax == 0 ? kResidentSize : 0;
        return r.ax;
    }
    static constexpr uint16_t kResidentSize = 64;
};

// Reads the open file whole from its start; false when it cannot.
bool ReadOpenFile(int fd, std::vector<uint8_t> &out) {
    // The seek to the end gives the size, and the seek back must land on 0 before reading. An
    // empty file succeeds with `out` empty. The descriptor is closed on success and failure alike,
    // so callers must not close it again.
    const int32_t size = rtl::Lseek(fd, 0, 2);
    bool ok = size >= 0 && rtl::Lseek(fd, 0, 0) == 0;
    if (ok) {
        out.resize(size_t(size));
        ok = size == 0 || rtl::Read(fd, out.data(), uint32_t(size)) == uint32_t(size);
    }
    rtl::Close(fd);
    return ok;
}

}  // namespace

// Where digital audio finds its bytes: the resource manager's directories
// and loaded resources, the two audio volumes, the CD track folder.
class SoundParts::AudioFiles final : public audio::AudioHost {
public:
    explicit AudioFiles(Session &s) : s_(s) {}
    ~AudioFiles() override {
        // Unopened and failed volumes both hold negative values, so only real descriptors are
        // closed.
        for (int fd : {sfx_, aud_})
            if (fd >= 0) rtl::Close(fd);
    }
    // A copy would close the same two descriptors a second time.
    AudioFiles(const AudioFiles &) = delete;
    AudioFiles &operator=(const AudioFiles &) = delete;

    bool SampleFile(const audio::Request &r, std::vector<uint8_t> &out) override {
        if (!s_.res) return false;
        if (r.key36) return Open36(formats::RES_AUDIO, r, out);
        // The first type that opens decides the result: if its read fails, the other type is not
        // tried.
        for (uint8_t type : {formats::RES_AUDIO, formats::RES_WAVE}) {
            std::string name;
            const int fd = s_.res->ROpenResFile(type, r.number, name);
            if (fd >= 0) return ReadOpenFile(fd, out);
        }
        return false;
    }
    bool SyncFile(const audio::Request &r, std::vector<uint8_t> &out) override {
        return s_.res && Open36(formats::RES_SYNC, r, out);
    }
    bool SyncResource(uint16_t number, std::vector<uint8_t> &out) override {
        return Resource(formats::RES_SYNC, number, out);
    }
    bool MapBody(uint16_t number, std::vector<uint8_t> &out) override {
        return Resource(formats::RES_MAP, number, out);
    }
    bool ReadVolume(bool speech, uint64_t offset, size_t n, std::vector<uint8_t> &out) override {
        int &fd = speech ? aud_ : sfx_;
        // Each volume is opened on first use and then kept open. Without a resource manager
        // OpenVolume answers -1, which differs from kUnopened, so the speech volume is not tried
        // again.
        if (fd == kUnopened) fd = OpenVolume(speech);
        if (fd < 0) return false;
        const int32_t size = rtl::Lseek(fd, 0, 2);
        if (size < 0 || offset >= uint64_t(size)) return false;
        // A read that crosses the end is cut short: with 1000 bytes in the file, offset 900 and n
        // 200 give 100 bytes. Callers must look at out.size() and not assume n.
        out.resize(size_t(std::min<uint64_t>(n, uint64_t(size) - offset)));
        // The offset is already known to be below a 32-bit signed size, so the cast cannot
        // overflow.
        if (rtl::Lseek(fd, int32_t(offset), 0) != int32_t(offset)) return false;
        return out.empty() || rtl::Read(fd, out.data(), uint32_t(out.size())) == out.size();
    }
    bool LoadCd() override {
        // KLANCD.DRV beside the audio driver: a stand-in of kind cdaudio
        // whose folder= names the folder of the track files (default: the
        // driver's own folder).
        const std::string dir = audio::FolderOf(s_.config.audioDriver);
        std::vector<uint8_t> image;
        if (dos::ReadWholeFile(dir + "KLANCD.DRV", image, 65535) != dos::Err::None) return false;
        const auto standIn = drivers::ParseStandIn(image);
        if (!standIn || standIn->kind != Kind::CdAudio) return false;
        // TrackFile reads through this folder, which is set nowhere else, so LoadCd has to succeed
        // first.
        folder_ = audio::CdTrackFolder(*standIn, dir);
        return true;
    }
    bool TrackFile(int track, std::vector<uint8_t> &out) override { return audio::ReadTrackFile(folder_, track, out); }

private:
    static constexpr int kUnopened = -2;
    // The five keys are packed into the name, so the number passed on is 0. Callers check s_.res
    // before coming here.
    bool Open36(uint8_t type, const audio::Request &r, std::vector<uint8_t> &out) {
        std::string name = MakeName36(type, r.number, r.noun, r.verb, r.cond, r.seq);
        const int fd = s_.res->ROpenResFile(type, 0, name);
        return fd >= 0 && ReadOpenFile(fd, out);
    }
    bool Resource(uint8_t type, uint16_t number, std::vector<uint8_t> &out) {
        if (!s_.res || !s_.res->ResCheck(type, number)) return false;
        const uint16_t h = s_.res->ResLoad(type, number);
        if (!h) return false;
        const auto bytes = s_.Mem().HandleSpan(h);
        // The bytes are copied out of the heap block, so the result stays valid if the block later
        // moves or is released.
        out.assign(bytes.begin(), bytes.end());
        return true;
    }
    // RESOURCE.SFX in the current folder; RESOURCE.AUD through the audio
    // type's directories.
    int OpenVolume(bool speech) {
        if (!speech) return rtl::Open("RESOURCE.SFX", rtl::kRead);
        if (!s_.res) return -1;
        std::string name = "RESOURCE.AUD";
        return s_.res->ROpenResFile(formats::RES_AUDIO, 0, name);
    }
    Session &s_;
    int sfx_ = kUnopened, aud_ = kUnopened;
    std::string folder_;
};

class SoundParts::Host final : public sound::SoundHost {
public:
    explicit Host(Session &s) : s_(s) {}
    bool Exists(uint8_t type, uint16_t number) override { return s_.res && s_.res->ResCheck(type, number); }
    uint16_t Load(uint8_t type, uint16_t number) override { return s_.res ? s_.res->ResLoad(type, number) : 0; }
    // Finds the handle without loading anything: it is read from the resource's list entry, and 0
    // means there is no entry.
    uint16_t Loaded(uint8_t type, uint16_t number) override {
        if (!s_.res) return 0;
        uint16_t n = s_.res->FindResEntry(type, number);
        return n ? s_.Mem().Rd16({n, kNodeData}) : 0;
    }
    void Lock(uint8_t type, uint16_t number, bool lock) override {
        if (s_.res) s_.res->ResLock(type, number, lock);
    }
    // The critical mark and the lock are set and released as a pair, so each call with `on` needs
    // a matching one without. Values that are not handles are ignored.
    void Critical(uint16_t h, bool on) override {
        auto &m = s_.Mem();
        if (!m.IsHandle(h)) return;
        m.CriticalHandle(h, on);
        if (on)
            m.LockHandle(h);
        else
            m.UnlockHandle(h);
    }
    bool AudioPresent() override { return !s_.audNone; }
    void AudioPlay(uint16_t number, int16_t loop, uint16_t) override {
        if (digital_) digital_->PlayNumber(number, loop);
    }
    void AudioStop(uint16_t number) override {
        if (digital_) digital_->StopNumber(number);
    }
    int16_t AudioLoc() override { return digital_ ? digital_->Position() : -1; }
    // Borrowed from SoundParts, null while there is no digital audio. EndAudio clears it before
    // the player is destroyed.
    audio::DigitalAudio *digital_ = nullptr;

private:
    Session &s_;
};

// sinkGiven_ is taken before the body moves the sink away; StartOutput needs it later to know
// whether to choose a sink itself.
SoundParts::SoundParts(IoParts &io, std::unique_ptr<qel::mixer::Sink> sink) : io_(io), sinkGiven_(sink != nullptr) {
    if (sink) mixer.SetSink(std::move(sink));
}

SoundParts::~SoundParts() {
    // The timer holds a raw pointer to this object, so the callback must be gone before the
    // members are destroyed.
    if (installed_) io_.chip.DisposeServer(&SoundParts::Tick, this);
}

void SoundParts::Tick(void *self) {
    auto *p = static_cast<SoundParts *>(self);
    // The server goes first, so the events of this tick are already at the synthesiser when the
    // mixer renders it. With only digital audio running there is no server, but the mixer still
    // has to be driven.
    if (p->server_) p->server_->Tick();
    p->mixer.RenderTick();
}

void SoundParts::InitSoundDriver(Session &s) {
    // The modules must be registered before Load, which looks the driver up in that registry. An
    // empty driver name ends the step without an alert; a failed load or start raises one and
    // leaves objects_ null, which is what started() reports.
    sound::RegisterSoundModules(s.state.drivers, mixer);
    if (s.config.soundDriver.empty()) return;
    s.sound = drivers::Load(s.state.drivers, s.Mem(), Kind::Sound, s.config.soundDriver);
    if (!s.sound) {
        Err().RAlert(kAlertSoundDriverLoad, {s.config.soundDriver});
        return;
    }
    file_ = std::make_unique<sound::DriverFileSound>(s.Mem(), s.sound);
    server_ = std::make_unique<sound::SoundServer>(io_.memory, io_.faults);
    sound::PatchAnswer a = server_->PatchReq(*file_);
    if (a.patch != 0xFF) {
        // The low seven bits are the patch number and the top bit asks for it to stay locked: 0x81
        // means patch 1, locked, and 0x0A means patch 10, not locked.
        const uint16_t number = a.patch & 0x7F;
        // Patch 10 too comes through the resource manager here: the
        // manager keeps it in a block of its own.
        uint16_t h = s.res ? s.res->ResLoad(formats::RES_PATCH, number) : 0;
        if (h && (a.patch & 0x80)) {
            s.res->ResLock(formats::RES_PATCH, number, true);
            s.Mem().LockHandle(h);
        }
        // Init below is given no patch bytes, so the driver must have the handle before it is
        // called. A failed load passes 0.
        file_->SetPatchHandle(h);
    }
    // On failure the parts go in reverse order: the server remembers file_, and file_ uses the
    // loaded driver.
    if (server_->Init({}) == 0xFFFF) {
        server_.reset();
        file_.reset();
        drivers::Unload(s.Mem(), s.sound);
        Err().RAlert(kAlertSoundDriverStart);
        return;
    }
    host_ = std::make_unique<Host>(s);
    // Null when digital audio has not started yet; InitAudioDriver then fills it in.
    host_->digital_ = digital_.get();
    objects_ = std::make_unique<sound::SoundObjects>(*server_, io_.memory, *host_);
    objects_->voices = a.voices;
    objects_->Start();
    StartOutput();
    // The server begins with one suspension, and this releases it. It comes last, so no sound is
    // processed before the objects and the output are ready.
    server_->ProcessSounds(true);
}

void SoundParts::StartOutput() {
    // The second driver to start finds the callback installed and returns. If installing failed,
    // the flag stays false and a later call tries again.
    if (installed_) return;
    // Headless (no window, or the virtual clock): a WAV file or nothing.
    if (!sinkGiven_) mixer.SetSink(qel::mixer::SinkFromEnvironment(!io_.WindowOpen() || io_.config().virtualTime));
    installed_ = io_.chip.InstallServer(&SoundParts::Tick, this, 1) == qel::timer::InstallResult::Installed;
}

void SoundParts::InitAudioDriver(Session &s, const std::function<void(Session &)> &load) {
    olderMaps_ = false;
    // Registered before `load` runs, since loading may call this factory. The factory also notes
    // the map layout, which is read further down when the player is built.
    s.state.drivers.Register(Kind::Audio, "digital", [this](const drivers::StandIn &standIn) {
        const auto maps = standIn.params.find("maps");
        olderMaps_ = maps != standIn.params.end() && maps->second == "older";
        return std::make_unique<NativeAudioModule>();
    });
    if (load) load(s);
    if (!s.audio) return;
    // audiosize in KB; 64 or more is the largest block, 65,520 bytes.
    const uint32_t size = s.config.audBuffKSize >= 64 ? 65520u : uint32_t(s.config.audBuffKSize) * 1024u;
    // The player keeps a reference to the files object, so files_ is created first and released
    // last.
    files_ = std::make_unique<AudioFiles>(s);
    digital_ = std::make_unique<audio::DigitalAudio>(
        *files_, mixer, !s.audNone, size, olderMaps_ ? qel::audio::MapLayout::Older : qel::audio::MapLayout::Current);
    // There is a host only if the sound driver started earlier; otherwise InitSoundDriver makes
    // the link.
    if (host_) host_->digital_ = digital_.get();
    if (s.res) {
        auto &h = s.res->hooks;
        // The hooks capture the raw player pointer, so they must not outlive digital_; EndAudio
        // removes them.
        h.inAudioMap = [d = digital_.get()](uint8_t, uint16_t number) { return d->Exists(number); };
        h.in36Map = [d = digital_.get()](uint8_t type, uint16_t module, uint16_t noun, uint16_t verb, uint16_t cond,
                                         uint16_t seq) {
            return d->InSpeechMap(type == formats::RES_SYNC36, module, noun, verb, cond, seq);
        };
        // A number with a digital sample is loaded as audio, any other as an ordinary sound
        // resource.
        h.getSoundResType = [d = digital_.get()](uint16_t number) {
            return d->Exists(number) ? uint8_t(formats::RES_AUDIO) : uint8_t(formats::RES_SOUND);
        };
    }
    StartOutput();
}

void SoundParts::EndAudio(Session &s) {
    // The hooks and the host point at the player, so they are cleared before it is destroyed.
    if (s.res) {
        s.res->hooks.inAudioMap = nullptr;
        s.res->hooks.in36Map = nullptr;
        s.res->hooks.getSoundResType = nullptr;
    }
    if (host_) host_->digital_ = nullptr;
    digital_.reset();
    files_.reset();
}

void SoundParts::Stop(Session &s) {
    // The callback goes first, so no tick can reach a server that is being taken down. The objects
    // refer to the server and the host, and Terminate still calls the driver, so file_ and the
    // loaded driver go last. The digital player is only stopped here; EndAudio destroys it.
    if (installed_) io_.chip.DisposeServer(&SoundParts::Tick, this);
    installed_ = false;
    if (digital_) digital_->StopAll();
    objects_.reset();
    host_.reset();
    if (server_) server_->Terminate();
    server_.reset();
    file_.reset();
    if (s.sound) drivers::Unload(s.Mem(), s.sound);
    mixer.Finish();
}

void SoundParts::TermSndDrv(Session &s) {
    if (objects_) {
        // The objects' properties are out of reach here: the nodes end in the
        // server and the list is emptied; the heap goes with the session.
        if (server_)
            for (int i = sound::kPlayListSize - 1; i >= 0; --i)
                if (uint16_t n = server_->Playing(i)) server_->EndSound(n);
    }
    Stop(s);
}

uint16_t SoundParts::KDoSound(ObjectAccess &o, std::span<const int16_t> a, uint16_t acc) {
    if (!objects_) {
        // No sound driver: the queries answer 0, a played sound ends at once.
        if (a.empty()) return acc;
        const auto op = sound::SoundOp(a[0]);
        // Sets the object's signal to 0xFFFF, the end mark, so a script waiting for the sound does
        // not wait for ever. Object 0 and a missing argument are skipped.
        if ((op == sound::SoundOp::Play || op == sound::SoundOp::Stop) && a.size() > 1 && a[1] != 0)
            o.Set(uint16_t(a[1]), sound::kSelSignal, 0xFFFF);
        switch (op) {
            case sound::SoundOp::MasterVol:
            case sound::SoundOp::SoundOn:
            case sound::SoundOp::NumVoices:
            case sound::SoundOp::NumDacs:
            case sound::SoundOp::SetReverb: return 0;
            default: return acc;
        }
    }
    return objects_->KDoSound(o, a, acc);
}

void SoundParts::PauseAll(bool pause) {
    if (server_) server_->PauseSound(0, pause);
}

void SoundParts::KillAllSounds(ObjectAccess &o) {
    // Digital audio is stopped even when no sound driver started and there are no objects.
    if (digital_) digital_->StopAll();
    if (objects_) objects_->KillAllSounds(o);
}

void SoundParts::RestoreAllSounds(ObjectAccess &o) {
    if (objects_) objects_->RestoreAllSounds(o);
}

void SoundParts::ForgetAll() {
    // Takes no ObjectAccess, unlike KillAllSounds: the script objects went with the released heap
    // and must not be touched.
    if (digital_) digital_->StopAll();
    if (objects_) objects_->ForgetAll();
}

void ConnectSound(Steps &s, SoundParts &sound) {
    // The earlier steps are copied before they are replaced, so the new ones can still call them.
    // `sound` is captured by reference and must outlive the steps.
    const Steps::Fn loadAudio = s.initAudioDriver, endAudio = s.endAudio;
    s.initAudioDriver = [&sound, loadAudio](Session &session) { sound.InitAudioDriver(session, loadAudio); };
    s.endAudio = [&sound, endAudio](Session &session) {
        // Our player and hooks go before the earlier step runs.
        sound.EndAudio(session);
        if (endAudio) endAudio(session);
    };
    s.initSoundDriver = [&sound](Session &session) { sound.InitSoundDriver(session); };
    s.termSndDrv = [&sound](Session &session) { sound.TermSndDrv(session); };
    const Steps::Fn machine = s.pMachine;
    s.pMachine = [&sound, machine](Session &session) {
        // Must come before the machine runs, or the play list would still name nodes in the old
        // heap.
        if (session.gameRestarted == 1) sound.ForgetAll();
        if (machine) machine(session);
    };
}

}  // namespace qel::interp
