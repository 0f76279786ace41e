// SONTRA's command line, console and sound output.
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "audio/sontra.h"
#include "console/console.h"
#include "dos/drives.h"
#include "support/argparse.h"

namespace qel::audio {

namespace {

// The program's folder as a DOS path: on the drive whose folder holds it
// (the longest such folder); else the host path, which is the same path
// when C: is the host root.
std::string ProgramDir() {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    const std::string p(buf, size_t(n));
    const size_t cut = p.rfind('/');
    if (cut == std::string::npos) return {};
    const std::string host = p.substr(0, cut);
    // With no matching drive the result is the host folder and a slash; a program directly under
    // the host root leaves `host` empty and gives "/".
    std::string best = host + "/";
    size_t bestRoot = 0;
    bool found = false;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const auto root = dos::Drives().Root(letter);
        if (!root) continue;
        // The host root becomes an empty prefix, so every absolute path matches it with length 0
        // and a deeper drive folder wins over it.
        const std::string r = *root == "/" ? std::string() : *root;
        // The character after the prefix must be a slash or the end of the path: root /srv/dos
        // accepts /srv/dos and /srv/dos/bin but not /srv/dos2.
        if (host.compare(0, r.size(), r) != 0 || (host.size() > r.size() && host[r.size()] != '/')) continue;
        // Only a strictly longer root replaces the match, so of two drives on the same folder the
        // first letter wins.
        if (found && r.size() <= bestRoot) continue;
        std::string rest = host.substr(r.size());
        for (char &c : rest)
            if (c == '/') c = '\\';
        // With D: on /srv/dos and the program in /srv/dos/bin, `rest` is "\bin" and the result is
        // "D:\bin\"; for a program in the root folder itself `rest` is empty and the result is
        // "D:\".
        best = std::string(1, letter) + ":" + rest + "\\";
        bestRoot = r.size();
        found = true;
    }
    return best;
}

// The configured driver directory: QEL_DRIVERS (a DOS path), else the
// program's folder.
std::string DriverDir() {
    std::string dir;
    // A variable that is set but empty counts as not set.
    if (const char *env = std::getenv("QEL_DRIVERS"); env && *env)
        dir = env;
    else
        dir = ProgramDir();
    // Callers append the file name directly, so a separator is needed here. A bare "D:" is kept as
    // it is, which leaves the name relative to that drive's current directory, and an empty folder
    // yields bare file names.
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
    return dir;
}

// Lines from standard input; Esc from the terminal in raw mode, or, when
// standard input is not a terminal, a line that starts with Esc read while
// playing (any other line waits for the prompt).
class ConsoleIo final : public SontraIo {
public:
    explicit ConsoleIo(bool realTime) : realTime_(realTime), next_(std::chrono::steady_clock::now()) {}
    bool ReadLine(std::string &line) override {
        // A line that EscPressed took during playback comes first, which keeps scripted commands
        // in order. It is echoed without a terminal check, as only scripted input can be held
        // back.
        if (pending_) {
            line = *pending_;
            pending_.reset();
            Write(line + "\n");
            return true;
        }
        // EscPressed may already have met the end of input, and no further read is tried after
        // that.
        if (ended_) return false;
        std::fflush(stdout);
        if (!console::ReadLine(line)) {
            ended_ = true;
            return false;
        }
        // A scripted line is shown after its prompt, as typing shows it.
        if (!console::IsInteractive()) Write(line + "\n");
        return true;
    }
    bool EscPressed() override {
        if (console::IsInteractive()) return console::EscWaiting();
        // At most one line is held back. While it waits nothing more is read, so an Esc line
        // behind an ordinary one is not seen until the prompt has taken the first.
        if (pending_ || ended_) return false;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // A zero timeout makes this a mere look at the input, so playback does not wait for a line
        // to begin.
        if (::poll(&p, 1, 0) != 1) return false;
        std::string line;
        if (!console::ReadLine(line)) {
            ended_ = true;
            return false;
        }
        if (!line.empty() && line[0] == console::kEsc) return true;
        pending_ = line;
        return false;
    }
    void Write(const std::string &text) override {
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
    }
    void Pace() override {
        if (!realTime_) return;
        // The deadline moves on by a fixed step rather than being counted from now, so a tick that
        // wakes late is made up by a shorter wait and the delays do not add up.
        next_ += std::chrono::microseconds(1000000 / qel::mixer::kTicksPerSecond);
        std::this_thread::sleep_until(next_);
    }

private:
    bool realTime_;
    std::chrono::steady_clock::time_point next_;
    // Filled by EscPressed and emptied by ReadLine.
    std::optional<std::string> pending_;
    bool ended_ = false;
};

// Parses straight into the caller's settings, so whatever was stored there beforehand is the
// default for each flag not given.
class Args : public support::ArgParser {
public:
    explicit Args(SontraSettings &s)
        : ArgParser("SONTRA", "audio driver test player", 1000, __DATE__, "qelkit developers", "qelkit developers"),
          s_(s) {}
    // On entry the cursor is at the flag letter; a flag with a value leaves it on the last
    // character of the word. For -R22050 the value is "22050" and the cursor ends on the final 0.
    int DoFlag(const char **cursor, int *error) override {
        const char c = char(std::toupper(static_cast<unsigned char>(**cursor)));
        if (c == 'H' || c == '?') return ArgParser::DoFlag(cursor, error);
        if (std::string("ACDRBKIXTOL").find(c) == std::string::npos) return Bad(error);
        const std::string value = *cursor + 1;
        // The value is the rest of the word.
        while ((*cursor)[1]) ++*cursor;
        // Text flags and the drive return from the switch; the numeric ones only choose their
        // field here and share the conversion below.
        uint32_t *number = nullptr;
        switch (c) {
            case 'A': s_.audioDriver = value; return Given(value, error);
            case 'C': s_.cdDriver = value; return Given(value, error);
            case 'D':
                // Only the first character counts, so -Dd and -Dd: both select drive D.
                if (value.empty() || !std::isalpha(static_cast<unsigned char>(value[0]))) return Bad(error);
                s_.drive = char(std::toupper(static_cast<unsigned char>(value[0])));
                return 1;
            case 'R': number = &s_.rate; break;
            case 'B': number = &s_.bits; break;
            case 'K': number = &s_.kbytes; break;
            case 'I': number = &s_.irq; break;
            case 'X': number = &s_.dma; break;
            case 'T': number = &s_.track; break;
            case 'O': number = &s_.offset; break;
            case 'L': number = &s_.length; break;
            default: return Bad(error);
        }
        char *end = nullptr;
        const unsigned long v = std::strtoul(value.c_str(), &end, 10);
        // The first character must be a digit because strtoul itself would accept blanks and a
        // sign, turning "-1" into a huge value. `*end` refuses "12x", and the limit keeps the cast
        // from truncating: 4294967295 passes, 4294967296 does not. Whether the number suits its
        // setting is not checked here.
        if (value.empty() || *end || !std::isdigit(static_cast<unsigned char>(value[0])) || v > 0xFFFFFFFFul)
            return Bad(error);
        *number = uint32_t(v);
        return 1;
    }
    int DoArg(const char *word, int *error, const char *) override {
        if (fileGiven) return Bad(error);
        s_.file = word;
        fileGiven = true;
        return 1;
    }
    void Usage() override {
        std::fprintf(Out(),
                     "SONTRA plays an audio file or a CD track through the audio drivers.\n"
                     "SONTRA  file -Aaudio.drv -Rrate -Bbits -Kbytes -Iirq -Xdma\n"
                     "         -Ccdaudio.drv -Ttrack -Ddrive -Oseconds -Lseconds\n"
                     "  file  the audio file to play; given, SONTRA plays it and ends\n"
                     "  -A    audio driver (default KLANSB.DRV in the driver directory)\n"
                     "  -R    playback rate (11025)       -B  bits per sample, 8 or 16 (8)\n"
                     "  -K    KB of audio buffer, 0-64 (4; 0 means 4)\n"
                     "  -I    IRQ of KLANMS.DRV (7)       -X  DMA of KLANMS.DRV (1)\n"
                     "  -C    CD-audio driver (default KLANCD.DRV in the driver directory)\n"
                     "  -T    CD track, 0 plays the file (0)   -D  CD-ROM drive letter\n"
                     "  -O    seconds into the track (0)   -L  seconds to play, 0 to the end (0)\n"
                     "The driver directory is QEL_DRIVERS, else SONTRA's own folder.\n");
    }
    // Also tells SontraMain whether to play at once or open the prompt.
    bool fileGiven = false;
    // Bad words are still answered with 1, so SontraMain has to test this as well as the result of
    // Parse.
    bool bad = false;

private:
    // A bare -A or -C has already replaced the default with an empty name by now; marking the line
    // bad ends the program before that name is used.
    int Given(const std::string &value, int *error) { return value.empty() ? Bad(error) : 1; }
    // A bad word: the usage follows once the line is read.
    int Bad(int *) {
        bad = true;
        return 1;
    }
    SontraSettings &s_;
};

}  // namespace

