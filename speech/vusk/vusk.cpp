/*
 * Turns a text file and a sample's length into three new files: phonemes, timed phonemes and text
 * positions. Main reads the text, then converts, times and writes in stages, stopping at the first
 * failure; only a timing failure is held back until the files are written. Messages, the lipsync
 * engine's included, go through Log to the error file, or to stderr when no name was given.
 */
#include "vusk/vusk.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/file.h"
#include "dos/whole.h"
#include "lipsync/lipsync.h"
#include "support/argparse.h"

namespace qel::vusk {

namespace {

std::string errorFile;

// Appends a message and its zero byte to the error file.
void Log(const std::string &message) {
    if (errorFile.empty()) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return;
    }
    std::string old;
    // The file is rewritten whole, so earlier messages are read back first; the zero byte after
    // each one keeps them apart.
    if (dos::IsPlainFile(errorFile)) dos::ReadWholeFile(errorFile, old);
    old += message;
    old += '\0';
    dos::GuardedReplace(errorFile, old.data(), old.size());
}

// Writes a new file (an existing one is an error); the create and write
// failures have their own statuses.
int WriteNew(const std::string &name, const void *data, size_t size, int createStatus, int writeStatus) {
    if (dos::IsPlainFile(name) || dos::IsDirectory(name)) {
        Log("Can't create " + name);
        return createStatus;
    }
    const dos::Replaced r = dos::GuardedReplace(name, data, size);
    if (!r) {
        // A failure at the opening step means the file was never made; a later step counts as a
        // write failure.
        const bool created = r.step != dos::Replaced::Opening;
        Log(created ? "Can't write to\r" + name : "Can't create " + name);
        return created ? writeStatus : createStatus;
    }
    return kOk;
}

}  // namespace

int Main(int argc, char **argv) {
    if (argc >= 2 && support::ArgParser::IsHelpWord(argv[1])) {
        std::puts("Usage: VUSK errorfile samples rate textfile phonemefile timedfile positionfile");
        return 0;
    }
    // Without any argument there is no error file to name.
    errorFile = argc >= 2 ? argv[1] : "";
    // Set before the rules are loaded, so that messages from loading, converting and timing reach
    // the error file too.
    lipsync::SetErrorHook(Log);
    if (argc != 8) {
        char text[64];
        std::snprintf(text, sizeof text, "VUSK called with %d args\rinstead of %d", argc, 8);
        Log(text);
        return kArguments;
    }
    const uint32_t samples = uint32_t(std::strtoul(argv[2], nullptr, 10));
    const uint16_t rate = uint16_t(std::strtoul(argv[3], nullptr, 10));
    const std::string textFile = argv[4];
    if (!dos::IsPlainFile(textFile)) {
        Log("Can't open " + textFile);
        return kTextOpen;
    }
    std::string text;
    if (dos::ReadWholeFile(textFile, text, lipsync::kMaxText) != dos::Err::None) {
        Log("Can't read\r" + textFile);
        return kTextRead;
    }
    if (const size_t z = text.find('\0'); z != std::string::npos) text.resize(z);

    lipsync::Rules rules;
    if (!rules.LoadFile(lipsync::kRulesFileName)) return kNoPhonemes;
    const auto conv = lipsync::Convert(rules, text);
    if (!conv) return kNoPhonemes;
    std::string phonemes = conv->phonemes;
    phonemes += '\0';
    if (int s = WriteNew(argv[5], phonemes.data(), phonemes.size(), kPhoneticCreate, kPhoneticWrite)) return s;

    // The product needs 64 bits: 60 times a count above 71,582,788 passes 32 bits. 22,050 samples
    // at 11,025 give 120 ticks; a rate of 0 gives 0.
    const uint32_t ticks = rate ? uint32_t(uint64_t(samples) * 60 / rate) : 0;
    const auto timed = lipsync::TimePhonemes(conv->phonemes, int(std::min<uint32_t>(ticks, lipsync::kMaxTime)));
    std::string timedText = timed ? lipsync::TimedString(*timed) : "";
    // Without timing the file still gets this one zero byte.
    timedText += '\0';
    if (int s = WriteNew(argv[6], timedText.data(), timedText.size(), kTimedCreate, kTimedWrite)) return s;
    std::vector<uint8_t> positions;
    // Stored low byte first with no count or end mark: position 300 becomes 2C 01.
    for (uint16_t p : conv->positions) {
        positions.push_back(uint8_t(p));
        positions.push_back(uint8_t(p >> 8));
    }
    if (int s = WriteNew(argv[7], positions.data(), positions.size(), kTimedCreate, kTimedWrite)) return s;
    return timed ? kOk : kNoTiming;
}

}  // namespace qel::vusk
