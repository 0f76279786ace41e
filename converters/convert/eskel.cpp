// ESKEL, the night palette maker: the palette shown as a 16 x 16 grid of
// swatches on the toolkit's screen, keys to change the darkness and the
// blue tint, and the night palette saved as a palette file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "art/file.h"
#include "art/multpal.h"
#include "convert/frame.h"
#include "convert/night.h"
#include "convert/olda256.h"
#include "convert/tools.h"
#include "toolkit/device.h"
#include "toolkit/event.h"
#include "toolkit/port.h"
#include "toolkit/text.h"
#include "vpc/vpc.h"

namespace qel::convert {

art::PaletteB NightPalette(const art::Palette &day, int bright, int tint) {
    art::PaletteB night(day);
    const double k = std::clamp(bright, 0, 100) / 100.0, t = std::clamp(tint, 0, 100) / 100.0;
    auto to8 = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
    for (int i = 0; i < 255; ++i) {
        if (day.Flag(i) == art::PalNotUsed) continue;
        const art::Rgb24 &c = day[i];
        const double grey = (c.red + c.green + c.blue) / 3.0;
        night[i] = art::Rgb24(to8(c.red * k * (1 - t)), to8(c.green * k * (1 - t / 2)), to8(c.blue * k + grey * k * t));
    }
    return night;
}

namespace {

void EskelUsage(FILE *out) {
    std::fputs(
        "ESKEL  -  Night palette maker\n"
        "Usage:  ESKEL [-sSCRIPT] day palette [night palette]\n"
        "  Up/Down: darker/brighter   Left/Right: less/more blue   D: day/night\n"
        "  S: save the night palette (default night.pal)   Esc: quit\n"
        "  -s  runs headless on a script of input steps (no window)\n",
        out);
}

constexpr int kCell = 20, kRow = 11, kGridTop = 12;

void Show(const art::Palette &p) {
    toolkit::ScreenPalette screen;
    for (int i = 0; i < 256; ++i)
        screen.colors[static_cast<size_t>(i)] = {toolkit::kPalUsed, p[i].red, p[i].green, p[i].blue};
    // The status line's colours stay black and white.
    screen.colors[0] = {toolkit::kPalUsed, 0, 0, 0};
    screen.colors[255] = {toolkit::kPalUsed, 255, 255, 255};
    toolkit::SetColors(screen, 0, 256);
}

void Draw(int bright, int tint, bool day) {
    toolkit::FillRect(toolkit::Rect(0, 0, 320, kGridTop), 0);
    for (int i = 0; i < 256; ++i) {
        const int x = (i % 16) * kCell, y = kGridTop + (i / 16) * kRow;
        toolkit::FillRect(toolkit::Rect(x, y, x + kCell, y + kRow), i);
    }
    char status[64];
    std::snprintf(status, sizeof status, "%s  bright %d%%  blue %d%%", day ? "DAY  " : "NIGHT", bright, tint);
    toolkit::PenColor(255);
    toolkit::BackColor(0);
    toolkit::MoveTo(2, 1);
    toolkit::DrawString(status);
}

bool ReadText(const std::string &name, std::string &text) {
    art::File f;
    if (f.Open(name.c_str())) {
        f.error.Clear();
        return false;
    }
    const long n = f.GetEOFPos();
    text.assign(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (!text.empty()) f.Read(text.data(), text.size());
    f.Close();
    const bool ok = !f.error.Test();
    f.error.Clear();
    return ok;
}

}  // namespace

int EskelMain(int argc, char **argv) {
    std::vector<std::string> words;
    std::map<char, std::string> flags;
    int status = 0;
    if (!CommandFlags("ESKEL", EskelUsage, "s", argc, argv, words, flags, status)) return status;
    if (words.empty()) {
        EskelUsage(stdout);
        return 0;
    }
    if (words.size() > 2) {
        EskelUsage(stderr);
        return 1;
    }
    const std::string dayName = words[0], nightName = words.size() > 1 ? words[1] : "night.pal";
    art::PaletteA any;
    if (!LoadAnyPalette(dayName.c_str(), any)) FailFile(dayName, "Could not load palette file!");
    const art::PaletteB day(any);

    std::unique_ptr<vpc::Backend> backend;
    if (flags.count('s')) {
        std::string script, error;
        if (!ReadText(flags['s'], script)) FailFile(flags['s'], "File not found");
        auto headless = std::make_unique<vpc::HeadlessBackend>();
        if (!headless->Parse(script, &error)) FailFile(flags['s'], error.c_str());
        backend = std::move(headless);
    } else {
        std::string error;
        backend = vpc::OpenWindowBackend(2, &error);
        if (!backend) FailFile("ESKEL", ("no window: " + error + " (use -s for a headless run)").c_str());
    }
    vpc::Machine machine(std::move(backend), 320);
    machine.SetTickBudget(20000);
    toolkit::AttachMachine(&machine);
    toolkit::initVid();
    toolkit::InitEvent(16);
    toolkit::GrafPort port;
    toolkit::OpenPort(&port);
    int bright = kNightBright, tint = kNightTint;
    bool showDay = false, done = false, saved = false;
    auto refresh = [&] {
        Show(showDay ? day : NightPalette(day, bright, tint));
        Draw(bright, tint, showDay);
    };
    refresh();
    try {
        while (!done) {
            toolkit::EventRecord e;
            if (!toolkit::GetNextEvent(0xFFFF, &e) || e.what != toolkit::keyDown) continue;
            const int ascii = e.message & 0xFF, scan = e.message >> 8;
            if (ascii == 27 || ascii == 'q' || ascii == 'Q') {
                done = true;
            } else if (ascii == 's' || ascii == 'S') {
                art::MultPalB list;
                list.Add(NightPalette(day, bright, tint));
                if (const char *t = list.Save(nightName.c_str())) {
                    toolkit::AttachMachine(nullptr);
                    FailFile(nightName, t);
                }
                std::printf("Saved %s: bright %d%%, blue %d%%\n", nightName.c_str(), bright, tint);
                saved = true;
            } else if (ascii == 'd' || ascii == 'D') {
                showDay = !showDay;
            } else if (ascii == 0 && scan == 0x48) {
                bright = std::max(5, bright - 5);
            } else if (ascii == 0 && scan == 0x50) {
                bright = std::min(100, bright + 5);
            } else if (ascii == 0 && scan == 0x4B) {
                tint = std::max(0, tint - 5);
            } else if (ascii == 0 && scan == 0x4D) {
                tint = std::min(100, tint + 5);
            } else {
                continue;
            }
            refresh();
        }
    } catch (const vpc::ScriptExhausted &) {
        // The end of a script is the end of the session.
    }
    toolkit::endVid();
    toolkit::AttachMachine(nullptr);
    if (!saved) std::printf("Night palette not saved\n");
    return 0;
}

}  // namespace qel::convert
