/*
 * Turns a command line into compiled scripts. RunCompiler parses the switches, expands the
 * remaining words into sources, locks the class database, loads the stored selectors and classes,
 * applies command line defines, reads the shared headers and then calls CompileFile for each
 * source. One Compiler carries classes, selectors and options from source to source, while
 * CompileFile resets the per-source state on entry and drops its symbol table and assembler at the
 * end. Errors add up in diag.totalErrors, which decides the exit status of a run that ends
 * normally. The order counts: lock before database, database before defines, defines before
 * headers.
 */
#include "compiler/driver.h"

#include "compiler/assembler.h"
#include "compiler/classdb.h"
#include "dos/dos.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>

#include "support/argparse.h"

namespace qel::plaven {

Compiler::Compiler() {
    diag.SetPlace(&scan);
    // The scanner needs the parser to evaluate a conditional compile expression, while the parser
    // gets its tokens from the scanner; the callback closes that circle. It captures this, so a
    // Compiler has to stay at the address where it was built.
    scan.readConstant = [this] { return parser.GetConstant("Conditional compile, constant expression"); };
    // The outer onBody is tested when a body arrives, not here, so it may be set after
    // construction.
    parser.onBody = [this](Node &def, Symbol *name, ObjRec *obj) {
        if (onBody) onBody(*this, def, name, obj);
    };
}

// Defaulted here and not in the class, because destroying the owned Assembler needs its full type.
Compiler::~Compiler() = default;

void Compiler::InitTables() {
    syms.Init();
    classes.InitRootObj();
}

void Compiler::ResetSource() {
    // totalErrors is left alone and keeps adding up. Errors counted before the first source would
    // be lost here, so RunCompiler adds them to the total beforehand.
    diag.errors = diag.warnings = 0;
    script.ResetSource();
    vocab.ResetSource();
    parser.ResetSource();
    scan.ResetConditionals();
}

// Parses text held in memory under the given file name. The answer concerns this text alone: with
// 2 errors already counted, a parse that leaves the count at 2 succeeds.
bool Compiler::CompileHeaderText(const std::string &name, const std::string &text) {
    scan.ResetInput();
    int before = diag.errors;
    scan.PushFileText(name, text);
    script.sourceName = name;
    parser.Parse();
    scan.ResetInput();
    return diag.errors == before;
}

void Compiler::CheckUndefined() {
    // The expression parser installs an unknown name as T_OBJ with no obj and notes the place of
    // use. If obj is still null after the whole source is parsed, that place is reported. A name
    // that turned out to be a procedure has type T_PROC by then and is passed over.
    syms.SourceTbl()->ForEach([&](Symbol *s) {
        if (s->type == T_OBJ && !s->obj && !s->name.empty())
            diag.ErrorAt(s->file, s->line, "Undefined object: %s", s->name.c_str());
    });
}

// Compiles one source, from text if given and otherwise from disk. Ordinary errors do not cut the
// steps short, so a failed source still gets its totals line and its clean-up.
bool Compiler::CompileFile(const std::string &pathIn, const std::string *text) {
    ResetSource();
    classes.nameSel = syms.selectorTbl->Lookup("name");
    std::string path = Lower(SourcePath(pathIn));
    diag.Output(path + "\n");
    scan.ResetInput();
    script.sourceName = path;
    if (text)
        scan.PushFileText(path, *text);
    else
        scan.OpenInput(path, true);
    syms.OpenSymTbl(89);
    script.inSource = true;
    if (generateCode) as = std::make_unique<Assembler>(*this);
    // Null when no code is generated, which is why the statistics and the listing test as before
    // using it.
    parser.as = as.get();
    std::string listingDiags;
    if (opt.listing) diag.listingSink = [&listingDiags](const std::string &t) { listingDiags += t; };
    // Forward references of the permanent symbols belong to one script.
    for (SymTbl *t : {syms.selectorTbl, syms.classTbl, syms.generalTbl})
        t->ForEach([](Symbol *s) { s->ref = nullptr; });
    // Class records outlive a source, but a label belongs to the code of one. A leftover label
    // would give the PUBLICS listing an offset from another script.
    for (auto &r : classes.classRecs) r->label = nullptr;
    parser.Parse();
    scan.ResetInput();
    // Has to run before the steps below test diag.errors, so that an undefined object keeps the
    // class files from being written.
    CheckUndefined();
    if (script.scriptNum < 0) diag.Error("No script number specified.  Can't write output files.");
    // Without output files the code is still assembled in memory, but just for a source that has a
    // script number and no errors.
    if (generateCode && writeFiles)
        WriteScriptOutputs(*this, as.get());
    else if (generateCode && diag.errors == 0 && script.scriptNum >= 0)
        as->Assemble();
    if (onSourceEnd) onSourceEnd(*this);
    script.inSource = false;
    diag.totalErrors += diag.errors;
    if (writeFiles && diag.errors == 0) WriteClassFiles(*this);
    std::string totals =
        diag.errors ? Fmt("\t%d error%s.\n", diag.errors, diag.errors == 1 ? "" : "s") : std::string("\tNo errors.\n");
    diag.Output(totals);
    if (opt.verbose && as) {
        int near = 0, far = 0;
        // An empty near text counts as 2 bytes, another one as its length plus one: "ab" and ""
        // come to 3 + 2 = 5.
        for (auto &t : script.nearTexts) near += t.empty() ? 2 : int(t.size()) + 1;
        for (auto &t : script.farTexts) far += int(t.size()) + 1;
        diag.Output(
            Fmt("\tCode: %d bytes\n\tObjects: %d bytes\n\tNear Text: %d bytes\n\tFar Text: %d bytes\n"
                "\tMeta-strings: %d bytes\n\tSynonyms: %d bytes\n",
                as->codeBytes, as->objectBytes, near, far, vocab.saidSize, as->synonymBytes));
    }
    if (opt.listing && writeFiles) {
        diag.listingSink = nullptr;
        std::string l = Fmt("\n\t\t\t\tListing of %s:\t[script %d]\n\n\n", path.c_str(), script.scriptNum);
        l += "LINE/\tOFFSET\tCODE\t\t\t\tNAME\nLABEL\t(HEX)\n\n";
        l += listingDiags;
        if (as) l += as->Listing();
        l += totals;
        l += "\n\n\n\n\nPUBLICS:";
        if (script.publics.empty()) l += "\n\tno entries";
        for (auto &p : script.publics) {
            // Stays 0 when the public symbol has neither procedure code nor an object label.
            int off = 0;
            if (p.sym->type == T_PROC && p.sym->ref)
                off = static_cast<Asm *>(p.sym->ref)->offset;
            else if (p.sym->obj && p.sym->obj->label)
                off = static_cast<Asm *>(p.sym->obj->label)->offset;
            l += Fmt("\n\t%-19s entry = %-4d    offset = $%-4x", p.sym->name.c_str(), p.entry, off);
        }
        // The names pair by position with as->patterns, and the loop below runs to a fixed 14, so
        // a new pattern means changing the counters, this table and the loop together.
        static const char *kPatterns[] = {
            "double returns removed",  "load/push -> load to stack", "loadi/push -> pushi",
            "jumps to jumps removed",  "loadi of current acc",       "load of current acc",
            "push of current stack",   "pushi of current stack",     "load to stack of current stack",
            "pushi 0 -> push0",        "pushi 1 -> push1",           "pushi 2 -> push2",
            "selfID/push -> pushSelf", "selfID/send -> sendSelf"};
        l += "\n\nOPTIMIZATIONS:\n";
        l += Fmt("\toptimize passes: %d\n\tresolve offset passes: %d\n", as ? as->optPasses : 0,
                 as ? as->resolvePasses : 0);
        for (int i = 0; i < 14; ++i) l += Fmt("\t%s: %d\n", kPatterns[i], as ? as->patterns[size_t(i)] : 0);
        std::string lp = path;
        size_t slash = lp.find_last_of("/\\:");
        // The search starts behind the last separator, so a dot in a folder name is left alone:
        // lib.d/room.sc becomes lib.d/room.sl. The first dot counts, so a.b.sc becomes a.sl.
        size_t dot = lp.find('.', slash == std::string::npos ? 0 : slash + 1);
        if (dot != std::string::npos) lp.resize(dot);
        lp += ".sl";
        if (dos::ReplaceFile(lp, l, {.sync = false}) != dos::Err::None)
            diag.Fatal("Can't open %s for listing.", lp.c_str());
    }
    // onSourceEnd and the listing still read the symbols and the assembler, so these go last.
    // parser.as is cleared before as is released, which leaves the parser no pointer to a
    // destroyed assembler.
    syms.FreeSymTbls();
    parser.as = nullptr;
    as.reset();
    script.instances.clear();
    return diag.errors == 0;
}

// ---- command line ----

std::string SourcePath(const std::string &arg) {
    // Looks at the part after the last separator, so lib.d/room becomes lib.d/room.sc in spite of
    // the dot in its folder, while room.sh stays as it is.
    size_t slash = arg.find_last_of("/\\:");
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (arg.find('.', nameStart) != std::string::npos) {
        // "." or ".." alone is a directory, not an extension.
        std::string tail = arg.substr(nameStart);
        if (tail != "." && tail != ".." && tail.find_first_not_of('.') != std::string::npos) return arg;
    }
    return arg + ".sc";
}

// Builds the text that Parser::Define reads as if already inside a define form, hence a closing
// parenthesis without an opening one. The first '=' becomes the space between name and value, and
// a space ends the input: MAX=5 gives "MAX 5)", and DEBUG alone gives "DEBUG 1)".
std::string CommandLineDefine(const std::string &value, std::vector<std::string> &warnings) {
    std::string entry;
    bool sawEq = false, lengthWarned = false;
    for (size_t i = 0; i < value.size() && value[i] != ' '; ++i) {
        char c = value[i];
        if (i >= 9) {
            if (c == '=' && !lengthWarned) {
                warnings.push_back(Fmt("Command line define length limited to %i.", 10));
                lengthWarned = true;
            }
            continue;
        }
        if (c == '=') {
            if (sawEq) {
                warnings.push_back("Illegal syntax on command line define.");
                continue;
            }
            sawEq = true;
            c = ' ';
        }
        entry += c;
    }
    if (!sawEq) entry += " 1";
    return entry + ")";
}

std::vector<std::string> CommandFileWords(const std::string &text) {
    std::vector<std::string> words;
    std::string cur;
    // inWord is kept apart from cur so that a pair of quotes with nothing inside still yields an
    // empty word. Quotes may open within a word: a"b c"d is the one word "ab cd".
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Tested before quotes and blanks, so an escaped quote or space is ordinary text, inside
        // quotes too. A backslash meant as itself has to be doubled, except as the last character
        // of the text.
        if (c == '\\' && i + 1 < text.size()) {
            cur += text[++i];
            inWord = true;
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\x1A')) {
            if (inWord) words.push_back(cur);
            cur.clear();
            inWord = false;
            continue;
        }
        cur += c;
        inWord = true;
    }
    if (inWord) words.push_back(cur);
    return words;
}

