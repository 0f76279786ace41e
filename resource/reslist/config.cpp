/*
 * Turns the where file into an ordered list of file name templates for each resource type, then
 * builds and finds resource files with those lists. Both readers pass pieces of at most
 * kWhereLineMax characters to Line, which stores the values and charges them to one pool, and then
 * call Complete, which turns bare folders into templates and fills in defaults. The searches need
 * a finished read, since the lists start out empty. They try templates in the order read, so an
 * earlier folder wins.
 */
#include "reslist/config.h"

#include <cctype>

#include "dos/whole.h"
#include "formats/restypes.h"
#include "reslist/messages.h"

namespace qel::reslist {

bool qel_fgets(std::string &line, size_t size, FILE *f, bool *cut) {
    line.clear();
    if (cut) *cut = false;
    bool any = false;
    while (line.size() + 1 < size) {
        const int c = std::fgetc(f);
        if (c == EOF) return any;
        any = true;
        if (c == '\r') continue;
        if (c == '\n') return true;
        line.push_back(char(c));
    }
    // The buffer is full: tell the caller whether the line goes on.
    int c = std::fgetc(f);
    while (c == '\r') c = std::fgetc(f);
    // A line that exactly fills the buffer gives up its newline here; left in the stream, it would
    // come back as an extra empty line.
    if (c == '\n' || c == EOF) return true;
    std::ungetc(c, f);
    if (cut) *cut = true;
    return true;
}

std::vector<std::string> Tokens(std::string_view line, std::string_view separators) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && separators.find(line[i]) != std::string_view::npos) ++i;
        const size_t start = i;
        while (i < line.size() && separators.find(line[i]) == std::string_view::npos) ++i;
        // The scan has already passed the whole token, so what lies beyond kTokenMax is dropped
        // and does not become another token.
        if (i > start) out.emplace_back(line.substr(start, std::min(i - start, kTokenMax)));
    }
    return out;
}

std::string addSlash(std::string path) {
    if (!path.empty()) {
        const char last = path.back();
        if (last != '/' && last != ':' && last != '\\') path += '\\';
    }
    return path;
}

ResConfig::ResConfig(bool sixteenColour) {
    for (size_t i = 0; i < kNumTypes; ++i) {
        const auto info = *formats::FindResType(uint8_t(kFirstType + i), formats::ResTable::Tools);
        types_[i].name = info.name;
        types_[i].wildcard = std::string(info.wildcard);
    }
    // This must happen before a read, because Complete adds these wildcards to bare folders.
    if (sixteenColour) {
        types_[formats::RES_VIEW - kFirstType].wildcard = "*.v16";
        types_[formats::RES_PIC - kFirstType].wildcard = "*.p16";
    }
}

bool ResConfig::Store(const std::string &value) {
    // "d:\art" has 6 characters and no '*', so it takes 13 bytes: with 986 in use that makes 999
    // and fits, with 987 it reaches 1,000 and is fatal.
    const size_t need = value.size() + (value.find('*') == std::string::npos ? 7 : 1);
    if (poolUsed_ + need >= kPoolSize) fatal("Out of configuration storage.");
    poolUsed_ += need;
    return true;
}

void ResConfig::Line(const std::string &raw) {
    std::string line = raw;
    for (char &c : line) c = char(std::tolower(static_cast<unsigned char>(c)));
    const auto tok = Tokens(line, kWhereSeparators);
    if (tok.empty()) return;
    const std::string &key = tok[0];

    // 0 can mean "no match" because types start at 0x80. Repeated lines for one type add to the
    // same list.
    if (const uint8_t type = ResNameMatch(key)) {
        auto &list = types_[type - kFirstType].templates;
        for (size_t i = 1; i < tok.size(); ++i) {
            if (list.size() == kMaxTemplates) {
                msg("Config file: more than %zu templates for %s; '%s' and what follows are ignored.", kMaxTemplates,
                    key.c_str(), tok[i].c_str());
                break;
            }
            Store(tok[i]);
            list.push_back(tok[i]);
        }
        return;
    }
    if (key == "patchdir") {
        for (size_t i = 1; i < tok.size(); ++i) {
            if (patchDirs_.size() == kMaxTemplates) {
                msg("Config file: more than %zu patch directories; '%s' and what follows are ignored.", kMaxTemplates,
                    tok[i].c_str());
                break;
            }
            Store(tok[i]);
            patchDirs_.push_back(tok[i]);
        }
        return;
    }
    struct FileKey {
        const char *name;
        std::string *slot;
    };
    const FileKey files[] = {{"videodrv", &videoDrv},
                             {"kbddrv", &kbdDrv},
                             {"joydrv", &joyDrv},
                             {"sounddrv", &soundDrv},
                             {"audiodrv", &audioDrv}};
    for (const FileKey &f : files) {
        if (key == f.name) {
            // The first value given for a driver stays; a later line with the same key changes
            // nothing and takes no pool space.
            if (tok.size() > 1 && f.slot->empty()) {
                Store(tok[1]);
                *f.slot = tok[1];
            }
            return;
        }
    }
    if (tok.size() < 2) return;
    // Only the first letter counts: "no" and "none" both switch the option off, and other values
    // switch it on. Unlike the driver files above, the last line wins.
    if (key == "mousedrv")
        mouseDrv = tok[1][0] != 'n';
    else if (key == "memorydrv")
        memoryDrv = tok[1][0] != 'n';
    else if (key == "diskaudio")
        diskAudio = tok[1][0];
}

