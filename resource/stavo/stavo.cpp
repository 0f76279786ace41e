#include "stavo/stavo.h"

#include <signal.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "art/body.h"
#include "art/bufferfile.h"
#include "art/lzw.h"
#include "art/multpal.h"
#include "art/pic.h"
#include "art/view.h"
#include "compress/implode.h"
#include "console/console.h"
#include "dos/path.h"
#include "dos/replace.h"
#include "dos/whole.h"
#include "formats/msgres.h"
#include "formats/restypes.h"
#include "reslist/config.h"
#include "reslist/listfile.h"
#include "reslist/messages.h"
#include "support/argparse.h"
#include "volume/volume.h"

namespace qel::stavo {

using reslist::fatal;
using reslist::fatalLineNum;
using reslist::msg;
using reslist::msgLineNum;

namespace {

using art::detail::TakeError;

// A cel the interpreter cannot draw (it draws the split form, types 10 and
// 138) is compressed again, losslessly, into the split form.
void MakeDrawable(art::CelB &c, bool tablesToo) {
    const bool drawable = c.compressType == art::kSplit256 || (tablesToo && c.compressType == art::kSplit256Table);
    if (drawable || c.xDim == 0 || c.yDim == 0) return;
    c.Expand();
    c.Compress(1);
}

// Reads a view, picture or palette file (its bytes, already read) into the
// art library's object and writes the object again in resource form, as
// the interpreter reads it: no colour tag, never LZW-coded, every cel in a
// form it draws. False with *why set when the bytes cannot be read as such
// an object.
bool ReEncode(uint8_t type, const std::vector<uint8_t> &bytes, std::vector<uint8_t> &out, const char **why) {
    art::MemoryFile f(bytes.data(), bytes.size());
    // The resource form is checked against the volume's limit afterwards;
    // the buffer only has to hold anything that could be valid.
    art::BufferFile buffer(size_t{1} << 24);
    if (type == formats::RES_PALETTE) {
        art::MultPalB m;
        if ((*why = m.LoadOpenedFile(f))) return false;
        m.Write(buffer);
    } else if (type == formats::RES_PIC) {
        art::PicB pic;
        if ((*why = pic.LoadOpenedFile(f))) return false;
        if (art::CelB *c = pic.BkgCel()) MakeDrawable(*c, false);
        pic.Write(buffer);
    } else {
        f.ReadCh();
        const uint8_t form = f.ReadCh();
        f.ReadCh();
        f.Skip(f.ReadCh());
        art::ColorTag tag;
        tag.Read(f);
        art::ViewB v;
        {
            std::unique_ptr<art::LzInputFile> lz;
            if (form & 0x40) lz = std::make_unique<art::LzInputFile>(f);
            if (!f.error.Test()) v.Read(lz ? *lz : static_cast<art::File &>(f));
            const char *e = lz ? TakeError(*lz) : nullptr;
            const char *g = TakeError(f);
            if (e || g) {
                *why = e ? e : g;
                return false;
            }
        }
        for (int i = 0; i < v.LoopCount(); ++i)
            for (int j = 0; j < v[i].CelCount(); ++j) MakeDrawable(v[i][j], true);
        v.Write(buffer, 0);
    }
    if ((*why = TakeError(buffer))) return false;
    out = buffer.Data();
    return true;
}

const char *const kUsageLines[] = {
    "  -16      views and pictures are 16-colour files (*.v16, *.p16)",
    "  -a       audio maps: audio.txt into AUDIOMAP.MAP and AUDIO.MAP",
    "  -c       store every resource uncompressed",
    "  -e<n>    maximum number of entries (default 2000)",
    "  -f file  resource list file (default resource.txt)",
    "  -m       messages: message.txt into RESOURCE.MSG and MESSAGE.MAP",
    "  -o dir   output directory for the volume and the map",
    "  -w file  where file (default where)",
    "  -qn      accepted; no effect",
    "  -s       after each object, the bytes it added to the volume",
    "  -t       do not report text files that hold another type",
    "  -v       one line for each resource",
    "  -x       check the list file only; nothing is written",
};

void Usage(bool invalid) {
    const char *head = "Usage: STAVO [firstObject] [-flags...]";
    if (invalid) {
        msg("Invalid option %s", head);
        for (const char *l : kUsageLines) msg("%s", l);
    } else {
        std::printf("%s\n", head);
        for (const char *l : kUsageLines) std::printf("%s\n", l);
    }
}

struct Names {
    const char *list, *volume, *map;
};

Names NamesFor(Mode m) {
    switch (m) {
        case Mode::Messages: return {"message.txt", "RESOURCE.MSG", "MESSAGE.MAP"};
        case Mode::AudioMaps: return {"audio.txt", "AUDIOMAP.MAP", "AUDIO.MAP"};
        default: return {"resource.txt", "RESOURCE.000", "RESOURCE.MAP"};
    }
}

struct Counts {
    uint64_t read = 0;     // original sizes of the resources processed
    uint64_t written = 0;  // bytes the new entries added to the volume
};

class Builder : public reslist::ListHandler {
public:
    Builder(const Options &o, const reslist::ResConfig &config, dos::SafeWriter *vol, std::string volName)
        : o_(o),
          config_(config),
          volName_(std::move(volName)),
          vol_(vol),
          writer_([this](std::span<const uint8_t> b) { return Write(b); }, o.maxEntries) {}

