// The framework in a real terminal: the demo program under tmux, driven
// by send-keys and read back with capture-pane.
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string Shell(const std::string &cmd) {
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

TEST(Terminal, DemoProgramUnderTmux) {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    std::string bin = std::string(QEL_BIN_DIR) + "/tui-demo";
    if (access(bin.c_str(), X_OK) != 0) GTEST_SKIP() << "tui-demo was not built (no curses)";
    struct Case {
        const char *what;
        const char *typed;     // sent literally (UTF-8)
        const char *key;       // then this key
        const char *greeting;  // shown after it, or null
        const char *written;   // the file, CP437
    } cases[] = {
        // UTF-8 typing maps to CP437 and back to the screen; 0x89 is e-diaeresis.
        {"typed text and Enter", "Zo\u00EB", "Enter", "Hello, Zo\u00EB!", "ok Zo\x89\n"},
        // A lone Esc is told from an Alt prefix by the short wait.
        {"Esc cancels", "Bo", "Escape", nullptr, "cancel Bo\n"},
        // Alt-letter arrives as an Esc prefix: Alt-K is the OK button.
        {"Alt hot key", "Al", "M-k", "Hello, Al!", "ok Al\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string session = "qeltui" + std::to_string(getpid());
        std::string out = ::testing::TempDir() + "/" + session + ".txt";
        std::remove(out.c_str());
        std::string socket = "-L " + session;
        auto tmux = [&](const std::string &args) { return Shell("tmux " + socket + " " + args + " 2>&1"); };
        tmux("new-session -d -x 80 -y 25 -s " + session + " 'TERM=xterm-256color " + bin + " " + out + "'");
        std::string pane;
        auto wait = [&](const std::string &text) {
            for (int i = 0; i < 200; ++i) {
                pane = tmux("capture-pane -p -t " + session);
                if (pane.find(text) != std::string::npos) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return false;
        };
        // The terminal may show the screen in more than one piece: wait for
        // the dialog and the status line both.
        ASSERT_TRUE(wait("Greeting")) << pane;
        ASSERT_TRUE(wait("Alt-X Exit")) << pane;
        EXPECT_NE(pane.find("\u2554"), std::string::npos) << "CP437 frame as UTF-8";
        tmux("send-keys -t " + session + " -l '" + c.typed + "'");
        ASSERT_TRUE(wait(c.typed)) << pane;
        tmux("send-keys -t " + session + " " + c.key);
        if (c.greeting) {
            ASSERT_TRUE(wait(c.greeting)) << pane;
            tmux("send-keys -t " + session + " Enter");
        }
        for (int i = 0; i < 100 && tmux("has-session -t " + session).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        tmux("kill-server");
        std::ifstream f(out, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        EXPECT_EQ(ss.str(), c.written);
        std::remove(out.c_str());
    }
}

}  // namespace
