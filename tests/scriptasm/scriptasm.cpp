/*
 * Turns a line-based source text into the bytes of script, heap and vocabulary patch files, then
 * writes them to a folder. Parse reads the text once into a Game, resolving selectors and class
 * names on the spot, so those must be defined before they are used. Build then lays out each
 * script and fills in the labels, object names and string names, which may therefore come later in
 * the source than their uses. Errors travel as exceptions up to Assemble, which turns them into a
 * message and a false result.
 */
#include "scriptasm/scriptasm.h"

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

#include "dos/replace.h"
#include "formats/kernels.h"
#include "formats/opcodes.h"

namespace qel::scriptasm {

namespace {

namespace op = formats::op;

// Thrown for errors in the source, mostly through Assembler::Err, and caught in Assemble; it does
// not leave this unit.
struct Fail {
    std::string msg;
};

// A property's value. Num is final once parsed, while Str and Obj stand for heap offsets that
// BuildScript looks up once the heap is laid out. An Obj name may be that of an object or of a
// named string, as both share one table.
struct Value {
    enum Kind { Num, Str, Obj } kind = Num;
    int num = 0;
    std::string text;  // the string, or the object's name
};

struct Prop {
    uint16_t sel;
    Value val;
};

// A class or an instance. props starts as a copy of the superclass's list, so an inherited
// property keeps its index, and with it its offset, in every descendant. The offsets in the last
// line are set by BuildScript; selOfs stays 0 for an instance.
struct ObjDef {
    std::string name;
    bool isClass = false;
    int classNum = -1;
    int super = -1;  // class number
    std::vector<Prop> props;
    std::vector<std::pair<uint16_t, std::string>> methods;
    uint32_t heapOfs = 0, dictOfs = 0, selOfs = 0;
};

// One instruction or one db line. at is its offset in the script resource, not counting the two
// bytes put before the resource in the patch file.
struct Insn {
    int line;
    uint8_t byte;
    std::vector<std::string> args;
    uint32_t at = 0;
    bool raw = false;  // db: the operands are the bytes
    uint32_t Length() const { return raw ? uint32_t(args.size()) : uint32_t(op::InstructionLength(byte)); }
};

struct Script {
    int number;
    std::vector<int> locals;
    std::vector<std::string> exports;
    std::vector<ObjDef> objects;
    std::vector<std::pair<std::string, std::string>> strings;
    std::vector<Insn> code;
    std::map<std::string, uint32_t> labels;  // code offsets in the script resource
};

struct Game {
    std::map<std::string, uint16_t> selectors;
    std::map<std::string, int> classByName;
    std::map<int, int> classScript;
    std::vector<uint16_t> propOfs;
    std::vector<Script> scripts;
};

// Cuts a line into words at white space, up to a semicolon outside quotes. A quoted word keeps its
// opening quote and loses the closing one, which is how callers tell the text "12" from the number
// 12. Within quotes a backslash and n give a newline, and a backslash before another character
// gives that character.
std::vector<std::string> Split(const std::string &line, int n) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size() || line[i] == ';') break;
        if (line[i] == '"') {
            size_t j = i + 1;
            std::string s = "\"";
            while (j < line.size() && line[j] != '"') {
                if (line[j] == '\\' && j + 1 < line.size()) {
                    ++j;
                    s.push_back(line[j] == 'n' ? '\n' : line[j]);
                } else {
                    s.push_back(line[j]);
                }
                ++j;
            }
            if (j >= line.size()) throw Fail{"line " + std::to_string(n) + ": unterminated string"};
            w.push_back(s);
            i = j + 1;
        } else {
            size_t j = i;
            while (j < line.size() && !isspace(static_cast<unsigned char>(line[j])) && line[j] != ';') ++j;
            w.push_back(line.substr(i, j - i));
            i = j;
        }
    }
    return w;
}

// True when the whole word is a number: an optional minus, then decimal digits or 0x and hex
// digits. So -0x1F passes, while 12a, 0x and a lone minus are taken for names.
bool IsNumber(const std::string &s) {
    if (s.empty()) return false;
    size_t i = s[0] == '-' ? 1 : 0;
    if (i >= s.size()) return false;
    if (s.compare(i, 2, "0x") == 0)
        return s.size() > i + 2 && s.find_first_not_of("0123456789abcdefABCDEF", i + 2) == std::string::npos;
    return s.find_first_not_of("0123456789", i) == std::string::npos;
}