void ResConfig::Complete() {
    for (TypeRow &row : types_) {
        if (row.wildcard.empty()) continue;  // memory: never a file
        // This runs before the wildcard is replaced below, so bare folders get the type's starting
        // wildcard: with "*.v56", "d:\art" becomes "d:\art\*.v56".
        for (std::string &t : row.templates)
            if (t.find('*') == std::string::npos) t = addSlash(t) + row.wildcard;
        if (row.templates.empty()) row.templates.push_back(row.wildcard);
        // The first template sets the extension used in made names: "d:\art\*.v16" leaves "*.v16".
        row.wildcard = row.templates.front().substr(row.templates.front().find('*'));
    }
}

bool ResConfig::ReadConfigFile(const std::string &path, const std::string &defaultName) {
    FILE *f = dos::OpenPlainForRead(path.empty() ? defaultName : path);
    if (!f) return false;
    std::string line;
    while (qel_fgets(line, kWhereLineMax + 1, f)) Line(line);
    std::fclose(f);
    Complete();
    return true;
}

void ResConfig::ReadConfigText(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(pos, end - pos));
        std::erase(line, '\r');
        // Long lines are read in pieces, as from a file.
        for (size_t at = 0; at < line.size() || at == 0; at += kWhereLineMax) {
            Line(line.substr(at, kWhereLineMax));
            if (line.empty()) break;
        }
        pos = end + 1;
    }
    Complete();
}

std::string ResConfig::ResNameMake(uint8_t type, unsigned number) const {
    if (!KnownType(type)) return std::to_string(number);
    const std::string &w = types_[type - kFirstType].wildcard;
    // Dropping the '*' from "*.v56" leaves ".v56"; a type without a wildcard gives the bare
    // number.
    return std::to_string(number) + (w.empty() ? std::string() : w.substr(1));
}

std::string ResConfig::ResNameMakeWildCard(uint8_t type) const {
    return KnownType(type) ? types_[type - kFirstType].wildcard : std::string();
}

uint8_t ResConfig::ResNameMatch(std::string_view name) const {
    for (size_t i = 0; i < kNumTypes; ++i)
        if (types_[i].name == name) return uint8_t(kFirstType + i);
    return 0;
}

std::string_view ResConfig::ResName(uint8_t type) const {
    return KnownType(type) ? types_[type - kFirstType].name : std::string_view("unknown");
}

std::string makeName(const std::string &templ, const std::string &name, unsigned number) {
    const size_t star = templ.find('*');
    if (star == std::string::npos) fatal("Config file error: no '*' in '%s'", templ.c_str());
    std::string out = templ.substr(0, star);
    // A whole name replaces everything from the '*' on, so it must bring its own extension:
    // "d:\art\*.v56" with "logo.v56" gives "d:\art\logo.v56".
    if (!name.empty()) return out + name;
    const std::string rest = templ.substr(star + 1);
    if (rest.empty() || rest[0] != '.') fatal("Config file error: no '.' in '%s'", templ.c_str());
    return out + std::to_string(number) + rest;
}

std::string ResConfig::GetResFileName(uint8_t type, unsigned number) const {
    std::string path;
    if (!KnownType(type)) return path;
    for (const std::string &t : Templates(type)) {
        // Each pass overwrites path, which is how a failed search ends with the last template's
        // path. With no templates it stays empty.
        path = makeName(t, "", number);
        if (dos::IsPlainFile(path)) return path;
    }
    return path;
}

FILE *ResConfig::ROpenResFile(uint8_t type, unsigned number, std::string &path) const {
    path.clear();
    if (!KnownType(type)) return nullptr;
    for (const std::string &t : Templates(type)) {
        const std::string p = makeName(t, "", number);
        // Opening is itself the test, so a file that exists but cannot be opened gives way to the
        // next template. The caller must close the returned file.
        if (FILE *f = dos::OpenPlainForRead(p)) {
            path = p;
            return f;
        }
    }
    return nullptr;
}

bool ResConfig::FindResInPath(uint8_t type, unsigned number, std::string &path, uint64_t &size) const {
    FILE *f = ROpenResFile(type, number, path);
    if (!f) return false;
    std::fclose(f);
    const auto info = dos::StatFile(path);
    // Having opened the file is enough for true; size is 0 when StatFile gives nothing or the path
    // is not a regular file.
    size = info && info->regular ? info->size : 0;
    return true;
}

}  // namespace qel::reslist
