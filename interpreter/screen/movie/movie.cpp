#include "movie/movie.h"

#include <cstring>

#include "runtime/files.h"
#include "video/frames.h"

namespace qel::interp {

namespace {

uint16_t U16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t *p) { return uint32_t(U16(p)) | uint32_t(U16(p + 2)) << 16; }

bool ReadAll(int fd, uint8_t *to, uint32_t n) { return n == 0 || rtl::Read(fd, to, n) == n; }

}  // namespace

std::string MoviePath(const std::string &movieDir, const std::string &name) {
    if (movieDir.empty()) return name;
    return movieDir + "\\" + name;
}

void MoviePlayer::ShowMovie(const std::string &path, int frameRate) {
    const int fd = rtl::Open(path, rtl::kRead);
    if (fd < 0) {
        io_.faults.AlertText(kMovieNoFile);
        return;
    }
    // The frame buffer: a block of handle memory when there is room, so
    // that the driver reaches the frames where they are.
    std::vector<uint8_t> host;
    const uint16_t handle = io_.memory.bound() ? io_.memory.NewHandle(kMovieBufferBytes) : 0;
    if (handle != 0) {
        io_.memory.LockHandle(handle);
        std::span<uint8_t> s = io_.memory.HandleData(handle);
        buffer_ = s.size() >= kMovieBufferBytes ? s.data() : nullptr;
    }
    if (buffer_ == nullptr) {
        host.assign(kMovieBufferBytes, 0);
        buffer_ = host.data();
    }
    frameRate_ = frameRate < 0 ? 0 : frameRate;
    RunMovie(fd);
    rtl::Close(fd);
    if (on_) {
        on_ = false;
        io_.chip.DisposeServer(&MoviePlayer::FlipServer, this);
    }
    if (handle != 0) io_.memory.DisposeHandle(handle);
    buffer_ = nullptr;
    const int16_t valid[1] = {0};
    pictures_.KPicNotValid(valid);
}

bool MoviePlayer::RunMovie(int fd) {
    video::VideoDriver &v = *io_.video;
    // The set-up happens behind a copy of what is on the screen.
    v.CopyPage(PageOffset(3), PageOffset(0));
    v.ShowPage(PageOffset(3));
    status_.fill(kFree);
    lastShown_ = 3;
    status_[3] = kShown;
    current_ = next_ = 0;
    loaded_ = 0;

    uint8_t head[6];
    if (!ReadAll(fd, head, 2)) {
        io_.faults.AlertText(kMovieNoCount);
        return false;
    }
    const int count = U16(head);
    if (!ReadAll(fd, head + 2, 4)) {
        io_.faults.AlertText(kMovieNoPaletteLength);
        return false;
    }
    const uint32_t paletteBytes = U32(head + 2) & 0xFFFF;
    std::vector<uint8_t> palette(paletteBytes);
    if (paletteBytes > kMovieBufferBytes || !ReadAll(fd, palette.data(), paletteBytes)) {
        io_.faults.AlertText(kMovieNoPalette);
        return false;
    }
    bool submitted = false;
    auto submit = [&] {
        if (io_.palettes && palette.size() >= 37) io_.palettes->SubmitPalette(palette);
        v.ShowPage(PageOffset(0));
        submitted = true;
    };

    bool ok = true;
    const int first = count < kMoviePages ? count : kMoviePages;
    for (int i = 0; i < first && ok; ++i) {
        if (i > 0) v.CopyPage(PageOffset(i), PageOffset(i - 1));
        if (i == 3) submit();
        ok = LoadFrame(fd, i);
        if (ok) status_[size_t(i)] = kWaiting;
    }
    // A movie of fewer than four frames submits its palette here.
    if (!submitted) submit();
    // Page 0 is on the screen now, shown before any flip; page 3 has no
    // frame of its own when the movie is short.
    if (status_[3] == kShown) status_[3] = kFree;
    lastShown_ = -1;

    lastFlip_ = Ticks();
    on_ = true;
    // Without a free server slot the waits below flip themselves.
    served_ = io_.chip.InstallServer(&MoviePlayer::FlipServer, this, 1) == timer::InstallResult::Installed;
    for (int i = kMoviePages; i < count && ok; ++i) {
        WaitWhile(&MoviePlayer::PageBusy);
        const int previous = (current_ + kMoviePages - 1) % kMoviePages;
        v.CopyPage(PageOffset(current_), PageOffset(previous));
        ok = LoadFrame(fd, current_);
        if (!ok) break;
        status_[size_t(current_)] = kWaiting;
        current_ = (current_ + 1) % kMoviePages;
    }
    WaitWhile(&MoviePlayer::AnyWaiting);
    on_ = false;
    io_.chip.DisposeServer(&MoviePlayer::FlipServer, this);

    // The last frame everywhere, in the visual map, and no priority or
    // control left of the picture that was there.
    const int last = lastShown_ >= 0 ? lastShown_ : 0;
    for (int p = 0; p < kMoviePages; ++p)
        if (p != last) v.CopyPage(PageOffset(p), PageOffset(last));
    if (io_.graphics) {
        v.PageToVisual(PageOffset(0), io_.graphics->visualMap());
        if (uint8_t *control = io_.graphics->controlMap()) std::memset(control, 0, video::kMapBytes);
    }
    v.ShowPage(PageOffset(0));
    return ok;
}

