// The class database ("selector", "classdef", "classes"), vocabularies
// 996, 997 and 994, and the lock that guards the database.
#include "compiler/classdb.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "compiler/assembler.h"
#include "dos/dos.h"

namespace qel::plaven {

namespace {

const char kLockName[] = "$$$sc.lck";
volatile sig_atomic_t gLocked = 0;
// The lock's host path, kept for the signal handler, which may not resolve
// names (that allocates).
char gLockHostPath[4096];

// None when the lock is ours; FileExists while another compiler holds it
// (also when it made the lock read-only); any other error is a failure.
dos::Err TakeLock() {
    dos::Err e = dos::TakeLockFile(kLockName);
    if (e == dos::Err::AccessDenied && dos::Exists(kLockName)) return dos::Err::FileExists;
    if (e != dos::Err::None) return e;
    std::string host = dos::Resolve(kLockName).host;
    if (host.size() >= sizeof gLockHostPath) host.clear();
    std::memcpy(gLockHostPath, host.c_str(), host.size() + 1);
    return dos::Err::None;
}

dos::Err DropLock() {
    dos::Err e = dos::DropLockFile(kLockName);
    if (e == dos::Err::None) gLockHostPath[0] = 0;
    return e;
}

// Asked to stop: status 1, as after an interrupt.
const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The program's own faults: status 3, as after a fatal error.
const int kFaultSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
// Every other signal that ends a program by default: after the lock is
// removed the signal ends the program again, so the caller sees it (a
// closed pipe gives the shell its usual status).
const int kOtherSignals[] = {
    SIGPIPE,   SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

template <size_t N>
bool In(const int (&set)[N], int sig) {
    for (int s : set)
        if (s == sig) return true;
    return false;
}

void OnSignal(int sig) {
    if (gLocked) {
        gLocked = 0;
        dos::RemoveFromSignal(gLockHostPath);
        if (sig != SIGPIPE) {  // standard output may be the closed pipe
            static const char msg[] = "Class database unlocked.\n";
            ssize_t r = ::write(1, msg, sizeof msg - 1);
            (void)r;
        }
    }
    if (In(kStopSignals, sig)) _exit(1);
    if (In(kFaultSignals, sig)) _exit(3);
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    _exit(128 + sig);
}

// Handlers for every signal that would end the program, run on a stack of
// their own so that a stack overflow still removes the lock. A signal the
// caller has set to be ignored stays ignored.
void InstallSignalHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    static std::vector<char> altStack(size_t(std::max<long>(SIGSTKSZ, 1L << 16)));
    stack_t ss{};
    ss.ss_sp = altStack.data();
    ss.ss_size = altStack.size();
    ::sigaltstack(&ss, nullptr);
    auto install = [](int sig) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigfillset(&sa.sa_mask);
        sa.sa_flags = SA_ONSTACK;
        ::sigaction(sig, &sa, nullptr);
    };
    for (int sig : kStopSignals) install(sig);
    for (int sig : kFaultSignals) install(sig);
    for (int sig : kOtherSignals) install(sig);
}

// Blocks the handled signals while the lock is taken, so that no signal
// falls between creating the file and remembering it.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kStopSignals) sigaddset(&set, sig);
        for (int sig : kOtherSignals) sigaddset(&set, sig);
        ::sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

std::string LockPlace() {
    char *cwd = ::getcwd(nullptr, 0);
    std::string p = cwd ? std::string(cwd) + "/" + kLockName : std::string(kLockName);
    std::free(cwd);
    return p;
}

void PutWord(std::vector<uint8_t> &b, int v, bool hi) {
    uint16_t w = uint16_t(v);
    if (hi) {
        b.push_back(uint8_t(w >> 8));
        b.push_back(uint8_t(w));
    } else {
        b.push_back(uint8_t(w));
        b.push_back(uint8_t(w >> 8));
    }
}

}  // namespace

