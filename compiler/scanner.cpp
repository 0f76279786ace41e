// The scanner: a stack of inputs (files and define texts), tokens,
// define expansion and conditional compilation.
#include <cstring>

#include "compiler/compiler.h"
#include "dos/dos.h"

namespace qel::plaven {

namespace {

// Turns source text into tokens, reading from the top of a stack of inputs that holds files and
// define texts alike. Tables indexed by byte tell Lex which reader a token's first character calls
// for. Next then looks words up, carries out conditional forms and pushes a define's text as a new
// input, so that expansion is just more reading. The Get functions save each finished token, and a
// pushed-back token is restored from that copy before any input is read. Lines are counted only in
// file inputs, so positions inside a define text are those of the file around it.
enum : uint8_t {
    C_BLANK = 0x01,
    C_SINGLE = 0x02,
    C_NUMSTART = 0x04,
    C_BIN = 0x08,
    C_DEC = 0x10,
    C_HEX = 0x20,
    C_ENDWORD = 0x40,
    C_DROP = 0x80,
};

// One byte of flags per character. '#', '.' and '@' are tokens of their own only at the start of a
// token: they do not end a word, so "a.b" is one word. NUL counts as a blank and ends words, which
// lets the readers stop at the terminator of the text.
struct ClassTable {
    uint8_t c[256] = {};
    ClassTable() {
        for (int ch : {int(0), int('\t'), int('\n'), int('\r'), int(' '), int(';')}) c[ch] |= C_BLANK | C_ENDWORD;
        for (int ch : {'(', ')', ',', '[', ']', '#', '.', '@'}) c[ch] |= C_SINGLE;
        for (int ch : {'(', ')', ',', '[', ']'}) c[ch] |= C_ENDWORD;
        for (int ch = '0'; ch <= '9'; ++ch) c[ch] |= C_NUMSTART | C_DEC | C_HEX;
        c[int('$')] |= C_NUMSTART;
        c[int('%')] |= C_NUMSTART;
        c[int('0')] |= C_BIN;
        c[int('1')] |= C_BIN;
        // Subtracting 32 gives the upper-case letter.
        for (int ch = 'a'; ch <= 'f'; ++ch) c[ch] |= C_HEX, c[ch - 32] |= C_HEX;
        c[int(':')] |= C_DROP;
        c[int('?')] |= C_DROP;
    }
};
// Must stay above kStart, whose constructor reads this table; objects in one source file are
// constructed in order of definition.
const ClassTable kClass;

// The mask keeps a negative char inside the table: -1 becomes 255.
inline uint8_t Cls(int ch) { return kClass.c[ch & 0xFF]; }

// What a token's first character starts (anything else: a word).
enum : uint8_t { S_WORD = 0, S_SINGLE, S_QUOTE, S_KEY, S_NUMBER, S_MINUS };
// '-' gets a class of its own because the character after it decides between a number and a word.
struct StartTable {
    uint8_t c[256] = {};
    StartTable() {
        for (int ch = 0; ch < 256; ++ch) {
            if (kClass.c[ch] & C_SINGLE) c[ch] = S_SINGLE;
            if (kClass.c[ch] & C_NUMSTART) c[ch] = S_NUMBER;
        }
        c[int('"')] = c[int('\'')] = c[int('{')] = S_QUOTE;
        c[int('`')] = S_KEY;
        c[int('-')] = S_MINUS;
    }
};
const StartTable kStart;

// The texts of the one-character tokens, shared by every token.
struct SingleTexts {
    // Tokens point into these strings instead of copying them, so the table has to outlive every
    // token.
    std::string s[256];
    SingleTexts() {
        for (int c = 0; c < 256; ++c) s[c].assign(1, char(c));
    }
};
const SingleTexts kSingleText;

// IBM PC keyboard scan codes of the letters A-Z.
const uint8_t kScan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                           0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Also gives -1 for the 0 that the readers see past the end of the text, so an escape cut short is
// not taken for hex.
int HexVal(int ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// Digit values (0-15), 16 for every other byte.
struct DigitTable {
    // As 16 is not below any base, the one test digit >= base rejects both foreign characters and
    // digits too large for the base, such as '7' in a binary number.
    uint8_t v[256];
    DigitTable() {
        for (int ch = 0; ch < 256; ++ch) v[ch] = uint8_t(HexVal(ch) < 0 ? 16 : HexVal(ch));
    }
};
const DigitTable kDigit;

// The first and second byte ranges of a two-byte Shift-JIS character.
bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

}  // namespace

// The innermost file, looking past define texts; once the stack is empty, the file ResetInput
// remembered.
std::string Scanner::CurFile() const {
    for (auto it = inputs_.rbegin(); it != inputs_.rend(); ++it)
        if ((*it)->isFile) return (*it)->name;
    return lastFile_;
}

// Searches the same way as CurFile, so the two describe the same input.
int Scanner::CurLine() const {
    for (auto it = inputs_.rbegin(); it != inputs_.rend(); ++it)
        if ((*it)->isFile) return (*it)->line;
    return lastLine_;
}

// Splits the list at ';', drops empty pieces and makes each directory ready to have a name
// appended: "C:\INC;D:" gives "C:/INC/" and "D:". A null list leaves no directories.
void Scanner::InitIncludePath(const char *env) {
    includePath_.clear();
    if (!env) return;
    std::string s = env;
    size_t i = 0;
    while (i <= s.size()) {
        size_t j = s.find(';', i);
        if (j == std::string::npos) j = s.size();
        std::string d = s.substr(i, j - i);
        for (char &c : d)
            if (c == '\\') c = '/';
        if (!d.empty()) {
            // After a bare drive no slash is added, as that would turn the drive's current
            // directory into its root.
            if (d.back() != '/' && d.back() != ':') d += '/';
            includePath_.push_back(d);
        }
        i = j + 1;
    }
}

void Scanner::PushFileText(const std::string &name, std::string data) {
    // A DOS end-of-file mark ends the text.
    size_t eof = data.find('\x1A');
    if (eof != std::string::npos) data.resize(eof);
    auto in = std::make_unique<Input>();
    in->isFile = true;
    in->name = name;
    in->data = std::move(data);
    inputs_.push_back(std::move(in));
}

// Define texts count towards the depth too, as they share the stack. Too deep a nesting is
// reported even when the file is not required; a missing file is an error only when it is.
bool Scanner::OpenInput(const std::string &name, bool required) {
    if (inputs_.size() >= size_t(kMaxInputDepth)) {
        diag_.Error("Includes nested too deeply: %s", name.c_str());
        return false;
    }
    std::string data;
    bool ok = dos::ReadWholeFile(name, data) == dos::Err::None;
    // A name starting at the root is not looked for along the include path.
    if (!ok && !name.empty() && name[0] != '/') {
        for (auto &dir : includePath_)
            if ((ok = dos::ReadWholeFile(dir + name, data) == dos::Err::None)) break;
    }
    if (!ok) {
        if (required) diag_.Fatal("Can't open %s", name.c_str());
        return false;
    }
    // The input keeps the name as it was asked for, without the directory it was found in, and
    // messages show that name.
    PushFileText(name, std::move(data));
    return true;
}

// Not being a file, the input counts no lines and is passed over by CurFile and CurLine.
void Scanner::PushStringInput(const std::string &text) {
    auto in = std::make_unique<Input>();
    in->isFile = false;
    in->data = text;
    inputs_.push_back(std::move(in));
}

void Scanner::PopInput() {
    if (!inputs_.empty()) inputs_.pop_back();
}

// Position and state are taken from the outermost input, which Lex leaves on the stack at the end
// for this purpose. The names must be saved before the stack is cleared.
void Scanner::ResetInput() {
    // Messages after the input ends name its last line.
    if (!inputs_.empty() && inputs_[0]->isFile) {
        lastFile_ = inputs_[0]->name;
        lastLine_ = inputs_[0]->line;
    } else {
        lastFile_.clear();
        lastLine_ = 0;
    }
    inputs_.clear();
    pushedBack_ = false;
    expansions_ = 0;
    expansionReported_ = false;
    // The set holds symbol pointers from the source just finished, so it goes with it.
    runaway_.clear();
    tok = Token{};
    saved_ = {};
}

// ---- tokens ----
//
// One layer reads every token: Lex reads the next one from the input,
// Next classifies a word (keyword, conditional form, define) and expands
// defines; RawToken, GetToken and GetUnexpandedToken are its entries.

inline void Scanner::Restore() {
    pushedBack_ = false;
    // Only the TokenState part of the token is copied back.
    static_cast<TokenState &>(tok) = saved_;
}

// Reads one token without looking words up in the symbol table. The fields a reader may leave
// untouched are cleared first, so nothing carries over from the previous token. At the end of the
// last input it gives T_END, and does so again on each further call.
__attribute__((always_inline)) inline int Scanner::Lex() {
    tok.sym = nullptr;
    tok.name = nullptr;
    tok.colon = false;
    tok.val = 0;
    Input *in;
    const char *text;
    size_t size, at;
    // Skip blanks and comments, popping finished inputs.
    for (;;) {
        if (inputs_.empty()) {
            tok.SetText();
            tok.kind = T_END;
            return T_END;
        }
        in = inputs_.back().get();
        text = in->data.data();
        size = in->data.size();
        at = in->pos;
        for (;;) {
            const unsigned char c = static_cast<unsigned char>(text[at]);
            if (c == ' ' || c == '\t') {  // most blanks
                ++at;
                continue;
            }
            if (!(Cls(c) & C_BLANK)) break;
            if (c == ';') {
                const void *nl = std::memchr(text + at, '\n', size - at);
                // Stops on the line end, not after it, so that the next turn of the loop counts
                // the line.
                at = nl ? size_t(static_cast<const char *>(nl) - text) : size;
                continue;
            }
            // A NUL inside the text is skipped as a blank; only the one at the end stops the loop.
            if (c == 0 && at >= size) break;  // the NUL after the text
            if (c == '\n' && in->isFile) ++in->line;
            ++at;
        }
        // The place is stored before a reader or a define takes over, so this input resumes here
        // afterwards.
        in->pos = at;
        if (at < size) break;
        // The last input is not popped, so that its name and line remain for messages.
        if (inputs_.size() == 1) {
            tok.SetText();
            tok.kind = T_END;
            return T_END;
        }
        PopInput();
    }
    // The text of a std::string ends in a NUL, which ends a word: the
    // readers below look one character past the end without a bound.
    const int c = static_cast<unsigned char>(text[at]);
    switch (kStart.c[c]) {
        case S_WORD: break;
        case S_SINGLE:
            in->pos = at + 1;
            tok.kind = c;
            tok.view = &kSingleText.s[c];
            return c;
        case S_QUOTE: return ReadQuoted(in, c);
        case S_KEY: return ReadKey(in);
        case S_NUMBER: return ReadNumber(in, c);
        case S_MINUS:
            // "-5", "-$1F" and "-%101" are numbers, while a '-' before anything else starts a
            // word. In "a-1" the '-' is met inside a word and changes nothing.
            if (Cls(static_cast<unsigned char>(text[at + 1])) & C_NUMSTART) return ReadNumber(in, c);
            break;
    }

    // A word, hashed as it is read (the hash Names uses).
    const size_t start = at;
    // The steps must match those Names uses, since the finished hash is passed to Intern in place
    // of one made there.
    uint64_t h = Names::kHashStart;
    for (;;) {
        const unsigned char ch = static_cast<unsigned char>(text[at]);
        if (Cls(ch) & (C_ENDWORD | C_DROP)) break;
        h = Names::HashStep(h, ch);
        ++at;
    }
    const size_t len = at - start;
    // One ':' or '?' right after a word is consumed and shows only in the colon flag, not in the
    // text.
    if (at < size && (Cls(static_cast<unsigned char>(text[at])) & C_DROP)) {
        ++at;
        tok.colon = true;
    }
    in->pos = at;
    // Each such call has consumed one character, so the recursion ends, and Lex clears the colon
    // flag again.
    if (len == 0) return RawToken();  // a lone ':' or '?'
    const std::string_view word(text + start, len);
    tok.kind = T_IDENT;
    tok.name = syms_.names.Intern(word, Names::HashEnd(h));  // the one hash of this word
    // The text is the interned one, so no copy is made for a word.
    tok.view = &tok.name->text;
    return T_IDENT;
}

// Gives words as plain T_IDENT, keywords and defines included, which lets the skipping of
// conditional branches recognise the forms without running them.
int Scanner::RawToken() {
    if (pushedBack_) {
        Restore();
        return tok.kind;
    }
    return Lex();
}

// The next token, a word looked up once: keywords (the conditional forms
// are done here), and with `expand` defines replaced by their text.
__attribute__((always_inline)) inline int Scanner::Next(bool expand) {
    for (;;) {
        // A restored word is looked up again, so one first read unexpanded can be expanded when it
        // is read a second time.
        if (pushedBack_) {
            Restore();
            if (tok.kind != T_IDENT) return tok.kind;
        } else if (Lex() != T_IDENT) {
            return tok.kind;
        }
        Symbol *s = syms_.LookupSym(tok.name);
        if (s && s->type == T_KEYWORD) {
            tok.kind = T_KEYWORD;
            tok.val = s->val;
            tok.sym = s;
            const int kw = s->val;
            // The range test needs the four conditional keywords to have neighbouring values, from
            // K_CIF to K_CENDIF. The caller never sees these forms: the loop goes on to the token
            // after them.
            if (kw < K_CIF || kw > K_CENDIF) return T_KEYWORD;
            Conditional(kw);
            continue;
        }
        if (!expand) return T_IDENT;
        if (!s || s->type != T_DEFINE) {
            tok.sym = s;
            return T_IDENT;
        }
        // When the text was pushed, the loop reads its first token; an empty text just falls
        // through to whatever follows the define.
        if (!Expand(s)) return T_NUM;
    }
}

// A define's text becomes the next input; false when the define runs
// away (the token is then the number 0).
bool Scanner::Expand(const Symbol *s) {
    bool runaway = !runaway_.empty() && runaway_.count(s) != 0;
    // The extra 1 makes empty defines count as well. A total is needed beside the depth limit: a
    // define X with the text "X X" doubles its work at each level long before depth alone would
    // end it.
    if (!runaway) expansions_ += long(s->text.size()) + 1;
    if (runaway || inputs_.size() >= size_t(kMaxInputDepth) || expansions_ > maxExpansion) {
        // Self-referring defines would expand without end: each is
        // reported once and stands for 0 from then on.
        if (!runaway && (expansions_ <= maxExpansion || !expansionReported_))
            diag_.Error("Define nested too deeply: %s", tok.Text().c_str());
        // Once the total is spent each new define fails, so this flag keeps the message to the
        // first of them.
        if (expansions_ > maxExpansion) expansionReported_ = true;
        runaway_.insert(s);
        tok.kind = T_NUM;
        tok.val = 0;
        return false;
    }
    PushStringInput(s->text);
    return true;
}

// A quoted text: a far string, a near string or a said spec.
int Scanner::ReadQuoted(Input *in, int c) {
    std::string &d = in->data;
    // A reference, so that each step moves the input itself.
    size_t &p = in->pos;
    auto at = [&](size_t i) -> int { return i < d.size() ? static_cast<unsigned char>(d[i]) : 0; };
    // A brace closes with its partner, the other quotes with themselves.
    int close = c == '{' ? '}' : c;
    tok.kind = c == '"' ? T_STRING : c == '{' ? T_NEAR : T_SAID;
    ++p;
    std::string s;
    bool tooLong = false, lastLF = false, lastPair = false;
    // Past the limit characters are dropped with a single error, but reading goes on to the
    // closing quote, so the next token starts in the right place.
    auto store = [&](char ch) {
        if (s.size() >= size_t(kMaxString)) {
            if (!tooLong) diag_.Error("String too large.");
            tooLong = true;
            return;
        }
        s += ch;
    };
    // A run of blanks becomes one space, or none after a stored line feed or a two-byte character.
    // Either way the flags are spent.
    auto storeBlank = [&]() {
        if (!lastLF && !lastPair) store(' ');
        lastLF = lastPair = false;
    };
    auto newline = [&]() {
        if (in->isFile) ++in->line;
    };
    // Consumes a run of blanks, tabs and line ends.
    auto blankRun = [&]() {
        while (p < d.size() && (d[p] == ' ' || d[p] == '\t' || d[p] == '\r' || d[p] == '\n')) {
            if (d[p] == '\n') newline();
            ++p;
        }
        storeBlank();
    };
    for (;;) {
        // The loop has no other exit at the end of the text and relies on EarlyEnd not returning.
        if (p >= d.size()) diag_.EarlyEnd();
        unsigned char ch = static_cast<unsigned char>(d[p]);
        if (ch == close) {
            ++p;
            break;
        }
        // Dropping carriage returns makes both kinds of line end read alike.
        if (ch == '\r') {
            ++p;
            continue;
        }
        if (ch == ' ' || ch == '\t') {
            blankRun();
            continue;
        }
        if (ch == '\n') {
            // A line end right after a non-blank: the string goes on.
            ++p;
            newline();
            size_t q = p;
            while (q < d.size() && (d[q] == ' ' || d[q] == '\t')) ++q;
            size_t r = q;
            while (r < d.size() && d[r] == '%') ++r;
            // True for blanks followed by one or more '%' and one of the letters j, J, G or F: the
            // blanks are then dropped, so "ab", a line end and "  %Jcd" give "ab%Jcd".
            bool fmt = r > q && r < d.size() && std::strchr("jJGF", d[r]);
            // "ab", a line end and "cd" give "abcd"; with blanks before "cd" the result is "ab
            // cd".
            if (q == p) continue;  // no leading blanks: the texts touch
            if (fmt) {
                p = q;
                continue;
            }
            blankRun();
            continue;
        }
        // A space that is kept as written: "a__b" holds two, where two blanks would shrink to one.
        if (ch == '_') {
            ++p;
            store(' ');
            lastLF = lastPair = false;
            continue;
        }
        if (ch == '\\') {
            ++p;
            if (p >= d.size()) diag_.EarlyEnd();
            int e = static_cast<unsigned char>(d[p]);
            int h1 = HexVal(e), h2 = HexVal(at(p + 1));
            lastLF = lastPair = false;
            // Two hex digits make one byte, \41 giving 'A'. The letters n, r and t are not hex
            // digits, so the escapes below stay reachable.
            if (h1 >= 0 && h2 >= 0) {
                p += 2;
                char b = char(h1 * 16 + h2);
                if (b == 0) {
                    // A NUL would cut the stored text short.
                    diag_.Error("NUL byte not allowed in string.");
                    continue;
                }
                store(b);
                if (b == '\n') lastLF = true;
                continue;
            }
            ++p;
            if (e == '\n') {
                newline();
                store('\n');
                lastLF = true;
            } else if (e == 'n') {
                store('\n');
                lastLF = true;
            } else if (e == 'r') {
                // This escape stores two characters, a carriage return and a line feed.
                store('\r');
                store('\n');
                lastLF = true;
            } else if (e == 't') {
                store('\t');
            } else {
                // Other characters stand for themselves, which is how a closing quote, a '_' or a
                // backslash gets into a string.
                store(char(e));
            }
            continue;
        }
        if (opt_.japanese) {
            // Both bytes are taken together because the second may equal a backslash, a '_' or a
            // closing brace, which would otherwise be acted on.
            if (IsLead(ch) && p + 1 < d.size() && IsTrail(static_cast<unsigned char>(d[p + 1]))) {
                store(char(ch));
                store(d[p + 1]);
                p += 2;
                lastLF = false;
                lastPair = true;
                continue;
            }
            // Treated like a two-byte character, so blanks after it are dropped.
            if (ch == '%' && at(p + 1) == 'J') {
                store('%');
                store('J');
                p += 2;
                lastLF = false;
                lastPair = true;
                continue;
            }
        }
        store(char(ch));
        ++p;
        lastLF = lastPair = false;
    }
    tok.SetText(std::move(s));
    return tok.kind;
}

// A key constant: `a, `^a, `@a, `#n.
int Scanner::ReadKey(Input *in) {
    std::string &d = in->data;
    size_t &p = in->pos;
    auto at = [&](size_t i) -> int { return i < d.size() ? static_cast<unsigned char>(d[i]) : 0; };
    ++p;
    // The scan below ends at C_ENDWORD alone, so ':' and '?' can be keys: `? gives 63.
    size_t start = p;
    while (p < d.size() && !(Cls(at(p)) & C_ENDWORD)) ++p;
    std::string w = d.substr(start, p - start);
    tok.kind = T_NUM;
    tok.SetText("`" + w);
    if (w.empty()) {
        // With nothing after it the backquote stands for its own code.
        tok.val = '`';
    } else if (w[0] == '^' && w.size() > 1) {
        int l = std::toupper(static_cast<unsigned char>(w[1]));
        // Letters map to 1 to 26 in either case: `^c gives 67 - 64 = 3.
        if (l >= 'A' && l <= 'Z' && w.size() == 2)
            tok.val = l - 64;
        else
            diag_.Error("Not a valid control key: %s", w.c_str());
    } else if (w[0] == '@' && w.size() > 1) {
        int l = std::toupper(static_cast<unsigned char>(w[1]));
        // The scan code goes in the high byte with a zero low byte: `@a gives 0x1E00, or 7680.
        if (l >= 'A' && l <= 'Z' && w.size() == 2)
            tok.val = kScan[l - 'A'] * 256;
        else
            diag_.Error("Not a valid alt key: %s", w.c_str());
    } else if (w[0] == '#' && w.size() > 1) {
        // The mask in the loop keeps a long run of digits from overflowing the int.
        int n = 0;
        for (size_t i = 1; i < w.size() && std::isdigit(static_cast<unsigned char>(w[i])); ++i)
            n = (n * 10 + (w[i] - '0')) & 0xFFFF;
        // Function keys start at scan code 0x3B: `#1 gives 0x3B00 and `#10 gives 0x4400.
        tok.val = ((n + 0x3A) % 256) * 256;
    } else {
        // Only the first character counts; the rest of the word is read and ignored.
        tok.val = static_cast<unsigned char>(w[0]);
    }
    // Values are signed 16-bit words, so a scan code of 0x80 or more comes out negative: `#70
    // gives 0x8000, or -32768.
    tok.val = int16_t(uint16_t(tok.val));
    return tok.kind;
}

// A number: decimal, $hex or %binary, with an optional minus.
void Scanner::BadDigit(char c, int value) { diag_.Warning("Invalid character in number: %c.  Number = %d", c, value); }

// Called with the place still on the first character, sign included. A prefix without digits gives
// 0.
int Scanner::ReadNumber(Input *in, int c) {
    // The text ends in a NUL, which ends a word: no bound per character.
    const char *text = in->data.data();
    size_t p = in->pos;
    auto at = [&](size_t i) -> int { return static_cast<unsigned char>(text[i]); };
    const size_t start = p;
    bool neg = false;
    if (c == '-') {
        neg = true;
        ++p;
    }
    int base = 10;
    if (at(p) == '$') {
        base = 16;
        ++p;
    } else if (at(p) == '%') {
        base = 2;
        ++p;
    }
    // Sixteen bits that wrap without a message: 65535 becomes -1 and 70000 becomes 4464.
    uint16_t v = 0;
    while (!(Cls(at(p)) & (C_ENDWORD | C_DROP))) {
        const int digit = kDigit.v[at(p)];
        // The digits before the bad one are kept: "12x4" warns and gives 12.
        if (digit >= base) {
            BadDigit(char(at(p)), int(int16_t(neg ? -v : v)));
            // The rest of the word belongs to the bad number.
            while (!(Cls(at(p)) & (C_ENDWORD | C_DROP))) ++p;
            break;
        }
        v = uint16_t(v * base + digit);
        ++p;
    }
    // A ':' or '?' after the number is consumed and stays in the token's text, but the colon flag
    // is not set.
    if (p < in->data.size() && (Cls(at(p)) & C_DROP)) ++p;
    in->pos = p;
    if (neg) v = uint16_t(0u - v);
    tok.kind = T_NUM;
    tok.val = int16_t(v);
    tok.SetText(std::string_view(text + start, p - start));
    return T_NUM;
}

// Conditional compilation: an IF, ELIF, ELSE or ENDIF just read.
void Scanner::Conditional(int kw) {
    // Reads the expression through the readConstant callback; a missing callback, a failure or a
    // result that is not a number counts as 0. The old flag is put back rather than cleared, so
    // nested use keeps the outer state.
    auto constant = [&]() -> int {
        bool old = inCondExpr_;
        inCondExpr_ = true;
        int v = 0;
        bool ok = readConstant && readConstant();
        if (ok && tok.kind == T_NUM) v = tok.val;
        inCondExpr_ = old;
        return v;
    };
    // Skips tokens; stopAtBranch: an ELIF whose value is not 0 or an
    // ELSE ends the skip (a branch to compile).
    auto skip = [&](bool stopAtBranch) {
        // Counts the IFs opened inside the skipped text, so that their ELIF, ELSE and ENDIF are
        // not taken for those of the form being skipped.
        int depth = 0;
        for (;;) {
            RawToken();
            // The open count is left as it is here, and CloseConditionals reports it.
            if (tok.kind == T_END) return;
            if (tok.kind != T_IDENT) continue;
            Symbol *k = syms_.LookupSym(tok.name);
            if (!k || k->type != T_KEYWORD) continue;
            if (k->val == K_CIF) {
                ++depth;
            } else if (k->val == K_CENDIF) {
                if (depth == 0) {
                    // The ENDIF is consumed here and never reaches the case for it below, so the
                    // count has to drop now.
                    --condNesting_;
                    return;
                }
                --depth;
            } else if (depth == 0 && stopAtBranch && k->val == K_CELSE) {
                return;
            } else if (depth == 0 && stopAtBranch && k->val == K_CELIF) {
                if (constant() != 0) return;
            }
        }
    };
    switch (kw) {
        case K_CIF: {
            int v = constant();
            // Counted before the skip, which takes the 1 off again if it runs to the ENDIF.
            ++condNesting_;
            if (v == 0) skip(true);
            break;
        }
        case K_CELIF:
        case K_CELSE:
            if (condNesting_ == 0) {
                diag_.Warning(kw == K_CELIF ? "ELIF without corresponding IF" : "ELSE without corresponding IF");
                break;
            }
            // Reaching ELIF or ELSE while compiling means that the branch before it was compiled.
            // The condition is read only to get past it, and everything up to the ENDIF is
            // skipped: in IF 1 a ELIF 1 b ENDIF only a is compiled.
            if (kw == K_CELIF) constant();
            skip(false);
            break;
        case K_CENDIF:
            if (condNesting_ == 0)
                diag_.Warning("ENDIF without corresponding IF");
            else
                --condNesting_;
            break;
    }
}

// For callers to whom the end of the source is a normal outcome; GetToken treats it as an error.
int Scanner::GetTokenOrEnd() {
    Next(true);
    Save();
    return tok.kind;
}

int Scanner::GetToken() {
    if (Next(true) == T_END) diag_.EarlyEnd();
    Save();
    return tok.kind;
}

// Leaves a define's name as a word, where GetToken would replace it; keywords and conditional
// forms are still handled.
int Scanner::GetUnexpandedToken() {
    if (Next(false) == T_END) diag_.EarlyEnd();
    Save();
    return tok.kind;
}

// Copies characters up to the first ')' that has no '(' in the text: " (+ 1 2))" gives " (+ 1 2)".
// Parentheses are counted wherever they stand, in strings and comments too.
std::string Scanner::DefineText() {
    std::string text;
    bool truncated = false;
    int depth = 0;
    // Raw characters from the current input (the token after the name was not read).
    for (;;) {
        Input *in = inputs_.empty() ? nullptr : inputs_.back().get();
        if (!in) diag_.EarlyEnd();
        if (in->pos >= in->data.size()) diag_.EarlyEnd();
        char c = in->data[in->pos];
        // Left unread, so that the caller gets it as its next token.
        if (c == ')' && depth == 0) break;
        ++in->pos;
        if (c == '\n') {
            if (in->isFile) ++in->line;
            continue;
        }
        if (c == '\r') continue;
        if (c == '(') ++depth;
        if (c == ')') --depth;
        // Characters past the limit are dropped, but parentheses are still counted above, so the
        // right ')' is found.
        if (text.size() >= size_t(kMaxDefineText)) {
            if (!truncated) diag_.Warning("Define too long.  Truncated.");
            truncated = true;
            continue;
        }
        text += c;
    }
    return text;
}

// Gives one warning however many IFs are open. ResetInput does not touch the count, so this is
// what keeps open IFs from reaching the next source.
void Scanner::CloseConditionals() {
    if (condNesting_ > 0) {
        diag_.Warning("IF without corresponding ENDIF");
        condNesting_ = 0;
    }
}

}  // namespace qel::plaven
