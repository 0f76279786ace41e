/*
 * Checks the compressor against its own decompressor, against hand-made bit streams and against
 * two outside decoders, through both the whole-buffer calls and the callback-driven stream calls.
 * Generators with fixed seeds build the same inputs on each run, and small wrappers reduce either
 * call form to a result code and a byte vector. Round trips show that the two halves agree with
 * each other, the hand-made streams pin down the bit layout itself, and the outside decoders catch
 * a mistake that both halves could share. The other tests cover output limits, refused arguments
 * and damaged streams.
 */
#include "compress/implode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// POSIX leaves the declaration of environ to the program. RunProgram passes it on, so a child sees
// the same environment, PATH included.
extern char **environ;

namespace qel::compress {
namespace {

using Bytes = std::vector<uint8_t>;

// --- inputs ---------------------------------------------------------------

Bytes Text(size_t n) {
    static const char *words[] = {"the ",   "door ", "is ", "locked. ", "You ",       "see ",  "a ",  "small ",
                                  "brass ", "key ",  "on ", "the ",     "floor.\r\n", "Take ", "it? "};
    // A fixed seed and a bare g() % n give the same text with every standard library: the output
    // of mt19937 is laid down by the standard, that of the distribution classes is not.
    std::mt19937 g(7);
    std::string s;
    while (s.size() < n) s += words[g() % std::size(words)];
    // The loop stops at or past n, so the last word may be cut in the middle.
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

Bytes Random(size_t n, unsigned seed) {
    std::mt19937 g(seed);
    Bytes b(n);
    for (auto &c : b) c = static_cast<uint8_t>(g());
    return b;
}

Bytes Repeated(const Bytes &unit, size_t times) {
    Bytes b;
    for (size_t i = 0; i < times; ++i) b.insert(b.end(), unit.begin(), unit.end());
    return b;
}

// Art-like: runs of a few colours with noise, as 8-bit pictures have.
Bytes Art(size_t n) {
    std::mt19937 g(3);
    Bytes b;
    while (b.size() < n) {
        // The colour is drawn in a statement of its own, before the run length. Two draws among
        // the arguments of one call would have no fixed order, and the data could differ between
        // compilers.
        uint8_t colour = static_cast<uint8_t>(g() % 16 + 16);
        b.insert(b.end(), g() % 40 + 1, colour);
        // In about one turn of four a single byte of any value follows the run, so runs have
        // uneven neighbours.
        if (g() % 4 == 0) b.push_back(static_cast<uint8_t>(g()));
    }
    b.resize(n);
    return b;
}

struct Input {
    const char *name;
    Bytes data;
};

std::vector<Input> Inputs() {
    Bytes all256(256);
    for (int i = 0; i < 256; ++i) all256[i] = static_cast<uint8_t>(i);
    // 519 equal bytes can be taken as one literal and one match of 518, the longest there is, as
    // 519 is the end mark. The 'b' breaks the run, and the 1040 bytes after it are two full
    // matches and 4 bytes more (518 + 518 + 4).
    Bytes overMax(519, 'a');
    overMax.push_back('b');
    overMax.insert(overMax.end(), 1040, 'a');
    // 30000 + 5000 + 40000 = 75000 bytes, past 65536, so a position kept in 16 bits would wrap.
    // The kind of data also changes twice on the way.
    Bytes mixed = Text(30000);
    Bytes r = Random(5000, 11), a = Art(40000);
    mixed.insert(mixed.end(), r.begin(), r.end());
    mixed.insert(mixed.end(), a.begin(), a.end());
    // The pattern of 4097 bytes repeats one byte beyond the largest dictionary, 4096, so its
    // repeats lie just out of reach of a match.
    return {
        {"empty", {}},
        {"one_byte", {0x5A}},
        {"all_byte_values", all256},
        {"run_of_one_byte", Bytes(5000, 0xFF)},
        {"text", Text(20000)},
        {"pattern_4097_crossing_window", Repeated(Random(4097, 5), 3)},
        {"random", Random(20000, 9)},
        {"just_over_longest_match", overMax},
        {"mixed_over_64k", mixed},
    };
}

// The stream header holds these sizes as the codes 4, 5 and 6. The size is 64 shifted left by the
// code: 64 << 4 is 1024.
const unsigned kDicts[] = {1024, 2048, 4096};
const LiteralMode kModes[] = {LiteralMode::Binary, LiteralMode::Ascii};

// --- streaming helpers ----------------------------------------------------

struct Pipe {
    // The tests fill these members by position, so their order matters. The input is only pointed
    // to and must outlive the Pipe.
    const Bytes *in;
    size_t at = 0;
    unsigned piece;  // largest piece the read callback hands out
    Bytes out;
    size_t room = SIZE_MAX;  // the write callback refuses beyond this
};

// Hands out the smallest of what is asked for, the piece limit and what is left. For 8 bytes in
// pieces of 3, large enough requests get 3, 3, 2 and then 0, which marks the end of the input.
unsigned ReadPiece(char *buf, unsigned *size, void *param) {
    auto *p = static_cast<Pipe *>(param);
    size_t n = std::min<size_t>({*size, p->piece, p->in->size() - p->at});
    std::copy_n(p->in->begin() + static_cast<ptrdiff_t>(p->at), n, buf);
    p->at += n;
    return static_cast<unsigned>(n);
}

// Takes what still fits and writes that count back into size; a count below the one offered is the
// refusal. With room for 100 and 90 bytes held, an offer of 20 takes 10. As out never grows past
// room, the subtraction cannot wrap around.
void WritePiece(char *buf, unsigned *size, void *param) {
    auto *p = static_cast<Pipe *>(param);
    size_t take = std::min<size_t>(*size, p->room - p->out.size());
    p->out.insert(p->out.end(), buf, buf + take);
    *size = static_cast<unsigned>(take);
}

Result StreamImplode(const Bytes &in, LiteralMode mode, unsigned dict, unsigned piece, Bytes &out) {
    // One spare byte, so that the pointer moved on by one below still has kImplodeWorkSize bytes
    // behind it.
    std::vector<char> work(kImplodeWorkSize + 1);
    Pipe p{&in, 0, piece, {}};
    unsigned m = static_cast<unsigned>(mode);
    // An odd address: the work area may come with any alignment.
    Result r = ImplodeStream(ReadPiece, WritePiece, work.data() + 1, &p, &m, &dict);
    out = p.out;
    return r;
}

Result StreamExplode(const Bytes &in, unsigned piece, Bytes &out, size_t room = SIZE_MAX) {
    std::vector<char> work(kExplodeWorkSize);
    Pipe p{&in, 0, piece, {}, room};
    Result r = ExplodeStream(ReadPiece, WritePiece, work.data(), &p);
    // Copied on failure too, so a test can see how much was delivered before the stop.
    out = p.out;
    return r;
}

Result WholeExplode(const Bytes &in, size_t room, Bytes &out) {
    // The buffer gets its full room first, as the decoder writes into it, and is then cut to the
    // reported count. A count above room would leave out larger than room, which the size checks
    // of the callers would notice. If the decoder fails without setting n, out ends up empty.
    out.assign(room, 0);
    size_t n = 0;
    Result r = Explode(in, out, &n);
    out.resize(n);
    return r;
}

// A little LSB-first bit writer for hand-made streams.
struct Bits {
    Bytes bytes;
    unsigned used = 0;
    // Appends the low n bits of value, lowest first, and starts a new zero byte whenever used is a
    // multiple of 8. Put(5, 3) on an empty writer sends 1, 0, 1 and leaves the byte 0x05.
    // Unwritten high bits of the last byte stay 0.
    Bits &Put(unsigned value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            if (used % 8 == 0) bytes.push_back(0);
            if (value >> i & 1) bytes.back() |= static_cast<uint8_t>(1u << (used % 8));
            ++used;
        }
        return *this;
    }
    // Codes are sent most significant bit first.
    Bits &Code(const char *msbFirst) {
        for (const char *c = msbFirst; *c; ++c) Put(*c == '1', 1);
        return *this;
    }
    // Flag bit 0, then the plain byte. This fits binary mode only; in ASCII mode a literal is a
    // code of varying length, which the tests spell out with Code.
    Bits &Literal(uint8_t c) { return Put(0, 1).Put(c, 8); }
    // A pair flag, the last length code and eight 1 bits, 16 bits in all. As a length this would
    // be 519, one more than the longest match, and no distance follows it.
    Bits &End() { return Put(1, 1).Code("0000000").Put(0xFF, 8); }
};

Bits Header(unsigned mode, unsigned dictCode) {
    Bits b;
    b.Put(mode, 8).Put(dictCode, 8);
    return b;
}

// --- tests ----------------------------------------------------------------

TEST(Explode, KnownStreamDecodesInBothForms) {
    // After the two header bytes come the literals 'A' and 'I' and one pair of length 11 and
    // distance 2, then the end code. The pair copies bytes it has itself just written, which makes
    // 2 + 11 = 13 characters.
    const Bytes known = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f};
    const std::string want = "AIAIAIAIAIAIA";
    Bytes out;
    ASSERT_EQ(WholeExplode(known, 64, out), Result::Ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), want);
    // Whatever follows the end code (the next entry of a volume) is not data.
    Bytes followed = known;
    followed.insert(followed.end(), {0x12, 0x34, 0x56});
    ASSERT_EQ(WholeExplode(followed, 64, out), Result::Ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), want);
    // The stream is 8 bytes long, so pieces of 1 and 3 split codes between two reads, while 4096
    // delivers it in one.
    for (unsigned piece : {1u, 3u, 4096u}) {
        ASSERT_EQ(StreamExplode(known, piece, out), Result::Ok) << piece;
        EXPECT_EQ(std::string(out.begin(), out.end()), want);
    }
}

