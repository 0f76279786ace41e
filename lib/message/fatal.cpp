/*
 * Builds the report text, with "Fatal error" standing in for an empty message, and passes it on
 * with the exit status and prompt mode.
 */
#include "message/fatal.h"

#include <cstdio>

#include "support/fatal.h"

namespace qel::message {

void Fatal(const std::string &message, const char *module, unsigned line) {
    char where[64];
    std::snprintf(where, sizeof where, "(%u)", line);
    support::Fatal({"\n" + (message.empty() ? std::string("Fatal error") : message) + " : " + module + where,
                    kFatalStatus, support::Prompt::OnTerminal});
}

}  // namespace qel::message
