/*
 * Keeps the pull-down menus a script builds, draws the bar or a status line in its place, and
 * turns key events into menu choices. Menus come from definition strings in near memory, which are
 * parsed and cut up in place; titles and items keep only near addresses, so their text is read
 * again whenever it is drawn. Drawing switches to the menu port, fills the bar, writes the text
 * and then shows the bits. Items are named by one word, menu number in the high byte and item
 * number in the low byte, both from 1.
 */
#include "menu/menu.h"

#include <cctype>
#include <cstring>

namespace qel::interp {

namespace {

constexpr int kF1ScanCode = 59;
constexpr uint16_t kEvMouseDown = 1;
constexpr uint16_t kEvKeyDown = 4;
constexpr uint16_t kEvSaid = 128;
constexpr uint16_t kEvMenuStart = 256;
constexpr uint16_t kEvEsc = 27;

// Restores the current port on leaving a scope.
class PortGuard {
 public:
  // Port 0 stands for no port and falls back to the screen port. The old port is read in the
  // initializer list, before the body changes it.
  PortGuard(Graphics& g, uint16_t port) : g_(g), old_(g.RGetPort()) { g_.RSetPort(port != 0 ? port : g.screenPort()); }
  ~PortGuard() { g_.RSetPort(old_); }
  // A copy would restore the old port a second time, at the wrong moment.
  PortGuard(const PortGuard&) = delete;
  PortGuard& operator=(const PortGuard&) = delete;

