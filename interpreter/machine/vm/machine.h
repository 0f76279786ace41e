// The script machine: a stack machine with one accumulator, four variable
// areas, message sends with property access and method lookup up the super
// chain, procedure calls and kernel calls.
//
// A call and a one-message send to a method of the running script run as
// frames of the caller's loop; every other call, send and method runs in a
// nested Execute on the host stack. Both count against one frame limit,
// and every push checks the machine stack.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "formats/kernels.h"
#include "lifecycle/state.h"
#include "runtime/files.h"
#include "script/scripts.h"

namespace qel::interp::vm {

constexpr uint16_t kStackBytes = 5120;
constexpr uint8_t kStackFill = 0x53;
constexpr size_t kSendStackDepth = 50;
constexpr uint16_t kLanguageSelector = 84;
// Frames (calls, sends, methods) running at once. Code whose calls push
// nothing would otherwise nest without bound; as many frames as the stack
// has words is more than any game needs.
constexpr int kMaxFrames = kStackBytes / 2;

enum : int {
    kErrBadOp = 1,
    kErrKernel = 2,
    kErrSelector = 5,
    kErrDivide = 7,
    kErrStack = 8,
    kErrModulo = 9,
};
constexpr int kMsgScriptGone = 95;

class Machine;
struct Steps;

// A kernel call's arguments on the machine stack: word 0 the count, word
// i argument i. Arguments past the count read as 0; the typed accessors
// check what they hand out.
class ArgBlock {
public:
    ArgBlock(Machine &m, uint16_t addr) : m_(m), addr_(addr) {}
    uint16_t Address() const { return addr_; }
    uint16_t Count() const;
    uint16_t operator[](int i) const;
    bool Has(int i) const { return i >= 1 && i <= Count(); }
    // Argument i as an object: run-time error 4 when it is none.
    uint16_t Object(int i) const;
    // Argument i as a near string.
    std::string String(int i) const;
    // Argument i as a live handle: run-time error 4 when it is none.
    uint16_t Handle(int i) const;

private:
    Machine &m_;
    uint16_t addr_;
};

using KernelFn = void (*)(Machine &, const ArgBlock &);

// The debugger's one way into the machine loop: while a tracer is set,
// the machine runs instruction by instruction and calls it before every
// instruction, with Position() and the machine registers naming that
// instruction (see `traceHook`, which works the same way).
class Tracer {
public:
    virtual ~Tracer() = default;
    virtual void BeforeInstruction(Machine &m) = 0;
};
using KernelTable = std::array<KernelFn, formats::kernel::kCount>;

class Machine {
public:
    // A machine of the session whose state is `state` (the active one when
    // not given); its kernel calls keep their records there.
    explicit Machine(script::Scripts &scripts, SessionState &state = State());
    ~Machine();
    Machine(const Machine &) = delete;
    Machine &operator=(const Machine &) = delete;

    // Called once as the machine goes, while it is still whole: what keeps
    // a reference to it (the session's debugger) lets go of it then. Whoever
    // sets it and goes first clears it.
    std::function<void()> onGone;

    script::Scripts &scripts;
    memory::Memory &mem;
    SessionState &state;

    // Machine state.
    uint16_t acc = 0;
    uint16_t sp = 0, pmsp = 0;
    uint16_t pStack = 0, pStackEnd = 0;
    uint16_t globalVar = 0, localVar = 0, tempVar = 0, parmVar = 0;
    uint16_t restArgs = 0;
    uint16_t object = 0;
    uint16_t prev = 0;  // what the last comparison compared acc with
    uint16_t thisIP = 0;
    uint16_t scriptHandle = 0, thisScript = 0;
    uint16_t theGame = 0;
    uint16_t gameStarted = 0;
    uint16_t language = 1;
    bool debug = true;  // the send stack is kept (debug configuration)
    std::vector<std::pair<uint16_t, uint16_t>> sendStack;

    const KernelTable *kernels = nullptr;
    // The timer's safe point: called around every kernel call and every
    // kSafePointInstructions instructions.
    static constexpr int32_t kSafePointInstructions = 512;
    std::function<void()> safePoint;
    // Optional: a counter the timer moves while time passes (the real
    // clock's heartbeat). While it stands where it stood at the last call,
    // the safe points around kernel calls are skipped, so a loop of kernel
    // calls does not read the clock twice a call; the instruction countdown
    // still calls every kSafePointInstructions instructions.
    const std::atomic<uint32_t> *safePointGate = nullptr;
    uint16_t kernelNumber = 0;  // of the kernel call running now
    uint64_t instructions = 0;  // executed so far (profiling, benchmarks)

    // The debugger's hook: while set, the machine runs instruction by
    // instruction from the script's bytes and calls it before each one
    // (Position() and the state above are current then). Set or cleared
    // from anything the machine calls (a kernel routine, a safe point, the
    // hook itself): the decoded steps switch when that call returns, the
    // bytes at the next call, send, kernel call or safe point. Unset, the
    // machine runs its decoded steps.
    std::function<void()> traceHook;
    // The debugger's tracer; null: none. Either of the two makes the
    // machine run the bytes.
    Tracer *tracer = nullptr;
    bool Tracing() const { return tracer != nullptr || bool(traceHook); }
    // Methods entered by sends so far (the debugger's method breakpoints).
    uint32_t methodEntries = 0;

