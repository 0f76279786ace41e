// qel-mksample: writes the sample game's generated sources into a folder:
// the palette, and the picture and views made with the art library as the
// art tools save them, the message file, and a short recording for the
// audio tools.
//
//   qel-mksample DIR
//
// Everything is drawn from a few constants, so two runs write the same
// bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "art/bufferfile.h"
#include "art/multpal.h"
#include "art/pic.h"
#include "art/view.h"
#include "dos/dos.h"
#include "formats/bytes.h"
#include "message/msgfile.h"
#include "support/argparse.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kView = 0x80, kPic = 0x81, kPalette = 0x8B;

// Writes one file safely (a failed write keeps what was there), making
// its folder first.
bool Save(const std::string &path, const Bytes &b) {
    std::string folder, name;
    qel::dos::SplitLast(path, folder, name);
    qel::dos::Err e = qel::dos::MakeFolders(folder);
    if (e == qel::dos::Err::None) e = qel::dos::ReplaceFile(path, b);
    if (e != qel::dos::Err::None) {
        std::fprintf(stderr, "qel-mksample: cannot write %s: %s\n", path.c_str(), qel::dos::ErrorText(e));
        return false;
    }
    return true;
}

// The art tools' patch file: type, flag byte, a spare byte, the length of
// an extra header (none here) and, for views and pictures, the 22-byte
// colour tag (320 x 200, 256 colours).
Bytes ArtPatch(uint8_t type, const Bytes &body) {
    Bytes f = {type, 0x80, 0, 0};
    if (type != kPalette) {
        qel::art::BufferFile tag(qel::art::kColorTagSize);
        qel::art::ColorTag().Write(tag);
        f.insert(f.end(), tag.Data().begin(), tag.Data().end());
    }
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// What an art object writes in resource form.
template <typename Fn>
Bytes Written(Fn write) {
    qel::art::BufferFile f(size_t{1} << 20);
    write(f);
    if (f.error.Test()) {
        f.error.Clear();
        throw std::runtime_error("an art object does not fit in its buffer");
    }
    return f.Data();
}

// The palette resource: one palette of 256 colours, all marked used,
// written by the art library.
Bytes PaletteBody() {
    qel::art::MultPalB pals;
    qel::art::PaletteB &p = pals[0];
    for (int i = 0; i < 256; ++i) {
        uint8_t r, g, b;
        switch (i) {
            case 0: r = g = b = 0; break;              // black
            case 1: r = 96, g = 160, b = 232; break;   // sky
            case 2: r = 56, g = 136, b = 48; break;    // grass
            case 3: r = 248, g = 216, b = 64; break;   // sun
            case 4: r = 120, g = 72, b = 32; break;    // trunk
            case 5: r = 200, g = 40, b = 40; break;    // coat
            case 6: r = 240, g = 200, b = 160; break;  // face
            case 7: r = 32, g = 32, b = 96; break;     // trousers
            case 15: r = g = b = 255; break;           // white
            default: r = g = b = uint8_t(i); break;    // grey ramp
        }
        p[i] = qel::art::Rgb24(r, g, b);
        p.Flag(i) = 1;
    }
    return Written([&](qel::art::File &f) { pals.Write(f); });
}

// Absolute picture coordinate: high nibbles of x and y, then their low bytes.
void Xy(Bytes &s, int x, int y) {
    s.push_back(uint8_t(((x >> 8) << 4) | (y >> 8)));
    s.push_back(uint8_t(x));
    s.push_back(uint8_t(y));
}

// A vector picture: a horizon, sky and grass filled, a sun and a tree,
// written by the art library.
Bytes PictureBody() {
    Bytes p(42, 0);
    // No priority bands, no background cel, no palette of its own.
    qel::formats::WriteU16(&p[16], 42);  // the vector stream
    Bytes &s = p;
    auto op = [&](uint8_t o) { s.push_back(o); };
    op(0xF2);
    s.push_back(0);  // priority 0 for the background
    op(0xF0);
    s.push_back(0);  // horizon in black
    op(0xF6);
    Xy(s, 0, 120);
    Xy(s, 319, 120);
    op(0xF0);
    s.push_back(1);
    op(0xF8);
    Xy(s, 160, 40);
    op(0xF0);
    s.push_back(2);
    op(0xF8);
    Xy(s, 160, 170);
    // The sun: a small diamond, filled.
    op(0xF0);
    s.push_back(3);
    op(0xF6);
    Xy(s, 260, 20);
    Xy(s, 275, 35);
    Xy(s, 260, 50);
    Xy(s, 245, 35);
    Xy(s, 260, 20);
    op(0xF8);
    Xy(s, 260, 35);
    // A tree trunk.
    op(0xF0);
    s.push_back(4);
    op(0xF6);
    Xy(s, 60, 80);
    Xy(s, 60, 125);
    Xy(s, 66, 125);
    Xy(s, 66, 80);
    Xy(s, 60, 80);
    op(0xF8);
    Xy(s, 63, 100);
    op(0xFF);
    // The art library's picture: these vectors, no band lines of its own.
    qel::art::PicB pic;
    pic.priLine.clear();
    pic.AllocVector(static_cast<long>(s.size() - 42));
    std::copy(s.begin() + 42, s.end(), pic.vectorData.begin());
    return Written([&](qel::art::File &f) { pic.Write(f); });
}

// One cel drawn as rows of characters.
struct Cel {
    int width, height, xOffset, yOffset;
    uint8_t skip;
    std::vector<std::string> rows;  // one character per pixel
    uint8_t Colour(char c) const {
        switch (c) {
            case '.': return skip;
            case 'r': return 5;
            case 'f': return 6;
            case 't': return 7;
            case 'k': return 0;
            case 'w': return 15;
            default: return 8;
        }
    }
};

// A view of one loop of one cel, made with the art library: the cel in the
// split run-length form the interpreter draws.
Bytes ViewBody(const Cel &c) {
    qel::art::CelB cel(static_cast<unsigned>(c.width), static_cast<unsigned>(c.height), 256);
    cel.SetSkip(c.skip);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) cel[y][x] = c.Colour(c.rows[size_t(y)][size_t(x)]);
    cel.SetOrg(c.xOffset, c.yOffset);
    cel.Compress(1);
    qel::art::LoopB loop;
    loop.AddCel(cel);
    qel::art::ViewB view;
    view.AddLoop(loop);
    return Written([&](qel::art::File &f) { view.Write(f, 0); });
}