 private:
  Graphics& g_;
  uint16_t old_;
};

}  // namespace

Menus::Menus(Memory& memory, Graphics& graphics, Text& text) : memory_(memory), graphics_(graphics), text_(text) {}

// Drops every menu. It runs on the first AddMenu or KDrawMenuBar; until then KMenuSelect answers 0
// without looking at the event.
void Menus::InitMenu() {
  bar_ = true;
  hidden_ = true;
  menus_.clear();
  status_ = 0;
}

int Menus::LetterScanCode(int c) {
  // Keyboard scan codes of A-Z.
  static constexpr uint8_t kCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                         49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  c = std::toupper(c);
  // A non-letter gives 0, which leaves the item with key 0, and KMenuSelect never matches that.
  return c >= 'A' && c <= 'Z' ? kCodes[c - 'A'] : 0;
}

std::string Menus::Str(uint16_t addr) const { return addr != 0 ? text_.NearString(addr) : std::string(); }

// Separators are overwritten with 0 as they are passed, so each item's text ends where it should.
// A definition can therefore be parsed only once: a second pass would stop after the first item's
// text. A zero definition still adds a menu, with no items.
void Menus::AddMenu(uint16_t title, uint16_t definition) {
  if (!bar_) InitMenu();
  if (menuCount() >= kMaxMenus) return;
  Menu m;
  m.text = title;
  // Walk the definition byte by byte through the near segment; a string
  // running off the segment ends where the segment does.
  auto at = [&](uint32_t a) -> uint8_t* {
    // The position is 32 bits wide, so stepping past 0xFFFF yields null instead of wrapping to the
    // segment's start.
    return a <= 0xFFFF ? memory_.Near(static_cast<uint16_t>(a), 1) : nullptr;
  };
  uint32_t p = definition;
  while (definition != 0) {
    uint8_t* c = at(p);
    if (c == nullptr || *c == 0) break;
    MenuItem item;
    item.text = static_cast<uint16_t>(p);
    // The text runs to the first separator, which is cut off.
    while ((c = at(p)) != nullptr && *c != 0 && *c != '!' && *c != '=' && *c != '`' && *c != ':') ++p;
    // Options up to the next ':'.
    while ((c = at(p)) != nullptr && *c != 0 && *c != ':') {
      // Saved first, because the cut on the next line destroys the character that selects the
      // option.
      const uint8_t ch = *c;
      *c = 0;
      ++p;
      if (ch == '!') {
        item.state &= ~kItemEnabled;
      } else if (ch == '=') {
        int v = 0;
        while ((c = at(p)) != nullptr && std::isdigit(*c)) {
          v = v * 10 + (*c - '0');
          ++p;
        }
        item.value = static_cast<uint16_t>(v);
      } else if (ch == '`') {
        uint8_t* k = at(p);
        // A key mark at the very end of the string sets no key, but the item is still added.
        if (k == nullptr || *k == 0) break;
        const uint8_t kc = *k;
        ++p;
        uint8_t* n = at(p);
        const uint8_t next = n != nullptr ? *n : 0;
        if ((kc == '#' || kc == '@' || kc == '^') && next != 0) {
          ++p;
          if (kc == '#') {
            const int d = next == '0' ? 10 : next - '0';
            // Function keys carry the scan code in the high byte: #1 gives 59 << 8 = 0x3B00, and
            // #0 counts as 10, giving 68 << 8 = 0x4400.
            item.key = static_cast<uint16_t>((kF1ScanCode + d - 1) << 8);
          } else if (kc == '@') {
            item.key = static_cast<uint16_t>(LetterScanCode(next) << 8);
          } else {
            // Control keys become their ASCII control code: ^a gives 65 - 64 = 1.
            item.key = static_cast<uint16_t>(std::toupper(next) - 64);
          }
        } else {
          item.key = static_cast<uint16_t>(std::toupper(kc));
        }
      }
      // Skip anything else up to the next option or item.
      while ((c = at(p)) != nullptr && *c != 0 && *c != '!' && *c != '=' && *c != '`' && *c != ':') ++p;
    }
    if ((c = at(p)) != nullptr && *c == ':') {
      *c = 0;
      ++p;
    }
    m.items.push_back(item);
  }
  menus_.push_back(std::move(m));
}

// For example, 0x0203 is the third item of the second menu. The pointer goes into a vector, so it
// holds only until menus are added or cleared.
MenuItem* Menus::Item(int menuItem) {
  const int mn = (menuItem >> 8) & 0xFF, in = menuItem & 0xFF;
  if (mn < 1 || mn > menuCount()) return nullptr;
  auto& items = menus_[size_t(mn - 1)].items;
  return in >= 1 && in <= static_cast<int>(items.size()) ? &items[size_t(in - 1)] : nullptr;
}

void Menus::FillBar(int colour) {
  Rect r = barRect_;
  graphics_.RFillRect(r, kMaskVisual, colour, 0, 0);
  // A bar in any colour but 0 gets its bottom row redrawn in colour 0 as an edge.
  if (colour != 0) {
    r.top = static_cast<int16_t>(r.bottom - 1);
    graphics_.RFillRect(r, kMaskVisual, 0, 0, 0);
  }
}

void Menus::ShowBar() { graphics_.ShowBits(barRect_, kMaskVisual); }

// The caller must have set the menu port. Each title's rectangle starts where the last one ended:
// a first title 30 wide spans 8 to 38, and the next starts at 38.
void Menus::DrawBar() {
  FillBar(255);
  hidden_ = false;
  graphics_.PenColor(0);
  int x = 8;
  for (Menu& m : menus_) {
    const std::string t = Str(m.text);
    const int w = text_.RStringWidth(t);
    m.title = Rect{1, static_cast<int16_t>(x), 9, static_cast<int16_t>(x + w)};
    graphics_.RMoveTo(x, 1);
    text_.DrawString(t);
    x += w;
  }
}

void Menus::KAddMenu(std::span<const int16_t> a) {
  if (a.size() < 2) return;
  AddMenu(static_cast<uint16_t>(a[0]), static_cast<uint16_t>(a[1]));
}

void Menus::KDrawMenuBar(std::span<const int16_t> a) {
  if (!bar_) InitMenu();
  PortGuard g(graphics_, graphics_.menuPort);
  if (!a.empty() && a[0] != 0) {
    DrawBar();
  } else {
    FillBar(0);
    hidden_ = true;
  }
  ShowBar();
}

void Menus::KDrawStatus(std::span<const int16_t> a) {
  status_ = a.empty() ? 0 : static_cast<uint16_t>(a[0]);
  // A zero address only forgets the status text; what is on the screen stays.
  if (status_ == 0) return;
  const int colour = a.size() > 1 ? a[1] : 0;
  const int back = a.size() > 2 ? a[2] : 255;
  PortGuard g(graphics_, graphics_.menuPort);
  FillBar(back);
  graphics_.PenColor(colour);
  graphics_.RMoveTo(0, 1);
  text_.DrawString(Str(status_));
  ShowBar();
}

uint16_t Menus::KGetMenu(std::span<const int16_t> a) {
  if (a.size() < 2) return 0;
  MenuItem* it = Item(static_cast<uint16_t>(a[0]));
  if (it == nullptr) return 0;
  switch (a[1]) {
    case kMenuSelSaid: return it->said;
    case kMenuSelText: return it->text;
    case kMenuSelKey: return it->key;
    case kMenuSelState: return it->state;
    case kMenuSelValue: return it->value;
    default: return 0;
  }
}

void Menus::KSetMenu(std::span<const int16_t> a) {
  if (a.empty()) return;
  MenuItem* it = Item(static_cast<uint16_t>(a[0]));
  if (it == nullptr) return;
  // Selector and value pairs follow the item word; a last selector without a value is ignored.
  for (size_t i = 1; i + 1 < a.size(); i += 2) {
    const uint16_t v = static_cast<uint16_t>(a[i + 1]);
    switch (a[i]) {
      case kMenuSelSaid: it->said = v; break;
      case kMenuSelText: it->text = v; break;
      case kMenuSelKey: it->key = v; break;
      case kMenuSelState: it->state = v; break;
      case kMenuSelValue: it->value = v; break;
      default: break;
    }
  }
}

uint16_t Menus::KMenuSelect(MenuEvent& event, std::span<const int16_t>) {
  if (!bar_) return 0;
  // 0xFFFF means the event was not for the menus, while 0 means that there is no bar or that the
  // event was claimed with nothing chosen.
  if (event.Claimed()) return 0xFFFF;
  const uint16_t type = event.Type();
  const uint16_t msg = event.Message();
  if ((type == kEvMouseDown && event.Y() < barRect_.bottom) || (type == kEvKeyDown && msg == kEvEsc) ||
      type == kEvMenuStart) {
    // The interactive selection is not available: the event is the
    // menus', nothing is chosen.
    event.Claim();
    return 0;
  }
  if (type != kEvKeyDown && type != kEvSaid) return 0xFFFF;
  // Plain keys are stored in upper case, so q (113) is looked up as Q (81). Words from 256 up hold
  // scan codes and must not be folded.
  const uint16_t want = type == kEvKeyDown && msg < 256 ? static_cast<uint16_t>(std::toupper(msg)) : msg;
  uint16_t result = 0;
  bool found = false;
  for (int mn = 1; mn <= menuCount(); ++mn) {
    const auto& items = menus_[size_t(mn - 1)].items;
    for (size_t i = 0; i < items.size(); ++i) {
      const MenuItem& it = items[i];
      if ((it.state & kItemEnabled) == 0) continue;
      const bool hit = type == kEvKeyDown ? it.key != 0 && it.key == want : it.said != 0;
      if (hit) {
        // The scan goes on after a hit, so of several enabled matches the last one is returned.
        result = static_cast<uint16_t>(mn << 8 | int(i + 1));
        found = true;
      }
    }
  }
  if (!found) return 0xFFFF;
  event.Claim();
  return result;
}

}  // namespace qel::interp