namespace {

constexpr int kMaxCommandFileDepth = 8;

struct Switch {
    char letter;
    int kind;  // 0 number, 1 flag, 3 string
    const char *desc;
};

// Serves both Usage and Args::DoFlag. A letter added here is accepted at once but has no effect
// until DoFlag gets a branch for it.
const Switch kSwitches[] = {
    {'a', 1, "abort compile if database locked"},
    {'D', 3, "command line define"},
    {'g', 0, "maximum number of globals"},
    {'H', 1, "write script and heap resources"},
    {'j', 1, "Japanese source, may contain kanji in strings."},
    {'l', 1, "generate a code listing"},
    {'n', 1, "no auto-naming of objects"},
    {'N', 1, "use old resource names (e.g. script.001)"},
    {'o', 3, "set output directory"},
    {'O', 1, "output the 'offsets' file"},
    {'s', 1, "show forward-referenced selectors"},
    {'v', 1, "verbose output"},
    {'w', 1, "output words high-byte first"},
    {'z', 1, "turn off optimization"},
};

std::string ProgramName(const std::string &argv0) {
    size_t slash = argv0.find_last_of("/\\:");
    std::string n = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
    size_t dot = n.find('.');
    if (dot != std::string::npos) n.resize(dot);
    return Lower(n);
}

std::string Usage(const std::string &prog, const Options &o) {
    std::string s = Fmt("usage: %s %s\nswitches:\n", prog.c_str(), "file_spec [-switches]");
    for (auto &sw : kSwitches) {
        switch (sw.kind) {
            case 0:
                // The default shown for -g is the present option value, so a -g read earlier on
                // the command line changes it.
                s += Fmt("\t-%c<num>  %-40s<default is %d>\n", sw.letter, sw.desc, sw.letter == 'g' ? o.maxGlobals : 0);
                break;
            case 1: s += Fmt("\t-%c       %-40s\n", sw.letter, sw.desc); break;
            case 3: s += Fmt("\t-%c<str>  %-40s<default is \"%-s\">\n", sw.letter, sw.desc, ""); break;
        }
    }
    return s;
}

// Stops at the first character that does not fit, and text without digits gives 0: "0x1F" is 31
// and "-12k" is -12.
int ParseNumber(const std::string &s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool neg = false;
    if (i < s.size() && s[i] == '-') {
        neg = true;
        ++i;
    }
    long v = 0;
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        i += 2;
        while (i < s.size() && std::isxdigit(static_cast<unsigned char>(s[i]))) {
            v = v * 16 + std::stoi(std::string(1, s[i]), nullptr, 16);
            // Stopping here keeps the result within int: the largest value that still takes a
            // digit grows to 0x7FFFFFF * 16 + 15 = 0x7FFFFFFF.
            if (v > 0x7FFFFFF) break;
            ++i;
        }
    } else {
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            v = v * 10 + (s[i] - '0');
            if (v > 0x7FFFFFF) break;
            ++i;
        }
    }
    return int(neg ? -v : v);
}

