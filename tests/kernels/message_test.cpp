// The Message call: walking a module's messages through references,
// the state stack, the size and reference queries, and the clean-up of
// the texts the script receives.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fixtures/vm_rig.h"
#include "messagecall/messagecall.h"

namespace {

// A message has either its own text or a reference: as soon as one of the three reference bytes is
// not zero, MessageFile leaves the text out.
struct Msg {
    uint8_t noun, verb, cond, seq, talker;
    std::string text;  // own text; empty with a reference
    uint8_t refNoun = 0, refVerb = 0, refCond = 0;
};

// A message patch file: type and header bytes, then the body.
std::string MessageFile(const std::vector<Msg> &msgs, uint32_t version = 4000, int countBias = 0) {
    // Ten header bytes and eleven for each record are laid out first, so the texts appended later
    // start right behind the last record.
    std::string body(10 + msgs.size() * 11, '\0');
    auto put16 = [&](size_t at, size_t v) {
        body[at] = char(v & 0xFF);
        body[at + 1] = char((v >> 8) & 0xFF);
    };
    for (int i = 0; i < 4; ++i) body[size_t(i)] = char((version >> (8 * i)) & 0xFF);
    // The bias makes the count disagree with the records present: five messages with a bias of 40
    // claim to be 45.
    put16(8, size_t(int(msgs.size()) + countBias));
    for (size_t i = 0; i < msgs.size(); ++i) {
        const Msg &m = msgs[i];
        const size_t at = 10 + i * 11;
        body[at] = char(m.noun);
        body[at + 1] = char(m.verb);
        body[at + 2] = char(m.cond);
        body[at + 3] = char(m.seq);
        body[at + 4] = char(m.talker);
        body[at + 7] = char(m.refNoun);
        body[at + 8] = char(m.refVerb);
        body[at + 9] = char(m.refCond);
        // A reference keeps the zero text offset the body was filled with.
        if (m.refNoun || m.refVerb || m.refCond) continue;
        // Taken before the text is appended, so it is where the text will start, counted from the
        // body and not from the two type bytes. With five records the first text is at 10 + 55 =
        // 65; its 16 characters and zero put the next at 82.
        put16(at + 5, body.size());
        body += m.text;
        body.push_back('\0');
    }
    // Counts what follows the first six bytes, so it has to wait until all the texts are in.
    put16(4, body.size() - 6);
    // The explicit length keeps the second byte, a zero that would otherwise end the string.
    return std::string("\x8F\x00", 2) + body;
}

// Export 1 passes its arguments to Message; export 2 gives the buffer.
const char *kScript =
    "script 0\nexport msg\nexport buffer\n"
    "string buf \"................................................\"\n"
    "msg:\n push0\n &rest 1\n callk Message 0\n ret\n"
    "buffer:\n lofsa buf\n ret\nstart:\n ret\n";

struct MessageRig {
    VmRig r{kScript};
    uint16_t buf = 0;
    // The patch file must be on disk before InitPatches looks for it. The buffer address is then
    // asked of the script, since Message takes it as a plain number.
    explicit MessageRig(const std::string &file, uint16_t module = 100) {
        r.g.Write(std::to_string(module) + ".msg", file);
        r.res->InitPatches();
        buf = r.Call(0, 2);
    }
    uint16_t Call(std::initializer_list<uint16_t> args) { return r.Call(0, 1, args); }
    std::string Text() const { return r.mem->Rm().ReadString(buf); }
    // The run ends the program; the panic text it leaves.
    std::string Panics(std::initializer_list<uint16_t> args) {
        uint16_t acc = 0;
        EXPECT_FALSE(r.Try([&] {
            if (!r.m->pStack) r.Prepare();
            // Normally doesn't return; if it does, the accumulator goes into the failure message.
            acc = r.m->CallExport(0, 1, args);
        })) << "acc "
            << acc;
        return r.state.process.PanicStr();
    }
};

// The conversation 1 1 0 has three messages, the middle one standing for the whole of 2 3 4.
// Played in full it gives sequence 1, both referenced texts, then sequence 3; the reference's own
// talker 0 is not reported.
const std::vector<Msg> kTalk = {
    {1, 1, 0, 1, 5, "(ANGRY) Hello\\41"}, {1, 1, 0, 2, 0, "", 2, 3, 4},     {2, 3, 4, 1, 7, "ref one"},
    {2, 3, 4, 2, 8, "ref two"},           {1, 1, 0, 3, 9, "last (softly)"},
};

TEST(MessageCall, WalksAConversationThroughAReference) {
    MessageRig t(MessageFile(kTalk));
    EXPECT_EQ(t.Call({0, 100, 1, 1, 0, 1, t.buf}), 5);
    EXPECT_EQ(t.Text(), "HelloA");
    // Without a buffer the coming talker is reported and nothing moves.
    EXPECT_EQ(t.Call({1}), 7);
    EXPECT_EQ(t.Call({1}), 7);
    struct Step {
        uint16_t talker;
        const char *text;
    };
    // After "ref two" there is no 2 3 4 3, so the walk returns to 1 1 0 and goes on at 3. The
    // missing 1 1 0 4 then ends it with talker 0 and a notice in the buffer.
    const Step steps[] = {{7, "ref one"}, {8, "ref two"}, {9, "last (softly)"}, {0, "Msg 100: 1 1 0 4 not found"}};
    for (const Step &s : steps) {
        EXPECT_EQ(t.Call({1, t.buf}), s.talker) << s.text;
        EXPECT_EQ(t.Text(), s.text);
    }
    // The state has run out: nothing more until a new start.
    EXPECT_EQ(t.Call({1}), 0);
    EXPECT_EQ(t.Call({1, t.buf}), 0);
    EXPECT_EQ(t.Text(), "Msg 100: 1 1 0 4 not found");
    EXPECT_EQ(t.Call({0, 100, 2, 3, 4, 2}), 8);
}

TEST(MessageCall, QueriesSizesReferencesAndTheLastMessage) {
    MessageRig t(MessageFile(kTalk));
    struct Query {
        uint16_t sub, noun, verb, cond, seq, want;
    };
    // Sub-function 2 gives the size, 3 to 5 the noun, verb and condition referred to. Sizes count
    // the text before clean-up: "(ANGRY) Hello\41" is 16 characters and a zero. A missing message
    // has size 0, but its reference query answers 0xFFFF, unlike the 0 of a message without a
    // reference.
    const Query queries[] = {
        {2, 1, 1, 0, 1, 17},  // the raw text and its zero
        {2, 1, 1, 0, 2, 8},   // followed to "ref one"
        {2, 9, 9, 9, 9, 0},  {3, 1, 1, 0, 2, 2}, {4, 1, 1, 0, 2, 3},
        {5, 1, 1, 0, 2, 4},  {3, 1, 1, 0, 1, 0}, {5, 9, 9, 9, 9, 0xFFFF},
    };
    for (const Query &q : queries)
        EXPECT_EQ(t.Call({q.sub, 100, q.noun, q.verb, q.cond, q.seq}), q.want) << q.sub << " " << q.noun << q.verb;

    t.Call({0, 100, 1, 1, 0, 2, t.buf});
    t.Call({1, t.buf});
    ASSERT_EQ(t.Text(), "ref two");
    // Overwrites the text in the buffer with five words: module, noun, verb, condition and
    // sequence. They name the message reached, 2 3 4 2, not the 1 1 0 2 the walk started from.
    t.Call({8, t.buf});
    const uint16_t want[] = {100, 2, 3, 4, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t.r.mem->Rm().Rd16(uint16_t(t.buf + 2 * i)), want[i]) << i;
}

TEST(MessageCall, KeptStatesComeBack) {
    MessageRig t(MessageFile(kTalk));
    // Before any start there is no message and no resource to read.
    EXPECT_EQ(t.Call({1, t.buf}), 0);
    EXPECT_EQ(t.Text(), "Msg 0: 0 0 0 0 not found");
    t.Call({0, 100, 1, 1, 0, 1, t.buf});
    // Kept with "ref one" still to come. The two steps that follow move only the current state, so
    // restoring gives "ref one" again.
    t.Call({6});
    t.Call({1, t.buf});
    t.Call({1, t.buf});
    EXPECT_EQ(t.Text(), "ref two");
    t.Call({7});
    EXPECT_EQ(t.Call({1, t.buf}), 7);
    EXPECT_EQ(t.Text(), "ref one");
}

// The debugger's view shows each fetched key's translation.
TEST(MessageCall, TranslationViewShowsTheTranslatedText) {
    MessageRig t(MessageFile(kTalk));
    std::string xlate = MessageFile({{1, 1, 0, 1, 5, "(LOUD) Hallo"}, {2, 3, 4, 2, 8, "Verweis"}});
    // The first byte is the resource type; the rest of the layout is shared with messages.
    xlate[0] = char(0x94);
    t.r.g.Write("100.trn", xlate);
    // Needed again because the rig looked for patches before this file existed.
    t.r.res->InitPatches();
    std::vector<std::string> shown;
    qel::interp::messagecall::SetTranslationView(t.r.state, [&](const std::string &s) { shown.push_back(s); });
    t.Call({0, 100, 1, 1, 0, 1, t.buf});
    t.Call({1});  // no fetch, nothing shown
    t.Call({1, t.buf});
    t.Call({1, t.buf});
    qel::interp::messagecall::SetTranslationView(t.r.state, nullptr);
    t.Call({1, t.buf});
    // Lookup uses the key reached through the reference: 2 3 4 1 has no translation, 2 3 4 2 has.
    // The fourth fetch came after the view was removed.
    EXPECT_EQ(shown, (std::vector<std::string>{"Hallo", "(translation not found)", "Verweis"}));
    EXPECT_EQ(t.Text(), "last (softly)");
}

TEST(MessageCall, FailuresStopTheGame) {
    struct Case {
        const char *what;
        std::string file;
        std::initializer_list<uint16_t> call;
        const char *panic;
    };
    std::vector<Msg> loop = {{1, 0, 0, 1, 0, "", 1, 0, 0}};  // refers to itself
    std::vector<Msg> wrap;
    // Every sequence number a byte can hold is present and refers to a conversation that isn't
    // there, so no missing number ever ends the walk; the depth limit has to.
    for (int s = 0; s < 256; ++s) wrap.push_back({3, 0, 0, uint8_t(s), 0, "", 9, 9, 9});
    const Case cases[] = {
        {"sub-function", MessageFile(kTalk), {9}, "The Message call has no sub-function 9."},
        {"old version", MessageFile(kTalk, 3999), {2, 100, 1, 1, 0, 1}, "version 3999 is older than 4000"},
        {"damaged", MessageFile(kTalk, 4000, 40), {2, 100, 1, 1, 0, 1}, "Message resource 100 cannot be used"},
        {"self reference", MessageFile(loop), {2, 100, 1, 0, 0, 1}, "more than 10 deep"},
        {"endless references", MessageFile(wrap), {2, 100, 3, 0, 0, 0}, "more than 10 deep"},
        {"nothing kept", MessageFile(kTalk), {7}, "no kept state"},
    };
    for (const Case &c : cases) {
        // A new rig for each case, as the panic ends the run.
        MessageRig t(c.file);
        EXPECT_NE(t.Panics(c.call).find(c.panic), std::string::npos) << c.what << ": " << t.r.state.process.PanicStr();
    }
    MessageRig t(MessageFile(kTalk));
    // Five states may be kept, even with no conversation started; the sixth is refused.
    for (int i = 0; i < 5; ++i) t.Call({6});
    EXPECT_NE(t.Panics({6}).find("more than 5 states"), std::string::npos);
}

TEST(MessageText, EscapesAndStageDirections) {
    struct Case {
        std::string raw, want;
    };
    // A backslash takes two hex digits of either case, or else passes the next character through.
    // A bracketed part goes, with the white space after it, only if it holds no lower-case letter
    // or digit.
    const Case cases[] = {
        {"\\41\\ff\\FF", "A\xff\xff"},
        {"a\\4zb", "azb"},  // one digit: both go
        {"\\q\\\\", "q\\"},
        {"end\\", "end"},
        {"\\4", ""},
        {"(ANGRY) Go away.", "Go away."},
        {"(SIGHS, TIRED)\r\n  Fine", "Fine"},
        {"(laughs) ha", "(laughs) ha"},
        {"(ROOM 2) x", "(ROOM 2) x"},
        {"Oh (WHAT? no)", "Oh (WHAT? no)"},
        {"a (PAUSE) b", "a b"},
        {"(NO CLOSE", "NO CLOSE"},
        {"()x", "x"},
    };
    for (const Case &c : cases) EXPECT_EQ(qel::interp::messagecall::CleanText(c.raw), c.want) << c.raw;
}

}  // namespace