TEST(Explode, HandMadeStreamDecodes) {
    // 'A', then length 3 distance 1, length 2 distance 2 (2 low bits), end.
    Bits b = Header(0, 4);
    b.Literal('A');
    // The low distance bits hold the distance less one: four of them here, as the dictionary code
    // is 4, but only two for a match of length 2. The output grows from 1 byte to 4 and then to 6.
    b.Put(1, 1).Code("11").Code("11").Put(0, 4);
    b.Put(1, 1).Code("101").Code("11").Put(1, 2);
    b.End();
    Bytes out;
    ASSERT_EQ(WholeExplode(b.bytes, 16, out), Result::Ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), "AAAAAA");

    // ASCII literals: ' ' is the only 4-bit code (0000, sent as 1111); 'E'
    // and 'a' are the first 5-bit codes (00010, 00011, sent as 11101, 11100).
    Bits a = Header(1, 6);
    a.Put(0, 1).Code("1111").Put(0, 1).Code("11101").Put(0, 1).Code("11100").End();
    ASSERT_EQ(WholeExplode(a.bytes, 16, out), Result::Ok);
    EXPECT_EQ(std::string(out.begin(), out.end()), " Ea");
}

TEST(ImplodeExplode, RoundTripsEveryModeAndDictionary) {
    for (const Input &in : Inputs()) {
        for (LiteralMode mode : kModes) {
            for (unsigned dict : kDicts) {
                SCOPED_TRACE(std::string(in.name) + " mode " + std::to_string(int(mode)) + " dict " +
                             std::to_string(dict));
                Bytes packed, again, streamed, out;
                ASSERT_EQ(Implode(in.data, mode, dict, packed), Result::Ok);
                // Asserted rather than expected, as the next two lines index the header bytes.
                ASSERT_GE(packed.size(), 2u);
                EXPECT_EQ(packed[0], static_cast<uint8_t>(mode));
                EXPECT_EQ(packed[1], dict == 1024 ? 4 : dict == 2048 ? 5 : 6);
                // Deterministic, and the same whichever way the input arrives.
                ASSERT_EQ(Implode(in.data, mode, dict, again), Result::Ok);
                EXPECT_EQ(packed, again);
                // Pieces of 777 bytes put the read boundaries at places unrelated to any power of
                // two.
                ASSERT_EQ(StreamImplode(in.data, mode, dict, 777, streamed), Result::Ok);
                EXPECT_EQ(packed, streamed);

                // The room is exactly the original size, so a decoder that wants spare space
                // behind the last match fails here.
                ASSERT_EQ(WholeExplode(packed, in.data.size(), out), Result::Ok);
                EXPECT_EQ(out, in.data);
                ASSERT_EQ(StreamExplode(packed, 100, out), Result::Ok);
                EXPECT_EQ(out, in.data);
                // Never worse than all literals plus the end code.
                size_t bound = 2 + (in.data.size() * (mode == LiteralMode::Ascii ? 14 : 9) + 16 + 7) / 8;
                // A literal costs a flag bit and 8 bits in binary mode, and at most 13 bits after
                // the flag in ASCII mode. Empty input gives 2 + (0 + 16 + 7) / 8 = 4 bytes: the
                // header and the end code.
                EXPECT_LE(packed.size(), bound);
            }
        }
    }
}

