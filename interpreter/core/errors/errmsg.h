// The error-message file "INTERP.ERR": numbered texts, each beginning
// after a line that starts with two backslashes and the number in decimal
// (the rest of that line is ignored) and running to the next such line.
// Line ends inside a text are kept; the last one is dropped. A text that
// runs to the end of the file is not found, so a file ends with a trailer
// line of its own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::interp {

constexpr const char *kErrFileName = "INTERP.ERR";
constexpr int kCachedMessages = 24;
constexpr size_t kCacheBytes = 4096;  // room for messages 1-24

// Finds message `number` in the text of a file.
std::optional<std::string> FindErrMsg(std::string_view file, int number);

class ErrMsgFile {
public:
    // Looks for the file in each directory in turn (an empty entry is the
    // current directory). Returns false when it is in none of them.
    // Messages 1-24 are read now, up to the first missing one; later ones
    // read as empty texts.
    bool Open(const std::vector<std::string> &dirs, const std::string &name = kErrFileName);
    bool IsOpen() const { return !path_.empty(); }
    const std::string &Path() const { return path_; }
    const std::string &Name() const { return name_; }

    // The text of a message: 1-24 from memory; others from the file, or
    // "Error #%d not found in file %s", or "Can't find %s".
    std::string Read(int number) const;

private:
    std::string path_, name_ = kErrFileName;
    std::vector<std::string> cache_;
};

}  // namespace qel::interp