bool LockClassDB(Compiler &c, const std::function<void()> &sleepOneSecond) {
    InstallSignalHandlers();
    bool waited = false;
    for (;;) {
        dos::Err e;
        {
            SignalsHeld held;
            e = TakeLock();
            if (e == dos::Err::None) gLocked = 1;
        }
        if (e == dos::Err::None) break;
        if (e != dos::Err::FileExists) {
            // Not held by anyone: the folder cannot take the lock at all.
            if (waited) c.diag.ErrPrintf("\n");
            c.diag.ErrPrintf("Can't create the class database lock %s: %s.\n", kLockName, dos::ErrorText(e));
            return false;
        }
        if (c.opt.abortIfLocked) {
            c.diag.ErrPrintf("Access to database denied.  Aborting.\n");
            return false;
        }
        if (!waited) {
            c.diag.ErrPrintf(
                "The class database is locked by another run: %s\n"
                "Ctrl-C stops this run, -a gives up at once; if no compiler runs in this folder, delete the "
                "file.\n",
                LockPlace().c_str());
            c.diag.ErrPrintf("Waiting for access to class database");
        }
        waited = true;
        c.diag.ErrPrintf(".");
        sleepOneSecond();
    }
    if (waited) c.diag.ErrPrintf("\n");
    c.diag.Output("Class database locked.\n");
    return true;
}

bool UnlockClassDB(Compiler &c) {
    if (!gLocked) return true;
    dos::Err e;
    {
        SignalsHeld held;
        gLocked = 0;
        e = DropLock();
    }
    if (e != dos::Err::None) {
        c.diag.ErrPrintf("Can't remove the class database lock %s: %s; remove it by hand.\n", kLockName,
                         dos::ErrorText(e));
        return false;
    }
    c.diag.Output("Class database unlocked.\n");
    return true;
}

std::string SelectorFileText(Compiler &c) {
    std::vector<Symbol *> sels;
    c.syms.selectorTbl->ForEach([&](Symbol *s) {
        if (s->type == T_SEL && !s->name.empty()) sels.push_back(s);
    });
    std::stable_sort(sels.begin(), sels.end(), [](Symbol *a, Symbol *b) { return a->val < b->val; });
    std::string t = "(selectors\n";
    for (Symbol *s : sels) t += Fmt("\t%s %d\n", s->name.c_str(), s->val);
    return t + ")\n";
}

std::vector<uint8_t> Vocab997(Compiler &c) {
    // Offsets count from the byte after the resource header.
    int h = std::max(c.classes.maxSelector, 0);
    std::vector<uint8_t> names;
    std::vector<int> offsetOf(size_t(h) + 1, -1);
    int base = 2 + 2 * (h + 1);
    auto counted = [&](const std::string &s) {
        int at = base + int(names.size());
        PutWord(names, int(s.size()), false);
        names.insert(names.end(), s.begin(), s.end());
        return at;
    };
    int bad = counted("BAD SELECTOR");
    c.syms.selectorTbl->ForEach([&](Symbol *s) {
        if (s->type != T_SEL || s->name.empty() || s->val < 0 || s->val > h) return;
        int at = counted(s->name);
        if (offsetOf[size_t(s->val)] < 0) offsetOf[size_t(s->val)] = at;
    });
    std::vector<uint8_t> out = {0x86, 0x00};
    PutWord(out, h, false);
    for (int o : offsetOf) PutWord(out, o < 0 ? bad : o, false);
    out.insert(out.end(), names.begin(), names.end());
    return out;
}

