// Movies: a file of full-screen frames played through the video driver's
// four pages while the game waits (kernel ShowMovie).
//
// The file (docs/movies.md): u16 frame count, u32 palette length (the low
// 16 bits are used), the palette (a palette resource body), then the
// frames, each a 28-byte header followed by its data. The header's words
// at 0, 2, 4 and 6 are the frame's width, height, x and y, byte 9 its
// coding (video/frames.h), the u16 at 12 the data size, the u16 at 16 the
// offset of the colour stream in the data and the u32 at 24 the data's
// position in the file.
//
// Frames are loaded into pages 0-3 in turn, each page first receiving a
// copy of the page before it; a timer server shows each loaded page once
// `frameRate` ticks have passed since the previous one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "picture/picture.h"

namespace qel::interp {

inline constexpr uint32_t kMovieBufferBytes = 64200;
inline constexpr int kMovieHeaderBytes = 28;
inline constexpr int kMoviePages = 4;

// The alert texts of a movie that cannot be played.
inline constexpr const char *kMovieNoFile = "Unable to Open Movie File";
inline constexpr const char *kMovieNoCount = "Unable to Read Cel Count";
inline constexpr const char *kMovieNoPaletteLength = "Unable to Read Palette Length";
inline constexpr const char *kMovieNoPalette = "Unable to Read Palette";
inline constexpr const char *kMovieNoHeader = "Unable to Read Cel Header in DisplayFame";
inline constexpr const char *kMovieBadFrame = "Error Reading Movie Frame";

// The path ShowMovie opens: the movie folder, a backslash and the name,
// or the name alone without a movie folder.
std::string MoviePath(const std::string &movieDir, const std::string &name);

class MoviePlayer {
public:
    enum : uint8_t { kFree = 0, kWaiting = 1, kShown = 2 };

    MoviePlayer(IoParts &io, Pictures &pictures) : io_(io), pictures_(pictures) {}
    MoviePlayer(const MoviePlayer &) = delete;
    MoviePlayer &operator=(const MoviePlayer &) = delete;

    // Kernel ShowMovie: plays the file at `path` with `frameRate` ticks a
    // frame. A file that does not open is the alert kMovieNoFile and
    // nothing else; a file that cannot be read on is its alert, after
    // which the frames loaded so far are shown and the movie ends.
    void ShowMovie(const std::string &path, int frameRate);

    // The timer server: shows the page due next once it waits and its time
    // has come.
    static void FlipServer(void *self);

    int framesLoaded() const { return loaded_; }

private:
    bool RunMovie(int fd);
    bool LoadFrame(int fd, int page);
    void WaitWhile(bool (MoviePlayer::*busy)() const);
    bool PageBusy() const { return status_[size_t(current_)] != kFree; }
    bool AnyWaiting() const;
    static uint16_t PageOffset(int page) { return uint16_t(page * video::kPageStride); }
    uint32_t Ticks() const { return io_.chip.sysTicks(); }

    IoParts &io_;
    Pictures &pictures_;
    uint8_t *buffer_ = nullptr;
    std::array<uint8_t, kMoviePages> status_{};
    int current_ = 0, next_ = 0, lastShown_ = -1;
    uint32_t lastFlip_ = 0;
    int frameRate_ = 0;
    bool on_ = false;
    bool served_ = false;  // the flip server has a slot
    int loaded_ = 0;
};

}  // namespace qel::interp