    // Frames (calls, sends, methods) running now, and the most there were.
    int Depth() const { return frames_; }
    int DeepestDepth() const { return deepest_; }

    // Position of the instruction running now (for error texts).
    uint16_t Position() const { return pos_; }

    // Starts the game: the class table and stack on the first start, then
    // the game object's start method (`selector`: 39, or 62 after a
    // restore). Returns when that method returns.
    void PMachine(uint16_t selector);
    // Allocates the machine stack (5,120 bytes of 0x53).
    void InitStack();

    // One message from an interpreter routine; returns acc.
    uint16_t InvokeMethod(uint16_t obj, uint16_t selector, std::initializer_list<uint16_t> args = {});

    // Calls export `index` of `script` as callb/calle would, with the
    // arguments given; returns acc (for tests and kernel routines).
    uint16_t CallExport(uint16_t script, uint16_t index, std::initializer_list<uint16_t> args = {});

    [[noreturn]] void Error(int code, uint16_t arg1 = 0, uint16_t arg2 = 0);

    void Push(uint16_t v) {
        if (uint32_t(sp) + 4 > pStackEnd) Error(kErrStack);
        sp = uint16_t(sp + 2);
        mem.Rm().Wr16(sp, v);
    }

private:
    void Execute(uint16_t ip);
    // A frame from `ip` on, instruction by instruction from the bytes:
    // true when the frame returned, false (with `ip` where to go on) when
    // the decoded steps can take over.
    bool RunBytes(uint32_t &ip, bool &alerted);
    // The decoded code of a script resource, null when it is too large to
    // be decoded (the bytes are run then).
    Steps *StepsFor(uint16_t handle) {
        if (handle == stepsHandle_ && steps_ && scripts.CodeEpoch() == stepsEpoch_ &&
            mem.Disposals() == stepsDisposals_)
            return steps_;
        return LookupSteps(handle);
    }
    Steps *LookupSteps(uint16_t handle);
    void ScriptGoneAlert();
    void Send(uint16_t receiver, uint32_t bytes, bool keepSelf);
    void DoCall(uint16_t target, uint32_t bytes);
    void Dispatch(uint16_t script, uint16_t index, uint32_t bytes);
    void CallKernel(uint16_t k, uint32_t bytes);
    uint16_t ArgBase(uint32_t bytes);  // the count word; applies restArgs

    uint16_t pos_ = 0;
    int frames_ = 0;
    int deepest_ = 0;
    uint16_t frameHandle_ = 0;  // the script resource of the innermost frame

public:
    // A procedure or method frame run inside its caller's loop: where the
    // caller goes on (the step after the call's, as a byte offset into the
    // steps, counts while the code stands as it was: the same
    // Scripts::Stamp()), its temporaries and
    // parameters, the stack top after the call, for a method its self and
    // send-stack depth, and whether the caller was warned of its script's
    // disposal.
    struct Called {
        static constexpr uint16_t kNoSend = 0xFFFF;
        uint32_t ret, step;
        uint64_t stamp;
        uint16_t temp, parm, spAfter;
        uint16_t object, sendDepth;
        bool alerted;
    };
    // At most one for each frame running.
    class CalledStack {
    public:
        CalledStack() : items_(new Called[kMaxFrames]) {}
        size_t size() const { return n_; }
        Called *Data() { return items_.get(); }
        void push_back(const Called &c) { items_[n_++] = c; }
        Called &back() { return items_[n_ - 1]; }
        void pop_back() { --n_; }
        void resize(size_t n) { n_ = n; }

    private:
        std::unique_ptr<Called[]> items_;
        size_t n_ = 0;
    };

private:
    CalledStack calls_;
    const void *const *handlers_ = nullptr;  // the code of each step kind (Execute's)
    Steps *steps_ = nullptr;                 // the last one StepsFor gave, and for what
    uint16_t stepsHandle_ = 0;
    uint32_t stepsEpoch_ = 0;
    uint64_t stepsDisposals_ = 0;
    // Scripts::Stamp() as the decoded steps last took it (on resuming after
    // a call-out and at a safe point): nothing the steps do themselves
    // changes it, so a frame pushed and popped in between finds its code
    // as it was by comparing stamps.
    uint64_t stamp_ = 0;
    int32_t countdown_ = kSafePointInstructions;
    uint32_t gateSeen_ = 0;

    void SafePoint() {
        if (!safePoint) return;
        // Read before the call reads the clock: a move after this moment
        // makes the next kernel call's point call again.
        if (safePointGate) gateSeen_ = safePointGate->load(std::memory_order_acquire);
        safePoint();
    }
    void KernelSafePoint() {
        if (!safePoint) return;
        if (safePointGate && safePointGate->load(std::memory_order_acquire) == gateSeen_) return;
        SafePoint();
    }
};

// The message texts an error shows, connected to the machine's scripts.
void ConnectErrorNames(Machine &m);

}  // namespace qel::interp::vm
