#include "tui/headless.h"

#include "tui/cp437.h"

namespace qel::tui {

HeadlessBackend::HeadlessBackend(int width, int height, bool mono)
    : size_{width, height}, mono_(mono), shown_(width, height) {}

void HeadlessBackend::keys(std::initializer_list<int> list) {
    for (int k : list) key(k);
}

void HeadlessBackend::type(const std::string &bytes) {
    for (unsigned char c : bytes) key(c);
}

void HeadlessBackend::typeUtf8(const std::string &utf8) {
    size_t pos = 0;
    while (pos < utf8.size()) {
        int c = UnicodeToCp437(DecodeUtf8(utf8, pos));
        if (c < 32)
            ++beeps;
        else
            key(c);
    }
}

void HeadlessBackend::click(int x, int y, bool doubleClick) {
    post(Event::Mouse(evMouseDown, {x, y}, mbLeft, doubleClick));
    post(Event::Mouse(evMouseUp, {x, y}, mbLeft, false));
}

void HeadlessBackend::resize(int width, int height) {
    size_ = {width, height};
    post(Event::Command(cmResize));
}

void HeadlessBackend::present(const Screen &screen) {
    shown_ = screen;
    ++presents;
}

std::optional<Event> HeadlessBackend::poll(int) {
    if (script_.empty()) return std::nullopt;
    Event e = script_.front();
    script_.pop_front();
    return e;
}

std::string HeadlessBackend::row(int y) const { return Cp437ToUtf8(shown_.rowBytes(y)); }

std::string HeadlessBackend::rowBytes(int y) const { return shown_.rowBytes(y); }

std::string HeadlessBackend::text() const {
    std::string s;
    for (int y = 0; y < shown_.height(); ++y) s += row(y) + "\n";
    return s;
}

std::string HeadlessBackend::region(const Rect &r) const {
    std::string s;
    for (int y = r.a.y; y < r.b.y; ++y) {
        std::string bytes;
        for (int x = r.a.x; x < r.b.x; ++x) bytes += static_cast<char>(shown_.at(x, y).ch);
        s += Cp437ToUtf8(bytes) + "\n";
    }
    return s;
}

int HeadlessBackend::findRow(const std::string &utf8) const {
    for (int y = 0; y < shown_.height(); ++y)
        if (row(y).find(utf8) != std::string::npos) return y;
    return -1;
}

Rect HeadlessBackend::findWindow(const std::string &title) const {
    bool ok = false;
    std::string want = " " + Utf8ToCp437(title, &ok) + " ";
    auto corner = [](uint8_t c) { return c == 0xC9 || c == 0xDA; };
    auto endCorner = [](uint8_t c) { return c == 0xBB || c == 0xBF; };
    for (int y = 0; y < shown_.height(); ++y) {
        std::string bytes = shown_.rowBytes(y);
        for (size_t at = bytes.find(want); at != std::string::npos; at = bytes.find(want, at + 1)) {
            // Walk out to the corners over frame line characters.
            int l = static_cast<int>(at) - 1, r = static_cast<int>(at + want.size());
            while (l >= 0 && !corner(static_cast<uint8_t>(bytes[static_cast<size_t>(l)]))) --l;
            while (r < shown_.width() && !endCorner(static_cast<uint8_t>(bytes[static_cast<size_t>(r)]))) ++r;
            if (l < 0 || r >= shown_.width()) continue;
            int bottom = y + 1;
            while (bottom < shown_.height() && shown_.at(l, bottom).ch != 0xC8 && shown_.at(l, bottom).ch != 0xC0)
                ++bottom;
            if (bottom >= shown_.height()) continue;
            return Rect(l, y, r + 1, bottom + 1);
        }
    }
    return Rect();
}

}  // namespace qel::tui
