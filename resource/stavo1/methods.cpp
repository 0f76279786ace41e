#include "stavo1/methods.h"

#include <algorithm>
#include <array>
#include <deque>
#include <numeric>

#include "art/devices.h"
#include "art/lzw.h"

namespace qel::stavo1 {

namespace {

uint16_t Word(std::span<const uint8_t> d, size_t at) { return uint16_t(d[at] | d[at + 1] << 8); }

void PutWord(Bytes &b, unsigned v) {
    b.push_back(uint8_t(v & 0xFF));
    b.push_back(uint8_t(v >> 8 & 0xFF));
}

// Collects a coder's bytes up to a limit; past it the bytes are dropped and
// the device records an output error.
class Capped : public art::GenericOutputDevice {
public:
    explicit Capped(size_t limit) : limit_(limit) {}
    size_t Write(const void *buffer, size_t n) override {
        const auto *p = static_cast<const uint8_t *>(buffer);
        const size_t room = bytes.size() < limit_ ? limit_ - bytes.size() : 0;
        const size_t take = std::min(n, room);
        bytes.insert(bytes.end(), p, p + take);
        if (take < n) outputError = 1;
        return take;
    }
    uint8_t *ReturnBuffer() override { return bytes.data(); }
    void Close() override {}
    uint32_t GetLength() override { return uint32_t(bytes.size()); }
    size_t WriteFar(const void *buffer, size_t n) override { return Write(buffer, n); }

