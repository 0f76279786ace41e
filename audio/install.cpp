/*
 * Rebuilds the audio volumes of an installation with their samples decoded, and adjusts the maps
 * that point into them. Installer opens the old volumes, then takes the loose map files and after
 * them the maps inside RESOURCE.000; both go through ConvertMap, which converts one sample per
 * entry, appends it to the new volume and records where it landed. The running length of each new
 * volume is the shared state that ties samples to map entries. Output stays in staged writers
 * until Commit hands them over in one call. ConvertSample also works alone, and PreldaMain puts a
 * command line in front of InstallAudio.
 */
#include "audio/install.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>

#include "audio/adpcm.h"
#include "audio/delta.h"
#include "audio/format.h"
#include "dos/file.h"
#include "dos/replace.h"
#include "dos/whole.h"
#include "formats/audio.h"
#include "formats/bytes.h"
#include "formats/restypes.h"
#include "support/argparse.h"
#include "volume/volume.h"

namespace qel::audio {

using namespace qel::formats;

namespace {

constexpr size_t kInputBlock = 8192;
constexpr size_t kSilenceBlock = 512;
constexpr uint8_t kSilence = 0x80;

// A window of another source, from `from` to its end or `from + size`.
class WindowSource : public ByteSource {
public:
    WindowSource(const ByteSource &src, uint64_t from, uint64_t size) : src_(src), from_(from), size_(size) {}
    // A start at or past the end gives an empty window, so the unsigned subtraction never wraps.
    WindowSource(const ByteSource &src, uint64_t from)
        : WindowSource(src, from, from < src.Size() ? src.Size() - from : 0) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void *buffer, size_t n) const override {
        // The offset is tested first so that size_ - offset cannot wrap, and n is compared with
        // the remainder because offset + n could overflow. With a size of 100, offset 90 and n 10
        // pass, while offset 90 and n 11 fail without touching the source.
        if (offset > size_ || n > size_ - offset) return false;
        return src_.ReadAt(from_ + offset, buffer, n);
    }

private:
    const ByteSource &src_;
    uint64_t from_, size_;
};

// Stores x low byte first over four bytes that must already exist in v; it does not grow the
// vector.
void PutU32At(std::vector<uint8_t> &v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = uint8_t(x >> (8 * i));
}

// Appends header, data and silence to out, then goes back and fills in the length once the amount
// of data is known. On a false return out keeps whatever was appended so far, so the caller has to
// discard it.
bool ConvertZam(const ByteSource &in, const AudioInfo &info, uint64_t volumePos, std::vector<uint8_t> &out) {
    if (info.Truncated()) return false;
    const size_t start = out.size();
    std::vector<uint8_t> head(info.dataOffset);
    if (!in.ReadAt(0, head.data(), head.size())) return false;
    const bool compressed = (info.flags & AUDIO_COMPRESSED) != 0;
    // Byte 8 of the header holds the flags. The data written below is no longer compressed, so the
    // bit must go or a reader would decode it a second time.
    head[8] = uint8_t(info.flags & ~AUDIO_COMPRESSED);
    out.insert(out.end(), head.begin(), head.end());
    std::vector<uint8_t> block(kInputBlock), decoded(2 * kInputBlock);
    // Kept outside the loop so that one prediction runs through the whole sample; starting afresh
    // at every 8192-byte block would break the signal at each block edge.
    uint8_t prediction = kDeltaStartPrediction;
    uint64_t left = info.declaredLength, pos = info.dataOffset, data = 0;
    while (left > 0) {
        size_t n = size_t(std::min<uint64_t>(left, kInputBlock));
        if (!in.ReadAt(pos, block.data(), n)) return false;
        if (compressed) {
            // Each compressed byte yields two output bytes, which is why decoded is twice as large
            // as block and data grows by 2 * n.
            DeltaDecode(kDefaultDeltaSteps, block.data(), n, decoded.data(), prediction);
            out.insert(out.end(), decoded.begin(), decoded.begin() + 2 * n);
            data += 2 * n;
        } else {
            out.insert(out.end(), block.begin(), block.begin() + n);
            data += n;
        }
        pos += n;
        left -= n;
    }
    // Silence: as many bytes as the new volume's length after the sample,
    // AND 511.
    uint64_t pad = (volumePos + (out.size() - start)) & (kSilenceBlock - 1);
    out.insert(out.end(), size_t(pad), kSilence);
    // The header has four bytes for the length, and decoding can double the data, so an input that
    // fitted may not fit any more.
    if (data + pad > 0xFFFFFFFFu) return false;
    // The length field starts at byte 9 of the header, and the silence counts as part of the
    // sample.
    PutU32At(out, start + 9, uint32_t(data + pad));
    return true;
}

// Writes a header with a length of 0, appends the samples and patches the length at the end. ADPCM
// always passes through 16-bit samples; PCM is copied unless it has to be narrowed. As in
// ConvertZam, a failure can leave partial output behind.
bool ConvertWave(const ByteSource &in, const AudioInfo &info, bool eightBit, std::vector<uint8_t> &out) {
    uint8_t flags = 0;
    const bool adpcm = info.formatTag == kWaveFormatAdpcm;
    AdpcmFormat format;
    if (adpcm && !ReadAdpcmFormat(in, info, format, nullptr)) return false;
    const bool sixteen = adpcm || info.bits == 16;
    const bool narrow = sixteen && eightBit;  // 16-bit samples become 8-bit
    // 16-bit output is marked signed. 8-bit output gets neither flag, which matches the unsigned
    // bytes that put16 makes when narrowing.
    if (sixteen && !eightBit) flags |= AUDIO_16BIT | AUDIO_SIGNED;
    if (info.channels == 2) flags |= AUDIO_STEREO;
    const size_t start = out.size();
    auto head = MakeAudioHeader(info.rate, flags, 0);
    out.insert(out.end(), head.begin(), head.end());
    auto put16 = [&](const int16_t *s, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            uint16_t v = uint16_t(s[i]);
            if (narrow) {
                // Keeps the high byte and flips its sign bit, turning signed into unsigned: -32768
                // becomes 0x00, 0 becomes 0x80 and 32767 becomes 0xFF.
                out.push_back(uint8_t((v >> 8) ^ 0x80));
            } else {
                out.push_back(uint8_t(v));
                out.push_back(uint8_t(v >> 8));
            }
        }
    };
    uint64_t left = info.dataLength, pos = info.dataOffset;
    if (adpcm) {
        // Whole blocks from chunks of at most 8192 bytes; a block larger
        // than that is read on its own.
        size_t chunk = std::max<size_t>(kInputBlock / format.blockAlign, 1) * format.blockAlign;
        std::vector<uint8_t> block(chunk);
        std::vector<int16_t> samples(size_t(format.samplesPerBlock) * format.channels);
        while (left > 0) {
            size_t n = size_t(std::min<uint64_t>(left, chunk));
            if (!in.ReadAt(pos, block.data(), n)) return false;
            for (size_t b = 0; b < n; b += format.blockAlign) {
                // The last block of the data may be short, so the decoder is told how many bytes
                // there really are. Its answer is the number of 16-bit values to write, or
                // negative on failure.
                long got = DecodeAdpcmBlock(format, block.data() + b, std::min<size_t>(format.blockAlign, n - b),
                                            samples.data());
                if (got < 0) return false;
                put16(samples.data(), size_t(got));
            }
            pos += n;
            left -= n;
        }
    } else {
        std::vector<uint8_t> block(kInputBlock);
        std::vector<int16_t> samples(kInputBlock / 2);
        while (left > 0) {
            size_t n = size_t(std::min<uint64_t>(left, kInputBlock));
            if (!in.ReadAt(pos, block.data(), n)) return false;
            if (narrow) {
                // Only the last read can have an odd length, as 8192 is even. A lone last byte is
                // dropped: with n = 5 two samples are read and two are written.
                for (size_t i = 0; i + 1 < n; i += 2) samples[i / 2] = ReadS16(block.data() + i);
                put16(samples.data(), n / 2);
            } else {
                out.insert(out.end(), block.begin(), block.begin() + n);
            }
            pos += n;
            left -= n;
        }
    }
    uint64_t data = out.size() - start - head.size();
    if (data > 0xFFFFFFFFu) return false;
    PutU32At(out, start + 9, uint32_t(data));
    return true;
}

