// The message editor's screen parts on the headless screen: the rig of
// tests/fixtures/tui_fixture.h, with fatal reports turned into exceptions.
#pragma once

#include <stdexcept>
#include <string>

#include "fixtures/tui_fixture.h"
#include "qo/ui.h"
#include "support/alloc.h"

namespace qel::qo::test {

struct Fatal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// While alive, support::Abort and fatalBox throw Fatal with the text.
struct ThrowOnFatal {
    ThrowOnFatal() {
        previous_ = support::abortProc;
        previousExit_ = fatalExit;
        support::abortProc = [](const char *fmt, va_list args) { throw Fatal(Format(fmt, args)); };
        fatalExit = [](const std::string &text) { throw Fatal(text); };
    }
    ~ThrowOnFatal() {
        support::abortProc = previous_;
        fatalExit = previousExit_;
    }

private:
    support::AbortProc previous_;
    FatalExit previousExit_;
};

}  // namespace qel::qo::test
