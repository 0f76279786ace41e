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

}  // namespace qel::tui