// One volume being rebuilt.
struct Volume {
    std::string name;  // "RESOURCE.AUD"
    int fd = -1;
    std::unique_ptr<FileSource> src;
    dos::SafeWriter out;
    // Length of the new volume so far, and therefore the position of the next entry. It must grow
    // by exactly what is written to out, or later map entries would point to the wrong place.
    uint64_t written = 0;
    ~Volume() {
        if (fd >= 0) dos::Close(fd);
    }
};

// Makes a directory that a file name can be appended to directly: "GAME" becomes "GAME\", while
// "C:" stays as it is and so still means the current directory of that drive.
std::string WithBackslash(std::string dir) {
    if (dir.empty()) return ".\\";
    char last = dir.back();
    if (last != '\\' && last != ':' && last != '/') dir += '\\';
    return dir;
}

// Holds the state of one run. The options are kept by reference, so they must outlive the object.
// Steps report failure through Fail, which fills result_ and returns false for the caller to pass
// on.
class Installer {
public:
    explicit Installer(const InstallOptions &o) : opts_(o) {}

    // The order matters: the volumes must be open before a map is converted, and loose map files
    // go first because their numbers in done_ make ResourceMaps skip the resources of the same
    // number. Commit comes last, after every step has succeeded.
    InstallResult Run() {
        const std::string audDir = opts_.audDir.empty() ? opts_.resDir : opts_.audDir;
        if (!opts_.speechOnly && !OpenVolume(sfx_, audDir, "RESOURCE.SFX", "Can not open temporary sfx file."))
            return result_;
        if (!OpenVolume(aud_, audDir, "RESOURCE.AUD", "Can not open temporary aud file.")) return result_;
        if (!StrayMaps()) return result_;
        if (!ResourceMaps()) return result_;
        return Commit();
    }

private:
    bool Fail(InstallError e, std::string text) {
        result_.error = e;
        result_.message = std::move(text);
        return false;
    }

