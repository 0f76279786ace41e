#include "reslist/listfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "dos/whole.h"
#include "reslist/messages.h"

namespace qel::reslist {

static std::string Lower(std::string s) {
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ListFile::Load(const std::string &dosPath) {
    FILE *f = dos::OpenPlainForRead(dosPath);
    if (!f) return false;
    lines_.clear();
    cut_.clear();
    std::string line;
    bool cut = false;
    while (qel_fgets(line, kListLineMax + 1, f, &cut)) {
        lines_.push_back(Lower(line));
        cut_.push_back(cut);
        if (cut) {
            // Drop the rest of an overlong line.
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {}
        }
    }
    std::fclose(f);
    return true;
}

void ListFile::LoadText(std::string_view text) {
    lines_.clear();
    cut_.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(pos, end - pos));
        std::erase(line, '\r');
        cut_.push_back(line.size() > kListLineMax);
        if (line.size() > kListLineMax) line.resize(kListLineMax);
        lines_.push_back(Lower(line));
        pos = end + 1;
    }
}

bool ParseResNumber(const std::string &token, uint16_t &number) {
    size_t i = 0;
    unsigned long v = 0;
    while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i]))) {
        v = v * 10 + unsigned(token[i] - '0');
        if (v > 0xFFFF) return false;
        ++i;
    }
    if (i == 0) return false;
    if (i < token.size() && token[i] != ';') return false;
    number = uint16_t(v);
    return true;
}

bool ListFile::MakeObj(const ResConfig &config, ListHandler &handler, const std::string &name, int line) {
    active_.clear();
    built_.clear();
    return Build(config, handler, Lower(name), line);
}

bool ListFile::Build(const ResConfig &config, ListHandler &handler, const std::string &name, int callLine) {
    // Find the object's first line.
    size_t at = 0;
    for (; at < lines_.size(); ++at) {
        const auto tok = Tokens(lines_[at], kListSeparators);
        if (!tok.empty() && tok[0][0] == '(' && (name.empty() || tok[0].substr(1) == name)) break;
    }
    if (at == lines_.size()) {
        msgLineNum(callLine, "Object (%s) not found.", name.c_str());
        return false;
    }
    const std::string objName = Tokens(lines_[at], kListSeparators)[0].substr(1);
    if (std::find(built_.begin(), built_.end(), objName) != built_.end()) return true;
    active_.push_back(objName);
    handler.ObjectBegin(objName);

    bool closed = false;
    for (++at; at < lines_.size(); ++at) {
        const int lineNo = int(at) + 1;
        if (cut_[at]) msgLineNum(lineNo, "Line longer than %zu characters; the rest is ignored.", kListLineMax);
        const auto tok = Tokens(lines_[at], kListSeparators);
        if (tok.empty() || tok[0].find(';') != std::string::npos) continue;
        const std::string &first = tok[0];
        if (first[0] == ')') {
            closed = true;
            break;
        }
        if (first[0] == '(') {
            msgLineNum(lineNo, "No closing paren for %s.", objName.c_str());
            closed = true;
            break;
        }
        if (const uint8_t type = config.ResNameMatch(first)) {
            uint16_t number = 0;
            if (tok.size() < 2 || !ParseResNumber(tok[1], number)) {
                msg("Error on line %d: resource number required.", lineNo);
                continue;
            }
            handler.Resource(type, number, lineNo);
            continue;
        }
        if (std::find(active_.begin(), active_.end(), first) != active_.end()) {
            msgLineNum(lineNo, "Object (%s) names itself; it is not built again.", first.c_str());
            continue;
        }
        Build(config, handler, first, lineNo);
    }
    if (!closed) msgLineNum(int(lines_.size()), "End of file while building %s.", objName.c_str());
    handler.ObjectEnd(objName);
    active_.pop_back();
    built_.push_back(objName);
    return true;
}

}  // namespace qel::reslist