    // Writes what is still buffered; false on a write error.
    bool Flush() {
        if (!vol_ || buffer_.empty()) return true;
        const bool ok = vol_->Write(buffer_.data(), buffer_.size()) == dos::Err::None;
        buffer_.clear();
        return ok;
    }

    void Resource(uint8_t type, uint16_t number, int line) override {
        SaveResource(type, number, line);
        if (type == formats::RES_SCRIPT) {
            SaveResource(formats::RES_TEXT, number, line);
            SaveResource(formats::RES_HEAP, number, line);
        }
    }
    void ObjectBegin(const std::string &) override { stack_.push_back({}); }
    void ObjectEnd(const std::string &name) override {
        const Counts c = stack_.back();
        stack_.pop_back();
        stack_.back().read += c.read;
        stack_.back().written += c.written;
        if (o_.perObject && !o_.checkOnly)
            msg("%s: %lu bytes of %lu added to volume", name.c_str(), (unsigned long)c.written, (unsigned long)c.read);
    }

    const volume::VolumeWriter &Writer() const { return writer_; }
    Counts Total() const { return stack_.front(); }

private:
    bool Write(std::span<const uint8_t> b) {
        buffer_.insert(buffer_.end(), b.begin(), b.end());
        return buffer_.size() < kFlushAt || Flush();
    }
    static constexpr size_t kFlushAt = 1 << 16;

    void Skip(int line, const std::string &path, const char *why) {
        msgLineNum(line, "%s: %s; the resource is left out.", path.c_str(), why);
    }

    void SaveResource(uint8_t type, uint16_t number, int line) {
        if (o_.checkOnly) return;
        const std::string path = config_.GetResFileName(type, number);
        FILE *f = path.empty() ? nullptr : dos::OpenPlainForRead(path);
        if (!f) {
            if (type == formats::RES_TEXT) return;
            msg("\n\nUnable to Find File: %s\n",
                path.empty() ? config_.ResNameMake(type, number).c_str() : path.c_str());
            msg("Press <ESC> to Exit or any other key to Continue");
            if (console::ReadKey() == console::kEsc) throw reslist::ToolExit{1};
            return;
        }
        std::vector<uint8_t> file;
        uint8_t chunk[16384];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) file.insert(file.end(), chunk, chunk + n);
        const bool readError = std::ferror(f) != 0;
        std::fclose(f);
        if (readError) {
            Skip(line, path, "read error");
            return;
        }
        if (file.empty() || file[0] != type) {
            if (type != formats::RES_TEXT || !o_.quietText)
                msgLineNum(line, "%s not found.", config_.ResNameMake(type, number).c_str());
            return;
        }
        ProcessDefault(type, number, line, path, file);
    }

