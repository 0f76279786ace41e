/*
 * Turns a message's text and length into timed mouth positions. Convert rewrites the text as
 * phonemes by the loaded letter rules and notes where each text character's phonemes begin;
 * TimePhonemes splits that string into codes and shares the sample's ticks among them by weight;
 * MakeSyncPoints joins both with the cel table, and SyncResource stores the result. A step that
 * fails returns nothing, and the later ones stop on that. Reports go through one shared hook, so
 * it has to be set before the rules or the cel table are loaded for their errors to be heard.
 */
#include "lipsync/lipsync.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <numeric>

#include "dos/whole.h"
#include "formats/audio.h"

namespace qel::lipsync {

namespace {

// The static is built on first use, so Error can be called at any time and finds an empty hook at
// worst.
ErrorHook &Hook() {
    static ErrorHook hook;
    return hook;
}

uint32_t Be32(const std::vector<uint8_t> &b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }
// strchr also finds the closing zero of set, so without the test for 0 the end of the text would
// belong to every set and the while loops below would never stop.
bool In(const char *set, char c) { return c != 0 && std::strchr(set, c) != nullptr; }
constexpr const char *kVowels = "AEIOUY";
constexpr const char *kConsonants = "BCDFGHJKLMNPQRSTVWXZ";
constexpr const char *kVoiced = "BDVGJLMNRWZ";
constexpr const char *kFront = "EIY";
const std::vector<std::string> kSibilants = {"S", "C", "G", "Z", "X", "J", "CH", "SH"};
const std::vector<std::string> kAlveolars = {"S", "R", "D", "L", "Z", "N", "J", "T", "TH", "CH", "SH"};
const std::vector<std::string> kSuffixes = {"E", "ES", "ED", "ER", "ING", "ELY"};

// The working text: a marker byte, the text upper-cased, a blank, the end.
struct Work {
    // Text character k stands at w[k + 1]. The marker and the closing blank are no letters, so $
    // can match at either end of the text.
    std::string w;
    // Gives 0 outside the string on both sides, which lets the matchers step over an end without
    // bounds tests.
    char At(long p) const { return p >= 0 && size_t(p) < w.size() ? w[size_t(p)] : '\0'; }
};

// A rule's context matched forward from text position p; -1 on failure,
// -2 on an unknown symbol.
int Forward(const Work &t, std::string_view ctx, long p) {
    for (char s : ctx) {
        const char c = t.At(p);
        switch (s) {
            case '#':
                // With EAT and the closing blank, # takes E and A and then T.
                if (!In(kVowels, c)) return -1;
                while (In(kVowels, t.At(p))) ++p;
                if (t.At(p) == '\0') return -1;
                ++p;  // the character after the vowels is passed over too
                break;
            case ':':
                while (In(kConsonants, t.At(p))) ++p;
                break;
            case '^':
                if (!In(kConsonants, c)) return -1;
                ++p;
                break;
            case '.':
                if (!In(kVoiced, c)) return -1;
                ++p;
                break;
            case '+':
                if (!In(kFront, c)) return -1;
                ++p;
                break;
            case '$':
                if (c == '\0' || IsLetter(c)) return -1;
                ++p;
                break;
            case '&':
            case '@':
            case '%': {
                const auto &list = s == '&' ? kSibilants : s == '@' ? kAlveolars : kSuffixes;
                bool found = false;
                // p can't be past the end here, since each step consumed a character that exists;
                // compare would throw otherwise.
                for (const std::string &e : list)
                    if (t.w.compare(size_t(p), e.size(), e) == 0 && size_t(p) + e.size() <= t.w.size()) {
                        if (s == '%' && t.At(p + long(e.size())) == '\0') return -1;
                        p += long(e.size());
                        found = true;
                        break;
                    }
                if (!found) return -1;
                break;
            }
            default:
                // Neither symbol nor capital letter: the rule itself is bad, which Convert
                // reports, unlike a plain mismatch.
                if (!IsLetter(s)) return -2;
                if (c != s) return -1;
                ++p;
        }
    }
    return 0;
}

// The left context matched backward from position p (the character before
// the match), rule characters from the last to the first.
int Backward(const Work &t, std::string_view ctx, long p) {
    for (auto it = ctx.rbegin(); it != ctx.rend(); ++it) {
        const char s = *it;
        const char c = t.At(p);
        switch (s) {
            case '#':
                if (!In(kVowels, c)) return -1;
                while (In(kVowels, t.At(p))) --p;
                if (p < 0) return -1;
                --p;  // mirrored: the character before the vowels is passed over
                break;
            case ':':
                while (In(kConsonants, t.At(p))) --p;
                break;
            case '^':
                if (!In(kConsonants, c)) return -1;
                --p;
                break;
            case '.':
                if (!In(kVoiced, c)) return -1;
                --p;
                break;
            case '+':
                if (!In(kFront, c)) return -1;
                --p;
                break;
            case '$':
                if (p < 0 || c == '\0' || IsLetter(c)) return -1;
                --p;
                break;
            case '&':
            case '@':
            case '%': {
                const auto &list = s == '&' ? kSibilants : s == '@' ? kAlveolars : kSuffixes;
                bool found = false;
                for (const std::string &e : list) {
                    // The entry has to end at p: for CH with p at 5 it starts at 4. A start before
                    // the string means that it does not fit.
                    const long start = p - long(e.size()) + 1;
                    if (start >= 0 && t.w.compare(size_t(start), e.size(), e) == 0) {
                        p = start - 1;
                        found = true;
                        break;
                    }
                }
                if (!found) return -1;
                break;
            }
            default:
                if (!IsLetter(s)) return -2;
                if (c != s) return -1;
                --p;
        }
    }
    return 0;
}

// The views point into the list that was split, so a Rule is good only as long as the Rules bytes
// it came from.
struct Rule {
    std::string_view left, match, right, phonemes;
};

// Splits one rule (without its ';'); false when it has no brackets.
bool SplitRule(std::string_view r, Rule &out) {
    // A[B]C=D\E gives left A, match B, right C and phonemes D; what follows the backslash is
    // dropped. The = is looked for after the closing bracket.
    const size_t open = r.find('['), close = r.find(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return false;
    const size_t eq = r.find('=', close);
    if (eq == std::string_view::npos) return false;
    out.left = r.substr(0, open);
    out.match = r.substr(open + 1, close - open - 1);
    out.right = r.substr(close + 1, eq - close - 1);
    const size_t slash = r.find('\\', eq);
    out.phonemes = r.substr(eq + 1, (slash == std::string_view::npos ? r.size() : slash) - eq - 1);
    return true;
}

// A code's index here is its number in SyncConvert and TimePhonemes. Codes with the same first
// character must stay next to each other, because SyncConvert stops at the first one that differs.
const std::vector<std::string> kCodes = {
    "AA", "AE", "AH", "AO", "AW", "AX", "AY", "EH", "ER", "EY", "IH", "IL", "IM", "IN", "IX", "IY", "OH", "OW", "OY",
    "UH", "UL", "UM", "UN", "UW", "UX", "P",  "T",  "TH", "CH", "K",  "B",  "D",  "DH", "DX", "J",  "G",  "F",  "SH",
    "S",  "V",  "Z",  "ZH", "L",  "LX", "M",  "N",  "NX", "Q",  "QX", "/C", "/H", "R",  "RX", "W",  "WH", "Y",  "1",
    "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",  "#",  ".",  "?",  "-",  ",",  "!",  ";",  "(",  ")",  " "};

// Returns -1 for a code in no row. The blank has its own test, as blanks separate the codes in the
// rows. Weight 0 means that the code gets no time.
int TableWeight(const std::string &c) {
    static const struct {
        const char *codes;
        int weight;
    } rows[] = {
        {"AA AE EY IL IM IN IY OH OW UW UX DH SH NX", 8},
        {"AH AX IH P T CH K Z Y /C", 6},
        {"AO AY ER UL UM UN", 9},
        {"AW OY", 10},
        {"EH UH TH B D J G F S L LX M N /H R RX W WH", 7},
        {"IX DX V ZH", 5},
        {"Q QX . ? , ! ;", 2},
        {"1 2 3 4 5 6 7 8 9 # - ( )", 0},
    };
    if (c == " ") return 0;
    for (const auto &row : rows) {
        std::string_view codes = row.codes;
        size_t at = 0;
        while (at < codes.size()) {
            size_t end = codes.find(' ', at);
            if (end == std::string_view::npos) end = codes.size();
            if (codes.substr(at, end - at) == c) return row.weight;
            at = end + 1;
        }
    }
    return -1;
}

}  // namespace

void SetErrorHook(ErrorHook hook) { Hook() = std::move(hook); }
void Error(const std::string &message) {
    if (Hook()) Hook()(message);
}

// ---- rules ----

bool Rules::Load(std::vector<uint8_t> bytes) {
    // Cleared first, so after a failed load List gives empty lists rather than the old ones.
    bytes_.clear();
    // The smallest file is 8 bytes of head and 26 offsets of 4 bytes, 112 in all; the reads below
    // rely on it.
    if (bytes.size() > 0xFFFF || bytes.size() < 8 + 26 * 4) {
        Error("bad rules file");
        return false;
    }
    const uint32_t base = Be32(bytes, 0);
    for (int k = 0; k < 26; ++k) {
        // Summed in 64 bits, so a huge base or offset can't wrap round to a place inside the file.
        const uint64_t at = uint64_t(base) + Be32(bytes, 8 + 4 * size_t(k));
        // Each list must start inside the file and end with its zero byte.
        if (at >= bytes.size() || std::find(bytes.begin() + long(at), bytes.end(), 0) == bytes.end()) {
            Error("bad rules file");
            return false;
        }
        offsets_[k] = uint32_t(at);
    }
    bytes_ = std::move(bytes);
    return true;
}

bool Rules::LoadFile(const std::string &name) {
    std::vector<uint8_t> bytes;
    if ((dos::IsPlainFile(name) && dos::ReadWholeFile(name, bytes, 0x10000) == dos::Err::None) ||
        (dos::IsPlainFile("x:" + name) && dos::ReadWholeFile("x:" + name, bytes, 0x10000) == dos::Err::None))
        return Load(std::move(bytes));
    Error("Can't open " + name);
    return false;
}

std::string_view Rules::List(int letter) const {
    if (bytes_.empty() || letter < 0 || letter >= 26) return {};
    const char *p = reinterpret_cast<const char *>(bytes_.data()) + offsets_[letter];
    // strlen ends inside the file, as Load has found a zero byte after each start. The view is
    // good until the next Load.
    return std::string_view(p, std::strlen(p));
}

// Builds the layout that Load reads: the base 112 first, then the offsets relative to it, then
// each list with its zero byte. Missing lists become empty ones and those past the 26th are left
// out.
std::vector<uint8_t> MakeRulesFile(const std::vector<std::string> &lists) {
    std::vector<uint8_t> out(8 + 26 * 4, 0);
    const uint32_t base = uint32_t(out.size());
    auto be = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    be(0, base);
    for (int k = 0; k < 26; ++k) {
        be(8 + 4 * size_t(k), uint32_t(out.size()) - base);
        if (size_t(k) < lists.size()) out.insert(out.end(), lists[size_t(k)].begin(), lists[size_t(k)].end());
        out.push_back(0);
    }
    return out;
}

// Walks the text from left to right; at each place the first rule in the letter's list whose match
// and both contexts fit adds its phonemes, and the walk goes on behind the match. positions gives
// each text character the place in the phoneme string where its phonemes begin.
std::optional<Conversion> Convert(const Rules &rules, std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (text.size() + 3 > kMaxText) {
        Error("Text string is too long.");
        return std::nullopt;
    }
    if (!rules.Loaded()) return std::nullopt;
    Work t;
    t.w = '\1';
    // One character in gives one out, so i - 1 is the index in the text.
    for (char c : text) t.w += c == '\r' ? ' ' : char(std::toupper(static_cast<unsigned char>(c)));
    t.w += ' ';
    const size_t n = text.size();
    Conversion r;
    r.positions.assign(n, 0);
    long last = -1;  // the last text character that got its position
    // A character at which no rule was applied takes over the position of the one before it. If TH
    // is matched as one, H gets T's place.
    auto fillTo = [&](long upTo) {
        for (long k = last + 1; k < upTo && k < long(n); ++k)
            r.positions[size_t(k)] = k == 0 ? 0 : r.positions[size_t(k - 1)];
    };
    long i = 1;
    while (t.At(i) != '\0') {
        const char c = t.At(i);
        // Characters that are no letters use the first list, the one of A.
        const std::string_view list = rules.List(IsLetter(c) ? c - 'A' : 0);
        bool applied = false;
        size_t at = 0;
        while (at < list.size() && !applied) {
            size_t end = list.find(';', at);
            if (end == std::string_view::npos) end = list.size();
            Rule rule;
            const std::string_view text_ = list.substr(at, end - at);
            at = end + 1;
            // A rule without a match text would leave i where it is and loop for ever.
            if (!SplitRule(text_, rule) || rule.match.empty()) continue;
            if (t.w.compare(size_t(i), rule.match.size(), rule.match) != 0) continue;
            const long after = i + long(rule.match.size());
            int ok = Forward(t, rule.right, after);
            if (ok == 0 && !rule.left.empty()) ok = Backward(t, rule.left, i - 1);
            if (ok == -2) Error("bad rule");
            if (ok != 0) continue;
            const long index = i - 1;  // the text character under the cursor
            fillTo(index);
            if (index < long(n)) r.positions[size_t(index)] = uint16_t(r.phonemes.size());
            last = std::max(last, index);
            r.phonemes += rule.phonemes;
            if (r.phonemes.size() >= kMaxText) {
                Error("Phonetic string is too long.");
                return std::nullopt;
            }
            i = after;
            applied = true;
        }
        // No rule fits: the character adds no phonemes and the walk steps over it.
        if (!applied) ++i;
    }
    fillTo(long(n));
    // Digits (stress marks) go; the positions behind one move down.
    std::string out;
    for (size_t p = 0; p < r.phonemes.size(); ++p) {
        const char ch = r.phonemes[p];
        if (ch >= '0' && ch <= '9') {
            const size_t at = out.size();
            if (at > 0)
                for (size_t k = n; k-- > 0;) {
                    // Positions never fall from left to right, so the first one below the digit's
                    // place ends the walk. In AE4T the 4 stands at 2, and T's position goes from 3
                    // to 2.
                    if (r.positions[k] < at) break;
                    --r.positions[k];
                }
            continue;
        }
        out += ch;
    }
    r.phonemes = out;
    return r;
}

// ---- timing ----

const std::vector<std::string> &PhonemeCodes() { return kCodes; }

int Weight(const std::string &code) {
    const int w = TableWeight(code);
    return w >= 0 ? w : 2;
}

// Splits the phoneme string into indexes of kCodes. A two-character code wins over a one-character
// code: TH gives TH, while TIY gives T and IY. An empty result stands for failure as well as for
// empty input.
std::vector<int> SyncConvert(std::string_view p) {
    std::vector<int> out;
    size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        const char next = i + 1 < p.size() ? p[i + 1] : '\0';
        int single = -1, found = -1;
        size_t e = 0;
        while (e < kCodes.size() && kCodes[e][0] != c) ++e;
        for (; e < kCodes.size() && kCodes[e][0] == c; ++e) {
            if (kCodes[e].size() == 1) {
                single = int(e);
            } else if (kCodes[e][1] == next) {
                found = int(e);
                break;
            }
        }
        if (found >= 0) {
            out.push_back(found);
            i += 2;
        } else if (single >= 0) {
            out.push_back(single);
            ++i;
        } else {
            return {};  // a character that begins no code (or none that fits)
        }
        if (out.size() > kMaxText) return {};
    }
    return out;
}

// Stretches or shrinks the weights to ticks. Weights 6 0 8 in 31 ticks: the sum is 14, q is 2 and
// r is 3, which gives 12 0 16 and, with the rest dealt out, 14 0 17; balancing then moves 6 to the
// end, 8 0 23.
std::vector<int> Spread(const std::vector<int> &w, int ticks) {
    const int n = int(w.size());
    const int sum = std::accumulate(w.begin(), w.end(), 0);
    // Guards the division below; a string of nothing but blanks, brackets and stress marks sums to
    // 0.
    if (sum == 0) {
        Error("Error in phonetics.");
        return {};
    }
    const int q = ticks / sum, r = ticks - q * sum;
    std::vector<int> d(w);
    if (q >= 1) {
        for (int i = 0; i < n; ++i) d[size_t(i)] = w[size_t(i)] * q;
        // Zero weights are passed over so that they stay without time; a sum above 0 makes sure
        // there is a place for the rest.
        for (int left = r, i = 0; left > 0; i = (i + 1) % n)
            if (w[size_t(i)] > 0) {
                ++d[size_t(i)];
                --left;
            }
    } else {
        // Takes one tick at a time, going from the last phoneme to the first: weights 6 8 in 5
        // ticks end as 2 3. No length is cut below 2, so in 3 ticks they end as 2 2, more than was
        // asked.
        int total = sum;
        while (total > ticks) {
            bool any = false;
            for (int i = n - 1; i >= 0 && total > ticks; --i)
                if (d[size_t(i)] > 2) {
                    --d[size_t(i)];
                    --total;
                    any = true;
                }
            if (!any) break;  // nothing longer than 2 ticks is left
        }
    }
    // Balance the ends.
    int lastLong = -1;
    for (int i = n - 1; i > 0; --i)
        if (d[size_t(i)] >= 1) {
            lastLong = i;
            break;
        }
    // The first phoneme gives half its time to the last timed one, at most 6 ticks, so the total
    // stays the same.
    if (lastLong > 0 && d[0] >= 4) {
        const int move = d[0] > 12 ? 6 : d[0] / 2;
        d[0] -= move;
        d[size_t(lastLong)] += move;
    }
    return d;
}

std::optional<std::vector<Timed>> TimePhonemes(std::string_view phonemes, int ticks) {
    const std::vector<int> idx = SyncConvert(phonemes);
    if (idx.empty()) {
        Error("Phonetics error.");
        return std::nullopt;
    }
    if (idx.size() >= 2053) {
        Error("Text string is too long.");
        Error("Phonetic string is too long.");
        return std::nullopt;
    }
    std::vector<int> w;
    for (int i : idx) w.push_back(Weight(kCodes[size_t(i)]));
    const std::vector<int> d = Spread(w, std::min(ticks, int(kMaxTime)));
    if (d.empty()) return std::nullopt;
    std::vector<Timed> out;
    for (size_t i = 0; i < idx.size(); ++i) {
        if (i > 0 && d[i] == 0) continue;  // no time: gone
        const std::string &code = kCodes[size_t(idx[i])];
        // These have weight 0, so no time is lost by leaving them out.
        if (In(" 0123456789#-()", code[0])) continue;
        out.push_back({In(".,;!?", code[0]) ? "A0" : code, d[i]});
    }
    return out;
}

std::string TimedString(const std::vector<Timed> &timed) {
    std::string s;
    for (const Timed &t : timed) s += " " + t.code + " " + std::to_string(t.duration);
    return s;
}

// ---- cels ----

CelTable::CelTable() {
    // Pairs of code and cel; one-character codes are padded to two with a blank, the form that Cel
    // and Parse look for.
    const char *defaults =
        "IY 7 EH 5 AA 6 AO 6 ER 3 AX 6 IH 5 AE 5 AH 6 UH 3 OH 8 IX 7 EY 5 OY 8 OW 8 AY 6 AW 6 UW 5 R 3 W 4 M 2 NX 7 "
        "S 9 F 1 Z 9 V 1 CH 12 /H 5 B 2 D 10 G 14 L 13 Y 10 N 13 SH 12 TH 11 ZH 12 DH 11 J 12 /C 14 P 2 T 10 K 14 "
        "DX 10 Q 14 RX 3 QX 5 UL 6 UM 6 UN 6 LX 13 IL 7 IM 7 IN 7";
    std::string_view d = defaults;
    size_t at = 0;
    while (at < d.size()) {
        const size_t sp = d.find(' ', at);
        std::string code(d.substr(at, sp - at));
        const size_t sp2 = d.find(' ', sp + 1);
        const int cel = std::stoi(std::string(d.substr(sp + 1, sp2 - sp - 1)));
        if (code.size() == 1) code += ' ';
        cels.emplace_back(code, cel);
        at = sp2 == std::string_view::npos ? d.size() : sp2 + 1;
    }
    diphthongs = {{"EY", "AE"}, {"OY", "AE"}, {"OW", "ER"}, {"AY", "AE"}, {"AW", "ER"}, {"UW", "ER"}};
}

// Each line is a cel number, a code and perhaps a comma with a second code: 7 IY, AE sets the cel
// of IY to 7 and adds the pair IY, AE. Lines that don't begin with a digit are passed over. An
// error is reported and ends its line, and the other lines still count.
void CelTable::Parse(std::string_view text, const std::string &fileName) {
    auto find = [&](std::string_view s, size_t at) -> int {
        // Two characters, an end of line (or any non-letter) read as the
        // padding blank.
        char a = at < s.size() ? char(std::toupper(static_cast<unsigned char>(s[at]))) : ' ';
        char b = at + 1 < s.size() ? char(std::toupper(static_cast<unsigned char>(s[at + 1]))) : ' ';
        if (!(IsLetter(b) || b == 'X' || b == 'H' || b == 'C')) b = ' ';
        for (size_t i = 0; i < cels.size(); ++i)
            if (cels[i].first[0] == a && cels[i].first[1] == b) return int(i);
        return -1;
    };
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(at, end - at));
        at = end + 1;
        std::erase(line, '\r');
        size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos || !std::isdigit(static_cast<unsigned char>(line[p]))) continue;
        // A cel is a cue word: larger numbers are refused (and never
        // overflow while they are read).
        long cel = 0;
        const size_t digits = p;
        while (p < line.size() && std::isdigit(static_cast<unsigned char>(line[p]))) {
            cel = std::min(cel * 10 + (line[p++] - '0'), 0x10000L);
        }
        if (cel > 0xFFFF) {
            Error("WARNING: Cel number too large: " + line.substr(digits, p - digits) + " in " + fileName);
            continue;
        }
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        const int code = find(line, p);
        if (code < 0) {
            Error("WARNING: Unrecognized phoneme code: " + line.substr(p, 2) + " in " + fileName);
            continue;
        }
        // Takes effect before the second code is read, so an error there doesn't undo it.
        cels[size_t(code)].second = int(cel);
        p += cels[size_t(code)].first[1] == ' ' ? 1 : 2;
        while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
        if (p < line.size() && line[p] == ',') {
            if (diphthongs.size() >= kMaxDiphthongs) {
                Error("WARNING: Too many dipthongs specified in " + fileName);
                continue;
            }
            ++p;
            while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
            const int second = find(line, p);
            if (second < 0) {
                Error("WARNING: Unrecognized phoneme code: " + line.substr(p, 2) + " in " + fileName);
                continue;
            }
            auto trim = [](std::string s) {
                if (s.size() == 2 && s[1] == ' ') s.pop_back();
                return s;
            };
            diphthongs.emplace_back(trim(cels[size_t(code)].first), trim(cels[size_t(second)].first));
        }
    }
}

