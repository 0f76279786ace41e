// The start-up steps that read the configuration, start the resource
// manager and load the driver files. The drivers' own parts (video,
// events, sound, audio) build on these loads with their servers and
// tables; the load, init and terminate calls and each kind's failure rule
// are here.
#include "formats/restypes.h"
#include "startup/session.h"
#include "video/video_driver.h"

namespace qel::interp {

namespace {

using drivers::Kind;
using drivers::Regs;

// Must run before the driver steps, which read the driver names from s.config and the sound patch
// through s.res. The configuration can only switch alternate memory off: -a stays in force
// whatever the file says, and the cleared option also makes Main skip its alternate memory step.
void InitResource(Session &s) {
    s.configPath = s.opts.where;
    if (!ReadConfigFile(s.configPath, s.config))
        Err().Panic(s.Config().variant == Variant::Release ? kPanicConfigMissing : kPanicConfigNotFound,
                    {s.configPath});
    s.minHunkSize = s.config.minHunkSize;
    if (!s.config.useAltResMem) s.opts.useAltResMem = false;
    s.res = std::make_unique<ResourceManager>(s.Mem(), s.config, s.Config().variant);
    s.res->useAltResMem = s.opts.useAltResMem;
    s.res->trackResUse = s.opts.trackResUse;
    s.res->resUseName = s.opts.resUseName;
    s.res->trackHunkUse = s.opts.trackHunkUse;
    s.res->hunkUseName = s.opts.hunkUseName;
    s.res->minHunkParagraphs = s.minHunkSize;
    s.res->InitPatches();
    s.volumes = std::make_unique<ResourceVolumes>(s.Mem(), *s.res, s.config, s.Config().variant);
    s.volumes->InitResource(s.Config().versionStamp);
    s.volumes->Attach();
}

bool CInitGraph(Session &s) {
    s.video = drivers::Load(s.state.drivers, s.Mem(), Kind::Video, s.config.videoDriver);
    if (!s.video) return false;
    Regs r;
    r.dx = memory::kDsSegment;  // DX:AX: the tick counter
    r.ax = memory::kTickCountAddr;
    // 0xFFFF is the refusal. The driver is then unloaded at once, because Main registers CEndGraph
    // only after a true return. Any other answer is kept and handed back in AX at termination.
    uint16_t answer = drivers::CallFn(s.Mem(), s.video, uint16_t(video::Fn::Init), r);
    if (answer == 0xFFFF) {
        drivers::Unload(s.Mem(), s.video);
        return false;
    }
    s.videoInitAnswer = answer;
    return true;
}

void CEndGraph(Session &s) {
    if (!s.video) return;
    Regs r;
    r.ax = s.videoInitAnswer;
    drivers::CallFn(s.Mem(), s.video, uint16_t(video::Fn::Terminate), r);
    drivers::Unload(s.Mem(), s.video);
}

// The keyboard is required: without it the program ends with status 1 before EndEvent is
// registered.
void InitEvent(Session &s) {
    s.keyboard = drivers::Load(s.state.drivers, s.Mem(), Kind::Keyboard, s.config.kbdDriver);
    if (!s.keyboard) {
        Err().RAlert(kAlertNoKeyboard);
        Exit(1);
    }
    drivers::CallFn(s.Mem(), s.keyboard, 2);
    // A joystick is optional: a missing one is skipped without a word.
    s.joystick = drivers::Load(s.state.drivers, s.Mem(), Kind::Joystick, s.config.joyDriver);
    if (s.joystick) drivers::CallFn(s.Mem(), s.joystick, 2);
}

void EndEvent(Session &s) {
    if (s.joystick) {
        drivers::CallFn(s.Mem(), s.joystick, 4);
        drivers::Unload(s.Mem(), s.joystick);
    }
    if (s.keyboard) {
        drivers::CallFn(s.Mem(), s.keyboard, 4);
        drivers::Unload(s.Mem(), s.keyboard);
    }
}

// Leaves audNone true unless the driver starts with working hardware. No name means no audio and
// no alert; a failed load or an answer of 0 alerts, and start-up goes on.
void InitAudioDriver(Session &s) {
    s.audNone = true;
    if (s.config.audioDriver.empty()) return;
    s.audio = drivers::Load(s.state.drivers, s.Mem(), Kind::Audio, s.config.audioDriver);
    if (!s.audio) {
        Err().RAlert(kAlertAudioDriverLoad, {s.config.audioDriver});
        return;
    }
    uint16_t block = s.Mem().NeedPtr(16);  // the init block, filled by the audio part
    // The block only has to live for the call: DS:SI points at it, and it is disposed of before
    // the answer is looked at.
    s.Mem().ClearPtr(block);
    Regs r;
    r.ds = memory::kDsSegment;
    r.si = block;
    uint16_t answer = drivers::CallFn(s.Mem(), s.audio, 0, r);
    s.Mem().DisposePtr(block);
    if (answer == 0) {
        Err().RAlert(kAlertAudioDriverStart);
        drivers::Unload(s.Mem(), s.audio);
        return;
    }
    // Tested before the mask below, which would turn 0xFFFF into a size of 0x7FFF.
    if (answer == 0xFFFF) return;  // the driver stays, without hardware
    s.audNone = false;
    // The low 15 bits are the size the driver's block is changed to, so 0x8400 gives 0x0400; 0
    // leaves the block as it is.
    uint16_t size = uint16_t(answer & 0x7FFF);
    if (size) s.Mem().ReallocateHandle(s.audio.handle, size);
}

void EndAudio(Session &s) {
    // Main registers EndAudio even when InitAudioDriver loaded nothing.
    if (!s.audio) return;
    Regs r;
    drivers::CallFn(s.Mem(), s.audio, 2, r);
    drivers::Unload(s.Mem(), s.audio);
}

void InitSoundDriver(Session &s) {
    if (s.config.soundDriver.empty()) return;
    s.sound = drivers::Load(s.state.drivers, s.Mem(), Kind::Sound, s.config.soundDriver);
    if (!s.sound) {
        Err().RAlert(kAlertSoundDriverLoad, {s.config.soundDriver});
        return;
    }
    Regs r;
    drivers::CallFn(s.Mem(), s.sound, 0, r);  // patch request
    memory::FarPtr patch;
    // AL names the patch the driver wants: 0xFF for none, otherwise the number in the low 7 bits,
    // with bit 7 asking for a lock. So 0x83 loads patch 3 and locks it. The address is taken last
    // and goes to the driver in ES:AX.
    if (r.al() != 0xFF) {
        uint16_t number = r.al() & 0x7F;
        uint16_t h = s.res->ResLoad(formats::RES_PATCH, number);
        if (r.al() & 0x80) s.res->ResLock(formats::RES_PATCH, number, true);
        patch = s.Mem().Deref(h);
    }
    Regs init;
    init.es = patch.seg;
    init.ax = patch.off;
    if (drivers::CallFn(s.Mem(), s.sound, 1, init) == 0xFFFF) {
        drivers::Unload(s.Mem(), s.sound);
        Err().RAlert(kAlertSoundDriverStart);
    }
}

void TermSndDrv(Session &s) {
    if (!s.sound) return;
    drivers::CallFn(s.Mem(), s.sound, 2);
    drivers::Unload(s.Mem(), s.sound);
}

// Load-list resources that the hunk could get back: unlocked and resident,
// their size in paragraphs rounded up plus 2.
uint32_t LoadListParagraphs(Session &s) {
    if (!s.res) return 0;
    uint32_t total = 0;
    auto &m = s.Mem();
    for (uint16_t n : s.res->LoadList()) {
        if (m.Rd8({n, kNodeLocked}) || m.Rd8({n, kNodeAltKind})) continue;
        // A 100-byte resource counts (100 + 15) / 16 + 2 = 9 paragraphs.
        total += (uint32_t(m.Rd16({n, kNodeSize})) + 15) / 16 + 2;
    }
    return total;
}

}  // namespace

// DefaultSteps calls this last. Main calls the steps without testing them, so an entry dropped
// here must be filled elsewhere.
void AddDeviceSteps(Steps &s) {
    s.initResource = InitResource;
    s.cInitGraph = CInitGraph;
    s.cEndGraph = CEndGraph;
    s.initEvent = InitEvent;
    s.endEvent = EndEvent;
    s.initAudioDriver = InitAudioDriver;
    s.endAudio = EndAudio;
    s.initSoundDriver = InitSoundDriver;
    s.termSndDrv = TermSndDrv;
    s.loadListParagraphs = LoadListParagraphs;
}

}  // namespace qel::interp