// The files a wildcard argument names: plain files (hidden ones too) in
// the search's fixed order, each as the argument's folder part plus the
// found name, lower-cased as the compiler spells its names.
std::vector<std::string> FindSources(const std::string &pattern) {
    std::string prefix, name;
    dos::SplitLast(pattern, prefix, name);
    std::vector<std::string> out;
    for (auto &f : dos::FindFileNames(pattern, dos::AttrHidden | dos::AttrSystem)) out.push_back(Lower(prefix + f));
    return out;
}

bool HasWildcard(const std::string &a) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == '\\') {
            ++i;
            continue;
        }
        if (a[i] == '*' || a[i] == '?') return true;
    }
    return false;
}

// Expands wildcards and command files; false after a command file that
// cannot be read (the message is printed).
bool Expand(Compiler &c, const std::string &arg, std::vector<std::string> &out, int depth,
            std::vector<std::string> &stack) {
    if (arg.empty()) return true;
    // A quoted word is taken literally, so a leading @ or a wildcard character in it is part of a
    // file name. The closing quote is optional.
    if (arg[0] == '"' || arg[0] == '\'') {
        std::string a = arg.substr(1);
        if (!a.empty() && a.back() == arg[0]) a.pop_back();
        out.push_back(a);
        return true;
    }
    if (arg[0] == '@') {
        std::string name = arg.substr(1);
        std::string text;
        if (dos::ReadWholeFile(name, text) != dos::Err::None) {
            c.diag.ErrPrintf("Can't open command file %s\n", name.c_str());
            return false;
        }
        // Resolved paths are compared, so a file that includes itself under another spelling is
        // still recognised.
        std::string host = dos::Resolve(name).host;
        for (auto &s : stack)
            if (s == host) {
                c.diag.ErrPrintf("Command file %s includes itself\n", name.c_str());
                return false;
            }
        if (depth >= kMaxCommandFileDepth) {
            c.diag.ErrPrintf("Command files nested deeper than %d: %s\n", kMaxCommandFileDepth, name.c_str());
            return false;
        }
        // The stack holds the command files being expanded around the current word. Popping after
        // the last word lets a file be named twice in a row, though not from within itself.
        stack.push_back(host);
        for (auto &w : CommandFileWords(text))
            if (!Expand(c, w, out, depth + 1, stack)) return false;
        stack.pop_back();
        return true;
    }
    if (HasWildcard(arg)) {
        // A pattern without a match adds nothing and is no error here; RunCompiler prints the
        // usage if no source is left at all.
        for (auto &f : FindSources(arg)) out.push_back(f);
        return true;
    }
    out.push_back(arg);
    return true;
}

