#include "tui/help.h"

#include <algorithm>
#include <cstdlib>

#include "dos/whole.h"
#include "tui/keys.h"
#include "tui/widgets.h"

namespace qel::tui {

HelpFile HelpFile::Parse(const std::string &text) {
    HelpFile f;
    HelpTopic *cur = nullptr;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("@@", 0) == 0) {
            char *end = nullptr;
            long ctx = std::strtol(line.c_str() + 2, &end, 10);
            std::string title = end ? end : "";
            size_t a = title.find_first_not_of(' ');
            cur = &f.topics[static_cast<int>(ctx)];
            cur->title = a == std::string::npos ? "" : title.substr(a);
            cur->text.clear();
        } else if (cur) {
            if (!cur->text.empty()) cur->text += "\r\n";
            cur->text += line;
        }
        if (nl == std::string::npos) break;
        pos = nl + 1;
    }
    // Trailing blank lines of a topic are not shown.
    for (auto &[ctx, t] : f.topics)
        while (t.text.size() >= 2 && t.text.compare(t.text.size() - 2, 2, "\r\n") == 0)
            t.text.resize(t.text.size() - 2);
    return f;
}

bool HelpFile::load(const std::string &dosPath) {
    std::string text;
    // A help file is small; a larger one is not taken.
    if (dos::ReadWholeFile(dosPath, text, 1 << 20) != dos::Err::None) return false;
    *this = Parse(text);
    return true;
}

HelpTopic HelpFile::topic(int context) const {
    auto it = topics.find(context);
    if (it != topics.end()) return it->second;
    return {"Help", "No help is available for this item."};
}

namespace {

// A memo that only scrolls.
class HelpText : public Memo {
public:
    using Memo::Memo;
    void handleEvent(Event &ev) override {
        if (ev.what == evKeyDown) {
            int k = ev.key;
            if (k == kb::Up || k == kb::Down || k == kb::PgUp || k == kb::PgDn || k == kb::Home || k == kb::End ||
                k == kb::CtrlPgUp || k == kb::CtrlPgDn || k == kb::Left || k == kb::Right) {
                Memo::handleEvent(ev);
            } else if (k != kb::Esc && k != kb::Tab && k != kb::ShiftTab) {
                clearEvent(ev);
            }
            return;
        }
        Memo::handleEvent(ev);
    }
};

class HelpWindow : public Window {
public:
    HelpWindow(const Rect &r, const HelpTopic &t) : Window(r, t.title) {
        Rect in = extent().grown(-1, -1);
        auto *bar = new ScrollBar(Rect(in.b.x, in.a.y, in.b.x + 1, in.b.y));
        auto *text = new HelpText(in, nullptr, bar, static_cast<int>(t.text.size()) + 1);
        text->setText(t.text);
        insert(text);
        insert(bar);
        setCurrent(text);
    }
    void handleEvent(Event &ev) override {
        Window::handleEvent(ev);
        if (ev.what == evKeyDown && ev.key == kb::Esc) {
            endModal(cmCancel);
            clearEvent(ev);
        }
    }
};

}  // namespace

void showHelp(const HelpFile &file, int context) {
    if (!app() || !app()->desktop) return;
    Point d = app()->desktop->size;
    int w = std::min(60, d.x - 2), h = std::min(16, d.y - 2);
    HelpWindow win(Rect((d.x - w) / 2, (d.y - h) / 2, (d.x - w) / 2 + w, (d.y - h) / 2 + h), file.topic(context));
    win.helpCtx = context;
    app()->execView(&win);
}

}  // namespace qel::tui
