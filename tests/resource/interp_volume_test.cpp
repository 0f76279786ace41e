// The contract between the volume builder and the interpreter: a game
// directory goes through STAVO, and the interpreter's resource manager
// then loads every listed resource from the volumes, byte for byte the
// body of its patch file. Also the interpreter's answers to damaged maps
// and volumes, the message map's place and the release stamp.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "dos/path.h"
#include "fixtures/art_bodies.h"
#include "formats/bytes.h"
#include "lifecycle/process.h"
#include "lifecycle/state.h"
#include "resources/resource.h"
#include "runtime/console.h"
#include "runtime/files.h"
#include "volume/volume.h"
#include "volumes/volumes.h"

namespace fs = std::filesystem;
using namespace qel::interp;
using Bytes = std::vector<uint8_t>;

extern char **environ;

namespace {

Bytes ReadBytes(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const fs::path &p, const Bytes &b) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

void WriteText(const fs::path &p, const std::string &s) { WriteBytes(p, Bytes(s.begin(), s.end())); }

int RunStavo(const fs::path &dir, std::vector<std::string> args) {
    const char *bin = std::getenv("QEL_BIN_DIR");
    const std::string exe = std::string(bin ? bin : QEL_BIN_DIR) + "/STAVO";
    std::vector<char *> argv{const_cast<char *>(exe.c_str())};
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int status = -1;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ) == 0) {
        waitpid(pid, &status, 0);
        status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&fa);
    return status;
}

Bytes Random(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto &x : b) x = uint8_t(rng());
    return b;
}

Bytes Text(size_t n, unsigned seed) {
    const std::string words = "a room with a door and a window and a key on the table ";
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(words[(i + seed) % words.size()]);
    return b;
}

