// The resource list file: named objects of resource lines.
//
//   (main            an object begins: '(' and its name
//   view 100         a resource: a type name and a number
//   rooms            another object, built here (defined anywhere)
//   ; comment        a first token holding ';' is a comment
//   )                the end of the object
//
// Lines hold at most 79 characters; a longer line is reported and its rest
// dropped, so the tail of a long comment is never read as a line. Names are
// compared without regard to case. An object that names itself, directly
// or through others, is reported and not built again. An object named a
// second time after it was built adds nothing new (every resource in it is
// already in), so it is not built again: lists whose objects name each
// other many times over stay linear instead of exponential. Objects nest to
// any depth (the walk does not recurse on the host's stack).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "reslist/config.h"

namespace qel::reslist {

inline constexpr size_t kListLineMax = 79;
// Separators of list lines: those of the where file but ';', which the
// comment rule looks for inside the first token.
inline constexpr std::string_view kListSeparators = " \t=,";

class ListHandler {
public:
    virtual ~ListHandler() = default;
    virtual void Resource(uint8_t type, uint16_t number, int line) = 0;
    virtual void ObjectBegin(const std::string &name) {}
    virtual void ObjectEnd(const std::string &name) {}
    // Sees each line of an object that is not a paren before the list file
    // reads it (its tokens, its lowercased text, its number): true when
    // the handler took the line. A builder with lines of its own answers
    // here; the default takes none.
    virtual bool OwnLine(const std::vector<std::string> &tokens, const std::string &text, int line) {
        (void)tokens;
        (void)text;
        (void)line;
        return false;
    }
};

class ListFile {
public:
    // Reads the file whole; false when it cannot be opened.
    bool Load(const std::string &dosPath);
    void LoadText(std::string_view text);

    // Builds the named object (empty: the first object of the file),
    // handing each resource line to the handler. `line` is the line that
    // named the object (0 for the first). False when the object is not in
    // the file (after its message).
    bool MakeObj(const ResConfig &config, ListHandler &handler, const std::string &name, int line = 0);

    const std::vector<std::string> &Lines() const { return lines_; }
    // The errors the last MakeObj reported about the list itself.
    size_t Errors() const { return errors_; }

private:
    void Index();
    bool Build(const ResConfig &config, ListHandler &handler, const std::string &name, int line);
    void Error(int line, const std::string &text);

    std::vector<std::string> lines_;                 // lowercased
    std::vector<bool> cut_;                          // the line was longer than kListLineMax
    std::unordered_map<std::string, size_t> heads_;  // object name: the line that begins it
    size_t firstHead_ = 0;                           // the first object's line
    size_t errors_ = 0;
};

// A resource number: unsigned decimal up to 65535. A ';' may end it (the
// start of a comment); anything else behind the digits makes it invalid.
bool ParseResNumber(const std::string &token, uint16_t &number);

}  // namespace qel::reslist
