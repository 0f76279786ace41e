// Help: topics by help context, read from a help file, shown modally in a
// window that only scrolls.
//
// The help file is plain text (CP437, LF or CR LF line ends). A line
//     @@ <context> <title>
// starts a topic; the lines after it, up to the next such line, are its
// text. Lines before the first topic are ignored.
#pragma once

#include <map>
#include <string>

#include "tui/view.h"

namespace qel::tui {

struct HelpTopic {
    std::string title;
    std::string text;  // lines joined with CR LF
};

class HelpFile {
public:
    static HelpFile Parse(const std::string &text);
    // Reads the file through the DOS layer; false when it cannot be read.
    bool load(const std::string &dosPath);
    // The topic of a context, or a topic that says there is none.
    HelpTopic topic(int context) const;
    bool empty() const { return topics.empty(); }
    std::map<int, HelpTopic> topics;
};

// Shows the topic of a context modally; Esc (or the close icon) ends it.
void showHelp(const HelpFile &file, int context);

}  // namespace qel::tui
