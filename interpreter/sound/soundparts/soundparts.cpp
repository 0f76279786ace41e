#include "soundparts/soundparts.h"

#include "devices/devices.h"
#include "formats/restypes.h"
#include "synth/modules.h"

namespace qel::interp {

using drivers::Kind;

class SoundParts::Host final : public sound::SoundHost {
public:
    explicit Host(Session &s) : s_(s) {}
    bool Exists(uint8_t type, uint16_t number) override { return s_.res && s_.res->ResCheck(type, number); }
    uint16_t Load(uint8_t type, uint16_t number) override { return s_.res ? s_.res->ResLoad(type, number) : 0; }
    uint16_t Loaded(uint8_t type, uint16_t number) override {
        if (!s_.res) return 0;
        uint16_t n = s_.res->FindResEntry(type, number);
        return n ? s_.Mem().Rd16({n, kNodeData}) : 0;
    }
    void Lock(uint8_t type, uint16_t number, bool lock) override {
        if (s_.res) s_.res->ResLock(type, number, lock);
    }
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

private:
    Session &s_;
};

SoundParts::SoundParts(IoParts &io, std::unique_ptr<qel::mixer::Sink> sink) : io_(io), sinkGiven_(sink != nullptr) {
    if (sink) mixer.SetSink(std::move(sink));
}

SoundParts::~SoundParts() {
    if (installed_) io_.chip.DisposeServer(&SoundParts::Tick, this);
}

void SoundParts::Tick(void *self) {
    auto *p = static_cast<SoundParts *>(self);
    if (p->server_) p->server_->Tick();
    p->mixer.RenderTick();
}

void SoundParts::InitSoundDriver(Session &s) {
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
        const uint16_t number = a.patch & 0x7F;
        // Patch 10 too comes through the resource manager here: the
        // manager keeps it in a block of its own.
        uint16_t h = s.res ? s.res->ResLoad(formats::RES_PATCH, number) : 0;
        if (h && (a.patch & 0x80)) {
            s.res->ResLock(formats::RES_PATCH, number, true);
            s.Mem().LockHandle(h);
        }
        file_->SetPatchHandle(h);
    }
    if (server_->Init({}) == 0xFFFF) {
        server_.reset();
        file_.reset();
        drivers::Unload(s.Mem(), s.sound);
        Err().RAlert(kAlertSoundDriverStart);
        return;
    }
    host_ = std::make_unique<Host>(s);
    objects_ = std::make_unique<sound::SoundObjects>(*server_, io_.memory, *host_);
    objects_->voices = a.voices;
    objects_->Start();
    // Headless (no window, or the virtual clock): a WAV file or nothing.
    if (!sinkGiven_) mixer.SetSink(qel::mixer::SinkFromEnvironment(!io_.WindowOpen() || io_.config().virtualTime));
    installed_ = io_.chip.InstallServer(&SoundParts::Tick, this, 1) == qel::timer::InstallResult::Installed;
    server_->ProcessSounds(true);
}

void SoundParts::Stop(Session &s) {
    if (installed_) io_.chip.DisposeServer(&SoundParts::Tick, this);
    installed_ = false;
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
    if (objects_) objects_->KillAllSounds(o);
}

void SoundParts::RestoreAllSounds(ObjectAccess &o) {
    if (objects_) objects_->RestoreAllSounds(o);
}

void SoundParts::ForgetAll() {
    if (objects_) objects_->ForgetAll();
}

void ConnectSound(Steps &s, SoundParts &sound) {
    s.initSoundDriver = [&sound](Session &session) { sound.InitSoundDriver(session); };
    s.termSndDrv = [&sound](Session &session) { sound.TermSndDrv(session); };
    const Steps::Fn machine = s.pMachine;
    s.pMachine = [&sound, machine](Session &session) {
        if (session.gameRestarted == 1) sound.ForgetAll();
        if (machine) machine(session);
    };
}

}  // namespace qel::interp