bool MoviePlayer::LoadFrame(int fd, int page) {
    uint8_t h[kMovieHeaderBytes];
    if (!ReadAll(fd, h, kMovieHeaderBytes)) {
        io_.faults.AlertText(kMovieNoHeader);
        return false;
    }
    const uint16_t size = U16(h + 12), colours = U16(h + 16);
    const uint32_t at = U32(h + 24);
    if (size > kMovieBufferBytes || at > 0x7FFFFFFF || rtl::Lseek(fd, int32_t(at), 0) < 0 ||
        !ReadAll(fd, buffer_, size)) {
        io_.faults.AlertText(kMovieBadFrame);
        return false;
    }
    // The next header is read where this frame's data end.
    video::FrameCel cel;
    cel.page = PageOffset(page);
    cel.width = int16_t(U16(h + 0));
    cel.height = int16_t(U16(h + 2));
    cel.x = int16_t(U16(h + 4));
    cel.y = int16_t(U16(h + 6));
    cel.type = h[9];
    cel.data = buffer_;
    cel.size = size;
    cel.colours = colours;
    io_.video->UnpackFrame(cel);
    ++loaded_;
    return true;
}

void MoviePlayer::FlipServer(void *self) {
    auto &p = *static_cast<MoviePlayer *>(self);
    if (!p.on_) return;
    if (p.Ticks() - p.lastFlip_ < uint32_t(p.frameRate_)) return;
    if (p.status_[size_t(p.next_)] != kWaiting) return;
    p.io_.video->ShowPage(PageOffset(p.next_));
    p.status_[size_t(p.next_)] = kShown;
    if (p.lastShown_ >= 0 && p.lastShown_ != p.next_) p.status_[size_t(p.lastShown_)] = kFree;
    p.lastShown_ = p.next_;
    p.next_ = (p.next_ + 1) % kMoviePages;
    p.lastFlip_ = p.Ticks();
}

bool MoviePlayer::AnyWaiting() const {
    for (uint8_t s : status_)
        if (s == kWaiting) return true;
    return false;
}

void MoviePlayer::WaitWhile(bool (MoviePlayer::*busy)() const) {
    // The server runs at the pump's safe points. With interrupts off time
    // stands still and the server never runs, so the wait flips itself;
    // without a server slot it calls the server once a tick.
    while ((this->*busy)()) {
        if (io_.pump && io_.pump->interruptsEnabled()) {
            io_.pump->Idle();
            if (!served_) FlipServer(this);
        } else {
            lastFlip_ = Ticks() - uint32_t(frameRate_);
            FlipServer(this);
        }
    }
}

}  // namespace qel::interp
