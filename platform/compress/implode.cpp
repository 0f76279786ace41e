// The coder.
//
// Matches are found with two hash tables over a sliding buffer: a chained
// table on 3-byte prefixes for matches of 3 and more (walked nearest first,
// so each longer match found is also the nearest of its length), and a
// table of the last position of each 2-byte prefix, because a length-2 pair
// can only reach 256 bytes back.
//
// The code tables are fixed, so every token has a known price in bits. The
// parse is chosen by a shortest-path pass over blocks of positions: each
// position offers a literal and every match length up to its longest match,
// each priced with its distance; the cheapest way through the block wins.
// A match of kNiceLength or more is taken at once (the block ends there).
// Blocks are short so that the parse state fits the work area with the rest.
//
// All state lives in one work area of kImplodeWorkSize bytes, so the
// streaming form allocates nothing; the whole-buffer form runs the same
// coder over a heap-allocated area.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "compress/codes.h"
#include "compress/implode.h"

namespace qel::compress {
namespace {

using namespace detail;

constexpr unsigned kWindow = 4096;  // buffer geometry, whatever the dictionary
constexpr unsigned kBlock = 512;    // positions parsed together
constexpr unsigned kBufSize = 2 * kWindow + kBlock + kMaxMatch;
constexpr unsigned kBufPad = 16;  // word compares may look past the end
constexpr unsigned kHash3Bits = 12;
constexpr unsigned kHash2Bits = 11;
constexpr uint16_t kEmpty = 0xFFFF;
// Search effort: a match of kNiceLength ends the search and is taken at
// once; after a match of kGoodLength the rest of the chain is cut to a
// quarter; inside a match of kSkipLength or more, positions are not searched
// but offered the tail of that match.
constexpr unsigned kNiceLength = 32;
constexpr unsigned kMaxChain = 16;
constexpr unsigned kGoodLength = 8;
constexpr unsigned kSkipLength = 12;
constexpr unsigned kOutSize = 512;
constexpr uint16_t kInfinite = 0xFFFF;

struct ImplodeWork {
    uint8_t buf[kBufSize + kBufPad];
    uint16_t head3[1u << kHash3Bits];
    uint16_t head2[1u << kHash2Bits];
    uint16_t prev[kWindow];
    uint16_t cost[kBlock + 1];
    uint16_t len[kBlock + 1];
    uint16_t dist[kBlock + 1];
    uint8_t out[kOutSize + 8];
};
static_assert(sizeof(ImplodeWork) + alignof(ImplodeWork) - 1 <= kImplodeWorkSize);
static_assert(kBufSize + kBufPad < kEmpty);

struct Match {
    uint16_t len;
    uint16_t dist;
};

inline unsigned MatchLength(const uint8_t *a, const uint8_t *b, unsigned max) {
    unsigned n = 0;
    while (n < max) {
        uint64_t x = LoadLE64(a + n) ^ LoadLE64(b + n);
        if (x) {
            n += static_cast<unsigned>(std::countr_zero(x)) >> 3;
            return std::min(n, max);
        }
        n += 8;
    }
    return max;
}

class Coder {
public:
    Coder(ImplodeWork &w, ReadFn read, WriteFn write, void *param, LiteralMode mode, unsigned dictCode)
        : w_(w),
          read_(read),
          write_(write),
          param_(param),
          mode_(mode),
          dictCode_(dictCode),
          dictBytes_(64u << dictCode) {
        for (unsigned c = 0; c < 256; ++c)
            litCost_[c] = static_cast<uint8_t>(mode == LiteralMode::Ascii ? 1 + kLitCodeBits[c] : 9);
        std::memset(w_.buf, 0, sizeof w_.buf);
        std::fill(std::begin(w_.head3), std::end(w_.head3), kEmpty);
        std::fill(std::begin(w_.head2), std::end(w_.head2), kEmpty);
        std::fill(std::begin(w_.prev), std::end(w_.prev), kEmpty);
    }

