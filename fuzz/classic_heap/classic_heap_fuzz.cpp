// Random operations on the classic toolkit's heap; after every one the
// heap walk must find it consistent and handle contents must survive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "classic/memory.h"

// Keeps a list of live blocks beside the heap and replays byte pairs as operations on both. Each
// block is filled with a known byte when allocated, so after every operation the heap's own check
// and a full content comparison show whether another block was disturbed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    // The heap gets 200 to 8199 bytes: input bytes 16 and 39 make 10000, which wraps to 2000 and
    // gives 2200.
    const int bytes = 200 + (data[0] | data[1] << 8) % 8000;
    qel::classic::Heap heap(bytes, [](const std::string &) {});
    struct Held {
        uint16_t ref;
        bool handle;
        uint8_t fill;
        int size;
    };
    std::vector<Held> held;
    for (size_t i = 2; i + 1 < size; i += 2) {
        const uint8_t op = data[i] & 7, arg = data[i + 1];
        const int n = arg * 3;
        switch (op) {
            case 0:
            case 1: {
                const bool handle = op == 1;
                const uint16_t r = handle ? heap.NeedHandle(n) : heap.NeedPtr(n);
                // Zero means the request was refused; nothing is recorded, so later steps never
                // touch it.
                if (r != 0) {
                    const auto fill = static_cast<uint8_t>(i);
                    if (handle)
                        heap.FillHandle(r, fill);
                    else
                        heap.FillPtr(r, fill);
                    held.push_back({r, handle, fill, n});
                }
                break;
            }
            case 2:
            case 3:
                if (!held.empty()) {
                    // With three blocks held, an argument of 7 picks index 1. A locked handle can
                    // be disposed too, since locks are not tracked here.
                    const size_t k = arg % held.size();
                    if (held[k].handle)
                        heap.DisposeHandle(held[k].ref);
                    else
                        heap.DisposePtr(held[k].ref);
                    held.erase(held.begin() + static_cast<std::ptrdiff_t>(k));
                }
                break;
            case 4:
                if (!held.empty() && held[arg % held.size()].handle) heap.HLock(held[arg % held.size()].ref);
                break;
            case 5:
                if (!held.empty() && held[arg % held.size()].handle) heap.HUnlock(held[arg % held.size()].ref);
                break;
            case 6: {
                // A stray pointer (not one of the live blocks) changes nothing.
                const auto stray = static_cast<uint16_t>(arg * 97);
                bool live = false;
                // Handles are dereferenced afresh because the list stores the handle, not the
                // block's current address.
                for (const Held &h : held) live = live || (h.handle ? heap.Deref(h.ref) : h.ref) == stray;
                if (!live) heap.DisposePtr(stray);
                break;
            }
            default: heap.SetReserve(n); break;
        }
        if (!heap.Check().empty()) std::abort();
        for (const Held &h : held) {
            const uint16_t p = h.handle ? heap.Deref(h.ref) : h.ref;
            // The block may be larger than requested, so only a smaller size fails and only the
            // requested bytes are compared.
            if (p == 0 || heap.DataSize(p) < h.size) std::abort();
            for (int k = 0; k < h.size; ++k)
                if (heap.At(p)[k] != h.fill) std::abort();
        }
    }
    return 0;
}