Bytes Patch(uint8_t type, const Bytes &body, uint8_t extra = 0) {
    Bytes f;
    f.reserve(body.size() + extra + 26);
    f.push_back(type);
    if (type == 0x80 || type == 0x81 || type == 0x8B) {
        f.push_back(0x80);
        f.push_back(0);
        f.push_back(extra);
        f.insert(f.end(), extra + (type == 0x8B ? 0u : 22u), 'h');
    } else {
        f.push_back(extra);
        f.insert(f.end(), extra, 'h');
    }
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

Bytes Message(uint16_t size) {
    Bytes b = Text(size + 6u, 1);
    b[0] = 0xA0, b[1] = 0x0F, b[2] = 0, b[3] = 0;
    qel::formats::WriteU16(&b[4], size);
    const std::string comment = "a comment block of the message editor";
    b.insert(b.end(), comment.begin(), comment.end());
    return b;
}

// The interpreter's resource manager over a game directory; relative
// names are taken in that directory.
struct Game {
    qel::interp::SessionState state;
    qel::interp::SessionState::Active active{state};
    fs::path dir;
    const qel::dos::DriveTable savedDrives = qel::dos::Drives();
    Config cfg;
    std::unique_ptr<qel::interp::memory::Memory> mem;
    std::unique_ptr<ResourceManager> res;
    std::unique_ptr<ResourceVolumes> vols;
    std::map<std::pair<uint8_t, uint16_t>, Bytes> bodies;

    Game() {
        char t[] = "/tmp/qel_volumes_XXXXXX";
        dir = mkdtemp(t);
        qel::interp::memory::MemoryConfig mc;
        mc.hunkParagraphs = 0x3000;
        mem = std::make_unique<qel::interp::memory::Memory>(mc);
        mem->InitMem(0xFFFF);
        state.errors.searchDirs = {std::string(QEL_SOURCE_DIR) + "/interpreter/core/errors"};
        const std::string root = dir.string();
        // Relative names are the game folder's: C:'s current directory.
        qel::dos::DriveTable drives;
        drives.Map('C', "/");
        drives.SetCurrentDir('C', root);
        qel::dos::SetDrives(drives);
    }
    ~Game() {
        vols.reset();
        res.reset();
        qel::dos::SetDrives(savedDrives);
        fs::remove_all(dir);
    }

    void Put(uint8_t type, uint16_t number, const std::string &file, const Bytes &contents, const Bytes &body) {
        WriteBytes(dir / file, contents);
        bodies[{type, number}] = body;
    }

    // The patch files live in src/ for STAVO; the interpreter looks for
    // patch files only in the game directory itself.
    void MakeGame() {
        WriteText(dir / "where",
                  "view = src\npic = src\nscript = src\ntext = src\nheap = src\nsound = src\n"
                  "vocab = src\nfont = src\npalette = src\nmessage = src\nmap = src\n");
        WriteText(dir / "resource.txt",
                  "(game\nview 10\npic 10\nscript 0\nsound 2\nvocab 996\nfont 0\npalette 999\nmessage 0\nmap 1\n"
                  "view 10\n)\n");
        // Views, pictures and palettes are art objects (the builder reads
        // and writes them again); the view's odd size needs a pad byte.
        Bytes row(40);
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i + 1);  // one literal run: 77 + 40 bytes
        const Bytes view = qel::testing::ArtView(40, 1, row);
        Put(0x80, 10, "src/10.v56", Patch(0x80, view, 3), view);
        const Bytes pic = qel::testing::ArtPicture(Random(777, 3));
        Put(0x81, 10, "src/10.p56", Patch(0x81, pic), pic);
        Put(0x82, 0, "src/0.scr", Patch(0x82, Text(1500, 4)), Text(1500, 4));
        Put(0x83, 0, "src/0.tex", Patch(0x83, Text(99, 5)), Text(99, 5));
        Put(0x91, 0, "src/0.hep", Patch(0x91, Text(300, 6)), Text(300, 6));
        Put(0x84, 2, "src/2.snd", Patch(0x84, Random(4096, 7)), Random(4096, 7));
        Put(0x86, 996, "src/996.voc", Patch(0x86, Text(1, 8)), Text(1, 8));
        Put(0x87, 0, "src/0.fon", Patch(0x87, Text(2000, 9), 4), Text(2000, 9));
        const Bytes pal = qel::testing::ArtPalette(Text(768, 10));
        Put(0x8B, 999, "src/999.pal", Patch(0x8B, pal, 2), pal);
        const Bytes msg = Message(500);
        Put(0x8F, 0, "src/0.msg", Patch(0x8F, msg), Bytes(msg.begin(), msg.begin() + 506));
        Put(0x90, 1, "src/1.map", Patch(0x90, Bytes(64, 0)), Bytes(64, 0));
    }

    void Start(const std::string &config = "", uint32_t stamp = 0, Variant v = Variant::Debug) {
        ParseConfigText("minhunk = 1k\n" + config, "resource.cfg", cfg);
        res = std::make_unique<ResourceManager>(*mem, cfg, v);
        res->InitPatches();
        vols = std::make_unique<ResourceVolumes>(*mem, *res, cfg, v);
        vols->InitResource(stamp);
        vols->Attach();
    }

    // Rewrites the volume header of one entry.
    void PatchEntry(uint8_t type, uint16_t number, const std::function<void(qel::volume::EntryHeader &)> &change) {
        Bytes m = ReadBytes(dir / "RESOURCE.MAP");
        Bytes v = ReadBytes(dir / "RESOURCE.000");
        const uint32_t at = *qel::volume::Map::Parse(m, nullptr)->Find(type, number);
        qel::volume::EntryHeader h = qel::volume::ReadEntryHeader(&v[at]);
        change(h);
        qel::volume::WriteEntryHeader(&v[at], h);
        WriteBytes(dir / "RESOURCE.000", v);
    }

    Bytes Load(uint8_t type, uint16_t number) {
        const uint16_t h = res->ResLoad(type, number);
        auto s = mem->HandleSpan(h);
        const size_t want = bodies.count({type, number}) ? bodies[{type, number}].size() : s.size();
        EXPECT_GE(s.size(), want);
        return Bytes(s.begin(), s.begin() + std::min(want, s.size()));
    }
};

// Runs f in the active session; the console and panic text when it ended
// the program.
std::string Ends(const std::function<void()> &f) {
    qel::interp::SessionState &state = qel::interp::State();
    state.console.TakeCaptured();
    state.console.Capture(true);
    std::string text = "(no end)";
    try {
        f();
    } catch (const ProgramExit &e) {
        EXPECT_EQ(e.status, 1);
        text = state.console.TakeCaptured() + state.process.PanicStr();
    }
    state.console.Capture(false);
    return text;
}

}  // namespace