    Result Run() {
        Put(static_cast<unsigned>(mode_), 8);
        Put(dictCode_, 8);
        for (;;) {
            if (pos_ >= 2 * kWindow) Slide();
            Fill(std::min(kBufSize, pos_ + kBlock + kMaxMatch));
            if (pos_ >= filled_ || status_ != Result::Ok) break;
            ParseBlock();
        }
        PutToken(kLenTokens[kEndLength]);
        while (bits_ > 0) {
            w_.out[outLen_++] = static_cast<uint8_t>(acc_);
            acc_ >>= 8;
            bits_ = bits_ > 8 ? bits_ - 8 : 0;
        }
        FlushOut();
        return status_;
    }

private:
    // --- input -----------------------------------------------------------
    void Fill(unsigned target) {
        while (!eof_ && filled_ < target) {
            unsigned size = target - filled_;
            unsigned asked = size;
            unsigned n = read_(reinterpret_cast<char *>(w_.buf + filled_), &size, param_);
            if (n == 0) {
                eof_ = true;
                break;
            }
            filled_ += std::min(n, asked);
        }
    }

    static uint16_t Rebase(uint16_t p) { return p == kEmpty || p < kWindow ? kEmpty : uint16_t(p - kWindow); }

    void Slide() {
        std::memmove(w_.buf, w_.buf + kWindow, filled_ - kWindow);
        filled_ -= kWindow;
        pos_ -= kWindow;
        for (auto &h : w_.head3) h = Rebase(h);
        for (auto &h : w_.head2) h = Rebase(h);
        for (auto &h : w_.prev) h = Rebase(h);
    }

    // --- matching --------------------------------------------------------
    // Both read a whole word; the buffer's padding keeps that in bounds.
    unsigned Hash3(unsigned p) const {
        uint32_t v = static_cast<uint32_t>(LoadLE64(w_.buf + p)) << 8;
        return (v * 2654435761u) >> (32 - kHash3Bits);
    }
    unsigned Hash2(unsigned p) const {
        uint32_t v = static_cast<uint32_t>(LoadLE64(w_.buf + p)) << 16;
        return (v * 2654435761u) >> (32 - kHash2Bits);
    }

    void Insert(unsigned p) {
        if (p + 2 <= filled_) w_.head2[Hash2(p)] = static_cast<uint16_t>(p);
        if (p + 3 <= filled_) {
            unsigned h = Hash3(p);
            w_.prev[p & (kWindow - 1)] = w_.head3[h];
            w_.head3[h] = static_cast<uint16_t>(p);
        }
    }

    // Inserts position p and finds its matches: `dist2` the nearest length-2
    // match in reach (0 for none), `m` the matches of 3 and more in rising
    // length, each the nearest of its length. Returns the number in `m`.
    unsigned FindMatches(unsigned p, unsigned maxLen, Match *m, unsigned &dist2) {
        const uint8_t *buf = w_.buf;
        dist2 = 0;
        unsigned h2 = Hash2(p);
        unsigned c = w_.head2[h2];
        w_.head2[h2] = static_cast<uint16_t>(p);
        // c >= p (kEmpty among them) wraps to a huge distance.
        if (p - c - 1 < 256 && buf[c] == buf[p] && buf[c + 1] == buf[p + 1]) dist2 = p - c;
        if (maxLen < 3) return 0;

        unsigned h3 = Hash3(p);
        c = w_.head3[h3];
        w_.prev[p & (kWindow - 1)] = static_cast<uint16_t>(c);
        w_.head3[h3] = static_cast<uint16_t>(p);

        unsigned count = 0, best = 2, chain = kMaxChain;
        while (p - c - 1 < dictBytes_) {
            if (buf[c + best] == buf[p + best]) {
                unsigned l = MatchLength(buf + c, buf + p, maxLen);
                if (l > best) {
                    best = l;
                    m[count++] = Match{static_cast<uint16_t>(l), static_cast<uint16_t>(p - c)};
                    if (l >= kNiceLength || l == maxLen) break;
                    if (l >= kGoodLength) chain = (chain + 3) / 4;
                }
            }
            if (--chain == 0) break;
            unsigned next = w_.prev[c & (kWindow - 1)];
            if (next >= c) break;
            c = next;
        }
        return count;
    }

    unsigned DistCost(unsigned len, unsigned dist) const {
        unsigned low = len == 2 ? 2 : dictCode_;
        return kDistCodeBits[(dist - 1) >> low] + low;
    }