TEST(Implode, CompressesWhatRepeats) {
    // The limits follow from the cost of a pair. The run takes 9 bits for the literal, 20 * 24 for
    // the pairs and 16 for the end: 505 bits, so 64 bytes and the header make 66, with no slack.
    // The pattern pays 9 bits for each of its first 1000 bytes; the other 19000 need about 37
    // pairs of at most 30 bits, some 139 bytes, well inside the 200 allowed.
    struct Case {
        const char *name;
        Bytes data;
        size_t most;
    } cases[] = {
        {"run", Bytes(10000, 7), 66},  // a literal, 20 pairs of 3 bytes, the end code
        {"text", Text(20000), 20000 / 2},
        {"pattern", Repeated(Random(1000, 2), 20), 1000 * 9 / 8 + 200},
    };
    for (const Case &c : cases) {
        Bytes packed;
        ASSERT_EQ(Implode(c.data, LiteralMode::Binary, 4096, packed), Result::Ok);
        EXPECT_LE(packed.size(), c.most) << c.name;
    }
}

TEST(Implode, OutputLimit) {
    const Bytes data = Text(5000);
    Bytes packed;
    ASSERT_EQ(Implode(data, LiteralMode::Ascii, 4096, packed), Result::Ok);
    const size_t size = packed.size();
    Bytes limited;
    // A limit equal to the packed size must succeed and change nothing in the output; one byte
    // less must be refused, with no more than the limit delivered.
    EXPECT_EQ(Implode(data, LiteralMode::Ascii, 4096, limited, size), Result::Ok);
    EXPECT_EQ(limited, packed);
    EXPECT_EQ(Implode(data, LiteralMode::Ascii, 4096, limited, size - 1), Result::OutputFull);
    EXPECT_LE(limited.size(), size - 1);
    // Random data cannot shrink: a limit of its own size is refused.
    const Bytes noise = Random(3000, 4);
    // Literals of 9 bits turn 3000 random bytes into about 3375.
    EXPECT_EQ(Implode(noise, LiteralMode::Binary, 4096, limited, noise.size()), Result::OutputFull);
    // The streaming form stops when the write callback refuses.
    std::vector<char> work(kImplodeWorkSize);
    Pipe p{&data, 0, 4096, {}, 100};
    unsigned mode = 1, dict = 4096;
    EXPECT_EQ(ImplodeStream(ReadPiece, WritePiece, work.data(), &p, &mode, &dict), Result::OutputFull);
    EXPECT_LE(p.out.size(), 100u);
}