TEST(InterpreterVolumes, EveryResourceLoadsFromTheVolumeAsItsPatchBody) {
    Game g;
    g.MakeGame();
    ASSERT_EQ(RunStavo(g.dir, {}), 0);
    g.Start();
    ASSERT_TRUE(g.vols->HasResourceMap());
    EXPECT_FALSE(g.vols->HasMessageMap());
    ASSERT_EQ(g.bodies.size(), 11u);
    for (const auto &[key, body] : g.bodies) {
        SCOPED_TRACE(testing::Message() << std::hex << int(key.first) << " " << std::dec << key.second);
        EXPECT_EQ(g.Load(key.first, key.second), body);
    }
    // Both kinds of entry were there.
    const Bytes mapBytes = ReadBytes(g.dir / "RESOURCE.MAP");
    const auto map = qel::volume::Map::Parse(mapBytes, nullptr);
    const Bytes vol = ReadBytes(g.dir / "RESOURCE.000");
    std::set<uint16_t> methods;
    for (const auto &e : map->Entries()) methods.insert(qel::volume::ReadEntryHeader(&vol[e.offset]).method);
    EXPECT_TRUE(methods.count(qel::volume::kStored));
    EXPECT_TRUE(methods.count(qel::volume::kImploded));
}

TEST(InterpreterVolumes, WhereEachResourceComesFrom) {
    Game g;
    g.MakeGame();
    ASSERT_EQ(RunStavo(g.dir, {}), 0);
    // A message volume in the second patch directory.
    WriteText(g.dir / "message.txt", "(m\nmessage 0\nmessage 7\n)\n");
    const Bytes seven = Message(40);
    WriteBytes(g.dir / "src/7.msg", Patch(0x8F, seven));
    fs::create_directories(g.dir / "p1");
    fs::create_directories(g.dir / "p2");
    ASSERT_EQ(RunStavo(g.dir, {"-m", "-o", "p2"}), 0);
    // A patch file in the game directory wins over the volume.
    WriteBytes(g.dir / "0.scr", Patch(0x82, Text(10, 99)));
    // A message patch only in the third patch directory loses to the
    // message volume of the second.
    WriteBytes(g.dir / "p3/7.msg", Patch(0x8F, Message(20)));
    g.Start("patchdir = " + (g.dir / "p1").string() + " " + (g.dir / "p2").string() + " " + (g.dir / "p3").string() +
            "\n");
    ASSERT_TRUE(g.vols->HasMessageMap());
    EXPECT_EQ(g.vols->MsgMapDirIndex(), 1);
    EXPECT_EQ(g.res->hooks.msgMapDirIndex, 1);
    g.bodies[{0x82, 0}] = Text(10, 99);
    EXPECT_EQ(g.Load(0x82, 0), Text(10, 99));
    g.bodies[{0x8F, 7}] = Bytes(seven.begin(), seven.begin() + 46);
    EXPECT_EQ(g.Load(0x8F, 7), (g.bodies[{0x8F, 7}]));
    EXPECT_EQ(g.Load(0x8F, 0), (g.bodies[{0x8F, 0}]));
    uint32_t offset;
    int fd;
    EXPECT_TRUE(g.vols->FindDirEntry(offset, 0x8F, 7, fd));
    EXPECT_FALSE(g.vols->FindDirEntry(offset, 0x81, 996, fd)) << "996 is a vocabulary, not a picture";
    EXPECT_EQ(Ends([&] { g.res->ResLoad(0x81, 996); }), "The resource 996.p56 could not be found.\r\n");
}

