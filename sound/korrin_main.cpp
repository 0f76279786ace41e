// KORRIN in a real terminal: curses screen and keyboard, the timer on the
// host's clock, sound through the sink the environment names, the MIDI
// port an ALSA raw MIDI device named by QEL_MIDI (none: a port that never
// answers).
#include <csignal>
#include <cstdlib>

#include "mixer/mixer.h"
#include "mpu401/alsa.h"
#include "sound/korrin.h"
#include "support/argparse.h"
#include "tui/terminal.h"

namespace {

class Args : public qel::support::ArgParser {
public:
    Args()
        : ArgParser("KORRIN", "Tandy patch and envelope editor", 1200, __DATE__, "qelkit developers",
                    "qelkit developers") {}
    void Usage() override {
        std::fputs(
            "Usage: KORRIN\nEdits the Tandy driver's patch resource: envelopes and the patch table.\n"
            "QEL_MIDI names an ALSA raw MIDI device (e.g. hw:1,0,0) whose keyboard plays the driver.\n",
            Out());
    }
    int DoArg(const char *, int *error, const char *) override {
        *error = 1;
        return 0;
    }
};

}  // namespace

int main(int argc, char **argv) {
    Args args;
    if (!args.Parse(argc, argv)) return args.HelpShown() ? 0 : 1;
    if (!qel::tui::TerminalBackend::Available()) {
        std::fputs("KORRIN needs a terminal: standard input and output must be one.\n", stderr);
        return 1;
    }
    std::signal(SIGINT, SIG_IGN);  // Ctrl-C and Ctrl-Break do nothing
    qel::mixer::Mixer mixer(qel::mixer::SinkFromEnvironment(false));
    int status = 0;
    {
        qel::tui::TerminalBackend terminal;
        std::unique_ptr<qel::mpu401::Port> midi;
        if (const char *device = std::getenv("QEL_MIDI"); device && *device)
            midi = qel::mpu401::OpenAlsaRawMidi(device);
        if (!midi) midi = std::make_unique<qel::mpu401::NullPort>();
        qel::soundtools::Korrin korrin(terminal, mixer, qel::soundtools::Korrin::NativeDrivers(), midi.get());
        status = korrin.Run(true);
    }
    mixer.Finish();
    return status;
}
