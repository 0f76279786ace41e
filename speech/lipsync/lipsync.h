// Lip-sync generation: the letter-to-phoneme rules engine (a rules file of
// context rules), the timing of phonemes over a sample's length, the cel
// table that maps phonemes to mouth cels, the sync points and the sync
// resource they are written as.
//
// Sync resource: 0x8E 0x00, n x {time, cel} (16-bit little-endian; time in
// ticks of 1/60 s from the sample's start), 0xFFFF; then, unless left out,
// "{{", n x {phoneme code, text index}, "}}". Nothing is written for n = 0.
//
// Rules file (at most 65,535 bytes): a big-endian 32-bit base at 0, four
// unused bytes, 26 big-endian 32-bit offsets from the base at 8 (the rule
// lists of 'A' .. 'Z'; other characters use 'A'). A list is rules
// "left[match]right=phonemes\comment;" ended by a zero byte.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::lipsync {

inline constexpr size_t kMaxText = 2056;  // working text and output buffers
inline constexpr uint16_t kEndMark = 0xFFFF;
inline constexpr uint16_t kMaxTime = 0xFFFE;  // a later time would read as the end mark
inline constexpr size_t kMaxSyncPoints = 1000;
inline constexpr size_t kMaxDiphthongs = 10;
inline constexpr const char *kRulesFileName = "JX_RULES.AME";
inline constexpr const char *kCelTableName = "jx_cels.16";

// Where the engine's messages go (the batch tool prints them, the front
// end appends them to its error file).
using ErrorHook = std::function<void(const std::string &message)>;
void SetErrorHook(ErrorHook hook);
void Error(const std::string &message);

// ---- rules ----

class Rules {
public:
    // False (with "bad rules file" reported) when the offsets or lists do
    // not lie inside the file.
    bool Load(std::vector<uint8_t> bytes);
    // Reads the file (through the DOS layer), else "x:" + name; false with
    // "Can't open %s" reported.
    bool LoadFile(const std::string &name);
    bool Loaded() const { return !bytes_.empty(); }
    // The rule text of a letter's list (up to its zero byte).
    std::string_view List(int letter) const;

private:
    std::vector<uint8_t> bytes_;
    uint32_t offsets_[26] = {};
};

// A rules file in the binary layout from 26 lists of rules (for tests and
// the kit's own rules file).
std::vector<uint8_t> MakeRulesFile(const std::vector<std::string> &lists);

struct Conversion {
    std::string phonemes;
    std::vector<uint16_t> positions;  // per text character: where its phonemes start
};

// The conversion of one text (carriage returns read as blanks), digits
// removed with the positions adjusted. nullopt for an empty text or when
// the output would pass the buffer ("Phonetic string is too long.") or the
// text is too long ("Text string is too long.").
std::optional<Conversion> Convert(const Rules &rules, std::string_view text);

// ---- timing ----

// The codes the timing step knows, in table order (75).
const std::vector<std::string> &PhonemeCodes();
int Weight(const std::string &code);
// Phoneme indices (0-based into PhonemeCodes) of a phoneme string; empty
// when a character begins no code.
std::vector<int> SyncConvert(std::string_view phonemes);
// Durations of the phonemes over `ticks`; empty with "Error in phonetics."
// when every weight is 0.
std::vector<int> Spread(const std::vector<int> &weights, int ticks);
struct Timed {
    std::string code;
    int duration;
};
// The timed phonemes of a phoneme string over `ticks`: pauses as "A0",
// the codes that take no time left out.
std::optional<std::vector<Timed>> TimePhonemes(std::string_view phonemes, int ticks);
// " CODE dur" for each timed phoneme.
std::string TimedString(const std::vector<Timed> &timed);

// ---- cels ----

struct CelTable {
    CelTable();  // the built-in cels and diphthongs
    // Reads a cel table file's text (warnings through the error hook).
    void Parse(std::string_view text, const std::string &fileName);
    int Cel(const std::string &code) const;  // 0 for codes not in the table
    // The second phoneme of a listed diphthong, or empty.
    std::string Diphthong(const std::string &code) const;

    std::vector<std::pair<std::string, int>> cels;  // 54 codes, single letters with a trailing blank
    std::vector<std::pair<std::string, std::string>> diphthongs;
};

// ---- sync points ----

struct SyncPoint {
    uint16_t time = 0;
    std::string code;  // two characters
    uint16_t textIndex = 0;
    uint16_t cel = 0;
};

// The sync points of a text spoken over `ticks`; empty when it cannot be
// converted.
std::vector<SyncPoint> MakeSyncPoints(const Rules &rules, const CelTable &cels, std::string_view text, uint32_t ticks);
// The sync resource's bytes (empty for no points).
std::vector<uint8_t> SyncResource(const std::vector<SyncPoint> &points, bool extension);
// A phoneme code as its 16-bit word: first letter low, a blank for a
// one-letter code.
uint16_t CodeWord(const std::string &code);

// Ticks of a sample: frames x 60 / rate, where frames count the sample
// frames of the data (16-bit, stereo and 4-bit coded data told apart).
uint32_t SampleTicks(uint32_t dataBytes, uint16_t rate, uint8_t flags);

}  // namespace qel::lipsync
