/*
 * Adds a banner and one extra switch to the shared argument parser, and cuts paths into the parts
 * from which reports and sibling file names are built.
 */
#include "message/tool.h"

#include <cstdio>

#include "message/names.h"

namespace qel::message {

MessageTool::MessageTool(const char *name, const char *description, long version, const char *date, const char *author,
                         const char *rights)
    : ArgParser(name, description, version, date, author, rights) {}

void MessageTool::Banner() {
    std::fprintf(Out(), "%s %s  %s, by %s.\n", programName, versionText, title, author);
    std::fprintf(Out(), "%s  Copyright %s.\n", date, owner);
}

int MessageTool::DoFlag(const char **cursor, int *errorFlag) {
    // Handled before the base parser sees it; the cursor and error flag stay as they were.
    if (**cursor == 'Z') {
        zSwitch_ = true;
        return 1;
    }
    return ArgParser::DoFlag(cursor, errorFlag);
}

std::string ShownName(std::string_view path) { return UpperPath(path); }

void SplitName(std::string_view path, std::string &dir, std::string &base, std::string &ext, bool &hasDot) {
    std::string s = SlashPath(path);
    auto slash = s.find_last_of("/:");
    // The separator stays with the folder, so the parts rejoin by plain concatenation: "C:A.MSG"
    // gives "C:", "A" and "MSG", and a bare name gives an empty folder.
    size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    dir = s.substr(0, nameAt);
    std::string name = s.substr(nameAt);
    auto dot = name.find_last_of('.');
    hasDot = dot != std::string::npos;
    base = hasDot ? name.substr(0, dot) : name;
    ext = hasDot ? name.substr(dot + 1) : std::string();
}

}  // namespace qel::message