// PLAVEN's switches on the shared command line: letters from the switch
// table, a number or text value taking the rest of its word; every other
// word is a source, a command file or a wildcard, expanded afterwards.
class Args : public support::ArgParser {
public:
    // The references point to locals of RunCompiler, which must outlive this object. Parsing fills
    // defineTable and rest through them.
    Args(Compiler &c, const std::string &prog, std::vector<std::string> &defineTable, std::vector<std::string> &rest)
        : ArgParser(prog.c_str(), "Script compiler", 1001, __DATE__, "qelkit developers", "qelkit developers"),
          c_(c),
          prog_(prog),
          defineTable_(defineTable),
          rest_(rest) {}

    void Banner() override {
        c_.diag.Output("Tarvel Script Compiler  Version 1.001.023\n");
        c_.diag.Output("Compiles scripts into script, text and vocabulary resources.\n");
        c_.diag.Output("Part of the qelkit production tools, by the qelkit developers.\n");
    }
    void Usage() override {
        // The qualification is needed because the member's own name hides the namespace function.
        const std::string text = plaven::Usage(prog_, c_.opt);
        std::fwrite(text.data(), 1, text.size(), Out());
        std::fflush(Out());
    }

    int DoArg(const char *word, int *, const char *) override {
        if (std::string_view(word) != "-") rest_.push_back(word);  // a lone '-' names nothing
        return 1;
    }

