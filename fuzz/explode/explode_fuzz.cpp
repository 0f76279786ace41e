// Any bytes handed to the decoder: whole-buffer and streaming forms must
// agree, stay inside the room given, and never crash or hang.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compress/implode.h"

namespace {

struct Pipe {
    const uint8_t *data;
    size_t size, at = 0;
    std::vector<uint8_t> out;
    size_t room;
};

unsigned Read(char *buf, unsigned *size, void *param) {
    auto *p = static_cast<Pipe *>(param);
    // Odd piece sizes exercise refills at every bit position.
    size_t n = std::min<size_t>({*size, p->size - p->at, 1 + p->at % 13});
    if (n) std::memcpy(buf, p->data + p->at, n);
    p->at += n;
    return static_cast<unsigned>(n);
}

void Write(char *buf, unsigned *size, void *param) {
    auto *p = static_cast<Pipe *>(param);
    size_t take = std::min<size_t>(*size, p->room - p->out.size());
    p->out.insert(p->out.end(), buf, buf + take);
    *size = static_cast<unsigned>(take);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    constexpr size_t kRoom = 1 << 16;
    std::vector<uint8_t> out(kRoom);
    size_t produced = 0;
    qel::compress::Result whole = qel::compress::Explode({data, size}, out, &produced);
    if (produced > kRoom) abort();

    std::vector<uint8_t> work(qel::compress::kExplodeWorkSize);
    Pipe p{data, size, 0, {}, kRoom};
    qel::compress::Result streamed = qel::compress::ExplodeStream(Read, Write, work.data(), &p);
    if (p.out.size() > kRoom) abort();
    if (whole == qel::compress::Result::Ok) {
        // The same bytes either way.
        if (streamed != qel::compress::Result::Ok || p.out.size() != produced ||
            (produced && std::memcmp(p.out.data(), out.data(), produced) != 0))
            abort();
    } else if (whole != qel::compress::Result::OutputFull && streamed != whole) {
        abort();
    }
    return 0;
}