    bool OpenVolume(std::unique_ptr<Volume> &v, const std::string &audDir, const char *name, const char *noTemp) {
        int fd = dos::Open(audDir + name, O_RDONLY);
        if (fd < 0) return true;  // a volume that is not there is needed only by its maps
        v = std::make_unique<Volume>();
        v->name = name;
        v->fd = fd;
        v->src = std::make_unique<FileSource>(fd, dos::FileSizeOf(fd).value_or(0));
        // The old volume is read from audDir, but its replacement always goes to resDir.
        if (v->out.Open(opts_.resDir + name) != dos::Err::None) return Fail(InstallError::NoTemporary, noTemp);
        return true;
    }

    // Converts every sample the map addresses and rewrites its body.
    bool ConvertMap(std::span<const uint8_t> body, uint16_t number, const std::string &label, InstallError bad,
                    const std::string &badText, std::vector<uint8_t> &rewritten) {
        const bool effects = number == kEffectMapNumber;
        AudioMap map;
        if (!WalkAudioMap(body, effects, opts_.layout, map, nullptr)) return Fail(bad, badText);
        // With speechOnly the effects map is also served from RESOURCE.AUD, since RESOURCE.SFX was
        // not opened at all. The pointer is null when the volume was not found, which becomes an
        // error only here, once a map needs it.
        Volume *v = (effects && !opts_.speechOnly) ? sfx_.get() : aud_.get();
        if (!v)
            return Fail(InstallError::NoVolume,
                        effects && !opts_.speechOnly ? "Can not open RESOURCE.SFX." : "Can not open RESOURCE.AUD.");
        // Runs parallel to map.entries: places[k] is the new position of entry k. Entries are not
        // compared with each other, so two that share an old offset get a copy each.
        std::vector<uint64_t> places;
        std::vector<uint8_t> bytes;
        for (size_t k = 0; k < map.entries.size(); ++k) {
            const AudioMapEntry &e = map.entries[k];
            bytes.clear();
            // Speech entries keep their sync and lip-sync blocks in front of
            // the sample; the entry points at the first of them.
            uint64_t blocks = uint64_t(e.syncLength) + e.lipSyncLength;
            if (blocks) {
                bytes.resize(size_t(blocks));
                if (!v->src->ReadAt(e.offset, bytes.data(), bytes.size()))
                    return Fail(InstallError::BadSample, "Invalid audio in RESOURCE.AUD.");
            }
            WindowSource sample(*v->src, e.offset + blocks);
            // bytes already holds the sync blocks at this point, and v->written is the position of
            // the first of them; ConvertSample adds the two to find where the sample itself will
            // lie.
            if (e.offset + blocks > v->src->Size() || !ConvertSample(sample, v->written, opts_.eightBit, bytes))
                return Fail(InstallError::BadSample, "Invalid audio in RESOURCE.AUD.");
            if (opts_.debug)
                std::fprintf(opts_.log, "%s entry %zu: %llu -> %llu\n", label.c_str(), k + 1,
                             (unsigned long long)e.offset, (unsigned long long)v->written);
            // Recorded before written moves on, so the entry again points at its sync blocks, or
            // at the sample when it has none.
            places.push_back(v->written);
            if (v->out.Write(bytes.data(), bytes.size()) != dos::Err::None)
                return Fail(InstallError::DiskFull, "Disk full.");
            v->written += bytes.size();
            ++result_.samples;
        }
        if (!RewriteAudioMap(body, map, places, rewritten, nullptr))
            return Fail(InstallError::VolumeTooLarge, "The new audio volume is too large for map '" + label + "'.");
        ++result_.mapsRewritten;
        return true;
    }