TEST(Explode, RoomExactlyTheSizeIsEnoughAndOneLessIsNot) {
    // Short data, and data long enough that the streaming window flushes
    // several times before the end.
    for (const Bytes &data : {Text(100), Art(30000)}) {
        Bytes packed, out;
        ASSERT_EQ(Implode(data, LiteralMode::Binary, 2048, packed), Result::Ok);
        EXPECT_EQ(WholeExplode(packed, data.size(), out), Result::Ok);
        EXPECT_EQ(out, data);
        EXPECT_EQ(WholeExplode(packed, data.size() - 1, out), Result::OutputFull);
        EXPECT_EQ(StreamExplode(packed, 512, out, data.size()), Result::Ok);
        EXPECT_EQ(out, data);
        EXPECT_EQ(StreamExplode(packed, 512, out, data.size() - 1), Result::OutputFull);
        // The decoder must deliver all that fits before it stops: WritePiece accepts the part of
        // the last block that still has room, so exactly one byte is missing.
        EXPECT_EQ(out.size(), data.size() - 1);
    }
}

TEST(Implode, RejectsBadArguments) {
    const Bytes data = Text(100);
    Bytes packed;
    EXPECT_EQ(Implode(data, static_cast<LiteralMode>(2), 4096, packed), Result::BadLiteralMode);
    // 512 and 8192 are the powers of two just outside the valid sizes, and 3000 lies between two
    // valid ones, so neither a range check nor a power-of-two check alone is enough.
    for (unsigned dict : {0u, 512u, 3000u, 8192u})
        EXPECT_EQ(Implode(data, LiteralMode::Binary, dict, packed), Result::BadDictionarySize) << dict;
    std::vector<char> work(kImplodeWorkSize);
    unsigned mode = 0, dict = 4096;
    Pipe p{&data, 0, 10, {}};
    // A null work area and a null callback share one result code.
    EXPECT_EQ(ImplodeStream(ReadPiece, WritePiece, nullptr, &p, &mode, &dict), Result::BadWorkArea);
    EXPECT_EQ(ImplodeStream(nullptr, WritePiece, work.data(), &p, &mode, &dict), Result::BadWorkArea);
    EXPECT_EQ(ExplodeStream(ReadPiece, nullptr, work.data(), &p), Result::BadWorkArea);
}

