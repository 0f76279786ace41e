/*
 * Runs a tool's conversion over the files named on its command line. ParseCommandLine turns the
 * arguments into Options; RunFrame expands the patterns, opens each file and hands a Job to the
 * convert callback. What the callback writes passes through Output's buffer to a dos::SafeWriter,
 * and the Outcome it returns decides whether that is committed or discarded. A file that fails is
 * counted in FrameResult and the loop goes on to the next.
 */
#include "audio/frame.h"

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "dos/drives.h"
#include "dos/file.h"
#include "dos/path.h"
#include "dos/whole.h"
#include "support/argparse.h"

namespace qel::audio {

namespace {

// The audio tools on the shared command line: one option letter per word
// with its value glued on, whole words that select an operation, and file
// patterns. No banner; the caller prints the usage after a refusal.
class Args : public support::ArgParser {
public:
    Args(const ToolSpec &tool, Options &opts, std::vector<std::string> &names)
        : ArgParser(tool.name.c_str(), "", 0, "", "", ""), tool_(tool), opts_(opts), names_(names) {}

    void Banner() override {}
    void Usage() override {}

    int DoArg(const char *word, int *, const char *) override {
        // Operation words are tested first; otherwise one like "*2" would be taken for a file
        // pattern.
        if (TakeOperationWord(word)) return !refused_;
        if (!std::strcmp(word, "-")) return 0;
        names_.push_back(word);
        return 1;
    }

    int DoFlag(const char **cursor, int *) override {
        // An operation word that starts with a switch character arrives here, not in DoArg. It is
        // matched whole, and the cursor is moved to its end so that no part of it is read as a
        // letter.
        const char *word = CurrentWord();
        if (TakeOperationWord(word)) {
            *cursor = word + std::strlen(word);
            return !refused_;
        }
        if (*cursor != word + 1) return 0;  // one letter per word
        char letter = char(std::tolower(static_cast<unsigned char>(**cursor)));
        if (tool_.letters.find(letter) == std::string::npos) return 0;
        // The rest of the word is the value, in the case typed: "-R22050" gives letter r and
        // "22050". Only 'o' insists on a value here; other letters may store an empty one.
        std::string value = *cursor + 1;
        *cursor += value.size();
        if (letter == 'o') {
            if (value.empty()) return 0;
            // In the form the user typed it, so messages name paths the
            // user can type back.
            value = dos::WithSeparator(value);
            opts_.outDir = value;
            dirGiven = true;
        }
        // A repeated letter overwrites the earlier value.
        opts_.values[letter] = value;
        return 1;
    }

    bool dirGiven = false;

private:
    // True for one of the tool's operation words; a second one is refused.
    bool TakeOperationWord(const char *word) {
        for (const auto &w : tool_.words) {
            if (w == word) {
                if (!opts_.word.empty()) refused_ = true;
                opts_.word = word;
                return true;
            }
        }
        return false;
    }

    const ToolSpec &tool_;
    Options &opts_;
    std::vector<std::string> &names_;
    bool refused_ = false;
};

}  // namespace

bool ParseCommandLine(const ToolSpec &tool, int argc, char **argv, Options &opts) {
    // Nothing carries over from an earlier parse. After a false return opts may be partly filled.
    opts = Options{};
    std::vector<std::string> names;
    Args args(tool, opts, names);
    if (!args.Parse(argc, argv)) return false;
    if (names.empty()) return false;
    if (tool.manyPatterns) {
        opts.patterns = names;
        return true;
    }
    if (names.size() > 2 || (names.size() == 2 && !tool.outputFile)) return false;
    opts.patterns.push_back(names[0]);
    if (names.size() == 2) {
        // An output file and an output folder exclude each other.
        if (args.dirGiven) return false;
        opts.outFile = names[1];
    }
    return true;
}

int PrintUsage(const ToolSpec &tool) {
    for (const auto &line : tool.usage) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return 0;
}

bool ParseNumber(const std::string &text, long lo, long hi, long &value) {
    if (text.empty()) return false;
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 0);
    // Base 0 takes "0x10" as 16 and a leading zero as octal, so "010" is 8. errno catches overflow
    // and *end trailing text such as "12k". On failure value keeps its old content.
    if (errno || *end != '\0' || v < lo || v > hi) return false;
    value = v;
    return true;
}

void Output::Write(const void *data, size_t n) {
    auto *p = static_cast<const uint8_t *>(data);
    if (fill_ + n > sizeof buf_) {
        // Buffered bytes must go out first to keep the order. Data that would fill the whole
        // buffer then goes straight to the writer; smaller pieces start a fresh buffer.
        Flush();
        if (n >= sizeof buf_) {
            if (error_ == dos::Err::None) error_ = writer_.Write(p, n);
            written_ += n;
            return;
        }
    }
    std::memcpy(buf_ + fill_, p, n);
    fill_ += n;
}

void Output::Flush() {
    if (fill_ && error_ == dos::Err::None) error_ = writer_.Write(buf_, fill_);
    // The count rises and the buffer empties even after an error, so later calls still have room.
    // Written() therefore tells what was accepted, not what reached the disk.
    written_ += fill_;
    fill_ = 0;
}