    // Views, pictures and palettes are read through the art library and
    // packed in the resource form it writes (16-colour views and pictures
    // as their files hold them, after the art header); every other type
    // after its extra header.
    void ProcessDefault(uint8_t type, uint16_t number, int line, const std::string &path,
                        const std::vector<uint8_t> &file) {
        const bool art = type == formats::RES_VIEW || type == formats::RES_PIC;
        const bool pal = type == formats::RES_PALETTE;
        size_t start;
        if (art || pal) {
            if (file.size() < 4 || !(file[1] & 0x80)) {
                msg(art ? (type == formats::RES_VIEW ? "Not a Valid View: %s" : "Not a Valid Picture: %s")
                        : "Not a Palette: %s",
                    path.c_str());
                return;
            }
            start = 4 + size_t(file[3]) + (art ? 22 : 0);
        } else {
            if (file.size() < 2) {
                Skip(line, path, "the file ends inside its header");
                return;
            }
            start = 2 + size_t(file[1]);
        }
        if (start > file.size()) {
            Skip(line, path, "its header length runs past the end of the file");
            return;
        }
        std::span<const uint8_t> data(file.data() + start, file.size() - start);
        if ((art && !o_.sixteen) || pal) {
            const char *why = nullptr;
            if (!ReEncode(type, file, reencoded_, &why)) {
                Skip(line, path, why);
                return;
            }
            data = reencoded_;
        }
        if (type == formats::RES_MESSAGE) {
            const auto kept = formats::MessageKeptSize(data);
            if (!kept) {
                Skip(line, path, "its message size word runs past the end of the file");
                return;
            }
            data = data.first(*kept);
        }
        if (data.empty()) {
            // An entry must hold data: the interpreter refuses an empty one
            // as it refuses an empty patch file.
            Skip(line, path, "it holds no data");
            return;
        }
        if (data.size() > kMaxUnpacked)
            fatalLineNum(line, "%s holds %zu bytes; a resource may hold at most %zu.", path.c_str(), data.size(),
                         kMaxUnpacked);

        uint16_t method = volume::kStored;
        std::span<const uint8_t> stored = data;
        if (!o_.noCompress && type != formats::RES_MAP && !data.empty()) {
            const auto mode =
                type == formats::RES_MESSAGE ? compress::LiteralMode::Ascii : compress::LiteralMode::Binary;
            const compress::Result r = compress::Implode(data, mode, 4096, packed_, data.size());
            if (r == compress::Result::Ok && packed_.size() < data.size() && packed_.size() <= kMaxStored) {
                stored = packed_;
                method = art   ? (type == formats::RES_PIC ? volume::kImplodedPic : volume::kImplodedViewPal)
                         : pal ? volume::kImplodedViewPal
                               : volume::kImploded;
            }
        }
        if (stored.size() > kMaxStored)
            fatalLineNum(line, "%s holds %zu bytes, %zu as stored; a resource may hold at most %zu as stored.",
                         path.c_str(), data.size(), stored.size(), kMaxStored);
        Counts &c = stack_.back();
        if (o_.verbose)
            msg("ResType: %s   ResID: %d  Original Length: %u  Compressed: %u",
                std::string(config_.ResName(type)).c_str(), number, unsigned(data.size()), unsigned(stored.size()));

        const uint32_t before = writer_.Offset();
        switch (writer_.Add(type, number, method, uint16_t(data.size()), stored)) {
            case volume::VolumeWriter::AddResult::Added: c.read += data.size(); break;
            case volume::VolumeWriter::AddResult::Duplicate: break;  // adds nothing, and counts nothing
            case volume::VolumeWriter::AddResult::TooManyEntries:
                fatal("stavo: Maximum entries (%u) exceeded.  Use -e option.", o_.maxEntries);
            case volume::VolumeWriter::AddResult::VolumeFull:
                fatal("stavo: %s has reached 32 MB; no more entries fit.", volName_.c_str());
            case volume::VolumeWriter::AddResult::TooLarge:
                fatalLineNum(line, "%s is too large for a volume entry.", path.c_str());
            case volume::VolumeWriter::AddResult::WriteFailed:
                fatal("stavo: Couldn't write \"%s\": %s", volName_.c_str(), dos::ErrorText(vol_->Error()));
        }
        c.written += writer_.Offset() - before;
    }

