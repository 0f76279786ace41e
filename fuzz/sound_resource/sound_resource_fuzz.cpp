// Plays the input as a sound resource for the device its first byte names
// (7, 19 or 0) for a few hundred ticks, with a hold point, a fade and a
// restore replay, and reads it as a Tandy patch. Damaged resources must
// end their sounds (or raise fatal error 115), never read past the block.
#include <cstdint>
#include <cstring>

#include "fixtures/sound_fixture.h"
#include "links/test_memory.h"
#include "server/server.h"
#include "synth/tandy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace qel::interp::sound;
    qel::interp::SimpleMemory mem;
    SoundServer server(mem);
    qel::test::RecordingSoundDriver driver;
    driver.device = size ? data[0] : 7;
    server.PatchReq(driver);
    server.Init({});
    server.ProcessSounds(true);
    const size_t body = size ? size - 1 : 0;
    uint16_t h = mem.NewHandle(uint32_t(body ? body : 1));
    if (body) std::memcpy(mem.HandleData(h).data(), data + 1, body);
    uint16_t n = mem.NewPtr(node::kSize);
    NodeView v(mem.Near(n, node::kSize));
    v.SetW(node::kData, h);
    v.SetB(node::kVolume, 100);
    v.SetB(node::kLoop, 1);
    try {
        server.PlaySound(n, false);
        server.HoldSound(n, 1);
        for (int t = 0; t < 300; ++t) {
            if (t == 100) server.FadeSound(n, 0x80 | 10, 1, 7);
            if (t == 150) server.PlaySound(n, true);
            server.Tick();
        }
        v.SetW(node::kTicks, 500);
        server.RestoreSound(n);
        server.Tick();
    } catch (const qel::interp::InterpFault &) {
        // fatal error 115: a sample track in the device's list
    }
    TandyDriver tandy;
    tandy.Init({data, size});
    for (int i = 0; i < 10; ++i) {
        tandy.NoteOn(uint8_t(i % 3), uint8_t(60 + i), 100);
        tandy.Program(uint8_t(i % 3), uint8_t(data && size ? data[i % size] : 0));
        tandy.Service();
    }
    return 0;
}