    bool StrayMaps() {
        for (const std::string &name : dos::FindFileNames(opts_.resDir + "*.MAP")) {
            // The pattern also matches RESOURCE.MAP, which is not a loose audio map; only names
            // that start with a digit carry a map number.
            if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
            const std::string path = opts_.resDir + name;
            std::vector<uint8_t> bytes;
            bool tooLarge = false;
            dos::Err e = dos::ReadWholeFile(path, bytes, opts_.mapLimit, &tooLarge);
            if (tooLarge)
                return Fail(InstallError::MapTooLarge,
                            "Map file '" + name + "' execeeds " + std::to_string(opts_.mapLimit) + " bytes.");
            // Byte 0 is the resource type and byte 1 the number of further header bytes before the
            // body: a value of 4 puts the body at offset 6. The size is tested first so that
            // neither byte is read from a shorter file.
            if (e != dos::Err::None || bytes.size() < 2 || bytes[0] != RES_MAP || size_t(2 + bytes[1]) > bytes.size())
                return Fail(InstallError::BadMapFile, "Invalid map file: '" + name + "'.");
            uint16_t number = uint16_t(std::strtoul(name.c_str(), nullptr, 10));
            const size_t bodyAt = 2u + bytes[1];
            std::vector<uint8_t> body;
            if (!ConvertMap(std::span(bytes).subspan(bodyAt), number, name, InstallError::BadMapFile,
                            "Invalid map file: '" + name + "'.", body))
                return false;
            // The rewritten map goes over the file from its start; bytes
            // behind the end entry stay.
            std::copy(body.begin(), body.end(), bytes.begin() + bodyAt);
            auto w = std::make_unique<dos::SafeWriter>();
            if (w->Open(path) != dos::Err::None || w->Write(bytes.data(), bytes.size()) != dos::Err::None)
                return Fail(InstallError::DiskFull, "Disk full.");
            // The writer is kept open here and not yet committed, so a later failure still leaves
            // the old map file in place.
            mapFiles_.push_back({std::move(w), path});
            done_.insert(number);
        }
        return true;
    }

