// The sound part of a session: the sound driver's start and end (start-up
// step 15), the sound server on the timer (every tick, followed by one
// tick of the mixer), the scripts' sound objects and the driver modules of
// our synthesisers. Kernel call DoSound reaches it through the kernel's
// attached parts.
#pragma once

#include <functional>
#include <memory>
#include <span>

#include "digital/digital.h"
#include "links/links.h"
#include "mixer/mixer.h"
#include "objects/objects.h"
#include "server/server.h"
#include "startup/session.h"

namespace qel::interp {

class IoParts;

namespace sound {
class DriverFileSound;
}

class SoundParts {
public:
    // `sink`: where the mix goes; null takes it from the environment at the
    // driver's start (mixer.h, SinkFromEnvironment; headless on the
    // virtual clock).
    explicit SoundParts(IoParts &io, std::unique_ptr<qel::mixer::Sink> sink = nullptr);
    ~SoundParts();
    SoundParts(const SoundParts &) = delete;
    SoundParts &operator=(const SoundParts &) = delete;

    // Start-up step 15 and its closing step.
    void InitSoundDriver(Session &s);
    void TermSndDrv(Session &s);
    // Kernel call DoSound (arguments after the count).
    uint16_t KDoSound(ObjectAccess &o, std::span<const int16_t> a, uint16_t acc);
    // Start-up step 14 and its closing step: the audio driver (the native
    // module `digital` behind its driver file) and digital audio.
    void InitAudioDriver(Session &s, const std::function<void(Session &)> &load);
    void EndAudio(Session &s);
    // Digital audio and lip-sync (DoAudio, DoSync); null without an audio
    // driver.
    audio::DigitalAudio *digital() { return digital_.get(); }
    // Every playing sound paused (the menu bar's selection) or resumed.
    void PauseAll(bool pause);
    // Restart, restore and exit; after a restore.
    void KillAllSounds(ObjectAccess &o);
    void RestoreAllSounds(ObjectAccess &o);
    // After a restart released the game's heap (ConnectSound calls it when
    // the machine starts again after a restart).
    void ForgetAll();

    bool started() const { return objects_ != nullptr; }
    sound::SoundServer *server() { return server_.get(); }
    sound::SoundObjects *objects() { return objects_.get(); }
    qel::mixer::Mixer mixer;

private:
    class Host;
    class AudioFiles;
    static void Tick(void *self);
    // The sink and the timer server, for whichever of the sound and the
    // audio driver starts first.
    void StartOutput();
    void Stop(Session &s);
    IoParts &io_;
    bool sinkGiven_;
    std::unique_ptr<sound::DriverFileSound> file_;
    std::unique_ptr<sound::SoundServer> server_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<sound::SoundObjects> objects_;
    std::unique_ptr<AudioFiles> files_;
    std::unique_ptr<audio::DigitalAudio> digital_;
    bool installed_ = false;
    // The audio driver file's maps=older: the volumes were rebuilt in the
    // older map layout (absolute offsets, every sample in RESOURCE.AUD).
    bool olderMaps_ = false;
};

// Puts the sound part's steps 15 (start and end of the sound driver) into
// a session's steps, and ends every sound before the machine starts again
// after a restart (the heap the nodes lived in is gone).
void ConnectSound(Steps &steps, SoundParts &sound);

}  // namespace qel::interp