// A code that isn't in the table, such as the pause A0, gets cel 0.
int CelTable::Cel(const std::string &code) const {
    std::string c = code;
    if (c.size() == 1) c += ' ';
    for (const auto &[k, v] : cels)
        if (k == c) return v;
    return 0;
}

std::string CelTable::Diphthong(const std::string &code) const {
    for (const auto &[a, b] : diphthongs)
        if (a == code) return b;
    return {};
}

// ---- sync points ----

uint16_t CodeWord(const std::string &code) {
    const uint8_t a = code.empty() ? ' ' : uint8_t(code[0]);
    const uint8_t b = code.size() > 1 ? uint8_t(code[1]) : ' ';
    // AE gives 0x4541, so the letters come out in reading order when stored low byte first.
    return uint16_t(a | b << 8);
}

// 22050 bytes of 8-bit mono at 11025 a second are 22050 * 60 / 11025 = 120 ticks, 60 to the
// second. The 64-bit count keeps the product from overflowing.
uint32_t SampleTicks(uint32_t bytes, uint16_t rate, uint8_t flags) {
    if (rate == 0) return 0;
    uint64_t frames = bytes;
    if (flags & formats::AUDIO_16BIT) frames /= 2;
    if (flags & formats::AUDIO_STEREO) frames /= 2;
    if (flags & formats::AUDIO_COMPRESSED) frames *= 2;  // two samples a byte
    return uint32_t(frames * 60 / rate);
}

