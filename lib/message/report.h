// The report printer: the page machinery of the message tools' printed
// reports. A subclass hands out the report's text through nextLine; the
// report lays it out on pages of a fixed length with margins, a two-part
// page heading (title and date; subtitle with the time and "Page %d"),
// page ends by form feed or blank lines, a pause between screen pages and
// abort by Esc or Ctrl-C.
//
// Output goes to a stream the subclass sets, to a file, or to "PRN". On
// this system "PRN" is the file that the environment variable QEL_PRN
// names, and standard output when it is not set. Standard output is never
// closed. Carriage returns in the text are dropped: lines end with LF.
#pragma once

#include <cstdio>
#include <string>

namespace qel::message {

class Report {
public:
    enum Status : int { kRunning = 0, kAborted = 1, kOpenError = 2, kCloseError = 3, kWriteError = 4 };

    // "Report aborted", ... for statuses 1-4; "" otherwise.
    static const char *StatusText(int status);

    Report(const std::string &title, const std::string &subtitle, const std::string &outputName);
    virtual ~Report();
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    virtual void setTitle(const std::string &text) { title = text; }
    virtual void setSubtitle(const std::string &text) { subtitle = text; }
    // Runs the report; returns the status (0 for success).
    virtual int print(bool openOutput);
    virtual void abort();
    // Reads a waiting key (see keyWaiting); Esc or Ctrl-C aborts.
    virtual void checkAbort();
    // The report's content: text of one or more lines (separated by LF),
    // or null at the end. The pointer must stay valid until the next call.
    virtual const char *nextLine(int index) = 0;
    virtual void heading();
    virtual void begin();
    virtual void endPage();
    virtual void outputLine(const std::string &text);
    virtual void needLines(int n);
    virtual void newPage();
    virtual void printLine(const std::string &text);
    virtual void printColumns(const std::string &left, const std::string &centre, const std::string &right);
    virtual void outputString(const std::string &text);
    virtual void newLines(int n);
    virtual void outputChar(char c);
    virtual void eject();
    virtual int error(int code);

    bool stopped() const { return status != kRunning; }

    int pageLength = 66;
    int pageWidth = 79;
    int leftMargin = 0;
    int rightMargin = 2;
    int topMargin = 0;
    int bottomMargin = 3;
    int status = kRunning;
    FILE *output = nullptr;
    std::string outputName;
    std::string date, time;
    std::string title, subtitle;
    int pageNumber = 1;
    int linesOnPage = 0;
    int lineIndex = 0;
    int textWidth = 0;
    int bodyLines = 0;
    bool formFeed = true;
    bool pause = false;
    bool headings = true;

protected:
    // A key is waiting: the base polls standard input when it is a
    // terminal (at most every few milliseconds); never otherwise.
    virtual bool keyWaiting();
    // Reads the waiting key (or waits for one at the page pause).
    virtual int readKey();
    // Whether the page pause applies: standard output is a terminal.
    virtual bool outputIsTerminal();

private:
    bool ownsOutput_ = false;
    long lastPollMs_ = -1000;
};

}  // namespace qel::message