    // Works in two passes: first all maps are converted and held as patches, then RESOURCE.000 is
    // copied with the patches laid over it. A missing RESOURCE.000, or a RESOURCE.MAP that cannot
    // be read, means there is nothing to do and is no error.
    bool ResourceMaps() {
        const std::string volPath = opts_.resDir + "RESOURCE.000";
        int fd = dos::Open(volPath, O_RDONLY);
        if (fd < 0) return true;
        FileSource vol(fd, dos::FileSizeOf(fd).value_or(0));
        // Closes the descriptor on every way out of the function, so RESOURCE.000 is no longer
        // open here when Commit replaces it.
        struct Closer {
            int fd;
            ~Closer() { dos::Close(fd); }
        } closer{fd};
        std::vector<uint8_t> mapBytes;
        bool tooLarge = false;
        dos::Err e = dos::ReadWholeFile(opts_.resDir + "RESOURCE.MAP", mapBytes, opts_.mapLimit, &tooLarge);
        if (tooLarge)
            return Fail(InstallError::MapTooLarge,
                        "Map file 'RESOURCE.MAP' execeeds " + std::to_string(opts_.mapLimit) + " bytes.");
        if (e != dos::Err::None) return true;
        struct Patch {
            uint64_t at;
            std::vector<uint8_t> bytes;
        };
        std::vector<Patch> patches;
        const std::string bad = "Invalid map file within RESOURCE.000.";
        for (const MapResourceRef &ref : MapResourceOffsets(mapBytes)) {
            uint8_t h[volume::kEntryHeaderSize];
            if (!vol.ReadAt(ref.offset, h, sizeof h) || h[0] != RES_MAP) return Fail(InstallError::BadMapResource, bad);
            volume::EntryHeader header = volume::ReadEntryHeader(h);
            if (done_.count(header.number)) continue;
            std::vector<uint8_t> body(header.unpackedSize);
            if (!vol.ReadAt(ref.offset + sizeof h, body.data(), body.size()))
                return Fail(InstallError::BadMapResource, bad);
            std::vector<uint8_t> rewritten;
            if (!ConvertMap(body, header.number, "resource " + std::to_string(header.number),
                            InstallError::BadMapResource, bad, rewritten))
                return false;
            // The patch starts behind the entry header, which is therefore copied unchanged.
            patches.push_back({ref.offset + sizeof h, std::move(rewritten)});
        }
        if (patches.empty()) return true;
        // RESOURCE.000 is rebuilt beside itself with the maps patched, and
        // goes in with the volumes.
        auto w = std::make_unique<dos::SafeWriter>();
        if (w->Open(volPath) != dos::Err::None) return Fail(InstallError::DiskFull, "Disk full.");
        // The retirement of finished patches through next relies on ascending positions.
        std::sort(patches.begin(), patches.end(), [](const Patch &a, const Patch &b) { return a.at < b.at; });
        std::vector<uint8_t> block(1 << 16);
        size_t next = 0;
        for (uint64_t pos = 0; pos < vol.Size();) {
            size_t n = size_t(std::min<uint64_t>(block.size(), vol.Size() - pos));
            if (!vol.ReadAt(pos, block.data(), n)) return Fail(InstallError::BadMapResource, bad);
            for (size_t p = next; p < patches.size(); ++p) {
                const Patch &x = patches[p];
                // A patch can straddle two blocks, so each byte is tested against the current one.
                // Twelve bytes at 65530 put six at the end of the first 65536-byte block and six
                // at the start of the second.
                for (size_t i = 0; i < x.bytes.size(); ++i) {
                    uint64_t at = x.at + i;
                    if (at >= pos && at < pos + n) block[size_t(at - pos)] = x.bytes[i];
                }
            }
            while (next < patches.size() && patches[next].at + patches[next].bytes.size() <= pos) ++next;
            if (w->Write(block.data(), n) != dos::Err::None) return Fail(InstallError::DiskFull, "Disk full.");
            pos += n;
        }
        mapFiles_.push_back({std::move(w), volPath});
        return true;
    }

    // staged and renameText must stay in step, because the index of a failed file is used to look
    // up its message. The writers are owned by the volumes and mapFiles_, which outlive the call.
    InstallResult Commit() {
        std::vector<dos::Staged> staged;
        std::vector<std::string> renameText;
        for (Volume *v : {sfx_.get(), aud_.get()}) {
            if (!v) continue;
            if (v->out.Error() != dos::Err::None) {
                Fail(InstallError::DiskFull, "Disk full.");
                return result_;
            }
            staged.push_back({&v->out, opts_.resDir + v->name});
            renameText.push_back("Could not rename temporary file to " + v->name + ".");
        }
        for (auto &m : mapFiles_) {
            staged.push_back({m.writer.get(), m.path});
            renameText.push_back("Disk full.");
        }
        size_t failed = 0;
        if (dos::CommitTogether(staged, &failed) != dos::Err::None) {
            // The text tells the two groups apart: volumes have a rename message of their own,
            // while map files and RESOURCE.000 share "Disk full.".
            bool isVolume = renameText[failed] != "Disk full.";
            Fail(isVolume ? InstallError::Rename : InstallError::DiskFull, renameText[failed]);
        }
        return result_;
    }

