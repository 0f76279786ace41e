/*
 * Turns configuration text into a filled Config. ReadConfigFile gathers the bytes, ParseConfigText
 * cuts them into lines, and ReadLine takes a key and its values from each line through
 * GetConfigToken. Names and directories are charged to the shared count in cfg.poolUsed before
 * they are kept. Directory lists grow over repeated lines, so CompleteResTypeDirs has to run after
 * the last line.
 */
#include "config/config.h"

#include "errors/errors.h"
#include "runtime/files.h"
#include "runtime/strings.h"

namespace qel::interp {

namespace {

bool IsSep(char c) { return c == ' ' || c == '\t' || c == '=' || c == ';' || c == ','; }

// Reads leading digits and stops at the first other character, so "12x" gives 12 and an empty or
// wordy value gives 0.
uint16_t Decimal(const std::string &t) {
    uint16_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') break;
        v = uint16_t(v * 10 + (c - '0'));
    }
    return v;
}

// Charges the pool for a value but does not keep it; the caller does that next. "patches" costs 7
// + 7 = 14, while "*.voc" costs 5 + 1 = 6. A total that reaches kConfigPoolSize is already fatal.
void Store(Config &cfg, const std::string &value, const std::string &path) {
    size_t cost = value.find('*') == std::string::npos ? value.size() + 7 : value.size() + 1;
    if (cfg.poolUsed + cost >= kConfigPoolSize) Err().Panic(kPanicConfigTooLong, {path});
    cfg.poolUsed += cost;
}

// The list a key fills, with its number of slots; null for other keys.
struct ListRef {
    std::vector<std::string> *list = nullptr;
    std::string *single = nullptr;
};

// At most one of the two pointers is set. They point into cfg, so writing through them changes the
// configuration itself.
ListRef FindConfigKey(Config &cfg, const std::string &key) {
    if (key == "videodrv") return {nullptr, &cfg.videoDriver};
    if (key == "kbddrv") return {nullptr, &cfg.kbdDriver};
    if (key == "joydrv") return {nullptr, &cfg.joyDriver};
    if (key == "sounddrv") return {nullptr, &cfg.soundDriver};
    if (key == "audiodrv") return {nullptr, &cfg.audioDriver};
    if (key == "moviedir") return {nullptr, &cfg.movieDir};
    if (key == "patchdir") return {&cfg.patchDir, nullptr};
    for (int i = 0; i < formats::kNumResTypes; ++i)
        if (formats::kResTypes[i].name == key) return {&cfg.typeDirs[size_t(i)], nullptr};
    return {};
}

void ReadLine(std::string line, const std::string &path, Config &cfg) {
    for (auto &c : line) c = char(rtl::ToLower(uint8_t(c)));
    size_t pos = 0;
    std::string key, value;
    if (!GetConfigToken(line, pos, key)) return;
    if (key == "mousedrv" || key == "memorydrv") {
        GetConfigToken(line, pos, value);
        // The first letter decides, so "no" and "none" both switch off. A key without a value
        // leaves an empty token, which does not count as no.
        bool no = !value.empty() && value[0] == 'n';
        if (key == "mousedrv")
            cfg.useMouse = !no;
        else if (no)
            cfg.useAltResMem = false;
        return;
    }
    if (key == "audiosize" || key == "audioirq" || key == "audiodma" || key == "language") {
        GetConfigToken(line, pos, value);
        uint16_t n = Decimal(value);
        if (key == "audiosize") {
            if (n > 64) Err().Panic(kPanicConfigAudioSize, {path, n});
            cfg.audBuffKSize = n;
        } else if (key == "audioirq") {
            cfg.audioIRQ = n;
        } else if (key == "audiodma") {
            cfg.audioDMA = n;
        } else {
            cfg.language = n;
        }
        return;
    }
    if (key == "minhunk") {
        GetConfigToken(line, pos, value);
        size_t k = value.find('k');
        if (k == std::string::npos) Err().Panic(kPanicConfigHunkUnit, {path});
        uint32_t kb = 0;
        // Capping after each digit keeps the 32-bit product from overflowing however many digits
        // follow. A paragraph is 16 bytes, so a kilobyte is 64 of them: "1k" gives 64 and "1024k"
        // gives 65536.
        for (size_t i = 0; i < k && value[i] >= '0' && value[i] <= '9'; ++i)
            kb = std::min<uint32_t>(kb * 10 + uint32_t(value[i] - '0'), 0x10000);
        cfg.minHunkSize = kb * 64;
        cfg.haveMinHunk = true;
        return;
    }
    ListRef ref = FindConfigKey(cfg, key);
    if (!ref.list && !ref.single) return;
    // xlate gets here by matching a resource type's name, so its values still go into that type's
    // list below.
    if (key == "xlate") cfg.xlateDisplay = true;
    while (GetConfigToken(line, pos, value)) {
        if (ref.single) {
            if (!ref.single->empty()) break;  // one slot: the first value stays
            Store(cfg, value, path);
            *ref.single = value;
            break;
        }
        // The list may already hold entries from an earlier line with the same key. Values past
        // the last slot are dropped without being charged to the pool.
        if (ref.list->size() >= kDirSlots) break;
        Store(cfg, value, path);
        ref.list->push_back(value);
    }
}

}  // namespace

