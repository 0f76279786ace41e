/*
 * Answers a failing DOS call with Retry or Fail, either silently or by asking through the alert
 * hook.
 */
#include "event/critical.h"

namespace qel::interp {

CriticalAction CriticalError::Handle(int criticalCode, const FaultRoute &faults) {
    if (mode == kCriticalSilent) {
        criticalError = true;
        return CriticalAction::Fail;
    }
    std::string text;
    if (message) {
        text = message(mode == 1 ? 3 : 2);
        const std::string detail = message(4 + criticalCode);
        if (!detail.empty()) text += (text.empty() ? "" : "\n") + detail;
    }
    // Without an alert hook the answer is 0, the same as Esc, so nothing is retried.
    const int answer = alert ? alert(text) : 0;
    if (answer != 0) return CriticalAction::Retry;
    if (mode == 1) faults.Exit(1);
    criticalError = true;
    return CriticalAction::Fail;
}

}  // namespace qel::interp