    const Options &o_;
    const reslist::ResConfig &config_;
    std::string volName_;
    dos::SafeWriter *vol_;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> reencoded_;
    volume::VolumeWriter writer_;
    std::vector<uint8_t> packed_;
    std::vector<Counts> stack_{Counts{}};  // the whole build, then one per open object
};

// A signal that ends the run (a closed pipe, an interrupt, a hang-up)
// removes the temporary volume and map before the program ends, as any
// other failure does; the old volume and map stay. While the pair is being
// committed those signals wait, so that they never cut the commit in two.
class TemporaryGuard {
public:
    TemporaryGuard() {
        for (int sig : kSignals) {
            struct sigaction sa {};
            sa.sa_handler = OnSignal;
            sigemptyset(&sa.sa_mask);
            sigaction(sig, &sa, &old_[Slot(sig)]);
        }
    }
    ~TemporaryGuard() {
        for (int sig : kSignals) sigaction(sig, &old_[Slot(sig)], nullptr);
        if (held_) sigprocmask(SIG_SETMASK, &oldMask_, nullptr);
        count_ = 0;
    }
    TemporaryGuard(const TemporaryGuard &) = delete;
    TemporaryGuard &operator=(const TemporaryGuard &) = delete;

    void Add(const dos::SafeWriter &w) {
        const int n = count_;
        if (n >= int(kMax)) return;
        std::snprintf(paths_[n], sizeof paths_[n], "%s", w.TemporaryHostPath().c_str());
        count_ = n + 1;
    }
    // From here on the signals wait until the guard ends.
    void Hold() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kSignals) sigaddset(&set, sig);
        held_ = sigprocmask(SIG_BLOCK, &set, &oldMask_) == 0;
    }

private:
    static constexpr int kSignals[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM};
    static constexpr size_t kMax = 2;
    static size_t Slot(int sig) {
        for (size_t i = 0; i < std::size(kSignals); ++i)
            if (kSignals[i] == sig) return i;
        return 0;
    }
    static void OnSignal(int sig) {
        const int n = count_;
        for (int i = 0; i < n; ++i) dos::RemoveFromSignal(paths_[i]);
        signal(sig, SIG_DFL);
        raise(sig);
    }
    static inline char paths_[kMax][4096];
    static inline volatile sig_atomic_t count_ = 0;
    struct sigaction old_[std::size(kSignals)]{};
    sigset_t oldMask_{};
    bool held_ = false;
};

}  // namespace

namespace {

// STAVO's switches on the shared command line. Letters are taken in either
// case; -e takes the rest of its word, -f, -o and -w the rest of their word
// or the next word.
class Args : public support::ArgParser {
public:
    explicit Args(Options &o) : ArgParser("STAVO", "Resource volume builder", 0, __DATE__, kAuthor, kAuthor), o_(o) {}

    void Banner() override {
        std::fprintf(Out(), "STAVO %s  Resource volume builder, by %s.\nCopyright %s, %s.\n", kVersion, kAuthor,
                     kAuthor, __DATE__);
    }
    void Usage() override { stavo::Usage(false); }

    int DoArg(const char *word, int *, const char *) override {
        if (!*word || std::strcmp(word, "-") == 0 || std::strcmp(word, "/") == 0) return Invalid();
        o_.firstObject = word;
        return 1;
    }

    int DoFlag(const char **cursor, int *errorFlag) override {
        const char *p = *cursor;
        switch (char(std::tolower(static_cast<unsigned char>(*p)))) {
            case '1':
                if (p[1] != '6') return Invalid();
                o_.sixteen = true;
                ++*cursor;
                return 1;
            case 'a': o_.mode = Mode::AudioMaps; return 1;
            case 'm': o_.mode = Mode::Messages; return 1;
            case 'c': o_.noCompress = true; return 1;
            case 's': o_.perObject = true; return 1;
            case 't': o_.quietText = true; return 1;
            case 'v': o_.verbose = true; return 1;
            case 'x': o_.checkOnly = true; return 1;
            case 'q':
                while (std::isdigit(static_cast<unsigned char>(p[1]))) ++p;
                *cursor = p;
                return 1;
            case 'e': {
                const std::string rest = p + 1;
                if (rest.empty() || rest.size() > 9 || rest.find_first_not_of("0123456789") != std::string::npos)
                    return Invalid();
                o_.maxEntries = unsigned(std::strtoul(rest.c_str(), nullptr, 10));
                *cursor = p + std::strlen(p);
                return 1;
            }
            case 'f':
            case 'o':
            case 'w': {
                const char c = char(std::tolower(static_cast<unsigned char>(*p)));
                std::string value = p + 1;
                if (value.empty()) {
                    const char *next = TakeNextWord();
                    if (!next) return Invalid();
                    value = next;
                }
                (c == 'f' ? o_.listFile : c == 'o' ? o_.outDir : o_.whereFile) = value;
                *cursor = p + std::strlen(p);
                return 1;
            }
            case 'h':
            case '?': ShowHelp(); return 0;
            default: return Invalid();
        }
    }

private:
    static constexpr const char *kAuthor = "qelkit developers";
    int Invalid() {
        stavo::Usage(true);
        return 0;
    }
    Options &o_;
};

}  // namespace