    // The bytes, or nullopt when they reached the limit.
    std::optional<Bytes> Result() {
        if (outputError || bytes.size() >= limit_) return std::nullopt;
        return std::move(bytes);
    }
    Bytes bytes;

private:
    size_t limit_;
};

// Sections of one 12-bit LZW stream, the table cleared between them.
std::optional<Bytes> Sections(std::initializer_list<std::span<const uint8_t>> parts, size_t limit) {
    Capped out(limit);
    art::LzwEncode lz(kLzwBits, out);
    bool first = true;
    for (std::span<const uint8_t> part : parts) {
        if (!first) lz.RequestClear();
        first = false;
        for (size_t at = 0; at < part.size() && !out.outputError; at += 4096)
            lz.Compress(part.data() + at, std::min<size_t>(4096, part.size() - at));
        if (out.outputError) return std::nullopt;
    }
    lz.Flush();
    return out.Result();
}

// Splits a cel's 256-colour line code into its control bytes and its
// pixel bytes (the literal bytes and the colour of each repeat). False
// when a run passes the end of the code.
bool SplitCel(std::span<const uint8_t> code, Bytes &control, Bytes &pixels) {
    size_t at = 0;
    while (at < code.size()) {
        const uint8_t b = code[at++];
        control.push_back(b);
        const size_t n = b & 63;
        if (b < 0x80) {
            if (code.size() - at < n) return false;
            pixels.insert(pixels.end(), code.begin() + long(at), code.begin() + long(at + n));
            at += n;
        } else if (b < 0xC0) {
            if (at >= code.size()) return false;
            pixels.push_back(code[at++]);
        }
    }
    return true;
}

}  // namespace

// ---- method 1 -----------------------------------------------------------

std::optional<Bytes> CompressHuffman(std::span<const uint8_t> data, size_t limit) {
    std::array<uint32_t, 256> count{};
    for (uint8_t b : data) ++count[b];
    std::vector<int> values(256);
    std::iota(values.begin(), values.end(), 0);
    std::stable_sort(values.begin(), values.end(), [&](int a, int b) { return count[size_t(a)] > count[size_t(b)]; });
    size_t leaves = 0;
    while (leaves < kHuffmanCodes && count[size_t(values[leaves])] > 0) ++leaves;
    if (leaves == 0) leaves = 1;  // an empty input: one node for the end code
    const uint8_t endCode = uint8_t(values[0]);

    // The tree: leaves first, then each join of the two least frequent
    // nodes (ties to the earlier node).
    struct Node {
        uint64_t weight;
        int left = -1, right = -1;
        uint8_t value = 0;
    };
    std::vector<Node> nodes;
    std::vector<int> open;
    for (size_t i = 0; i < leaves; ++i) {
        nodes.push_back({count[size_t(values[i])], -1, -1, uint8_t(values[i])});
        open.push_back(int(i));
    }
    while (open.size() > 1) {
        std::stable_sort(open.begin(), open.end(),
                         [&](int a, int b) { return nodes[size_t(a)].weight < nodes[size_t(b)].weight; });
        const int a = open[0], b = open[1];
        open.erase(open.begin(), open.begin() + 2);
        nodes.push_back({nodes[size_t(a)].weight + nodes[size_t(b)].weight, a, b, 0});
        open.push_back(int(nodes.size() - 1));
    }

    // Breadth-first order from the root keeps two children side by side and
    // every first child within 15 nodes of its parent (a tree of 16 leaves
    // has no level whose width and inner nodes pass 16).
    std::vector<int> order;
    std::deque<int> queue{open[0]};
    std::vector<int> place(nodes.size());
    while (!queue.empty()) {
        const int n = queue.front();
        queue.pop_front();
        place[size_t(n)] = int(order.size());
        order.push_back(n);
        if (nodes[size_t(n)].left >= 0) {
            queue.push_back(nodes[size_t(n)].left);
            queue.push_back(nodes[size_t(n)].right);
        }
    }
    auto distances = [&](int n) -> uint8_t {
        const Node &x = nodes[size_t(n)];
        if (x.left < 0) return 0;
        const int d = place[size_t(x.left)] - place[size_t(n)];
        return uint8_t(d << 4 | (place[size_t(x.right)] - place[size_t(x.left)]));
    };

    Bytes out;
    out.push_back(uint8_t(order.size() + 1));
    out.push_back(endCode);
    out.push_back(0);
    out.push_back(0x10);
    for (size_t i = 0; i < order.size(); ++i) {
        out.push_back(nodes[size_t(order[i])].value);
        out.push_back(distances(order[i]));
    }

    // Codes: a 0 bit, then the path from the root (0 first child, 1
    // second). An escape is a 1 bit and the eight bits of the byte; the end
    // is the escape of the end code, which has a code of its own.
    std::array<std::vector<bool>, 256> code;
    std::array<bool, 256> hasCode{};
    std::vector<std::pair<int, std::vector<bool>>> walk{{open[0], {false}}};
    while (!walk.empty()) {
        auto [n, path] = walk.back();
        walk.pop_back();
        const Node &x = nodes[size_t(n)];
        if (x.left < 0) {
            code[x.value] = path;
            hasCode[x.value] = true;
            continue;
        }
        auto l = path, r = path;
        l.push_back(false);
        r.push_back(true);
        walk.push_back({x.left, l});
        walk.push_back({x.right, r});
    }
    uint32_t acc = 0;
    int bits = 0;
    auto put = [&](bool bit) {
        acc = acc << 1 | (bit ? 1 : 0);
        if (++bits == 8) {
            out.push_back(uint8_t(acc));
            acc = 0;
            bits = 0;
        }
    };
    auto escape = [&](uint8_t v) {
        put(true);
        for (int i = 7; i >= 0; --i) put((v >> i) & 1);
    };
    for (uint8_t b : data) {
        if (hasCode[b])
            for (bool bit : code[b]) put(bit);
        else
            escape(b);
        if (out.size() >= limit) return std::nullopt;
    }
    escape(endCode);
    while (bits != 0) put(false);
    if (out.size() >= limit) return std::nullopt;
    return out;
}

// ---- method 2 -----------------------------------------------------------

std::optional<Bytes> CompressLzw(std::span<const uint8_t> data, size_t limit) { return Sections({data}, limit); }

// ---- method 3 -----------------------------------------------------------

bool IsColourView(std::span<const uint8_t> data) { return data.size() >= 2 && (data[1] & 0x80); }

std::optional<Bytes> CompressViewSections(std::span<const uint8_t> d, size_t limit) {
    const Corrupt corrupt{"View is corrupted"};
    if (d.size() < 8) throw corrupt;
    const unsigned loops = Word(d, 0) & 0x7FFF;
    const uint16_t maskA = Word(d, 2), maskB = Word(d, 4), palette = Word(d, 6);
    if (loops > 16 || d.size() < 8 + 2 * size_t(loops)) throw corrupt;
    std::vector<uint16_t> offsets(loops);
    for (unsigned i = 0; i < loops; ++i) offsets[i] = Word(d, 8 + 2 * i);

    // Where the last loop's data ends: before the palette marker ("PAL",
    // or "PALETTE" in older files), or at the end of the data.
    size_t end = d.size();
    if (palette != 0) {
        if (palette < 3 || size_t(palette) + kPaletteRecord > d.size()) throw corrupt;
        end = d[palette - 1] == 'E' && palette >= 7 ? palette - 7u : palette - 3u;
    }

    struct Cel {
        std::span<const uint8_t> header, code;
    };
    std::vector<std::vector<Cel>> owned(loops);
    for (unsigned i = 0; i < loops; ++i) {
        const bool alternate = ((maskA | maskB) >> i) & 1;
        if (alternate) {
            if (i == 0) throw corrupt;
            continue;
        }
        size_t loopEnd = end;
        for (unsigned j = i + 1; j < loops; ++j)
            if (offsets[j] != offsets[i]) {
                loopEnd = offsets[j];
                break;
            }
        const size_t at = offsets[i];
        if (loopEnd > end || at + 4 > loopEnd) throw corrupt;
        const unsigned cels = Word(d, at);
        if (cels > 255 || at + 4 + 2 * size_t(cels) > loopEnd) throw corrupt;
        size_t pos = at + 4 + 2 * size_t(cels);
        for (unsigned c = 0; c < cels; ++c) {
            const size_t celAt = Word(d, at + 4 + 2 * c);
            const size_t next = c + 1 < cels ? Word(d, at + 4 + 2 * (c + 1)) : loopEnd;
            if (next < celAt + 8 || pos + (next - celAt) > loopEnd) throw corrupt;
            const size_t size = next - celAt - 8;
            owned[i].push_back({d.subspan(pos, 8), d.subspan(pos + 8, size)});
            pos += 8 + size;
        }
    }

    size_t cels = 0;
    for (const auto &l : owned) cels += l.size();
    if (cels > 255) throw corrupt;
    Bytes header, control, pixels;
    // The size counts the bytes behind it up to the palette entries.
    PutWord(header, unsigned(10 + loops + 7 * cels + (palette ? 4 : 0)));
    header.push_back(uint8_t(loops));
    PutWord(header, maskA);
    PutWord(header, maskB);
    PutWord(header, Word(d, 0));
    PutWord(header, palette);
    header.push_back(uint8_t(cels));
    for (const auto &l : owned) header.push_back(uint8_t(l.size()));
    for (const auto &l : owned)
        for (const Cel &c : l) header.insert(header.end(), c.header.begin(), c.header.begin() + 7);
    if (palette) {
        // The marker's length and the palette record's, then its entries
        // with every unused one zeroed.
        PutWord(header, unsigned(palette - end));
        PutWord(header, unsigned(kPaletteRecord));
        const size_t entries = size_t(palette) + kPalettePrefix;
        for (size_t e = 0; e < 256; ++e) {
            const bool used = d[entries + 4 * e] != 0;
            for (size_t k = 0; k < 4; ++k) header.push_back(used ? d[entries + 4 * e + k] : 0);
        }
    }
    for (const auto &l : owned)
        for (const Cel &c : l) PutWord(header, unsigned(c.code.size()));
    for (const auto &l : owned)
        for (const Cel &c : l)
            if (!SplitCel(c.code, control, pixels)) throw corrupt;
    return Sections({header, control, pixels}, limit);
}

// ---- method 4 -----------------------------------------------------------

std::optional<Bytes> CompressPictureSections(std::span<const uint8_t> d, size_t limit, bool *shaped) {
    if (shaped) *shaped = false;
    if (d.size() < 2 + kPaletteRecord || d[0] != 0xFE || d[1] != 0x02) return std::nullopt;
    size_t at = 2 + kPaletteRecord;
    for (;;) {
        if (at + 2 > d.size()) return std::nullopt;
        const uint8_t op = d[at];
        if (op == 0xF0 || op == 0xF2 || op == 0xFB) {
            at += 2;
            continue;
        }
        if (op != 0xFE) return std::nullopt;
        const uint8_t sub = d[at + 1];
        if (sub == 0x01) break;
        const size_t len = sub == 0x02 ? 2 + kPaletteRecord : sub == 0x03 ? 6 : sub == 0x04 ? 16 : 0;
        if (len == 0) return std::nullopt;
        at += len;
    }
    // The cel: its code, a long point, the record's size, the 8-byte
    // header and the coded lines.
    if (at + 15 > d.size()) return std::nullopt;
    const size_t size = Word(d, at + 5);
    if (size < 8 || at + 7 + size > d.size()) return std::nullopt;
    const size_t before = at + 7;  // the vectors before the cel, palette entries included
    Bytes control, pixels;
    if (!SplitCel(d.subspan(at + 15, size - 8), control, pixels)) return std::nullopt;
    if (shaped) *shaped = true;

    // The header and the vectors form the first section.
    Bytes header;
    PutWord(header, unsigned(d.size()));
    PutWord(header, unsigned(before - kPaletteEntries));
    PutWord(header, unsigned(pixels.size()));
    header.insert(header.end(), d.begin() + long(at + 7), d.begin() + long(at + 14));
    const size_t entries = 2 + kPalettePrefix;
    header.insert(header.end(), d.begin() + long(entries), d.begin() + long(entries + kPaletteEntries));
    header.insert(header.end(), d.begin(), d.begin() + long(entries));
    header.insert(header.end(), d.begin() + long(entries + kPaletteEntries), d.begin() + long(before));
    header.insert(header.end(), d.begin() + long(before + size), d.end());
    return Sections({header, pixels, control}, limit);
}

}  // namespace qel::stavo1