    // Handles the switch whose letter *cursor points at. A flag leaves the cursor there, while a
    // switch with a value moves it to the last character of the word: for -g300 it goes from the g
    // to the final 0.
    int DoFlag(const char **cursor, int *) override {
        const char l = **cursor;
        if (l == 'h' || l == '?') {
            ShowHelp();
            return 0;
        }
        const Switch *sw = nullptr;
        for (auto &s : kSwitches)
            if (s.letter == l) sw = &s;
        if (!sw) {
            c_.diag.ErrPrintf("%s", plaven::Usage(prog_, c_.opt).c_str());
            return 0;
        }
        if (sw->kind == 1) {
            switch (l) {
                case 'a': c_.opt.abortIfLocked = true; break;
                case 'H': c_.opt.heapForm = true; break;
                case 'j': c_.opt.japanese = true; break;
                case 'l': c_.opt.listing = true; break;
                case 'n': c_.opt.noAutoName = true; break;
                case 'N': c_.opt.oldNames = true; break;
                case 'O': c_.opt.offsets = true; break;
                case 's': c_.opt.showFwdSel = true; break;
                case 'v': c_.opt.verbose = true; break;
                case 'w': c_.opt.highByteFirst = true; break;
                case 'z': c_.opt.noOptimize = true; break;
            }
            return 1;
        }
        std::string value = *cursor + 1;
        *cursor += value.size();  // the value is the rest of the word
        if (l == 'g') {
            c_.opt.maxGlobals = ParseNumber(value);
        } else if (l == 'o') {
            c_.opt.outDir = value;
        } else if (l == 'D') {
            if (defineTable_.size() >= 8) {
                // Warnings: the define is dropped or cut, the run goes on.
                c_.diag.ErrPrintf("Warning: Command line defines limited to %i.\n", 8);
            } else {
                std::vector<std::string> warns;
                defineTable_.push_back(CommandLineDefine(value, warns));
                for (auto &w : warns) c_.diag.ErrPrintf("Warning: %s\n", w.c_str());
            }
        }
        return 1;
    }

private:
    Compiler &c_;
    const std::string &prog_;
    std::vector<std::string> &defineTable_;
    std::vector<std::string> &rest_;
};

}  // namespace

