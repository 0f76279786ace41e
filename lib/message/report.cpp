/*
 * Lays out a report in pages and writes it to a file, to standard output or to a stream the caller
 * supplied. print() prepares the stream and page sizes, then pulls lines from nextLine() until it
 * returns null or the status changes. Text passes from outputLine() through printLine() and
 * outputString() to outputChar(), which counts lines and records write errors. The status doubles
 * as the stop signal: the output steps test it and do nothing more, so few of them need to return
 * an error.
 */
#include "message/report.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "clock/clock.h"
#include "dos/file.h"
#include "message/wordwrap.h"

namespace qel::message {

namespace {

constexpr int kEscKey = 27;
// Arrives as a plain byte only when the terminal does not turn Ctrl-C into a signal.
constexpr int kCtrlC = 3;
constexpr long kPollIntervalMs = 5;

// The monotonic clock keeps the polling interval right when the system time is changed.
long MonotonicMs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return long(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool IsPrn(const std::string &name) {
    // Takes "PRN" and "PRN:" in any case; "prn.txt" is an ordinary file.
    if (name.size() != 3 && !(name.size() == 4 && name[3] == ':')) return false;
    return (name[0] | 0x20) == 'p' && (name[1] | 0x20) == 'r' && (name[2] | 0x20) == 'n';
}

}  // namespace

const char *Report::StatusText(int status) {
    switch (status) {
        case kAborted: return "Report aborted";
        case kOpenError: return "Error opening report output file";
        case kCloseError: return "Error closing report output file";
        case kWriteError: return "Error writing to report output file";
        default: return "";
    }
}

Report::Report(const std::string &title_, const std::string &subtitle_, const std::string &outputName_)
    : outputName(outputName_) {
    setTitle(title_);
    setSubtitle(subtitle_);
}

Report::~Report() {
    // Needed only when print() did not reach its own close; a stream supplied by the caller is
    // left open.
    if (ownsOutput_ && output) std::fclose(output);
}

int Report::print(bool openOutput) {
    status = kRunning;
    if (!output && openOutput && outputName.empty()) outputName = "PRN";
    // A stream already set wins over `outputName` and is not closed here.
    if (!output && openOutput && !outputName.empty()) {
        if (IsPrn(outputName)) {
            const char *prn = std::getenv("QEL_PRN");
            if (prn && *prn) {
                output = dos::Fopen(prn, "w");
                if (!output) return error(kOpenError);
                ownsOutput_ = true;
            } else {
                output = stdout;
            }
        } else {
            output = dos::Fopen(outputName, "w");
            if (!output) return error(kOpenError);
            ownsOutput_ = true;
        }
    }
    // heading() and printColumns() use this width, so it must be set before the first heading.
    // begin() must also come first, as it fills in date and time.
    textWidth = pageWidth - leftMargin - rightMargin;
    bodyLines = std::max(0, pageLength - topMargin - bottomMargin);
    begin();
    pageNumber = 1;
    lineIndex = 0;
    heading();
    while (status == kRunning) {
        const char *text = nextLine(lineIndex++);
        if (!text) break;
        outputLine(text);
    }
    endPage();
    if (!output) return status;
    if (std::fflush(output) != 0 || std::ferror(output)) error(kWriteError);
    // Standard output and the caller's stream are only flushed.
    if (output == stdout || !ownsOutput_) return status;
    int closed = std::fclose(output);
    // Cleared so that the destructor does not close it again.
    output = nullptr;
    ownsOutput_ = false;
    // An earlier error or abort is kept in preference to the close error.
    if (closed != 0 && status == kRunning) return error(kCloseError);
    return status;
}

void Report::abort() {
    status = kAborted;
    eject();
}

bool Report::keyWaiting() {
    // Redirected input is left unread, so it cannot abort a report by accident.
    if (!isatty(STDIN_FILENO)) return false;
    long now = MonotonicMs();
    // Runs after every string written, so polling is limited to once per interval. False may just
    // mean "too soon"; a waiting key is found by a later call.
    if (now - lastPollMs_ < kPollIntervalMs) return false;
    lastPollMs_ = now;
    struct pollfd p = {STDIN_FILENO, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

int Report::readKey() {
    unsigned char c = 0;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    // End of input or a read error counts as Esc, so a pause without a usable keyboard ends the
    // report.
    return n == 1 ? c : kEscKey;
}

bool Report::outputIsTerminal() { return output == stdout && isatty(STDOUT_FILENO); }

void Report::checkAbort() {
    if (!keyWaiting()) return;
    int key = readKey();
    if (key == kEscKey || key == kCtrlC) abort();
}

void Report::heading() {
    if (stopped()) return;
    // Reset even without headings, because needLines() measures each page from here.
    linesOnPage = 0;
    if (!headings) return;
    newLines(topMargin);
    printColumns(title, "", date);
    int width = std::max(1, textWidth);
    std::string block = wrapPadded(subtitle, width, int(time.size()) + 5, 2);
    // Lines of exactly `width` characters plus LF: the time goes into the
    // end of the first, the page number into the end of the second.
    auto putRight = [&](size_t line, const std::string &text) {
        // Index of the line's LF. With width 10 it is 10 for the first line and 21 for the second,
        // so "12:30" fills positions 5 to 9.
        size_t end = (line + 1) * (size_t(width) + 1) - 1;
        if (end > block.size() || text.size() > size_t(width)) return;
        block.replace(end - text.size(), text.size(), text);
    };
    putRight(0, time);
    putRight(1, "Page " + std::to_string(pageNumber));
    // outputLine() would print an extra blank line after a closing LF.
    if (!block.empty() && block.back() == '\n') block.pop_back();
    outputLine(block);
    newLines(1);
}

void Report::begin() {
    qclock::LocalTime now = qclock::Now();
    date = std::to_string(now.month) + "-" + std::to_string(now.day) + "-" + std::to_string(now.year);
    char buf[16];
    // The padded hour keeps the time at five characters, so heading() reserves the same space at
    // any hour.
    std::snprintf(buf, sizeof buf, "%2d:%02d", now.hour, now.minute);
    time = buf;
}

void Report::endPage() {
    // Without headings no page is ejected and the text runs on.
    if (stopped() || !headings) return;
    ++pageNumber;
    eject();
}

void Report::outputLine(const std::string &text) {
    if (stopped()) return;
    int lines = 1 + int(std::count(text.begin(), text.end(), '\n'));
    // Room is asked for the whole block at once, so a text of several lines moves to the next page
    // together instead of being split.
    needLines(lines);
    size_t pos = 0;
    while (!stopped()) {
        size_t end = text.find('\n', pos);
        printLine(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos) break;
        pos = end + 1;
    }
}

void Report::needLines(int n) {
    // With length 66 and bottom margin 6, a line still fits after 59 lines (1 + 59 + 6 = 66) but
    // not after 60. Length 0 turns paging off.
    if (pageLength != 0 && n + linesOnPage + bottomMargin > pageLength) newPage();
}

void Report::newPage() {
    if (stopped()) return;
    endPage();
    heading();
}

void Report::printLine(const std::string &text) {
    outputString(std::string(size_t(std::max(0, leftMargin)), ' ') + text);
    newLines(1);
}

void Report::printColumns(const std::string &left, const std::string &centre, const std::string &right) {
    size_t width = size_t(std::max(0, textWidth));
    std::string line(width, ' ');
    auto put = [&](size_t at, const std::string &s) {
        // Texts are cut at the right edge. Later ones overwrite earlier ones, so on a narrow page
        // the right column wins.
        if (at >= width) return;
        line.replace(at, std::min(s.size(), width - at), s.substr(0, width - at));
    };
    put(0, left);
    put(centre.size() < width ? (width - centre.size()) / 2 : 0, centre);
    put(right.size() < width ? width - right.size() : 0, right);
    printLine(line);
}

void Report::outputString(const std::string &text) {
    for (char c : text) outputChar(c);
    checkAbort();
}

void Report::newLines(int n) {
    for (int i = 0; i < n; ++i) outputChar('\n');
}

void Report::outputChar(char c) {
    if (stopped() || c == '\r') return;
    // Counted before the stream is tested, so pages are laid out the same with no output at all.
    if (c == '\n') ++linesOnPage;
    if (!output) return;
    if (std::fputc(static_cast<unsigned char>(c), output) == EOF || std::ferror(output)) error(kWriteError);
}

void Report::eject() {
    if (pause && outputIsTerminal()) {
        std::fputs("Press a key to continue...", output);
        std::fflush(output);
        int key = readKey();
        // Blanks out the prompt so it does not stay in the displayed report.
        std::fputs("\r                          \r", output);
        if (key == kEscKey || key == kCtrlC) status = kAborted;
    }
    // Without form feeds the page is filled with blank lines: 60 of 66 used gives 6 more. A page
    // already over length gets none.
    if (formFeed)
        outputChar('\f');
    else
        newLines(std::max(0, pageLength - linesOnPage));
    if (output && !stopped() && std::fflush(output) != 0) error(kWriteError);
}

int Report::error(int code) {
    status = code;
    return code;
}

}  // namespace qel::message
