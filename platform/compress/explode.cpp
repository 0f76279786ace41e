// The decoder. One token loop, instantiated twice: straight into a caller's
// buffer (Explode), and through a sliding window flushed to a write
// callback (ExplodeStream).
//
// Safety: every token is fully decoded before anything is written; a token
// that needs bits past the end of the input is reported as Truncated, a
// distance before the first output byte as BadDistance, and output past the
// caller's room as OutputFull. Every token consumes at least 5 bits of
// input (the shortest ASCII literal), so the loop ends after at most two
// tokens per input byte.
#include <cstring>
#include <new>

#include "compress/codes.h"
#include "compress/implode.h"

namespace qel::compress {
namespace {

using namespace detail;

// Input for the whole-buffer form: one piece, no more.
struct NoMoreInput {
    bool Fetch(const uint8_t *&, const uint8_t *&) { return false; }
};

// Input for the streaming form: pieces from the read callback.
struct CallbackInput {
    ReadFn read;
    void *param;
    uint8_t *buf;
    unsigned cap;
    bool Fetch(const uint8_t *&cur, const uint8_t *&end) {
        unsigned size = cap;
        unsigned n = read(reinterpret_cast<char *>(buf), &size, param);
        if (n == 0) return false;
        if (n > cap) n = cap;  // a callback claiming more than it was asked for
        cur = buf;
        end = buf + n;
        return true;
    }
};

// Bits are taken least significant first from a 64-bit buffer. Past the end
// of the input the buffer is filled with zero bits that are counted in
// `pad_`; they sit above every real bit, so a token has read past the end
// exactly when fewer bits remain than were padded.
template <class Source>
class BitReader {
public:
    BitReader(Source &src, const uint8_t *cur, const uint8_t *end) : src_(src), cur_(cur), end_(end) {}

    // At least 32 bits (real or padding) are buffered afterwards.
    inline void Refill() {
        if (bits_ >= 32) return;
        if (end_ - cur_ >= 8) {
            buf_ |= LoadLE64(cur_) << bits_;
            cur_ += (63 - bits_) >> 3;
            bits_ |= 56;
            return;
        }
        RefillSlow();
    }
    uint64_t Peek() const { return buf_; }
    void Drop(unsigned n) {
        buf_ >>= n;
        bits_ -= n;
    }
    bool Overrun() const { return pad_ > bits_; }

private:
    void RefillSlow() {
        while (bits_ < 32) {
            if (cur_ == end_ && (eof_ || !src_.Fetch(cur_, end_))) {
                eof_ = true;
                pad_ += 8;
                bits_ += 8;
                continue;
            }
            while (cur_ != end_ && bits_ <= 56) {
                buf_ |= uint64_t{*cur_++} << bits_;
                bits_ += 8;
            }
        }
    }

    Source &src_;
    const uint8_t *cur_;
    const uint8_t *end_;
    uint64_t buf_ = 0;
    unsigned bits_ = 0;
    unsigned pad_ = 0;
    bool eof_ = false;
};

// Copies a match forwards, overlapping as the format means it. May write up
// to 7 bytes past `to + len`: callers leave that room.
inline void CopyMatch(uint8_t *to, const uint8_t *from, unsigned dist, unsigned len) {
    if (dist >= 8) {
        // Whole words; the source stays at least one word behind.
        for (unsigned i = 0; i < len; i += 8) std::memcpy(to + i, from + i, 8);
    } else if (dist == 1) {
        std::memset(to, *from, len);
    } else {
        for (unsigned i = 0; i < len; ++i) to[i] = from[i];
    }
}

// Output straight into the caller's buffer.
struct FlatOutput {
    uint8_t *base;
    uint8_t *cur;
    uint8_t *end;

    Result Literal(unsigned c) {
        if (cur == end) return Result::OutputFull;
        *cur++ = static_cast<uint8_t>(c);
        return Result::Ok;
    }
    Result Copy(unsigned dist, unsigned len) {
        if (dist > static_cast<size_t>(cur - base)) return Result::BadDistance;
        if (len > static_cast<size_t>(end - cur)) return Result::OutputFull;
        const uint8_t *from = cur - dist;
        uint8_t *to = cur;
        cur += len;
        if (static_cast<size_t>(end - to) >= len + 8)
            CopyMatch(to, from, dist, len);
        else
            for (unsigned i = 0; i < len; ++i) to[i] = from[i];
        return Result::Ok;
    }
};

// A window keeping the last 4096 bytes for copies; whole pieces go to the
// write callback when the window fills.
inline constexpr unsigned kHistory = 4096;
inline constexpr unsigned kFlushAt = 2 * kHistory;

struct ExplodeWork {
    uint8_t in[2048];
    uint8_t window[kFlushAt + kMaxMatch + 8];  // + room for word copies
};
static_assert(sizeof(ExplodeWork) <= kExplodeWorkSize);

struct WindowOutput {
    uint8_t *window;
    WriteFn write;
    void *param;
    unsigned start = 0;  // first byte not yet written
    unsigned pos = 0;    // next byte to decode into
    uint64_t total = 0;  // bytes decoded so far