int RunCompiler(const std::vector<std::string> &words) {
    Compiler c;
    c.generateCode = true;
    c.writeFiles = true;
    std::string prog = ProgramName(words.empty() ? "plaven" : words[0]);
    c.diag.progName = prog;

    std::vector<std::string> defineTable;
    std::vector<std::string> rest;
    Args args(c, prog, defineTable, rest);
    std::vector<const char *> argv;
    for (const std::string &a : words) argv.push_back(a.c_str());
    if (!args.Parse(int(argv.size()), argv.data())) return args.HelpShown() ? 0 : 1;
    if (rest.empty()) {
        c.diag.ErrPrintf("%s", Usage(prog, c.opt).c_str());
        return 1;
    }
    if (c.opt.heapForm && c.opt.highByteFirst) {
        // The interpreter reads its resources low byte first only.
        c.diag.ErrPrintf("-w cannot be combined with -H\n%s", Usage(prog, c.opt).c_str());
        return 1;
    }
    std::vector<std::string> sources;
    for (auto &a : rest) {
        std::vector<std::string> stack;
        if (!Expand(c, a, sources, 0, stack)) return 1;
    }
    if (sources.empty()) {
        c.diag.ErrPrintf("%s", Usage(prog, c.opt).c_str());
        return 1;
    }
    {
        // The first source is checked before the database is locked and loaded, so a mistyped name
        // fails early. The lower-case spelling is tried too, because CompileFile lower-cases the
        // path it opens.
        std::string first = SourcePath(sources[0]);
        if (!dos::IsPlainFile(first) && !dos::IsPlainFile(Lower(first))) {
            c.diag.ErrPrintf("%s: can't find %s.\n", prog.c_str(), first.c_str());
            return 1;
        }
    }
    if (!c.opt.outDir.empty()) {
        char last = c.opt.outDir.back();
        if (last != '\\' && last != '/' && last != ':') c.opt.outDir += '/';
    }

    // Two levels are needed because a handler does not catch what another handler of the same try
    // throws. A FatalError raised by Fatal in the bad_alloc handler thus still reaches the outer
    // one, which unlocks the database.
    try {
        try {
            c.scan.InitIncludePath(std::getenv("SINCLUDE"));
            c.vocab.Load(c.scan.IncludePath());
            c.InitTables();
            c.diag.onFatal = [&c]() { UnlockClassDB(c); };
            if (!LockClassDB(c, []() { ::sleep(1); })) return 1;
            // Under the lock no other run writes the database files.
            dos::TemporarySweep sweep;
            for (const char *f : {"selector", "classdef", "classes"}) sweep.Remove(f);
            c.scan.ResetInput();
            c.scan.OpenInput("selector", true);
            c.script.sourceName = "selector";
            c.parser.Parse();
            c.scan.ResetInput();
            if (dos::IsPlainFile("classdef")) {
                c.scan.OpenInput("classdef", true);
                c.script.sourceName = "classdef";
                c.parser.Parse();
                c.scan.ResetInput();
                c.classes.ResolvePendingClassDefs(true);
            }
            // Loading what is already stored is no change. After this the flags reflect what the
            // defines, headers and sources add.
            c.classes.newSelectors = false;
            c.classes.classesChanged = false;
            // Defines precede the headers so that conditional compiles in system.sh and game.sh
            // can test them. They come from no file, so noPlace gives diagnostics a text to name
            // instead.
            for (auto &d : defineTable) {
                c.scan.ResetInput();
                c.scan.PushStringInput(d);
                c.script.sourceName = "";
                c.diag.noPlace = "command line define";
                c.parser.Define();
                c.diag.noPlace.clear();
                c.scan.ResetInput();
            }
            c.scan.ResetInput();
            c.scan.OpenInput("system.sh", true);
            c.script.sourceName = "system.sh";
            c.parser.Parse();
            c.scan.ResetInput();
            if (c.scan.OpenInput("game.sh", false)) {
                c.script.sourceName = "game.sh";
                c.parser.Parse();
                c.scan.ResetInput();
            }
            // Errors before the first source count for the whole run.
            c.startupErrors = c.diag.errors;
            c.diag.totalErrors += c.startupErrors;
            // The result can be ignored: errors are already in totalErrors, and the remaining
            // sources are still compiled.
            for (auto &s : sources) c.CompileFile(s);
            WriteRunFiles(c);
            if (!UnlockClassDB(c)) return 1;
        } catch (const std::bad_alloc &) {
            c.diag.Fatal("Out of memory.");
        }
    } catch (const FatalError &e) {
        UnlockClassDB(c);
        return e.status;
    }
    return c.diag.totalErrors ? 1 : 0;
}

}  // namespace qel::plaven