// Base 0 lets the prefix choose the base, so 0x10 is 16. For a word that does not begin with a
// number std::stol throws, and Assemble reports that as an error.
int ToNumber(const std::string &s) { return int(std::stol(s, nullptr, 0)); }

// The byte of a mnemonic ("op" or "op.b"), or -1.
int Opcode(const std::string &m) {
    // An opcode byte is the table index times two, with the low bit set for the byte form: index 5
    // gives 10, and 11 with the .b suffix.
    std::string base = m;
    bool byteForm = false;
    if (base.size() > 2 && base.compare(base.size() - 2, 2, ".b") == 0) {
        base.resize(base.size() - 2);
        byteForm = true;
    }
    for (int i = 0; i < 64; ++i)
        if (base == op::kTable[i].name && base != "DUMMY") {
            int b = i * 2 + (byteForm ? 1 : 0);
            if (base == "&rest" || base == "self") b = i * 2 + 1;  // their one form
            return op::FormOf(uint8_t(b)).valid ? b : -1;
        }
    // Variable operations.
    if (base.size() < 3 || base.size() > 4) return -1;
    // A letter's place in these strings is the number passed to VarOp. For +spi.b the kind is 2
    // and the area 3, the s and the fourth letter set the two flags, and the suffix sets the low
    // bit.
    static const std::string kinds = "ls+-", areas = "gltp";
    size_t k = kinds.find(base[0]), ar = areas.find(base[2]);
    if (k == std::string::npos || ar == std::string::npos || (base[1] != 'a' && base[1] != 's')) return -1;
    if (base.size() == 4 && base[3] != 'i') return -1;
    return op::VarOp(int(k), base.size() == 4, base[1] == 's', int(ar)) | (byteForm ? 1 : 0);
}

// Serves one source: Parse must run to its end before Build, which reads the tables it filled and
// leaves the finished files in out.
class Assembler {
public:
    Game g;
    Files out;

