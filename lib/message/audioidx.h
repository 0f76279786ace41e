// The audio index "QOAUDFIL.IDX": one text line per printed message with
// its speech file name, its work-file key, the talker's name and the
// room. The script printer writes it; the audio and speech tools read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::message {

constexpr const char *kAudioIndexName = "QOAUDFIL.IDX";
constexpr size_t kAudioIndexLineMax = 1999;
constexpr size_t kIndexTalkerWidth = 10;

// The work-file key: talker (2 base-36 digits), a per-message value (3)
// and the message number (3). Nothing when a value does not fit its
// digits: a key must never be cut to a duplicate of another.
std::optional<std::string> WorkKey(unsigned talker, unsigned middle, unsigned number);

// Hands out work keys whose middle digits count up over one run, so keys
// stay unique across the whole index.
class WorkKeys {
public:
    std::optional<std::string> next(unsigned talker, unsigned number);

private:
    unsigned counter_ = 0;
};

// The sync patch file name of an audio file name ("@..." -> "#...").
std::string SyncName(std::string_view audioName);

// One index line: "%s %s %-10.10s %u\n".
std::string AudioIndexLine(std::string_view audioName, std::string_view workKey, std::string_view talkerName,
                           unsigned room);

struct AudioIndexEntry {
    std::string audioName, workKey, talker, room;
};

// True when the fields are what the writer produces and safe to use as
// file names: "@" + 7 base-36 digits + "." + 3, and 8 base-36 digits.
bool IsValidAudioName(std::string_view name);
bool IsValidWorkKey(std::string_view key);

// Parses index text (LF or CRLF lines). Empty lines are skipped. A line
// that is not four valid fields stops with `error` set to
// "\aInvalid line in <file>: <line>\n" and false.
bool ParseAudioIndex(std::string_view text, std::string_view fileName, std::vector<AudioIndexEntry> &out,
                     std::string &error);
// Reads the file; a missing file gives false with an "Error opening" text.
bool ReadAudioIndex(const std::string &path, std::vector<AudioIndexEntry> &out, std::string &error);

// Collects lines and writes the whole index at the end through the safe
// replace, so a crash never leaves half an index behind.
class AudioIndexWriter {
public:
    void add(std::string_view audioName, std::string_view workKey, std::string_view talkerName, unsigned room) {
        text_ += AudioIndexLine(audioName, workKey, talkerName, room);
    }
    const std::string &text() const { return text_; }
    bool commit(const std::string &path) const;

private:
    std::string text_;
};

}  // namespace qel::message