Cel Walker() {
    return {9,
            16,
            0,
            0,
            254,
            {"...fff...", "...fff...", "...fff...", "....f....", ".rrrrrrr.", "r.rrrrr.r", "r.rrrrr.r", "r.rrrrr.r",
             "..rrrrr..", "..ttttt..", "..tt.tt..", "..tt.tt..", "..tt.tt..", "..tt.tt..", "..kk.kk..", ".kkk.kkk."}};
}

Cel Arrow() {
    return {6, 9,   0,
            0, 254, {"k.....", "kk....", "kwk...", "kwwk..", "kwwwk.", "kwwwwk", "kwwkkk", "kkwk..", "k.kk.."}};
}

// The time every message is stamped with: 1 January 2000, 00:00 UTC.
constexpr uint32_t kMessageTime = 946684800;

// The room's messages: noun 1 (the tree), verb 1 (look), noun 2 (the sun).
bool Messages(const std::string &path) {
    qel::message::MsgFile f(qel::message::kVersionEditor);
    f.setRoom(100);
    struct Line {
        uint8_t noun, verb;
        const char *text, *comment;
    } lines[] = {
        {1, 1, "An old tree stands at the edge of the meadow.", "look at the tree"},
        {2, 1, "The sun is warm on your face.", "look at the sun"},
        {0, 0, "Welcome to the sample game.", "the greeting"},
    };
    for (const Line &l : lines) {
        auto m = std::make_unique<qel::message::Msg>(l.noun, l.verb, 0, 1, 0, 0, 0, 0, 0, 100);
        m->setText(l.text);
        m->setComment(l.comment);
        m->setNumber(f.nextNumber());
        m->setTime(kMessageTime);  // not the clock: two runs write the same bytes
        f.add(std::move(m));
    }
    if (f.write(path) != qel::message::kMsgOk) {
        std::fprintf(stderr, "qel-mksample: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// A quarter of a second of a falling tone: 8-bit unsigned mono, 11025 Hz.
Bytes Recording() {
    constexpr uint32_t kRate = 11025, kSamples = kRate / 4;
    Bytes w;
    qel::formats::ByteWriter o(w);
    auto tag = [&](const char *t) {
        for (int i = 0; i < 4; ++i) o.U8(uint8_t(t[i]));
    };
    tag("RIFF");
    o.U32(36 + kSamples);
    tag("WAVE");
    tag("fmt ");
    o.U32(16);
    o.U16(1);  // PCM
    o.U16(1);  // mono
    o.U32(kRate);
    o.U32(kRate);  // bytes per second
    o.U16(1);      // block align
    o.U16(8);      // bits
    tag("data");
    o.U32(kSamples);
    double phase = 0;
    for (uint32_t i = 0; i < kSamples; ++i) {
        const double f = 880.0 - 440.0 * i / kSamples;
        phase += 2 * M_PI * f / kRate;
        const double env = 1.0 - double(i) / kSamples;
        o.U8(uint8_t(128 + std::lround(100 * env * std::sin(phase))));
    }
    return w;
}

const char kUsage[] =
    "usage: qel-mksample DIR\n"
    "Writes the sample game's generated sources into DIR:\n"
    "  art/999.pal  the palette        art/100.p56  the room's picture\n"
    "  art/100.v56  a walker           art/998.v56  the arrow cursor\n"
    "  msg/100.msg  the room's messages\n"
    "  rec/100.wav  a short recording for the audio tools\n";

// The command line: one folder, no switches but the help.
class Args : public qel::support::ArgParser {
public:
    Args() : ArgParser("qel-mksample", "Sample game sources", 0, "", "", "") {}
    void Banner() override {}
    void Usage() override { std::fputs(kUsage, Out()); }
    int DoArg(const char *word, int *, const char *) override {
        folders.push_back(word);
        return 1;
    }
    int DoFlag(const char **cursor, int *errorFlag) override {
        if (**cursor == 'h' || **cursor == '?') return ArgParser::DoFlag(cursor, errorFlag);
        return 0;
    }
    std::vector<std::string> folders;
};

}  // namespace

int main(int argc, char **argv) {
    Args args;
    const bool parsed = args.Parse(argc, argv) != 0;
    if (args.HelpShown()) return 0;
    if (!parsed || args.folders.size() != 1) {
        args.Usage();
        return 2;
    }
    std::string dir = args.folders[0];
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\' && dir.back() != ':') dir += '/';
    if (dir.empty() || qel::dos::MakeFolders(dir + "msg") != qel::dos::Err::None) {
        std::fprintf(stderr, "qel-mksample: cannot use folder %s\n", args.folders[0].c_str());
        return 1;
    }
    try {
        bool ok = Save(dir + "art/999.pal", ArtPatch(kPalette, PaletteBody())) &&
                  Save(dir + "art/100.p56", ArtPatch(kPic, PictureBody())) &&
                  Save(dir + "art/100.v56", ArtPatch(kView, ViewBody(Walker()))) &&
                  Save(dir + "art/998.v56", ArtPatch(kView, ViewBody(Arrow()))) && Messages(dir + "msg/100.msg") &&
                  Save(dir + "rec/100.wav", Recording());
        return ok ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qel-mksample: %s\n", e.what());
        return 1;
    }
}