std::string ClassDefText(Compiler &c) {
    std::string t;
    for (int n = 0; n <= c.classes.maxClass && n < kMaxClasses; ++n) {
        ObjRec *r = c.classes.classTable[n];
        if (!r) continue;
        ObjRec *sup = r->super >= 0 && r->super < kMaxClasses ? c.classes.classTable[r->super] : nullptr;
        t += Fmt("(classdef %s\n\tscript# %d\n\tclass# %d\n\tsuper# %d\n\tfile# \"%s\"\n\n", r->name.c_str(), r->script,
                 r->num, r->super, r->file.c_str());
        t += "\t(properties\n";
        for (auto &e : r->sels) {
            if (!IsProperty(e.kind) || e.sel->val <= 2) continue;  // the three RootObj properties are built in
            SelEntry *se = sup ? sup->Find(e.sel) : nullptr;
            // A text or said value is an offset in its own script: the
            // property is kept (with 0) so the layout survives the reload.
            int v = e.kind == S_PROPNUM ? e.val : 0;
            if (se && IsProperty(se->kind) && (se->kind == S_PROPNUM ? se->val : 0) == v) continue;
            t += Fmt("\t\t%s %d\n", e.sel->name.c_str(), int(int16_t(uint16_t(v))));
        }
        t += "\t)\n\n\t(methods\n";
        for (auto &e : r->sels) {
            if (IsProperty(e.kind)) continue;
            SelEntry *se = sup ? sup->Find(e.sel) : nullptr;
            if (e.kind == S_METHOD || !se) t += Fmt("\t\t%s\n", e.sel->name.c_str());
        }
        t += "\t)\n)\n\n\n";
    }
    return t;
}

std::string ClassTreeText(Compiler &c) {
    std::string t;
    std::function<void(int, int)> walk = [&](int super, int depth) {
        for (int n = 0; n <= c.classes.maxClass && n < kMaxClasses; ++n) {
            ObjRec *r = c.classes.classTable[n];
            if (!r || r->super != super || depth > 64) continue;
            int indent = std::min(2 * depth, 15);
            int width = std::max(2 * (10 - depth), 0);
            t += Fmt("%.*s%-*s;%s\n", indent, "                ", width, r->name.c_str(), r->file.c_str());
            walk(n, depth + 1);
        }
    };
    walk(-1, 0);
    return t;
}

std::vector<uint8_t> Vocab996(Compiler &c) {
    std::vector<uint8_t> out = {0x86, 0x00};
    for (int n = 0; n <= c.classes.maxClass && n < kMaxClasses; ++n) {
        ObjRec *r = c.classes.classTable[n];
        PutWord(out, 0, c.opt.highByteFirst);
        PutWord(out, r ? r->script : 0, c.opt.highByteFirst);
    }
    return out;
}

bool Vocab994(Compiler &c, const std::string &offsetsText, std::vector<uint8_t> &out) {
    out = {0x86, 0x00};
    bool ok = true;
    size_t i = 0;
    int line = 0;
    while (i < offsetsText.size()) {
        size_t j = offsetsText.find('\n', i);
        if (j == std::string::npos) j = offsetsText.size();
        std::string l = offsetsText.substr(i, j - i);
        i = j + 1;
        ++line;
        std::vector<std::string> w;
        size_t k = 0;
        while (k < l.size()) {
            while (k < l.size() && std::isspace(static_cast<unsigned char>(l[k]))) ++k;
            size_t e = k;
            while (e < l.size() && !std::isspace(static_cast<unsigned char>(l[e]))) ++e;
            if (e > k) w.push_back(l.substr(k, e - k));
            k = e;
        }
        if (w.empty()) continue;
        Symbol *cls = c.syms.classTbl->Lookup(w[0]);
        if (!cls || cls->type != T_CLASS || !cls->obj) {
            c.diag.ErrPrintf("Error: offsets.txt, line %d\n\tNot a class: %s\n", line, w[0].c_str());
            ok = false;
            continue;
        }
        Symbol *sel = w.size() > 1 ? c.syms.selectorTbl->Lookup(w[1]) : nullptr;
        SelEntry *e = sel ? cls->obj->Find(sel) : nullptr;
        if (!e || !IsProperty(e->kind)) {
            c.diag.ErrPrintf("Error: offsets.txt, line %d\n\tNot a selector for class %s: %s\n", line, w[0].c_str(),
                             w.size() > 1 ? w[1].c_str() : "");
            ok = false;
            continue;
        }
        PutWord(out, e->offset / 2 + (c.opt.heapForm ? 5 : 0), c.opt.highByteFirst);
    }
    return ok;
}

