// The frame every small audio tool runs in: the command line (options with
// glued values, a file pattern, an optional output file or -o folder), the
// search over the pattern, one report line per file, the rewrite of each
// file through a temporary file, and the progress count-down.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/source.h"
#include "dos/replace.h"

namespace qel::audio {

struct ToolSpec {
    std::string name;                // "KAVSET"
    std::string tempName;            // the tool's temporary name; never taken as input
    std::string letters;             // accepted option letters (lower case); 'o' is the output folder
    bool outputFile = true;          // a second name is the one output file
    bool manyPatterns = false;       // every other argument is a pattern
    std::vector<std::string> words;  // whole arguments that select an operation ("*2", "/2")
    std::vector<std::string> usage;  // the usage text, line by line
};

struct Options {
    std::map<char, std::string> values;  // option letter (lower case) -> glued value
    std::vector<std::string> patterns;
    std::string outFile;
    std::string outDir;  // ends in '\', '/' or ':' when set
    std::string word;    // the operation word given, if any

    bool Has(char letter) const { return values.count(letter) != 0; }
    std::string Get(char letter) const {
        auto it = values.find(letter);
        return it == values.end() ? std::string() : it->second;
    }
};

// False when the usage text is to be shown (unknown option, missing or
// extra arguments, -h).
bool ParseCommandLine(const ToolSpec &tool, int argc, char **argv, Options &opts);
// Prints the usage text; returns the exit status for it (0).
int PrintUsage(const ToolSpec &tool);

// Parses a decimal (or 0x hexadecimal) option value within [lo, hi].
bool ParseNumber(const std::string &text, long lo, long hi, long &value);

// The file being converted.
class Input : public FileSource {
public:
    Input(int fd, uint64_t size) : FileSource(fd, size) {}
};

// Buffered writes to the temporary file; the first error is kept.
class Output {
public:
    explicit Output(dos::SafeWriter &w) : writer_(w) {}
    void Write(const void *data, size_t n);
    void Put(uint8_t b) {
        if (fill_ == sizeof buf_) Flush();
        buf_[fill_++] = b;
    }
    void Flush();
    uint64_t Written() const { return written_ + fill_; }
    bool Failed() const { return error_ != dos::Err::None; }
    dos::Err Error() const { return error_; }

private:
    dos::SafeWriter &writer_;
    uint8_t buf_[65536];
    size_t fill_ = 0;
    uint64_t written_ = 0;
    dos::Err error_ = dos::Err::None;
};

struct Outcome {
    enum Status { Done, Nothing, Failed } status = Done;
    std::string text;  // the result word, or the reason nothing was done
    static Outcome Ok(std::string t) { return {Done, std::move(t)}; }
    static Outcome Skip(std::string t) { return {Nothing, std::move(t)}; }
    static Outcome Fail(std::string t) { return {Failed, std::move(t)}; }
};

struct Job {
    const Options &opts;
    std::string name;  // the input's full name as the user's pattern spells it
    Input &in;
    Output *out;  // null when the tool only reports or edits in place
    int fd;       // the input's descriptor (read/write in edit mode)

    // Prints text to the report line.
    void Say(const std::string &text) const;
    // One step of the count-down.
    void Countdown(long n) const;
    // Copies `length` bytes from `offset` in blocks of `block`, handing each
    // block to `transform` (which may change it in place) before it is
    // written. Counts down from length / block + 1. False on a read error.
    bool Pump(uint64_t offset, uint64_t length, size_t block,
              const std::function<void(uint8_t *, size_t)> &transform = {}) const;
};

enum class FrameMode {
    Rewrite,  // output to a temporary file, renamed over the target
    Report,   // read only
    Edit,     // the input is opened for reading and writing and changed in place
};

struct FrameResult {
    int handled = 0;   // files looked at
    int failed = 0;    // files that failed
    int unopened = 0;  // of those, files that could not be opened
    int patternsEmpty = 0;
    int ExitStatus() const { return (failed || patternsEmpty) ? 1 : 0; }
};

using Convert = std::function<Outcome(Job &)>;

// Runs `convert` over every file of every pattern. With `printName` each
// report line starts "name: ".
FrameResult RunFrame(const ToolSpec &tool, const Options &opts, FrameMode mode, const Convert &convert,
                     bool printName = true);

// The standard copy block of the header tools.
constexpr size_t kCopyBlock = 30720;

}  // namespace qel::audio
