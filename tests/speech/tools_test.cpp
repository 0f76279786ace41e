// JXBATCH over a fixture room (message file, audio index, samples) and
// VUSK's statuses and outputs, run as programs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/format.h"
#include "fixtures/tool_faults.h"
#include "message/msgfile.h"

namespace {

namespace fs = std::filesystem;
using qel::testing::ReadFaultLog;
using qel::testing::RunProgram;
using qel::testing::SourceDir;

class SpeechTools : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qel_speech_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::copy_file(SourceDir() / "kit/lipsync/JX_RULES.AME", dir_ / "JX_RULES.AME");
    }
    void TearDown() override { fs::remove_all(dir_); }
    void Put(const std::string &name, const std::string &bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    std::string Get(const std::string &name) { return ReadFaultLog(dir_ / name); }

    // A sample of n data bytes (an audio header unless raw).
    void Sample(const std::string &name, uint32_t n, uint8_t flags = 0, uint16_t rate = 11025) {
        const auto h = qel::audio::MakeAudioHeader(rate, flags, n);
        Put(name, std::string(h.begin(), h.end()) + std::string(n, '\x80'));
    }
    // Room 5's message file: noun 1 verb 2 case 0 sequence 1, and others.
    void Room() {
        qel::message::MsgFile m(qel::message::kVersionScript);
        auto add = [&](int noun, int verb, const char *text) {
            auto msg = std::make_unique<qel::message::Msg>();
            msg->setNoun(uint8_t(noun));
            msg->setVerb(uint8_t(verb));
            msg->setCond(0);
            msg->setSeq(1);
            msg->setText(text);
            msg->setTalker(2);
            m.add(std::move(msg));
        };
        add(1, 2, "Hello there.");
        add(3, 4, "(LAUGHS) Take the cake.");
        add(5, 6, "(SIGHS)");
        ASSERT_EQ(m.write((dir_ / "5.MSG").string()), qel::message::kMsgOk);
    }
    // Timed points of a sync file.
    static std::vector<std::pair<int, int>> Points(const std::string &s) {
        std::vector<std::pair<int, int>> v;
        for (size_t at = 2; at + 4 <= s.size(); at += 4) {
            const int t = uint8_t(s[at]) | uint8_t(s[at + 1]) << 8;
            if (t == 0xFFFF) break;
            v.push_back({t, uint8_t(s[at + 2]) | uint8_t(s[at + 3]) << 8});
        }
        return v;
    }
    fs::path dir_;
};

TEST_F(SpeechTools, JxbatchMakesASyncFileForEveryMessageOfARoom) {
    Room();
    Sample("@0050102.001", 11025 * 2);                         // two seconds: 120 ticks
    Sample("@0050304.001", 22050, qel::formats::AUDIO_16BIT);  // one second of 16-bit samples: 60 ticks
    Sample("@0050506.001", 11025);
    auto r = RunProgram("JXBATCH", {"*.MSG", "-Ojx.log"}, dir_);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("QOAUDFIL.IDX: Warning: can't read"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0050102.001:  Saved to #0050102.001"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("0050506.001:  Could not convert"), std::string::npos) << r.out;  // only a direction
    EXPECT_NE(Get("jx.log").find("Saved to #0050304.001"), std::string::npos);

    // The cues follow the text and end with the sample: "Hello there." over
    // 120 ticks; the 16-bit sample counts its frames (60 ticks, not 120).
    const auto hello = Points(Get("#0050102.001"));
    ASSERT_GE(hello.size(), 5u);
    for (size_t i = 1; i < hello.size(); ++i) EXPECT_GE(hello[i].first, hello[i - 1].first);
    EXPECT_EQ(hello.back().first, 120);
    EXPECT_EQ(hello.front().second, 5);  // /H shows cel 5
    const std::string cake = Get("#0050304.001");
    EXPECT_EQ(Points(cake).back().first, 60);
    EXPECT_NE(cake.find("{{"), std::string::npos);

    // -X leaves the extension out: the same cues, cut behind the end mark.
    r = RunProgram("JXBATCH", {"0050304.001", "-X"}, dir_);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string plain = Get("#0050304.001");
    EXPECT_EQ(plain, cake.substr(0, plain.size()));
    EXPECT_EQ(plain.size(), 4 + 4 * Points(cake).size());
}

TEST_F(SpeechTools, JxbatchSkipsATalkerAndFallsBackToTheOldAudioName) {
    Room();
    Put("QOAUDFIL.IDX", "@0050102.001 02000001 TALKER     5\n@0050304.001 03000002 OTHER      5\n");
    Sample(
        "0200500"
        "1.AUD",
        11025);  // old-style name: talker 02, room 005, index 001
    auto r = RunProgram("JXBATCH", {"0050102.001"}, dir_);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("QOAUDFIL.IDX: ok"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Saved to 02005001.SYN"), std::string::npos) << r.out;
    r = RunProgram("JXBATCH", {"0050102.001", "-N02"}, dir_);
    EXPECT_NE(r.out.find("(skipped)"), std::string::npos) << r.out;
    r = RunProgram("JXBATCH", {"0050304.001"}, dir_);
    EXPECT_NE(r.out.find("Can't open audio file"), std::string::npos) << r.out;
    r = RunProgram("JXBATCH", {"12345"}, dir_);
    EXPECT_NE(r.out.find("Invalid message number"), std::string::npos) << r.out;
    EXPECT_EQ(RunProgram("JXBATCH", {"?"}, dir_).status, 1);
}

TEST_F(SpeechTools, VuskStatusesAndOutputs) {
    Put("text", std::string("Hello.") + '\0');
    const struct {
        const char *name;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"too few arguments", {"err", "11025", "11025"}, 99},
        {"no text file", {"err", "11025", "11025", "none", "p", "t", "x"}, 2},
        {"success", {"err", "22050", "11025", "text", "p", "t", "x"}, 0},
        {"outputs exist already", {"err", "22050", "11025", "text", "p", "t", "x"}, 5},
    };
    for (const auto &c : cases) EXPECT_EQ(RunProgram("VUSK", c.args, dir_).status, c.status) << c.name;
    EXPECT_EQ(RunProgram("VUSK", {}, dir_).status, 99);  // no error file named: the message on stderr
    // The error file collects every message with its zero byte.
    EXPECT_EQ(Get("err"), std::string("VUSK called with 4 args\rinstead of 8") + '\0' + "Can't open none" + '\0' +
                              "Can't create p" + '\0');
    EXPECT_EQ(Get("p"), std::string("/HEHLOW. ") + '\0');  // the framing blank is read as a blank too
    const std::string timed = Get("t");
    EXPECT_EQ(timed.rfind(" /H ", 0), 0u);
    EXPECT_EQ(timed.back(), '\0');
    EXPECT_EQ(Get("x").size(), 2 * 6u);  // a word per text character
}

}  // namespace