    void Parse(const std::string &text) {
        std::istringstream in(text);
        std::string line;
        int n = 0;
        // cur and obj point into vectors that grow. They stay valid because cur is set anew at
        // each script line, and no object or script can be added while obj is set.
        Script *cur = nullptr;
        ObjDef *obj = nullptr;
        while (std::getline(in, line)) {
            ++n;
            std::vector<std::string> w = Split(line, n);
            if (w.empty()) continue;
            auto need = [&](size_t k) {
                if (w.size() < k) Err(n, "too few operands for " + w[0]);
            };
            const std::string &d = w[0];
            // Until its end line an open object takes all lines, so a label or instruction inside
            // it is an error.
            if (obj) {
                if (d == "end") {
                    obj = nullptr;
                } else if (d == "prop") {
                    need(3);
                    uint16_t sel = Sel(w[1], n);
                    Value v = Val(w[2], n);
                    bool found = false;
                    for (auto &p : obj->props)
                        if (p.sel == sel) p.val = v, found = true;
                    if (!found) {
                        // Only classes get a selector table in the script resource, so a property
                        // added by an instance would have no selector recorded for it.
                        if (!obj->isClass) Err(n, "an instance cannot add property " + w[1]);
                        obj->props.push_back({sel, v});
                    }
                } else if (d == "method") {
                    need(3);
                    obj->methods.push_back({Sel(w[1], n), w[2]});
                } else {
                    Err(n, "unknown object directive " + d);
                }
                continue;
            }
            if (d == "selector") {
                need(3);
                g.selectors[w[1]] = uint16_t(ToNumber(w[2]));
            } else if (d == "propofs") {
                for (size_t i = 1; i < w.size(); ++i) g.propOfs.push_back(uint16_t(ToNumber(w[i])));
            } else if (d == "script") {
                need(2);
                cur = nullptr;
                for (auto &sc : g.scripts)
                    if (sc.number == ToNumber(w[1])) cur = &sc;  // a script may be continued
                if (!cur) {
                    g.scripts.push_back(Script{ToNumber(w[1]), {}, {}, {}, {}, {}, {}});
                    cur = &g.scripts.back();
                }
            } else if (!cur) {
                Err(n, "'" + d + "' outside a script");
            } else if (d == "locals") {
                for (size_t i = 1; i < w.size(); ++i) cur->locals.push_back(ToNumber(w[i]));
            } else if (d == "export") {
                for (size_t i = 1; i < w.size(); ++i) cur->exports.push_back(w[i]);
            } else if ((d == "class" && w.size() >= 3) || d == "object") {
                // A class line with fewer than three words does not get here; it falls through to
                // the instruction branch, where class may be a mnemonic.
                need(3);
                ObjDef o;
                o.name = w[1];
                if (d == "class") {
                    o.isClass = true;
                    o.classNum = ToNumber(w[2]);
                    if (w.size() > 3) o.super = ClassNum(w[3], n);
                    // The superclass's properties are copied as they stand now, before this
                    // class's own prop lines override or extend them.
                    if (o.super >= 0) o.props = Class(o.super, n).props;
                    g.classByName[o.name] = o.classNum;
                    g.classScript[o.classNum] = cur->number;
                } else {
                    o.super = ClassNum(w[2], n);
                    o.props = Class(o.super, n).props;
                }
                cur->objects.push_back(o);
                obj = &cur->objects.back();
                // Recorded as script number and index, not as a pointer, since later objects and
                // scripts may move the vectors' contents.
                if (o.isClass) liveClasses_[o.classNum] = {cur->number, cur->objects.size() - 1};
            } else if (d == "string") {
                need(3);
                if (w[2].empty() || w[2][0] != '"') Err(n, "string needs a quoted text");
                cur->strings.push_back({w[1], w[2].substr(1)});
            } else if (d.back() == ':' && w.size() == 1) {
                cur->labels[d.substr(0, d.size() - 1)] = 0;
                // Instruction offsets are not known yet, so the label is tied to the index of the
                // instruction that follows. These indexes never decrease within a script, and
                // BuildScript's single walk over them depends on that.
                labelAt_[cur->number].push_back({d.substr(0, d.size() - 1), cur->code.size()});
            } else if (d == "db") {
                cur->code.push_back(Insn{n, 0, std::vector<std::string>(w.begin() + 1, w.end()), 0, true});
            } else {
                int b = Opcode(d);
                if (b < 0) Err(n, "unknown instruction " + d);
                Insn i{n, uint8_t(b), std::vector<std::string>(w.begin() + 1, w.end()), 0};
                if (int(i.args.size()) != op::FormOf(i.byte).count) Err(n, "wrong operand count for " + d);
                cur->code.push_back(i);
            }
        }
        if (obj) Err(n, "missing end");
    }

    void Build() {
        for (auto &s : g.scripts) BuildScript(s);
        // 996: address 0 and script number per class.
        int maxClass = -1;
        // maxClass stays -1 without classes, which leaves just the two head bytes. Otherwise each
        // number up to the highest gets four bytes, with zeros for gaps: classes 0 and 2 make
        // three entries, 14 bytes with the head.
        for (auto &[c, s] : g.classScript) maxClass = std::max(maxClass, c);
        std::string v996 = "\x86";
        v996.push_back(0);
        for (int c = 0; c <= maxClass; ++c) {
            Put(v996, 0);
            Put(v996, uint16_t(g.classScript.count(c) ? g.classScript[c] : 0));
        }
        out["996.voc"] = v996;
        // 997: highest number, offsets, "BAD SELECTOR", counted names.
        int h = 0;
        for (auto &[n, v] : g.selectors) h = std::max<int>(h, v);
        std::string names;
        std::vector<int> at(size_t(h) + 1, -1);
        // Offsets count from the highest-number word, after the two head bytes. With h = 3 the
        // base is 2 + 2 * 4 = 10, so BAD SELECTOR lies at 10 and, taking 2 + 12 bytes, puts the
        // first real name at 24.
        uint32_t base = 2 + 2 * uint32_t(h + 1);
        auto counted = [&](const std::string &s) {
            int pos = int(base + names.size());
            Put(names, uint16_t(s.size()));
            names += s;
            return pos;
        };
        int bad = counted("BAD SELECTOR");
        // The map runs in name order, so when two names share a number the first of them is
        // written. Numbers without a name point to BAD SELECTOR.
        for (auto &[n, v] : g.selectors)
            if (at[v] < 0) at[v] = counted(n);
        std::string v997 = "\x86";
        v997.push_back(0);
        Put(v997, uint16_t(h));
        for (int a : at) Put(v997, uint16_t(a < 0 ? bad : a));
        out["997.voc"] = v997 + names;
        std::string v994 = "\x86";
        v994.push_back(0);
        // The table has a fixed 55 words: missing offsets become 0 and surplus ones are dropped.
        for (int k = 0; k < 55; ++k) Put(v994, k < int(g.propOfs.size()) ? g.propOfs[size_t(k)] : 0);
        out["994.voc"] = v994;
    }

private:
    std::map<int, std::pair<int, size_t>> liveClasses_;  // class -> (script, object index)
    std::map<int, std::vector<std::pair<std::string, size_t>>> labelAt_;

