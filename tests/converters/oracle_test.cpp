// Independent checks: PCX files ImageMagick writes and ILBM files netpbm
// writes (odd widths, 16 and up to 256 colours) become cels and views whose
// colours are the image's; the PCX and ILBM files the converters write
// are read back by those programs with the same colours.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "art/pic.h"
#include "convert/lbm.h"
#include "convert/pcx.h"
#include "convert_test.h"

// Handed to posix_spawn in RunHost, so host programs inherit the environment of the test process.
extern char **environ;

namespace qel::convert {
namespace {

using testing::Bytes;

// The defaulted == lets EXPECT_EQ compare whole pixel vectors, exactly and with no tolerance.
struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb &) const = default;
};
// gtest prints mismatching pixels through this. The int casts matter, since a uint8_t would be
// streamed as a character.
std::ostream &operator<<(std::ostream &o, const Rgb &c) { return o << int(c.r) << ',' << int(c.g) << ',' << int(c.b); }

// Pixels run row by row from the top left, three 8-bit channels each, with no padding after a row.
struct Picture {
    unsigned w = 0, h = 0;
    std::vector<Rgb> px;
};

// A true-colour image with `colours` distinct colours spread over it.
Picture Pattern(unsigned w, unsigned h, unsigned colours) {
    Picture p{w, h, {}};
    for (unsigned i = 0; i < w * h; ++i) {
        // The i / w term shifts the sequence on each new row. For w = 1 and 3 colours, i = 0, 1, 2
        // gives c = 0, 2, 1.
        const unsigned c = (i * 7 + i / w) % colours;
        // Green alone keeps colours apart for c up to 255, while red and blue may wrap: c = 20
        // gives red 260 - 256 = 4, green 235 and blue 2020 & 0xFF = 228.
        p.px.push_back(Rgb{uint8_t(c * 13), uint8_t(255 - c), uint8_t((c * 101) & 0xFF)});
    }
    return p;
}

void WritePpm(const std::string &path, const Picture &p) {
    // Binary mode, because pixel bytes of any value follow the text header.
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << p.w << " " << p.h << "\n255\n";
    for (const Rgb &c : p.px) out.put(char(c.r)).put(char(c.g)).put(char(c.b));
}

Picture ReadPpm(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    unsigned max = 0;
    Picture p;
    in >> magic >> p.w >> p.h >> max;
    // Exactly one whitespace byte separates the maximum value from the pixels. Left in the stream,
    // it would shift every channel by one byte. Skipping whitespace with >> instead could swallow
    // pixel bytes such as 10 or 32.
    in.get();
    for (unsigned i = 0; i < p.w * p.h && in; ++i) {
        char c[3];
        in.read(c, 3);
        p.px.push_back(Rgb{uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])});
    }
    EXPECT_EQ(magic, "P6") << path;
    return p;
}

// Runs a host program in dir; stdout goes to outFile when given.
int RunHost(const std::string &exe, const std::vector<std::string> &args, const std::string &dir,
            const std::string &outFile = "") {
    // argv only borrows the characters of exe and args, which outlive the spawn call. The list has
    // to end in a null pointer.
    std::vector<char *> argv{const_cast<char *>(exe.c_str())};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // File actions run in the child in the order they are added, so a relative outFile would be
    // opened inside dir. The test process keeps its own working directory.
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (!outFile.empty()) posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // Stays -1 when the program can't be started, which no exit code equals.
    int status = -1;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
        int st = 0;
        // A signal may interrupt the wait before the child has ended, so EINTR means wait again.
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
        // A child killed by a signal gives 128 plus its number, as shells do: signal 9 becomes
        // 137, so it can't pass for success.
        status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    posix_spawn_file_actions_destroy(&fa);
    return status;
}

// The colours of a cel's pixels through a palette.
std::vector<Rgb> Colours(art::Cel &cel, const art::Palette &p) {
    std::vector<Rgb> out;
    for (uint8_t i : art::testing::Pixels(cel)) out.push_back(Rgb{p[i].red, p[i].green, p[i].blue});
    return out;
}

struct Size {
    unsigned w, h, colours;
};
// Odd widths exercise row padding: a 7-pixel ILBM row takes 2 bytes per plane, a 33-pixel row 6.
// The colour counts reach from a few planes up to a full 256-entry palette.
const Size kSizes[] = {{7, 5, 16}, {33, 9, 200}, {1, 3, 3}, {21, 13, 256}};