    Result Literal(unsigned c) {
        window[pos++] = static_cast<uint8_t>(c);
        ++total;
        return pos >= kFlushAt ? Slide() : Result::Ok;
    }
    Result Copy(unsigned dist, unsigned len) {
        if (dist > total) return Result::BadDistance;
        CopyMatch(window + pos, window + pos - dist, dist, len);
        pos += len;
        total += len;
        return pos >= kFlushAt ? Slide() : Result::Ok;
    }
    Result Flush() {
        unsigned size = pos - start;
        if (size == 0) return Result::Ok;
        unsigned asked = size;
        write(reinterpret_cast<char *>(window + start), &size, param);
        if (size != asked) return Result::OutputFull;
        start = pos;
        return Result::Ok;
    }
    Result Slide() {
        Result r = Flush();
        if (r != Result::Ok) return r;
        std::memmove(window, window + pos - kHistory, kHistory);
        pos = start = kHistory;
        return Result::Ok;
    }
};

template <class Source, class Output>
Result Decode(BitReader<Source> &br, Output &out) {
    br.Refill();
    uint64_t b = br.Peek();
    unsigned mode = b & 0xFF;
    unsigned dictBits = (b >> 8) & 0xFF;
    br.Drop(16);
    if (br.Overrun()) return Result::Truncated;
    if (mode > 1) return Result::BadLiteralMode;
    if (dictBits < 4 || dictBits > 6) return Result::BadDictionarySize;
    const bool ascii = mode == 1;
    const uint64_t lowMask = (1u << dictBits) - 1;

    for (;;) {
        br.Refill();
        b = br.Peek();
        if (!(b & 1)) {
            unsigned lit, used;
            if (ascii) {
                unsigned e = kLitDecode[(b >> 1) & ((1u << kLitPeekBits) - 1)];
                lit = e & 0xFF;
                used = 1 + (e >> 8);
            } else {
                lit = (b >> 1) & 0xFF;
                used = 9;
            }
            br.Drop(used);
            if (br.Overrun()) return Result::Truncated;
            Result r = out.Literal(lit);
            if (r != Result::Ok) return r;
            continue;
        }
        unsigned e = kLenDecode[(b >> 1) & ((1u << kLenPeekBits) - 1)];
        unsigned sym = e & 0xFF;
        unsigned used = 1 + (e >> 8);
        unsigned extra = kLenExtra[sym];
        unsigned len = kLenBase[sym] + static_cast<unsigned>((b >> used) & ((1u << extra) - 1));
        used += extra;
        if (len == kEndLength) {
            br.Drop(used);
            return br.Overrun() ? Result::Truncated : Result::Ok;
        }
        b >>= used;
        unsigned d = kDistDecode[b & ((1u << kDistPeekBits) - 1)];
        unsigned dcode = d >> 8;
        uint64_t low = len == 2 ? (b >> dcode) & 3 : (b >> dcode) & lowMask;
        unsigned lowBits = len == 2 ? 2 : dictBits;
        unsigned dist = (((d & 0xFF) << lowBits) | static_cast<unsigned>(low)) + 1;
        br.Drop(used + dcode + lowBits);
        if (br.Overrun()) return Result::Truncated;
        Result r = out.Copy(dist, len);
        if (r != Result::Ok) return r;
    }
}

}  // namespace

Result Explode(std::span<const uint8_t> in, std::span<uint8_t> out, size_t *produced) {
    NoMoreInput src;
    BitReader<NoMoreInput> br(src, in.data(), in.data() + in.size());
    FlatOutput o{out.data(), out.data(), out.data() + out.size()};
    Result r = Decode(br, o);
    if (produced) *produced = static_cast<size_t>(o.cur - o.base);
    return r;
}

Result ExplodeStream(ReadFn read, WriteFn write, void *work, void *param) {
    if (!read || !write || !work) return Result::BadWorkArea;
    auto *w = new (work) ExplodeWork;
    CallbackInput src{read, param, w->in, sizeof w->in};
    BitReader<CallbackInput> br(src, w->in, w->in);
    WindowOutput o{w->window, write, param};
    Result r = Decode(br, o);
    if (r == Result::Ok || r == Result::BadDistance || r == Result::Truncated) {
        // Hand over what was decoded before the stream ended or went bad.
        Result f = o.Flush();
        if (r == Result::Ok) r = f;
    }
    return r;
}

}  // namespace qel::compress