TEST(InterpreterVolumes, DamagedMapsAndVolumesEndTheProgramWithTheirText) {
    struct Case {
        const char *name;
        std::function<void(Game &)> damage;
        uint8_t type;
        uint16_t number;
        std::string text;  // the start of the end text
    } cases[] = {
        {"imploded entry produces more than its size",
         [](Game &g) { g.PatchEntry(0x82, 0, [](qel::volume::EntryHeader &h) { h.unpackedSize -= 1; }); }, 0x82, 0,
         "A resource could not be decompressed."},
        {"imploded entry produces fewer",
         [](Game &g) { g.PatchEntry(0x82, 0, [](qel::volume::EntryHeader &h) { h.unpackedSize += 1; }); }, 0x82, 0,
         "A resource could not be decompressed."},
        {"volume cut inside an entry",
         [](Game &g) {
             const Bytes v = ReadBytes(g.dir / "RESOURCE.000");
             fs::resize_file(g.dir / "RESOURCE.000", v.size() - 3);
         },
         0x90, 1, "The resource volume RESOURCE.000 is damaged: an entry's data runs past its end"},
        {"stored entry whose sizes differ",
         [](Game &g) { g.PatchEntry(0x90, 1, [](qel::volume::EntryHeader &h) { h.storedSize += 2; }); }, 0x90, 1,
         "The resource volume RESOURCE.000 is damaged: stored entry whose sizes differ"},
        {"empty entry",
         [](Game &g) { g.PatchEntry(0x86, 996, [](qel::volume::EntryHeader &h) { h.unpackedSize = 0; }); }, 0x86, 996,
         "The resource 996.voc could not be found."},
        {"map directory offset past its end",
         [](Game &g) {
             Bytes m = ReadBytes(g.dir / "RESOURCE.MAP");
             qel::formats::WriteU16(&m[1], 0xF000);
             WriteBytes(g.dir / "RESOURCE.MAP", m);
         },
         0, 0, "The resource map RESOURCE.MAP is damaged: directory record of type 0x80 points outside"},
        {"map without its end record",
         [](Game &g) {
             WriteBytes(g.dir / "RESOURCE.MAP", {0x80, 9, 0, 0x81});
         },
         0, 0, "The resource map RESOURCE.MAP is damaged: map has no end record"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Game g;
        g.MakeGame();
        ASSERT_EQ(RunStavo(g.dir, {}), 0);
        c.damage(g);
        std::string text;
        if (c.type == 0) {
            text = Ends([&] { g.Start(); });
        } else {
            g.Start();
            text = Ends([&] { g.res->ResLoad(c.type, c.number); });
        }
        EXPECT_EQ(text.substr(0, c.text.size()), c.text) << text;
    }
}

TEST(InterpreterVolumes, ReleaseStampMustMatchTheMap) {
    struct Case {
        uint32_t mapStamp;  // 0: the map as STAVO wrote it
        uint32_t interpreter;
        bool ends;
    } cases[] = {{1234, 1234, false}, {1234, 999, true}, {0, 0, true}, {1234, 0, true}, {0, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mapStamp << " " << c.interpreter);
        Game g;
        g.MakeGame();
        ASSERT_EQ(RunStavo(g.dir, {}), 0);
        if (c.mapStamp) {
            Bytes m = ReadBytes(g.dir / "RESOURCE.MAP");
            const auto map = qel::volume::Map::Parse(m, nullptr);
            qel::formats::WriteU32(&m[map->StampPos()], c.mapStamp + qel::volume::kStampOffset);
            WriteBytes(g.dir / "RESOURCE.MAP", m);
        }
        const std::string text = Ends([&] { g.Start("", c.interpreter, Variant::Release); });
        if (c.ends) {
            EXPECT_EQ(text.substr(0, 30), "The interpreter and the game r") << text;
        } else {
            EXPECT_EQ(text, "(no end)");
            EXPECT_EQ(g.vols->GameVerStamp(), 1234u);
        }
    }
}

TEST(InterpreterVolumes, AnInterruptedCommitReadsThePairTheMapBelongsTo) {
    // Two builds: the second moves sound 2 first and changes it.
    Game first;
    first.MakeGame();
    ASSERT_EQ(RunStavo(first.dir, {}), 0);
    const Bytes v1 = ReadBytes(first.dir / "RESOURCE.000"), m1 = ReadBytes(first.dir / "RESOURCE.MAP");
    const Bytes oldSound = first.bodies[{0x84, 2}], newSound = Random(4096, 70);
    WriteBytes(first.dir / "src/2.snd", Patch(0x84, newSound));
    WriteText(first.dir / "resource.txt", "(game\nsound 2\nview 10\n)\n");
    ASSERT_EQ(RunStavo(first.dir, {}), 0);
    const Bytes v2 = ReadBytes(first.dir / "RESOURCE.000"), m2 = ReadBytes(first.dir / "RESOURCE.MAP");

    // What a run killed at each step of the commit leaves: the old volume
    // set aside, then the new volume in place, then the new map.
    struct Case {
        const char *name;
        const Bytes *volume, *map, *aside;
        const Bytes &sound;
    } cases[] = {
        {"old volume set aside", nullptr, &m1, &v1, oldSound},
        {"new volume beside the old map", &v2, &m1, &v1, oldSound},
        {"both new, the aside file not yet gone", &v2, &m2, &v1, newSound},
        {"a finished build", &v2, &m2, nullptr, newSound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Game g;
        g.MakeGame();
        if (c.volume) WriteBytes(g.dir / "RESOURCE.000", *c.volume);
        WriteBytes(g.dir / "RESOURCE.MAP", *c.map);
        if (c.aside) WriteBytes(g.dir / ".RESOURCE.000.old", *c.aside);
        g.Start();
        g.bodies[{0x84, 2}] = c.sound;
        EXPECT_EQ(g.Load(0x84, 2), c.sound);
        EXPECT_EQ(g.Load(0x80, 10), g.bodies[(std::pair<uint8_t, uint16_t>{0x80, 10})]);
    }
}