// Leaves pos just behind the token, so repeated calls walk the line: "a = b;c" gives a, b, c and
// then false with an empty token.
bool GetConfigToken(std::string_view line, size_t &pos, std::string &token) {
    token.clear();
    while (pos < line.size() && IsSep(line[pos])) ++pos;
    if (pos >= line.size()) return false;
    while (pos < line.size() && !IsSep(line[pos])) {
        // Characters past the limit are still stepped over; otherwise the tail of a long token
        // would come back as the next one.
        if (token.size() < kConfigTokenSize) token.push_back(line[pos]);
        ++pos;
    }
    return true;
}

void ParseConfigText(std::string_view text, const std::string &path, Config &cfg) {
    // Lines as the line reader gives them: at most 100 characters each,
    // carriage returns dropped (but counted).
    size_t i = 0;
    while (i < text.size()) {
        std::string line;
        size_t n = 0;
        // A longer line is split, and its rest is read as a new line with its own key. After
        // exactly 100 characters the newline is still unread and yields an empty line, which
        // ReadLine ignores.
        while (i < text.size() && n < kConfigLineSize) {
            char c = text[i++];
            if (c == '\n') break;
            ++n;
            if (c != '\r') line.push_back(c);
            if (n == kConfigLineSize) break;
        }
        ReadLine(line, path, cfg);
    }
    CompleteResTypeDirs(cfg);
    if (!cfg.haveMinHunk) Err().Panic(kPanicConfigNoMinHunk, {path});
}

bool ReadConfigFile(std::string &path, Config &cfg, std::string_view defaultName) {
    if (path.empty()) path = std::string(defaultName);
    int h = rtl::Open(path, rtl::kRead);
    if (h < 0) return false;
    std::string text;
    char buf[4096];
    for (;;) {
        uint32_t n = rtl::Read(h, buf, sizeof buf);
        if (!n) break;
        text.append(buf, n);
        // The text gathered so far is still parsed.
        if (text.size() > (1u << 20)) break;  // no configuration is this long
    }
    rtl::Close(h);
    ParseConfigText(text, path, cfg);
    return true;
}

void CompleteResTypeDirs(Config &cfg) {
    for (int i = 0; i < formats::kNumResTypes; ++i) {
        std::string_view wild = formats::kResTypes[i].wildcard;
        if (wild.empty()) continue;  // never read from a file
        auto &dirs = cfg.typeDirs[size_t(i)];
        // With the wildcard "*.voc", the directory "game" becomes "game\*.voc" and "c:" becomes
        // "c:*.voc".
        for (auto &t : dirs) {
            if (t.find('*') != std::string::npos) continue;
            if (!t.empty() && t.back() != '/' && t.back() != ':' && t.back() != '\\') t += '\\';
            t += wild;
        }
        if (dirs.empty()) dirs.push_back(std::string(wild));
    }
}

}  // namespace qel::interp