void Job::Say(const std::string &text) const {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

void Job::Countdown(long n) const {
    // The number is padded to five characters plus a space, and six backspaces return the cursor,
    // so the next text overwrites it.
    std::printf("%-5ld \b\b\b\b\b\b", n);
    std::fflush(stdout);
}

bool Job::Pump(uint64_t offset, uint64_t length, size_t block,
               const std::function<void(uint8_t *, size_t)> &transform) const {
    std::vector<uint8_t> buf(block);
    // block must not be 0. For 70000 bytes in blocks of 30720 this starts at 3 and shows 3, 2, 1;
    // an exact multiple such as 61440 stops at 2.
    long count = long(length / block) + 1;
    while (length > 0) {
        Countdown(count--);
        size_t n = size_t(std::min<uint64_t>(block, length));
        // Blocks already handed to out stay there, so the tool must not report Done after a false
        // return, or RunFrame would commit the partial output.
        if (!in.ReadAt(offset, buf.data(), n)) return false;
        if (transform) transform(buf.data(), n);
        // A write error doesn't stop the loop; Output remembers it and RunFrame checks it before
        // the commit.
        if (out) out->Write(buf.data(), n);
        offset += n;
        length -= n;
    }
    return true;
}

namespace {

std::string DosText(dos::Err e) { return dos::ErrorText(e); }

// The same file, by case-insensitive comparison of the full names.
bool SameName(std::string_view a, std::string_view b) {
    auto norm = [](std::string_view s) {
        std::string r = dos::Upper(s);
        for (auto &c : r)
            if (c == '/') c = '\\';
        return r;
    };
    return norm(a) == norm(b);
}

// The output as messages name it: in place, the temporary file the new
// contents go to before they replace the original.
std::string OutputName(const std::string &target, bool inPlace) {
    return inPlace ? "the temporary file for " + target : target;
}

}  // namespace

FrameResult RunFrame(const ToolSpec &tool, const Options &opts, FrameMode mode, const Convert &convert,
                     bool printName) {
    FrameResult result;
    for (const auto &pattern : opts.patterns) {
        std::vector<std::string> found = dos::FindFileNames(pattern);
        if (found.empty()) {
            std::printf("No files found: %s.\n", pattern.c_str());
            ++result.patternsEmpty;
            continue;
        }
        std::string prefix, ignored;
        dos::SplitLast(pattern, prefix, ignored);
        for (const auto &entry : found) {
            // The search returns bare names, so the pattern's folder is put back in front.
            std::string name = prefix + entry;
            std::string target = name;
            if (!opts.outDir.empty())
                target = opts.outDir + entry;
            else if (!opts.outFile.empty())
                target = opts.outFile;
            // Files skipped here or on the next line produce no report line and aren't counted as
            // handled.
            if (!tool.tempName.empty() && SameName(entry, tool.tempName)) continue;
            // With an output folder that is the source folder, the file would replace itself.
            if (mode == FrameMode::Rewrite && !opts.outDir.empty() && SameName(name, target)) continue;
            ++result.handled;
            // In place, the output is a temporary file beside the original.
            const bool inPlace = opts.outDir.empty() && opts.outFile.empty();
            if (printName) std::printf("%s: ", name.c_str());
            std::fflush(stdout);

            // Without the name in front, the message names the file.
            const std::string cantOpen = printName ? "Can't open" : "Can't open " + name;
            int fd = dos::Open(name, mode == FrameMode::Edit ? O_RDWR : O_RDONLY);
            if (fd < 0) {
                std::printf("%s\n", cantOpen.c_str());
                ++result.failed;
                ++result.unopened;
                continue;
            }
            std::optional<uint64_t> size = dos::FileSizeOf(fd);
            if (!size) {
                std::printf("%s\n", cantOpen.c_str());
                // Nothing owns the descriptor, so each early exit after the open has to close it.
                dos::Close(fd);
                ++result.failed;
                ++result.unopened;
                continue;
            }
            Input in(fd, *size);
            // Declared before out, which holds a reference to it and so must be destroyed first.
            dos::SafeWriter writer;
            std::unique_ptr<Output> out;
            if (mode == FrameMode::Rewrite) {
                dos::Err e = writer.Open(target);
                if (e != dos::Err::None) {
                    std::printf("Can't open %s%s (%s)\n", inPlace ? "" : "output file ",
                                OutputName(target, inPlace).c_str(), DosText(e).c_str());
                    dos::Close(fd);
                    ++result.failed;
                    continue;
                }
                out = std::make_unique<Output>(writer);
            }
            Job job{opts, name, in, out.get(), fd};
            Outcome oc = convert(job);
            // An edit in place is only done when the file closes cleanly.
            if (dos::Close(fd) != 0 && mode == FrameMode::Edit && oc.status == Outcome::Done)
                oc = Outcome::Fail(std::string("write error: ") + DosText(dos::FromErrno(errno)));
            if (oc.status == Outcome::Done && out) {
                // The last buffered bytes may be the ones that fail, so the flush must come before
                // the error test.
                out->Flush();
                dos::Err e = out->Failed() ? out->Error() : writer.Commit();
                if (e != dos::Err::None) {
                    writer.Discard();
                    std::printf("write error on %s: %s; the original is kept\n", OutputName(target, inPlace).c_str(),
                                DosText(e).c_str());
                    ++result.failed;
                    continue;
                }
            } else if (out) {
                // Nothing and Failed both drop the temporary file and leave the target as it was;
                // only Failed counts towards the exit status.
                writer.Discard();
            }
            std::printf("%s\n", oc.text.c_str());
            if (oc.status == Outcome::Failed) ++result.failed;
        }
    }
    std::fflush(stdout);
    return result;
}

}  // namespace qel::audio