std::vector<SyncPoint> MakeSyncPoints(const Rules &rules, const CelTable &cels, std::string_view text, uint32_t ticks) {
    const std::optional<Conversion> conv = Convert(rules, text);
    if (!conv || conv->phonemes.empty()) return {};
    const auto timed = TimePhonemes(conv->phonemes, int(std::min<uint32_t>(ticks, kMaxTime)));
    if (!timed || timed->empty()) return {};
    // Each timed phoneme's place in the phoneme string: the next place its
    // code stands (a pause: the next punctuation mark), found from where
    // the walk stands.
    const std::string &p = conv->phonemes;
    // walk only moves forward, so a code that occurs twice is found at its second place the second
    // time. If a code isn't found, place stays at walk.
    size_t walk = 0;
    uint16_t index = 0;
    uint32_t time = 0;
    std::vector<SyncPoint> out;
    for (const Timed &t : *timed) {
        size_t place = walk;
        if (t.code == "A0") {
            const size_t f = p.find_first_of(".,;!?", walk);
            if (f != std::string::npos) {
                place = f;
                walk = f + 1;
            }
        } else {
            const size_t f = p.find(t.code, walk);
            if (f != std::string::npos) {
                place = f;
                walk = f + t.code.size();
            }
        }
        // Several text characters can share a position; the first one is taken. If none starts at
        // place, index keeps the value of the point before.
        for (size_t k = 0; k < conv->positions.size(); ++k)
            if (conv->positions[k] == place) {
                index = uint16_t(k);
                break;
            }
        // Advanced before the point is stored, so lengths 5 and 3 give points at 5 and 8.
        time = std::min<uint32_t>(time + uint32_t(t.duration), kMaxTime);
        if (out.size() >= kMaxSyncPoints) break;
        out.push_back({uint16_t(time), t.code, index, uint16_t(cels.Cel(t.code))});
        const std::string second = cels.Diphthong(t.code);
        if (!second.empty() && out.size() < kMaxSyncPoints)
            // A tick later, but never past the sample's end.
            out.push_back(
                {uint16_t(std::min<uint32_t>({time + 1, ticks, kMaxTime})), second, index, uint16_t(cels.Cel(second))});
    }
    return out;
}

// Writes 0x8E 0, a time and a cel for each point and the end mark, all words low byte first. The
// extension puts a code and a text index for each point, in the same order, between double braces.
// No points give no bytes at all.
std::vector<uint8_t> SyncResource(const std::vector<SyncPoint> &points, bool extension) {
    std::vector<uint8_t> b;
    if (points.empty()) return b;
    auto word = [&](unsigned v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    b.push_back(0x8E);
    b.push_back(0);
    for (const SyncPoint &s : points) {
        word(s.time);
        word(s.cel);
    }
    word(kEndMark);
    if (extension) {
        b.push_back('{');
        b.push_back('{');
        for (const SyncPoint &s : points) {
            word(CodeWord(s.code));
            word(s.textIndex);
        }
        b.push_back('}');
        b.push_back('}');
    }
    return b;
}

}  // namespace qel::lipsync