    [[noreturn]] static void Err(int n, const std::string &m) { throw Fail{"line " + std::to_string(n) + ": " + m}; }

    static void Put(std::string &s, uint16_t v) {
        s.push_back(char(v & 0xFF));
        s.push_back(char(v >> 8));
    }

    // Accepts a name or a number, with or without a leading #, so a selector can be used by number
    // without being declared.
    uint16_t Sel(const std::string &s, int n) {
        std::string name = s[0] == '#' ? s.substr(1) : s;
        if (IsNumber(name)) return uint16_t(ToNumber(name));
        auto it = g.selectors.find(name);
        if (it == g.selectors.end()) Err(n, "unknown selector " + name);
        return it->second;
    }

    // The word none gives -1, which ends up as 0xFFFF in an object's superclass word.
    int ClassNum(const std::string &s, int n) {
        if (s == "none") return -1;
        auto it = g.classByName.find(s);
        if (it == g.classByName.end()) Err(n, "unknown class " + s);
        return it->second;
    }

    // The reference points into a vector and holds only until an object or script is added; Parse
    // copies the properties out at once.
    const ObjDef &Class(int c, int n) {
        auto it = liveClasses_.find(c);
        if (it == liveClasses_.end()) Err(n, "unknown class number " + std::to_string(c));
        for (auto &s : g.scripts)
            if (s.number == it->second.first) return s.objects[it->second.second];
        Err(n, "unknown class");
    }

    Value Val(const std::string &s, int n) {
        Value v;
        if (!s.empty() && s[0] == '"') {
            v.kind = Value::Str;
            v.text = s.substr(1);
        } else if (s[0] == '#') {
            v.num = Sel(s, n);
        } else if (IsNumber(s)) {
            v.num = ToNumber(s);
        } else {
            v.kind = Value::Obj;
            v.text = s;
        }
        return v;
    }

