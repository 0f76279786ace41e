/*
 * Holds a list file in memory and walks one object of it, reporting that object, the objects it
 * names and their resources to a ListHandler. Load or LoadText comes first; both leave lowercased
 * lines and, in parallel, a flag for each line that was cut. MakeObj then resets the error count,
 * indexes the object heads and runs Build, which finds objects through that index. Errors within
 * an object are counted and reported, and the walk goes on.
 */
#include "reslist/listfile.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <unordered_set>

#include "dos/whole.h"
#include "reslist/messages.h"

namespace qel::reslist {

static std::string Lower(std::string s) {
    for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool ListFile::Load(const std::string &dosPath) {
    FILE *f = dos::OpenPlainForRead(dosPath);
    // When the open fails, the lines of an earlier load stay in place.
    if (!f) return false;
    lines_.clear();
    cut_.clear();
    std::string line;
    bool cut = false;
    while (qel_fgets(line, kListLineMax + 1, f, &cut)) {
        lines_.push_back(Lower(line));
        cut_.push_back(cut);
        // Left in the stream, the rest would come back as a further line, and line numbers in
        // messages would no longer match the file.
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
        // Testing after each digit keeps v from overflowing: "65536" reaches 6553 * 10 + 6 and is
        // refused, while "65535" passes.
        if (v > 0xFFFF) return false;
        ++i;
    }
    if (i == 0) return false;
    // A ';' may directly follow the digits: "100;title" gives 100, but "100x" is refused. On
    // failure number is left unchanged.
    if (i < token.size() && token[i] != ';') return false;
    number = uint16_t(v);
    return true;
}

bool ListFile::MakeObj(const ResConfig &config, ListHandler &handler, const std::string &name, int line) {
    errors_ = 0;
    Index();
    // The stored lines are lowercase, so the name must be too. False means only that this object
    // was not found; other errors show in errors_.
    return Build(config, handler, Lower(name), line);
}

void ListFile::Index() {
    heads_.clear();
    // lines_.size() stands for "no object in the list", which Build reports as not found.
    firstHead_ = lines_.size();
    for (size_t at = 0; at < lines_.size(); ++at) {
        const auto tok = Tokens(lines_[at], kListSeparators);
        if (tok.empty() || tok[0][0] != '(') continue;
        if (firstHead_ == lines_.size()) firstHead_ = at;
        heads_.emplace(tok[0].substr(1), at);  // the first object of a name wins
    }
}

// Objects nest to any depth: the walk keeps its own stack of the objects
// being built (never the host's), and every object is found through the
// index and built at most once, so a list costs time in proportion to its
// lines and the names on them.
bool ListFile::Build(const ResConfig &config, ListHandler &handler, const std::string &name, int callLine) {
    struct Open {
        std::string name;
        size_t at;  // the line last read
    };
    std::vector<Open> stack;
    std::unordered_set<std::string> active, built;

    // Opens the object `want` named on line `line`; false when it is not in
    // the file.
    auto begin = [&](const std::string &want, int line) {
        size_t at = firstHead_;
        if (!want.empty()) {
            const auto found = heads_.find(want);
            at = found == heads_.end() ? lines_.size() : found->second;
        }
        if (at >= lines_.size()) {
            Error(line, Format("Object (%s) not found.", want.c_str()));
            return false;
        }
        std::string objName = Tokens(lines_[at], kListSeparators)[0].substr(1);
        // An object already built gives true without a push; the caller sees the same stack depth
        // and reads on.
        if (built.contains(objName)) return true;
        active.insert(objName);
        handler.ObjectBegin(objName);
        stack.push_back({std::move(objName), at});
        return true;
    };

    if (!begin(name, callLine)) return false;
    while (!stack.empty()) {
        bool closed = false, nested = false;
        size_t &at = stack.back().at;
        // This is a copy because begin may push onto the stack and move its elements. The
        // reference at may dangle after such a push, so nothing may use it once nested is set.
        const std::string objName = stack.back().name;
        // The increment steps past the head line or, back from a nested object, past the line that
        // named it. It must stay behind the nested test.
        while (!closed && !nested && ++at < lines_.size()) {
            const int lineNo = int(at) + 1;
            if (cut_[at]) Error(lineNo, Format("Line longer than %zu characters; the rest is ignored.", kListLineMax));
            const auto tok = Tokens(lines_[at], kListSeparators);
            if (tok.empty() || tok[0].find(';') != std::string::npos) continue;
            const std::string &first = tok[0];
            if (first[0] == ')') {
                closed = true;
            } else if (first[0] == '(') {
                // The new head is not lost by closing here, since objects are found through heads_
                // and not by reading on.
                Error(lineNo, Format("No closing paren for %s.", objName.c_str()));
                closed = true;
            } else if (handler.OwnLine(tok, lines_[at], lineNo)) {
            } else if (const uint8_t type = config.ResNameMatch(first)) {
                uint16_t number = 0;
                if (tok.size() < 2 || !ParseResNumber(tok[1], number)) {
                    ++errors_;
                    msg("Error on line %d: resource number required.", lineNo);
                    continue;
                }
                handler.Resource(type, number, lineNo);
            } else if (active.contains(first)) {
                Error(lineNo, Format("Object (%s) names itself; it is not built again.", first.c_str()));
            } else {
                const size_t depth = stack.size();
                // The result can be ignored: begin has reported a missing object itself, and
                // without a push the loop goes on to the next line.
                begin(first, lineNo);
                nested = stack.size() > depth;  // the nested object is built first
            }
        }
        if (nested) continue;
        // An unclosed object still goes on to ObjectEnd, so the handler gets one end for each
        // begin.
        if (!closed) Error(int(lines_.size()), Format("End of file while building %s.", objName.c_str()));
        handler.ObjectEnd(objName);
        // Until this point, naming the object again is an error, as it would contain itself; from
        // here on it is a plain repeat and is skipped.
        active.erase(objName);
        built.insert(objName);
        stack.pop_back();
    }
    return true;
}

void ListFile::Error(int line, const std::string &text) {
    ++errors_;
    // The text goes through "%s" because it can hold names from the list, where a '%' would be
    // taken as a format.
    msgLineNum(line, "%s", text.c_str());
}

}  // namespace qel::reslist