    void Relax(unsigned at, unsigned cost, unsigned len, unsigned dist) {
        if (cost < w_.cost[at]) {
            w_.cost[at] = static_cast<uint16_t>(cost);
            w_.len[at] = static_cast<uint16_t>(len);
            w_.dist[at] = static_cast<uint16_t>(dist);
        }
    }

    void ParseBlock() {
        const unsigned start = pos_;
        const unsigned span = std::min(kBlock, filled_ - start);
        w_.cost[0] = 0;
        std::fill(w_.cost + 1, w_.cost + span + 1, kInfinite);
        Match m[kMaxChain + 1];
        unsigned skipUntil = 0;
        uint16_t skipDist = 0;
        for (unsigned i = 0; i < span; ++i) {
            const unsigned p = start + i;
            const unsigned here = w_.cost[i];
            Relax(i + 1, here + litCost_[w_.buf[p]], 1, 0);
            const unsigned maxLen = std::min(kMaxMatch, filled_ - p);
            if (maxLen < 2) continue;
            unsigned dist2 = 0, count;
            if (i < skipUntil) {
                // Inside a long match: its tail is taken as this position's match.
                Insert(p);
                m[0] = Match{static_cast<uint16_t>(skipUntil - i), skipDist};
                count = m[0].len >= 3 ? 1 : 0;
            } else {
                count = FindMatches(p, maxLen, m, dist2);
                if (count && m[count - 1].len >= kSkipLength) {
                    skipUntil = i + m[count - 1].len;
                    skipDist = m[count - 1].dist;
                }
            }
            if (count && m[count - 1].len >= kNiceLength) {
                const Match &big = m[count - 1];
                EmitPath(start, i);
                PutPair(big.len, big.dist);
                for (unsigned q = p + 1; q < p + big.len; ++q) Insert(q);
                pos_ = p + big.len;
                return;
            }
            const unsigned room = span - i;
            if (dist2 && room >= 2) Relax(i + 2, here + kLenTokens[2].count + DistCost(2, dist2), 2, dist2);
            unsigned lo = 3;
            for (unsigned k = 0; k < count && lo <= room; ++k) {
                const unsigned hi = std::min<unsigned>(m[k].len, room);
                const unsigned dc = here + DistCost(3, m[k].dist);
                for (unsigned l = lo; l <= hi; ++l) Relax(i + l, dc + kLenTokens[l].count, l, m[k].dist);
                lo = m[k].len + 1u;
            }
        }
        EmitPath(start, span);
        pos_ = start + span;
    }

    // Writes the cheapest path from block position 0 to `end`.
    void EmitPath(unsigned start, unsigned end) {
        // Turn the backward links into forward ones, then walk them.
        unsigned j = end, nextLen = 0, nextDist = 0;
        while (j > 0) {
            unsigned l = w_.len[j], d = w_.dist[j];
            w_.len[j] = static_cast<uint16_t>(nextLen);
            w_.dist[j] = static_cast<uint16_t>(nextDist);
            nextLen = l;
            nextDist = d;
            j -= l;
        }
        unsigned l = nextLen, d = nextDist;
        for (j = 0; j < end;) {
            if (l == 1)
                PutLiteral(w_.buf[start + j]);
            else
                PutPair(l, d);
            j += l;
            l = w_.len[j];
            d = w_.dist[j];
        }
    }