    struct MapFile {
        std::unique_ptr<dos::SafeWriter> writer;
        std::string path;
    };
    const InstallOptions &opts_;
    InstallResult result_;
    std::unique_ptr<Volume> sfx_, aud_;
    std::vector<MapFile> mapFiles_;
    std::set<uint16_t> done_;
};

}  // namespace

bool ConvertSample(const ByteSource &in, uint64_t volumePos, bool eightBit, std::vector<uint8_t> &out) {
    AudioInfo info;
    // Bytes already in out come before the sample, so its header will lie at volumePos +
    // out.size(); the silence padding is worked out from that place.
    if (ReadAudioHeader(in, info)) return ConvertZam(in, info, volumePos + out.size(), out);
    // A WAVE file ends where its RIFF chunk says.
    uint8_t riff[8];
    if (!in.ReadAt(0, riff, 8) || std::memcmp(riff, "RIFF", 4) != 0) return false;
    // The RIFF size does not count the first 8 bytes: a size of 1000 gives a window of 1008.
    // Within a volume the source runs on into later samples, so without the window the WAVE reader
    // could see them. The sum is 64-bit and cannot wrap.
    WindowSource wave(in, 0, std::min<uint64_t>(in.Size(), 8 + uint64_t(ReadU32(riff + 4))));
    if (!ReadWaveHeader(wave, info)) return false;
    return ConvertWave(wave, info, eightBit, out);
}

InstallResult InstallAudio(const InstallOptions &opts) {
    // The copy lets the directories be changed without touching the caller's options, and it lives
    // until Run returns, as Installer needs. An empty audDir stays empty so that Run falls back to
    // resDir.
    InstallOptions o = opts;
    o.resDir = WithBackslash(o.resDir);
    if (!o.audDir.empty()) o.audDir = WithBackslash(o.audDir);
    return Installer(o).Run();
}

namespace {

// Only collects what the command line says; PreldaMain judges it afterwards. An unknown flag sets
// bad instead of stopping the parse.
class Prelda : public support::ArgParser {
public:
    Prelda()
        : ArgParser("PRELDA", "audio volume decompressor", 1000, __DATE__, "qelkit developers", "qelkit developers") {}
    int DoFlag(const char **cursor, int *error) override {
        char c = **cursor;
        if (c == '8') {
            opts.eightBit = true;
            return 1;
        }
        if (c == 'd' || c == 'D') {
            opts.debug = true;
            return 1;
        }
        if (c == 'h' || c == '?') return ArgParser::DoFlag(cursor, error);
        bad = true;
        return 1;
    }
    int DoArg(const char *word, int *, const char *) override {
        dirs.emplace_back(word);
        return 1;
    }
    void Usage() override {
        std::fprintf(Out(),
                     "PRELDA is used to decompress audio volumes during install.\n"
                     "PRELDA [resdir [auddir]] [-8] [-D]\n"
                     "  resdir  holds RESOURCE.000, RESOURCE.MAP and the map files, and receives\n"
                     "          the new RESOURCE.AUD and RESOURCE.SFX (built as temporary files\n"
                     "          first); default .\\\n"
                     "  auddir  holds the RESOURCE.AUD and RESOURCE.SFX to read; default resdir\n"
                     "  -8      keep 8-bit samples after decoding ADPCM\n"
                     "  -D      print one debug line per map entry\n");
    }
    InstallOptions opts;
    std::vector<std::string> dirs;
    bool bad = false;
};

}  // namespace

// Returns 0 for success or help, 1 for a bad command line, and otherwise the number of the
// InstallError. Those numbers start at 2, so 1 stays unambiguous.
int PreldaMain(int argc, char **argv) {
    Prelda p;
    int ok = p.Parse(argc, argv);
    if (p.HelpShown()) return 0;
    if (!ok || p.bad || p.dirs.size() > 2) {
        std::printf("Invalid command-line syntax.\n");
        std::fflush(stdout);
        p.Usage();
        return 1;
    }
    if (!p.dirs.empty()) p.opts.resDir = p.dirs[0];
    if (p.dirs.size() > 1) p.opts.audDir = p.dirs[1];
    InstallResult r = InstallAudio(p.opts);
    if (r.error != InstallError::None) {
        std::printf("%s\n", r.message.c_str());
        return int(r.error);
    }
    return 0;
}

}  // namespace qel::audio