TEST(Explode, RejectsBadStreams) {
    const Bytes known = {0x00, 0x04, 0x82, 0x24, 0x25, 0x8f, 0x80, 0x7f};
    Bits pairFirst = Header(0, 6);
    // Distance 1 is the nearest a pair can reach, yet no byte has been written that it could copy.
    pairFirst.Put(1, 1).Code("11").Code("11").Put(0, 6).End();
    Bits twoBack = Header(0, 4);
    twoBack.Literal('A').Put(1, 1).Code("101").Code("11").Put(1, 2).End();
    Bits farBack = Header(0, 4);  // distance 1024 after 3 bytes
    // Eight 0 bits are the last distance code, 63. With the low bits 15 the distance is 63 * 16 +
    // 15 + 1 = 1024, which the dictionary allows but the 3 bytes of output do not.
    farBack.Literal('a').Literal('b').Literal('c').Put(1, 1).Code("11").Code("00000000").Put(15, 4).End();
    Bits noEnd = Header(1, 5);
    // Flag, code and padding fill exactly one byte. The three 0 bits read as the start of another
    // literal whose code never completes.
    noEnd.Put(0, 1).Code("1111").Put(0, 3);  // ASCII ' ' then only zero padding
    Bits cutEnd = Header(0, 4);
    // 9 + 1 + 7 + 7 = 24 bits end on a byte boundary. No padding bit can therefore stand in for
    // the lost one; a 0 there would turn the end code into an ordinary length.
    cutEnd.Literal('x').Put(1, 1).Code("0000000").Put(0x7F, 7);  // end code one bit short

    struct Case {
        const char *name;
        Bytes stream;
        size_t room;
        Result want;
    } cases[] = {
        {"empty", {}, 16, Result::Truncated},
        {"one_byte", {0x00}, 16, Result::Truncated},
        {"header_only", {0x00, 0x04}, 16, Result::Truncated},
        {"mode_2", {0x02, 0x04, 0xFF, 0xFF}, 16, Result::BadLiteralMode},
        {"mode_ff", {0xFF, 0x06, 0xFF, 0xFF}, 16, Result::BadLiteralMode},
        {"dictionary_3", {0x00, 0x03, 0xFF, 0xFF}, 16, Result::BadDictionarySize},
        {"dictionary_7", {0x01, 0x07, 0xFF, 0xFF}, 16, Result::BadDictionarySize},
        {"known_without_last_byte", Bytes(known.begin(), known.end() - 1), 64, Result::Truncated},
        {"end_code_one_bit_short", cutEnd.bytes, 64, Result::Truncated},
        {"literals_then_nothing", noEnd.bytes, 64, Result::Truncated},
        {"pair_before_any_output", pairFirst.bytes, 64, Result::BadDistance},
        {"length2_two_back_after_one", twoBack.bytes, 64, Result::BadDistance},
        {"distance_1024_after_three", farBack.bytes, 64, Result::BadDistance},
        {"known_into_12_bytes", known, 12, Result::OutputFull},
        {"known_into_0_bytes", known, 0, Result::OutputFull},
    };
    for (const Case &c : cases) {
        Bytes out;
        EXPECT_EQ(WholeExplode(c.stream, c.room, out), c.want) << c.name;
        EXPECT_LE(out.size(), c.room) << c.name;
        Result streamWant = c.want;
        size_t room = c.room;
        // Both forms must give the same result. Pieces of 2 bytes make the streaming decoder ask
        // again right after the header.
        EXPECT_EQ(StreamExplode(c.stream, 2, out, room), streamWant) << c.name << " (stream)";
        EXPECT_LE(out.size(), room) << c.name;
    }
}