class Oracle : public testing::ConvertFolder {
protected:
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so one absent tool skips
    // every test of this fixture, even those that don't call it.
    void SetUp() override {
        testing::ConvertFolder::SetUp();
        for (const char *tool : {"/usr/bin/convert", "/usr/bin/ppmtoilbm", "/usr/bin/ilbmtoppm"})
            if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    // The image through ImageMagick's PCX writer (8 bits, one plane).
    void MagickPcx(const Picture &p, const std::string &name) {
        WritePpm(Host("in.ppm"), p);
        ASSERT_EQ(RunHost("/usr/bin/convert", {"in.ppm", "-type", "Palette", "PCX:" + name}, root_), 0);
    }
    // Each call overwrites out.ppm. EXPECT is used because the ASSERT macros need a function
    // returning void.
    Picture MagickReads(const std::string &name) {
        EXPECT_EQ(RunHost("/usr/bin/convert", {name, "PPM:out.ppm"}, root_), 0) << name;
        return ReadPpm(Host("out.ppm"));
    }
    // A view of one cel of the size, every pixel 9, skip 255.
    void PutOneCelView(unsigned w, unsigned h) {
        art::ViewB v = testing::MakeView({{{int(w), int(h), Bytes(size_t{w} * h, 9)}}});
        ASSERT_EQ(v.Save("a.v56"), nullptr);
    }
    // Loads the file anew, so the colours are those the converter stored on disk and not a copy in
    // memory.
    std::vector<Rgb> ViewColours() {
        art::ViewB v;
        EXPECT_EQ(v.Load("a.v56"), nullptr);
        return Colours(v[0][0], (*v.MPalette())[0]);
    }
};

TEST_F(Oracle, MagickPcxFilesBecomeCelsAndViews) {
    for (const Size &s : kSizes) {
        const Picture p = Pattern(s.w, s.h, s.colours);
        MagickPcx(p, "im.pcx");
        // ImageMagick's own reading of its file is the image.
        EXPECT_EQ(MagickReads("im.pcx").px, p.px) << s.w;
        ASSERT_EQ(Run("RASKO", {"im.pcx", "a.c56"}).status, 0) << s.w;
        art::CelB cel;
        ASSERT_EQ(cel.Load("a.c56"), nullptr);
        unsigned w, h;
        cel.GetDim(w, h);
        EXPECT_EQ(w, s.w);
        EXPECT_EQ(h, s.h);
        EXPECT_EQ(Colours(cel, (*cel.MPalette())[0]), p.px) << s.w << " x " << s.h;
        // The view has the image's size but a single pixel value, so a view left unchanged could
        // not match the pattern.
        PutOneCelView(s.w, s.h);
        const auto r = Run("GARLON", {"im.pcx", "a.v56"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(ViewColours(), p.px) << s.w << " x " << s.h;
    }
}

TEST_F(Oracle, MagickReadsThePcxFilesWritten) {
    for (const Size &s : kSizes) {
        // Through the converters: ImageMagick's file to a cel and back.
        const Picture p = Pattern(s.w, s.h, s.colours);
        MagickPcx(p, "im.pcx");
        ASSERT_EQ(Run("RASKO", {"im.pcx", "a.c56"}).status, 0);
        // Nothing is added to this palette, so the expected colours have to come from the cel's
        // own file.
        art::PaletteB none;
        PutGamePalette(none);
        ASSERT_EQ(Run("ULVERN", {"a.c56", "ours.pcx"}).status, 0);
        const Picture back = MagickReads("ours.pcx");
        EXPECT_EQ(back.w, s.w);
        EXPECT_EQ(back.h, s.h);
        EXPECT_EQ(back.px, p.px) << s.w << " x " << s.h;
    }
    // A view sheet and a picture's background.
    art::ViewB v = testing::MakeView({{{5, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}}});
    ASSERT_EQ(v.Save("a.v56"), nullptr);
    ASSERT_EQ(Run("FERRUP", {"a.v56"}).status, 0);
    Picture sheet = MagickReads("a.pcx");
    ASSERT_EQ(sheet.px.size(), 15u);
    // The last of the 15 pixels has index 15, and the ramp gives (i, 255 - i, 7i), hence 15, 240,
    // 105.
    EXPECT_EQ(sheet.px[14], (Rgb{15, 240, 105}));
    art::PicB pic;
    art::CelB bkg = art::testing::MakeCel(9, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 8, 7, 6, 5, 4, 3, 2, 1});
    bkg.MPalette()->Add(testing::RampPalette(1, 9));
    pic.SetCel(bkg);
    ASSERT_EQ(pic.Save("1.p56", 0), nullptr);
    ASSERT_EQ(Run("JOSTRA", {"1.p56"}).status, 0);
    const Picture shown = MagickReads("1.pcx");
    ASSERT_EQ(shown.px.size(), 18u);
    EXPECT_EQ(shown.px[0], (Rgb{1, 254, 7}));
    // Pixels 0 and 17 are both index 1, and pixel 8, the end of the first row, is index 9. With an
    // odd width of 9, a padding byte taken for a pixel would shift the second row and show here.
    EXPECT_EQ(shown.px[17], (Rgb{1, 254, 7}));
    EXPECT_EQ(shown.px[8], (Rgb{9, 246, 63}));
}

TEST_F(Oracle, TrueColourPcxIsRefused) {
    // ImageMagick writes a grey two-colour image as three 8-bit planes.
    WritePpm(Host("in.ppm"), Picture{3, 1, {{0, 0, 0}, {255, 255, 255}, {0, 0, 0}}});
    ASSERT_EQ(RunHost("/usr/bin/convert", {"in.ppm", "PCX:rgb.pcx"}, root_), 0);
    const Bytes f = FileBytes("rgb.pcx");
    // Guards the read of f[65], the header byte that holds the number of colour planes.
    ASSERT_GT(f.size(), 66u);
    if (f[65] == 1) GTEST_SKIP() << "this ImageMagick writes one plane";
    const auto r = Run("RASKO", {"rgb.pcx"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(kPcxUnsupported), std::string::npos) << r.out;
}

TEST_F(Oracle, NetpbmIlbmFilesBecomeCelsAndViews) {
    for (const Size &s : kSizes)
        for (const char *compress : {"-compress", "-nocompress"}) {
            const Picture p = Pattern(s.w, s.h, s.colours);
            WritePpm(Host("in.ppm"), p);
            // Eight planes allow 256 colours; the 200-colour image needs them all, as seven reach
            // only 128. ppmtoilbm writes to stdout, hence the output file. Both switches are tried
            // so that packed and raw bodies are each read.
            ASSERT_EQ(RunHost("/usr/bin/ppmtoilbm", {compress, "-maxplanes", "8", "in.ppm"}, root_, Host("pb.lbm")), 0);
            const auto n = Run("NIMBE", {"pb.lbm", "a.c56"});
            ASSERT_EQ(n.status, 0) << s.w << compress << n.out;
            art::CelB cel;
            ASSERT_EQ(cel.Load("a.c56"), nullptr);
            EXPECT_EQ(Colours(cel, (*cel.MPalette())[0]), p.px) << s.w << " x " << s.h << compress;
            PutOneCelView(s.w, s.h);
            const auto r = Run("DOLMER", {"pb.lbm", "a.v56"});
            ASSERT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(ViewColours(), p.px) << s.w << " x " << s.h << compress;
        }
}

TEST_F(Oracle, NetpbmReadsTheIlbmFilesWritten) {
    for (const Size &s : kSizes) {
        const Picture p = Pattern(s.w, s.h, s.colours);
        WritePpm(Host("in.ppm"), p);
        ASSERT_EQ(RunHost("/usr/bin/ppmtoilbm", {"-maxplanes", "8", "in.ppm"}, root_, Host("pb.lbm")), 0);
        ASSERT_EQ(Run("NIMBE", {"pb.lbm", "a.c56"}).status, 0);
        art::PaletteB none;
        PutGamePalette(none);
        ASSERT_EQ(Run("MABREL", {"a.c56", "ours.lbm"}).status, 0);
        ASSERT_EQ(RunHost("/usr/bin/ilbmtoppm", {"ours.lbm"}, root_, Host("back.ppm")), 0);
        const Picture back = ReadPpm(Host("back.ppm"));
        EXPECT_EQ(back.w, s.w);
        EXPECT_EQ(back.px, p.px) << s.w << " x " << s.h;
    }
    // Four planes: a 16-colour cel.
    art::CelB cel =
        art::testing::MakeCel(11, 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5});
    // Set before the Lbm is built from the cel, and 16 colours fit exactly in the 4 planes
    // asserted below.
    cel.colortag.numColors = 16;
    cel.MPalette()->Add(testing::RampPalette(0, 15));
    Lbm l(cel);
    ASSERT_EQ(l.nPlanes, 4);
    ASSERT_EQ(l.Save("four.lbm"), nullptr);
    ASSERT_EQ(RunHost("/usr/bin/ilbmtoppm", {"four.lbm"}, root_, Host("four.ppm")), 0);
    const Picture four = ReadPpm(Host("four.ppm"));
    ASSERT_EQ(four.px.size(), 22u);
    for (size_t i = 0; i < 22; ++i) {
        // Indices count on across the row break at pixel 11 and restart at 16, so pixel 17 is
        // index 1 and must read 1, 254, 7.
        const uint8_t c = uint8_t(i % 16);
        EXPECT_EQ(four.px[i], (Rgb{c, uint8_t(255 - c), uint8_t(c * 7)})) << i;
    }
}

}  // namespace
}  // namespace qel::convert
