// Walks a message resource as the Message call does: the first four bytes
// are the starting key, the rest is the resource body. Every walk ends in
// a message, none, or a stop of the game (too deep); never in a host
// fault or a hang.
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/msgres.h"
#include "lifecycle/process.h"
#include "lifecycle/state.h"
#include "messagecall/messagecall.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    auto r = qel::formats::MessageResource::Parse(std::span<const uint8_t>(data + 4, size - 4));
    if (!r) return 0;
    qel::interp::SessionState state;  // each input in a fresh session
    qel::interp::SessionState::Active active(state);
    state.console.Capture(true);
    qel::interp::messagecall::State s;
    s.frames[0] = {data[0], data[1], data[2], data[3]};
    s.top = 0;
    try {
        for (int i = 0; i < 64; ++i) {
            const qel::formats::MessageEntry *e = qel::interp::messagecall::Next(s, *r);
            if (!e) break;
            (void)qel::interp::messagecall::CleanText(r->Text(*e));
            ++s.frames[size_t(s.top)].seq;
        }
    } catch (const qel::interp::ProgramExit &) {}
    return 0;
}