TEST(Explode, EveryCutOrFlippedBitFailsSafely) {
    const Bytes data = Text(3000);
    for (LiteralMode mode : kModes) {
        Bytes packed, out;
        ASSERT_EQ(Implode(data, mode, 1024, packed), Result::Ok);
        // The end code reaches into the last byte, so even the longest cut, one byte short, has to
        // be reported as truncated.
        for (size_t cut = 0; cut < packed.size(); ++cut) {
            Bytes part(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(cut));
            EXPECT_EQ(WholeExplode(part, data.size(), out), Result::Truncated) << cut;
        }
        // Flipped bits may still decode (to other data), but never past the room.
        for (size_t bit = 16; bit < packed.size() * 8; bit += 7) {
            Bytes bad = packed;
            bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            WholeExplode(bad, data.size(), out);
            EXPECT_LE(out.size(), data.size());
            StreamExplode(bad, 64, out, data.size());
            EXPECT_LE(out.size(), data.size());
        }
    }
}

// --- cross-check with an independent decoder -------------------------------

std::string FindProgram(const char *name) {
    // Answers the first executable match along PATH, or an empty string, which the callers turn
    // into a skipped test. For "/usr/bin:/bin" start goes 0, 9, 14 and the loop ends, as 14 is
    // past the length of 13.
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

int RunProgram(const std::vector<std::string> &args) {
    // The pointers lead into the strings of args, which stay alive until the child has been waited
    // for. The list has to end in a null pointer.
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    // posix_spawn does not search PATH, so args[0] has to be a path, as FindProgram gives. No
    // shell is involved, and spaces in arguments need no quoting.
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    // A child ended by a signal has no exit code and counts as -1, like a failed start, so
    // comparing with 0 covers every failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Implode, IndependentDecoderAgreesInBinaryMode) {
    const std::string tool = FindProgram("dynamite");
    if (tool.empty()) GTEST_SKIP() << "dynamite is not installed";
    // The process id keeps test processes that run at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("qel_compress_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const Input &in : Inputs()) {
        if (in.data.empty()) continue;
        for (unsigned dict : kDicts) {
            SCOPED_TRACE(std::string(in.name) + " dict " + std::to_string(dict));
            Bytes packed;
            ASSERT_EQ(Implode(in.data, LiteralMode::Binary, dict, packed), Result::Ok);
            const auto packedPath = dir / "packed", plainPath = dir / "plain";
            // The temporary stream is closed at the end of this statement, so the whole file is on
            // disk before the decoder starts.
            std::ofstream(packedPath, std::ios::binary)
                .write(reinterpret_cast<const char *>(packed.data()), static_cast<std::streamsize>(packed.size()));
            // Without this, output left from the previous turn could pass for the result of this
            // one.
            std::filesystem::remove(plainPath);
            ASSERT_EQ(RunProgram({tool, packedPath.string(), plainPath.string()}), 0);
            std::ifstream f(plainPath, std::ios::binary);
            Bytes back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
            EXPECT_EQ(back, in.data);
        }
    }
    std::filesystem::remove_all(dir);
}