bool ParseCommandLine(int argc, char **argv, Options &o, int *status) {
    Args args(o);
    const bool ok = args.Parse(argc, argv) != 0;
    *status = ok || args.HelpShown() ? 0 : 1;
    return ok;
}

int Run(const Options &o) {
    reslist::SetProgramName("STAVO");
    const Names names = NamesFor(o.mode);
    const std::string listName = o.listFile.empty() ? names.list : o.listFile;

    reslist::ListFile list;
    if (!list.Load(listName)) fatal("stavo: Driver file, %s, not found.", listName.c_str());
    reslist::ResConfig config(o.sixteen);
    if (!config.ReadConfigFile(o.whereFile, "where")) fatal("stavo: can't open 'where' file.");

    // The folder as the user typed it, so that messages name files the
    // user can type back.
    const std::string dir = dos::WithSeparator(o.outDir);
    const std::string volName = dir + names.volume;
    const std::string mapName = dir + names.map;

    if (o.checkOnly) {
        // Checking touches no file.
        Builder b(o, config, nullptr, volName);
        return list.MakeObj(config, b, o.firstObject, 0) && list.Errors() == 0 ? 0 : 1;
    }

    // Both outputs go to temporary files that replace the old volume and
    // map only when the whole build has succeeded.
    dos::SafeWriter vol;
    if (vol.Open(volName) != dos::Err::None) fatal("Can't create %s", volName.c_str());
    TemporaryGuard guard;
    guard.Add(vol);
    Builder b(o, config, &vol, volName);
    // Without its first object the build has nothing to do: the old volume
    // and map stay.
    if (!list.MakeObj(config, b, o.firstObject, 0)) throw reslist::ToolExit{1};
    if (!b.Flush()) fatal("stavo: Couldn't write \"%s\": %s", volName.c_str(), dos::ErrorText(vol.Error()));

    const Counts t = b.Total();
    msg("%s is %lu bytes long.", names.volume, (unsigned long)b.Writer().Offset());
    msg("Bytes read: %lu", (unsigned long)t.read);
    msg("Bytes written: %lu", (unsigned long)t.written);
    msg("Compression: %lu%%", (unsigned long)(t.read > t.written ? (t.read - t.written) * 100 / t.read : 0));

    msg("Sorting...");
    std::string error;
    const auto map = b.Writer().Map(&error);
    if (!map) fatal("stavo: %s: %s", mapName.c_str(), error.c_str());
    dos::SafeWriter m;
    if (m.Open(mapName) != dos::Err::None) fatal("stavo: Couldn't create \"%s\"", mapName.c_str());
    guard.Add(m);
    // Every byte of both files is written before either is renamed, so a
    // full disk cannot leave a new volume beside the old map.
    if (const dos::Err e = m.Write(map->data(), map->size()); e != dos::Err::None)
        fatal("stavo: Couldn't write \"%s\": %s", mapName.c_str(), dos::ErrorText(e));

    // The volume and the map that indexes it are replaced together, or
    // neither is.
    size_t failed = 0;
    guard.Hold();
    if (const dos::Err e = dos::CommitTogether({{&vol, volName}, {&m, mapName}}, &failed); e != dos::Err::None)
        fatal("stavo: Couldn't write \"%s\": %s", (failed == 0 ? volName : mapName).c_str(), dos::ErrorText(e));
    return 0;
}

int Main(int argc, char **argv) {
    Options o;
    int status = 0;
    if (!ParseCommandLine(argc, argv, o, &status)) return status;
    try {
        return Run(o);
    } catch (const reslist::ToolExit &e) {
        return e.status;
    }
}

}  // namespace qel::stavo