    // Works in two passes: the first gives everything its offset, the second writes the bytes.
    // References can point forward, so no operand can be written before the layout is complete.
    void BuildScript(Script &s) {
        // Heap layout: L, N, locals, objects, strings.
        uint32_t hp = 4 + 2 * uint32_t(s.locals.size());
        std::map<std::string, uint32_t> heapNames;
        for (auto &o : s.objects) {
            // An object takes eight fixed words and one per property. After 3 locals the first
            // object starts at 4 + 6 = 10; with 4 properties it takes 24 bytes, so the next starts
            // at 34.
            o.heapOfs = hp;
            heapNames[o.name] = hp;
            hp += 2 * uint32_t(8 + o.props.size());
        }
        std::vector<std::string> propStrings;  // property texts, after the named strings
        for (auto &[name, text] : s.strings) {
            heapNames[name] = hp;
            hp += uint32_t(text.size() + 1);
        }
        // Equal property texts share one copy in the heap, found again by their content.
        std::map<std::string, uint32_t> propText;
        for (auto &o : s.objects)
            for (auto &p : o.props)
                if (p.val.kind == Value::Str && !propText.count(p.val.text)) {
                    propText[p.val.text] = hp;
                    propStrings.push_back(p.val.text);
                    hp += uint32_t(p.val.text.size() + 1);
                }
        if (hp & 1) ++hp;
        const uint32_t L = hp;

        // Script resource layout: header, dispatch, code, dictionaries, selector tables.
        uint32_t sp = 8 + 2 * uint32_t(s.exports.size());
        size_t li = 0;
        auto &labels = labelAt_[s.number];
        // Each label takes the offset of the instruction it precedes; labels after the last
        // instruction get the offset where the code ends. With two exports the code starts at 8 +
        // 4 = 12.
        for (size_t i = 0; i < s.code.size(); ++i) {
            while (li < labels.size() && labels[li].second == i) s.labels[labels[li++].first] = sp;
            s.code[i].at = sp;
            sp += s.code[i].Length();
        }
        while (li < labels.size()) s.labels[labels[li++].first] = sp;
        for (auto &o : s.objects) {
            o.dictOfs = sp;
            sp += 2 + 4 * uint32_t(o.methods.size());
        }
        for (auto &o : s.objects)
            if (o.isClass) {
                o.selOfs = sp;
                sp += 2 * uint32_t(8 + o.props.size());
            }
        const uint32_t fixupOfs = sp;

        std::string scr(fixupOfs, '\0');
        // Positions of the words that hold heap offsets, one list for each resource. Each list is
        // appended to its resource as a count followed by the positions.
        std::vector<uint16_t> scrFix, heapFix;
        // Overwrites a word inside the laid-out part, whereas the member Put appends. All such
        // writes to the resource come before its fixup list is appended.
        auto put = [](std::string &b, uint32_t at, uint16_t v) {
            b[at] = char(v & 0xFF);
            b[at + 1] = char(v >> 8);
        };
        auto heapRef = [&](const std::string &name, int line) -> uint32_t {
            auto it = heapNames.find(name);
            if (it == heapNames.end()) Err(line, "unknown object or string " + name);
            return it->second;
        };
        put(scr, 4, 0);
        put(scr, 6, uint16_t(s.exports.size()));
        for (size_t i = 0; i < s.exports.size(); ++i) {
            const std::string &e = s.exports[i];
            uint32_t at = 8 + 2 * uint32_t(i);
            // Labels are tried first, so a label wins over an object of the same name. A code
            // offset needs no fixup entry; a heap offset does.
            if (auto l = s.labels.find(e); l != s.labels.end()) {
                put(scr, at, uint16_t(l->second));
            } else {
                put(scr, at, uint16_t(heapRef(e, 0)));
                scrFix.push_back(uint16_t(at));
            }
        }
        for (auto &in : s.code) {
            uint32_t at = in.at;
            if (in.raw) {
                for (auto &a : in.args) scr[at++] = char(ToNumber(a));
                continue;
            }
            scr[at++] = char(in.byte);
            auto f = op::FormOf(in.byte);
            // Branches count from the end of their instruction. One of 3 bytes at 12 that goes to
            // a label at 20 stores 20 - 15 = 5, and a label further back gives a negative number.
            uint32_t end = in.at + uint32_t(op::InstructionLength(in.byte));
            for (int k = 0; k < f.count; ++k) {
                const std::string &a = in.args[size_t(k)];
                int size = op::OperandSize(in.byte, f.ops[k]);
                int v;
                int opn = in.byte >> 1;
                // Numbers are written as they are, whatever the instruction: for a branch that
                // makes the number the distance itself, not a target.
                if (IsNumber(a)) {
                    v = ToNumber(a);
                } else if (a[0] == '#') {
                    v = Sel(a, in.line);
                } else if ((opn >= 23 && opn <= 25) || (opn == 32 && k == 0)) {
                    auto l = s.labels.find(a);
                    if (l == s.labels.end()) Err(in.line, "unknown label " + a);
                    v = int(l->second) - int(end);
                } else if (opn == 33 && k == 0) {
                    v = formats::kernel::Number(a);
                    if (v < 0) Err(in.line, "unknown kernel call " + a);
                } else if ((opn == 40 || opn == 43) && k == 0) {
                    v = ClassNum(a, in.line);
                } else if (opn == 57 || opn == 58) {
                    v = int(heapRef(a, in.line));
                    // at is already past the opcode byte, so the entry names the operand and not
                    // the instruction.
                    scrFix.push_back(uint16_t(at));
                } else {
                    Err(in.line, "bad operand " + a);
                }
                if (size == 1) {
                    // Signed and unsigned readings are both allowed: -1 and 255 each store the
                    // byte 0xFF.
                    if (v < -128 || v > 255) Err(in.line, "operand out of byte range: " + a);
                    scr[at++] = char(v & 0xFF);
                } else {
                    put(scr, at, uint16_t(v));
                    at += 2;
                }
            }
        }
        for (auto &o : s.objects) {
            put(scr, o.dictOfs, uint16_t(o.methods.size()));
            for (size_t i = 0; i < o.methods.size(); ++i) {
                auto l = s.labels.find(o.methods[i].second);
                if (l == s.labels.end()) Err(0, "unknown method label " + o.methods[i].second);
                put(scr, o.dictOfs + 2 + 4 * uint32_t(i), o.methods[i].first);
                put(scr, o.dictOfs + 4 + 4 * uint32_t(i), uint16_t(l->second));
            }
            if (o.isClass) {
                // These eight words stand for the object's fixed words. Property i's selector thus
                // lies at 16 + 2 * i in the table, the same distance as its value from the
                // object's start in the heap.
                for (int k = 0; k < 8; ++k) put(scr, o.selOfs + 2 * k, 0xFFFF);
                for (size_t i = 0; i < o.props.size(); ++i) put(scr, o.selOfs + 16 + 2 * uint32_t(i), o.props[i].sel);
            }
        }
        put(scr, 0, uint16_t(fixupOfs));
        Put(scr, uint16_t(scrFix.size()));
        for (uint16_t f : scrFix) Put(scr, f);

        std::string hep(L, '\0');
        put(hep, 0, uint16_t(L));
        put(hep, 2, uint16_t(s.locals.size()));
        for (size_t i = 0; i < s.locals.size(); ++i) put(hep, 4 + 2 * uint32_t(i), uint16_t(s.locals[i]));
        for (auto &o : s.objects) {
            uint32_t a = o.heapOfs;
            put(hep, a, 0x1234);
            put(hep, a + 2, uint16_t(8 + o.props.size()));
            // This word and the next hold offsets into the script resource, not the heap, so they
            // are not entered in heapFix.
            put(hep, a + 4, uint16_t(o.isClass ? o.selOfs : 0));
            put(hep, a + 6, uint16_t(o.dictOfs));
            put(hep, a + 10, uint16_t(o.isClass ? o.classNum : 0xFFFF));
            put(hep, a + 12, uint16_t(o.super < 0 ? 0xFFFF : o.super));
            put(hep, a + 14, uint16_t(o.isClass ? 0x8000 : 0));
            for (size_t i = 0; i < o.props.size(); ++i) {
                // For an object at 10, property 2 is the word at 10 + 16 + 4 = 30.
                uint32_t w = a + 16 + 2 * uint32_t(i);
                const Value &v = o.props[i].val;
                if (v.kind == Value::Num) {
                    put(hep, w, uint16_t(v.num));
                } else {
                    put(hep, w, uint16_t(v.kind == Value::Str ? propText[v.text] : heapRef(v.text, 0)));
                    heapFix.push_back(uint16_t(w));
                }
            }
        }
        // No terminator is copied: the layout kept one more byte for each text, and the buffer was
        // filled with zeros.
        for (auto &[name, text] : s.strings) std::copy(text.begin(), text.end(), hep.begin() + heapNames[name]);
        for (auto &text : propStrings) std::copy(text.begin(), text.end(), hep.begin() + propText[text]);
        Put(hep, uint16_t(heapFix.size()));
        for (uint16_t f : heapFix) Put(hep, f);

        std::string n = std::to_string(s.number);
        // The explicit length keeps the second head byte, a zero that would otherwise end the
        // literal.
        out[n + ".scr"] = std::string("\x82\x00", 2) + scr;
        out[n + ".hep"] = std::string("\x91\x00", 2) + hep;
    }
};

}  // namespace

// On failure out is left as it was and error holds the message; on success error is not touched.
bool Assemble(const std::string &text, Files &out, std::string &error) {
    try {
        Assembler a;
        a.Parse(text);
        a.Build();
        out = std::move(a.out);
        return true;
    } catch (const Fail &f) {
        error = f.msg;
        return false;
    } catch (const std::exception &e) {
        // Reached for exceptions of the library, such as std::stol's for a word that is no number;
        // these messages carry no line number.
        error = e.what();
        return false;
    }
}

bool WriteFiles(const Files &files, const std::string &dir, std::string &error) {
    std::string folder = dir;
    // An empty folder name stays empty, so the files go to the current folder.
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\' && folder.back() != ':') folder += '/';
    for (const auto &[name, bytes] : files) {
        const std::string p = folder + name;
        // Stops at the first file that fails; those already written stay in place.
        if (dos::Err e = dos::ReplaceFile(p, bytes); e != dos::Err::None) {
            error = "can't write " + p + ": " + dos::ErrorText(e);
            return false;
        }
    }
    return true;
}

}  // namespace qel::scriptasm