// A second independent decoder that reads both literal modes: the npm
// package node-pkware, where npm is there and the registry answers (else
// the test is skipped). `npm ci` installs exactly the versions and sha512
// digests of tests/compress/pkware/package-lock.json, without install
// scripts, into the build tree: nothing unchecked, and nothing another
// user could have put in a shared folder, is run.
TEST(Implode, IndependentDecoderAgreesInBothModes) {
    const std::string npm = FindProgram("npm"), node = FindProgram("node");
    if (npm.empty() || node.empty()) GTEST_SKIP() << "npm or node is not installed";
    const auto prefix = std::filesystem::path(QEL_BIN_DIR).parent_path() / "node-pkware";
    const auto module = prefix / "node_modules" / "node-pkware" / "dist" / "simple" / "index.js";
    // The install is kept in the build tree, so later runs find the module and need no network.
    if (!std::filesystem::exists(module)) {
        const auto lock = std::filesystem::path(QEL_SOURCE_DIR) / "tests" / "compress" / "pkware";
        std::filesystem::create_directories(prefix);
        for (const char *name : {"package.json", "package-lock.json"})
            std::filesystem::copy_file(lock / name, prefix / name, std::filesystem::copy_options::overwrite_existing);
        if (RunProgram({npm, "ci", "--prefix", prefix.string(), "--ignore-scripts", "--no-audit", "--no-fund",
                        "--silent", "--fetch-retries=0", "--fetch-timeout=30000"}) != 0)
            GTEST_SKIP() << "the npm package node-pkware could not be installed (no registry?)";
    }
    if (!std::filesystem::exists(module)) GTEST_SKIP() << "node-pkware has no decoder at " << module;

    std::string scratch = (std::filesystem::temp_directory_path() / "qel_pkware_XXXXXX").string();
    // mkdtemp replaces the X's in place and creates the folder for this user only; scratch must
    // therefore be writable and is read only afterwards.
    ASSERT_NE(mkdtemp(scratch.data()), nullptr);
    const std::filesystem::path dir = scratch;
    const auto script = dir / "explode.mjs";
    // The script decodes each path it is given into the same path with ".out" added. The slice is
    // needed because a Node Buffer may be a view into a larger shared ArrayBuffer.
    std::ofstream(script) << "import { explode } from 'file://" << module.string() << "';\n"
                          << "import { readFileSync, writeFileSync } from 'node:fs';\n"
                          << "for (const p of process.argv.slice(2)) {\n"
                          << "  const b = readFileSync(p);\n"
                          << "  const out = explode(b.buffer.slice(b.byteOffset, b.byteOffset + b.length));\n"
                          << "  writeFileSync(p + '.out', Buffer.from(out));\n"
                          << "}\n";
    struct Packed {
        std::string name;
        const Bytes *data;
        std::filesystem::path path;
    };
    std::vector<Packed> all;
    std::vector<std::string> args = {node, script.string()};
    // Kept in a variable because each Packed points at the data of an input until the final
    // comparison.
    const auto inputs = Inputs();
    for (const Input &in : inputs) {
        if (in.data.empty()) continue;
        for (const LiteralMode mode : {LiteralMode::Ascii, LiteralMode::Binary})
            for (unsigned dict : kDicts) {
                const std::string name = std::string(in.name) + (mode == LiteralMode::Ascii ? " ascii" : " binary") +
                                         " dict " + std::to_string(dict);
                Bytes packed;
                ASSERT_EQ(Implode(in.data, mode, dict, packed), Result::Ok) << name;
                // The count of entries so far gives the names p0, p1 and so on, each used once.
                const auto path = dir / ("p" + std::to_string(all.size()));
                std::ofstream(path, std::ios::binary)
                    .write(reinterpret_cast<const char *>(packed.data()), static_cast<std::streamsize>(packed.size()));
                all.push_back({name, &in.data, path});
                args.push_back(path.string());
            }
    }
    // One run of node decodes all the files, which saves starting it for every combination.
    ASSERT_EQ(RunProgram(args), 0);
    for (const Packed &p : all) {
        std::ifstream f(p.path.string() + ".out", std::ios::binary);
        Bytes back((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // Empty inputs were left out, so a missing output file reads as no bytes and cannot
        // compare equal.
        EXPECT_EQ(back, *p.data) << p.name;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qel::compress
