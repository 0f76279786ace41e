// The debugger's kernel calls and its connection to a session (debug
// configuration): SetDebug, InspectObj, ShowSends, ShowFree, StackUsage,
// Profiler, Record and PlayBack, the debugger entered by run-time errors,
// a full heap, a missing resource and the hot keys.
#pragma once

#include <functional>
#include <string>

#include "debugger/debugger.h"
#include "debugger/recorder.h"
#include "vm/kernels.h"

namespace qel::interp::kernel {

vm::KernelEntries DebugKernels();

// The session's debugger for its machine (made on first use; its windows
// are drawn by the attached parts, or nowhere without them).
debugger::Debugger &DebuggerOf(vm::Machine &m);
debugger::Recorder &RecorderOf(SessionState &state);

// Every debugger window's title and text, as it opens (for tests).
void SetDebugCapture(SessionState &state, std::function<void(const std::string &, const std::string &)> capture);

// Joins the debugger to a session of the debug configuration: run-time
// errors and the other failures enter it, the hot keys switch it.
void ConnectDebugger(SessionState &state);
// Undoes it and lets the debugger go (before the parts go).
void DisconnectDebugger(SessionState &state);

}  // namespace qel::interp::kernel