    // --- output ----------------------------------------------------------
    void Put(uint32_t v, unsigned n) {
        acc_ |= uint64_t{v} << bits_;
        bits_ += n;
        if (bits_ >= 32) {
            uint32_t word = static_cast<uint32_t>(acc_);
            w_.out[outLen_] = static_cast<uint8_t>(word);
            w_.out[outLen_ + 1] = static_cast<uint8_t>(word >> 8);
            w_.out[outLen_ + 2] = static_cast<uint8_t>(word >> 16);
            w_.out[outLen_ + 3] = static_cast<uint8_t>(word >> 24);
            outLen_ += 4;
            acc_ >>= 32;
            bits_ -= 32;
            if (outLen_ >= kOutSize) FlushOut();
        }
    }
    void PutToken(Token t) { Put(t.bits, t.count); }
    void PutLiteral(unsigned c) {
        if (mode_ == LiteralMode::Ascii)
            Put(uint32_t{kLitCodes[c]} << 1, 1 + kLitCodeBits[c]);
        else
            Put(c << 1, 9);
    }
    void PutPair(unsigned len, unsigned dist) {
        PutToken(kLenTokens[len]);
        unsigned low = len == 2 ? 2 : dictCode_;
        unsigned d = dist - 1, sym = d >> low;
        Put(kDistCodes[sym] | ((d & ((1u << low) - 1)) << kDistCodeBits[sym]), kDistCodeBits[sym] + low);
    }
    void FlushOut() {
        if (outLen_ == 0) return;
        if (status_ == Result::Ok) {
            unsigned size = outLen_;
            write_(reinterpret_cast<char *>(w_.out), &size, param_);
            if (size != outLen_) status_ = Result::OutputFull;
        }
        outLen_ = 0;
    }

    ImplodeWork &w_;
    ReadFn read_;
    WriteFn write_;
    void *param_;
    LiteralMode mode_;
    unsigned dictCode_;
    unsigned dictBytes_;
    uint8_t litCost_[256];

    unsigned filled_ = 0;  // bytes in the buffer
    unsigned pos_ = 0;     // next position to code
    bool eof_ = false;

    uint64_t acc_ = 0;
    unsigned bits_ = 0;
    unsigned outLen_ = 0;
    Result status_ = Result::Ok;
};

struct SpanSource {
    std::span<const uint8_t> in;
    size_t at = 0;
    std::vector<uint8_t> *out;
    size_t limit;
};

unsigned ReadSpan(char *buf, unsigned *size, void *param) {
    auto *s = static_cast<SpanSource *>(param);
    size_t n = std::min<size_t>(*size, s->in.size() - s->at);
    if (n) std::memcpy(buf, s->in.data() + s->at, n);
    s->at += n;
    return static_cast<unsigned>(n);
}

void WriteVector(char *buf, unsigned *size, void *param) {
    auto *s = static_cast<SpanSource *>(param);
    if (s->out->size() + *size > s->limit) {
        *size = 0;
        return;
    }
    s->out->insert(s->out->end(), buf, buf + *size);
}

Result Check(unsigned mode, unsigned dictBytes, unsigned *code) {
    if (mode > 1) return Result::BadLiteralMode;
    *code = DictionaryCode(dictBytes);
    if (*code == 0) return Result::BadDictionarySize;
    return Result::Ok;
}

ImplodeWork *WorkIn(void *area) {
    auto addr = reinterpret_cast<uintptr_t>(area);
    addr = (addr + alignof(ImplodeWork) - 1) & ~(uintptr_t{alignof(ImplodeWork)} - 1);
    return new (reinterpret_cast<void *>(addr)) ImplodeWork;
}

}  // namespace

Result Implode(std::span<const uint8_t> in, LiteralMode mode, unsigned dictionaryBytes, std::vector<uint8_t> &out,
               size_t limit) {
    unsigned code;
    Result r = Check(static_cast<unsigned>(mode), dictionaryBytes, &code);
    if (r != Result::Ok) return r;
    out.clear();
    out.reserve(std::min(limit, in.size() + in.size() / 8 + 16));
    auto area = std::make_unique_for_overwrite<unsigned char[]>(kImplodeWorkSize);
    SpanSource s{in, 0, &out, limit};
    Coder coder(*WorkIn(area.get()), ReadSpan, WriteVector, &s, mode, code);
    return coder.Run();
}

Result ImplodeStream(ReadFn read, WriteFn write, void *work, void *param, const unsigned *mode,
                     const unsigned *dictionaryBytes) {
    if (!read || !write || !work || !mode || !dictionaryBytes) return Result::BadWorkArea;
    unsigned code;
    Result r = Check(*mode, *dictionaryBytes, &code);
    if (r != Result::Ok) return r;
    Coder coder(*WorkIn(work), read, write, param, static_cast<LiteralMode>(*mode), code);
    return coder.Run();
}

}  // namespace qel::compress