namespace {

// One output of the class database or the run.
struct Output {
    std::string name;
    std::string bytes;
    bool quoted;  // the failure reads "Can't open 'NAME' for output."
};

// Outputs that belong together (see dos::CommitTogether): all are
// replaced, or none is. A failure stops the run as a failed output does.
// `sync`: flushed to disk before they replace the old ones (the class
// database: what it numbers cannot simply be made again).
void WriteTogether(Compiler &c, const std::vector<Output> &outs, bool sync) {
    std::vector<dos::SafeWriter> writers(outs.size());
    std::vector<dos::Staged> staged;
    size_t failed = 0;
    dos::Err e = dos::Err::None;
    for (size_t i = 0; i < outs.size() && e == dos::Err::None; ++i) {
        failed = i;
        // Temporaries a killed run left: the database's own files were
        // swept when the lock was taken (no other run writes them while
        // it is held), the resources with the outputs' folder.
        if (!outs[i].quoted) c.RemoveStaleOutputTemporaries(outs[i].name);
        const dos::FolderNames *seen = outs[i].quoted ? nullptr : c.OutputNames();
        if ((e = writers[i].Open(outs[i].name, {.sync = sync, .removeStale = false, .seen = seen})) == dos::Err::None)
            writers[i].Write(outs[i].bytes);
        staged.push_back({&writers[i], outs[i].name});
    }
    if (e == dos::Err::None) e = dos::CommitTogether(staged, &failed);
    if (e == dos::Err::None) return;
    for (auto &w : writers) w.Discard();
    const Output &o = outs[failed];
    if (o.quoted) c.diag.Error("Can't open '%s' for output.", o.name.c_str());
    c.diag.OutputFailure(o.name, !o.quoted);
}

std::string Text(const std::vector<uint8_t> &b) { return std::string(b.begin(), b.end()); }

}  // namespace

void WriteClassFiles(Compiler &c) {
    if (c.startupErrors) return;  // what was read may be incomplete
    // The selector numbers, their names for the interpreter and the class
    // definitions that use them change together.
    std::vector<Output> outs;
    if (c.classes.newSelectors) {
        outs.push_back({"selector", SelectorFileText(c), true});
        outs.push_back({ResourceName(c, 0x86, 997), Text(Vocab997(c)), false});
    }
    if (c.classes.classesChanged) outs.push_back({"classdef", ClassDefText(c), true});
    if (!outs.empty()) WriteTogether(c, outs, true);
    c.classes.newSelectors = false;
    c.classes.classesChanged = false;
}

void WriteRunFiles(Compiler &c) {
    if (c.startupErrors) return;
    // The class table the interpreter loads and its listing.
    // Made again from the class database by every run: not synced.
    WriteTogether(c, {{ResourceName(c, 0x86, 996), Text(Vocab996(c)), false}, {"classes", ClassTreeText(c), true}},
                  false);
    if (c.opt.offsets) {
        std::string text;
        if (dos::ReadWholeFile("offsets.txt", text) != dos::Err::None) c.diag.Fatal("Can't open %s", "offsets.txt");
        std::vector<uint8_t> out;
        std::string name = ResourceName(c, 0x86, 994);
        c.RemoveStaleOutputTemporaries(name);
        if (!Vocab994(c, text, out)) {
            // A skipped line would move every later entry: write none.
            ++c.diag.totalErrors;
            dos::Remove(name);
            return;
        }
        if (dos::ReplaceFile(name, out, {.sync = false, .removeStale = false}) != dos::Err::None)
            c.diag.Fatal("Can't open %s.", name.c_str());  // as the offsets file says
    }
}

}  // namespace qel::plaven