// The defaults go into the settings before parsing so that flags can override them. The exit
// status is 0 after help, a completed playback or the prompt, and 1 for a bad command line, a
// playback error or output that could not be written.
int SontraMain(int argc, char **argv) {
    SontraSettings s;
    const std::string dir = DriverDir();
    s.audioDriver = dir + "KLANSB.DRV";
    s.cdDriver = dir + "KLANCD.DRV";
    s.drive = dos::Drives().CurrentDrive();
    Args args(s);
    const int ok = args.Parse(argc, argv);
    if (args.HelpShown()) return 0;
    if (!ok || args.bad) {
        std::printf("Invalid command-line syntax.\n");
        std::fflush(stdout);
        args.Usage();
        return 1;
    }

    // Sound: QEL_AUDIO_WAV writes a WAV file, QEL_AUDIO=none plays nothing;
    // both run as fast as they can. Otherwise the SDL2 device in real time
    // (nothing, as fast as it can, when there is none).
    std::unique_ptr<qel::mixer::Sink> sink;
    bool realTime = false;
    const char *wav = std::getenv("QEL_AUDIO_WAV");
    const char *mode = std::getenv("QEL_AUDIO");
    // The WAV file takes precedence, so QEL_AUDIO is ignored when both are set.
    if (wav && *wav) {
        sink = qel::mixer::WavSink(wav);
    } else if (!(mode && std::string(mode) == "none")) {
        sink = qel::mixer::SdlSink();
        realTime = sink != nullptr;
    }
    // Catches every case without a sink, a failed WavSink included, so the mixer is not handed a
    // null one.
    if (!sink) sink = qel::mixer::NullSink();
    qel::mixer::Mixer mixer(std::move(sink));
    ConsoleIo io(realTime);
    int status = 0;
    {
        // The player keeps references to `io` and `mixer`, so both are declared before it. The
        // inner block ends its life, and with it the drivers, before the mixer is finished below.
        Sontra player(s, io, mixer);
        if (args.fileGiven)
            status = player.Play() ? 0 : 1;
        else
            player.Prompt();
    }
    // A failed finish turns even a successful playback into status 1.
    if (!mixer.Finish()) {
        std::fprintf(stderr, "SONTRA: the sound output could not be written\n");
        status = 1;
    }
    return status;
}

}  // namespace qel::audio
