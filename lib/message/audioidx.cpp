/*
 * Builds and checks the names, keys and lines of an audio index, and reads and writes the index as
 * text. AudioIndexLine formats one entry as four fields separated by spaces; ParseAudioIndex
 * splits such lines again and stops at the first that breaks the rules. ReadAudioIndex feeds it a
 * whole file, and AudioIndexWriter::commit hands over its collected text in one replacement.
 */
#include "message/audioidx.h"

#include <cctype>
#include <cstdio>

#include "dos/whole.h"
#include "message/msgfile.h"

namespace qel::message {

namespace {
// Lower-case letters do not count. The cast keeps negative char values out of isdigit, where they
// are undefined.
bool IsDigit36(char c) { return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'Z'); }
// True for empty text, so callers check the length themselves.
bool AllDigit36(std::string_view s) {
    for (char c : s)
        if (!IsDigit36(c)) return false;
    return true;
}
}  // namespace

// Each part must fit its digits: talker up to 1295 in two, middle and number up to 46655 in three.
// Together they form the 8 characters IsValidWorkKey expects.
std::optional<std::string> WorkKey(unsigned talker, unsigned middle, unsigned number) {
    if (talker >= 36 * 36 || middle >= 36 * 36 * 36 || number >= 36 * 36 * 36) return std::nullopt;
    return Base36(talker, 2) + Base36(middle, 3) + Base36(number, 3);
}

std::optional<std::string> WorkKeys::next(unsigned talker, unsigned number) {
    auto key = WorkKey(talker, counter_, number);
    // A refused talker or number uses up no counter value. Once the counter reaches 46656, every
    // call fails.
    if (key) ++counter_;
    return key;
}

std::string SyncName(std::string_view audioName) {
    std::string s(audioName);
    // Just the first character changes: "@ABC1234.XYZ" gives "#ABC1234.XYZ".
    if (!s.empty()) s[0] = '#';
    return s;
}

std::string AudioIndexLine(std::string_view audioName, std::string_view workKey, std::string_view talkerName,
                           unsigned room) {
    std::string talker(talkerName.substr(0, kIndexTalkerWidth));
    talker.resize(kIndexTalkerWidth, ' ');
    return std::string(audioName) + " " + std::string(workKey) + " " + talker + " " + std::to_string(room) + "\n";
}

bool IsValidAudioName(std::string_view n) {
    // The length test comes first and protects the indexing and substr calls after it: '@', 7
    // digits, '.', 3 digits make 12.
    return n.size() == 12 && n[0] == '@' && n[8] == '.' && AllDigit36(n.substr(1, 7)) && AllDigit36(n.substr(9));
}

bool IsValidWorkKey(std::string_view key) { return key.size() == 8 && AllDigit36(key); }

bool ParseAudioIndex(std::string_view text, std::string_view fileName, std::vector<AudioIndexEntry> &out,
                     std::string &error) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The last line may lack its newline; pos then lands past the end and the loop stops.
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        std::vector<std::string_view> fields;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && line[i] == ' ') ++i;
            size_t start = i;
            while (i < line.size() && line[i] != ' ') ++i;
            if (i > start) fields.push_back(line.substr(start, i - start));
        }
        // The field count is tested before fields are indexed. A line of spaces alone is not
        // empty, has no fields and is refused.
        bool ok = line.size() <= kAudioIndexLineMax && fields.size() == 4 && IsValidAudioName(fields[0]) &&
                  IsValidWorkKey(fields[1]);
        if (ok)
            for (char c : fields[3]) ok = ok && std::isdigit(static_cast<unsigned char>(c));
        if (!ok) {
            error = "\aInvalid line in " + std::string(fileName) + ": " +
                    std::string(line.substr(0, kAudioIndexLineMax)) + "\n";
            return false;
        }
        // Entries are appended as they are read, so after a failure out still holds those from the
        // lines before the bad one.
        out.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), std::string(fields[3])});
    }
    return true;
}

bool ReadAudioIndex(const std::string &path, std::vector<AudioIndexEntry> &out, std::string &error) {
    std::vector<uint8_t> bytes;
    if (dos::ReadWholeFile(path, bytes, size_t(64) << 20) != dos::Err::None) {
        error = "Error opening " + path + "\n";
        return false;
    }
    return ParseAudioIndex(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()), path, out,
                           error);
}

bool AudioIndexWriter::commit(const std::string &path) const {
    return static_cast<bool>(dos::GuardedReplace(path, text_.data(), text_.size()));
}

}  // namespace qel::message
