// OBRIK end to end in a temporary tree: a fake interpreter (a stamp slot
// before the marker), a map built by the volume module, a "network"
// folder with the data base and the lock, fake outside packer programs,
// MUSER set and the answers on stdin.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixtures/release_rig.h"
#include "obrik/obrik.h"
#include "scriptasm/scriptasm.h"
#include "volume/volume.h"

namespace {

namespace fs = std::filesystem;
using qel::obrik::kRecordSize;
using qel::volume::kStampOffset;

// Each byte goes through uint8_t because char may be signed: a byte such as 0x80 would otherwise
// be sign-extended and set all the higher bits.
uint32_t Get32(const std::string &b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
std::string Le32(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// The stamp slot is the 4 bytes right before the first marker. It holds the stamp minus
// kStampOffset, while a map holds the stamp plus kStampOffset; the unsigned arithmetic wraps, so
// stamp 0 works too. Extra markers are appended at the end without a slot of their own, just to
// make the search ambiguous.
std::string Interpreter(uint32_t stamp = 0, int markers = 1) {
    std::string s = "MZ fake program head " + Le32(stamp - kStampOffset) + "LEVRAT the rest of it";
    for (int i = 1; i < markers; ++i) s += " LEVRAT";
    return s;
}
std::string MapBytes(uint32_t stamp = 0) {
    std::string error;
    // Two resource types give a directory of three 3-byte records, the closing one included, so
    // the stamp lies at offset 9. MapStamp and the tests rely on that place.
    const auto m = qel::volume::BuildMap({{0x80, 1, 0}, {0x82, 2, 40}}, &error, stamp + kStampOffset);
    return std::string(m->begin(), m->end());
}
// The stamp of a map / an interpreter file.
uint32_t MapStamp(const std::string &m) { return Get32(m, 9) - kStampOffset; }
// Undoes the subtraction made in Interpreter. The marker must be present and readable, so a packed
// file has to go through Pack first.
uint32_t IntrStamp(const std::string &b) { return Get32(b, b.find("LEVRAT") - 4) + kStampOffset; }

// The records number upward from first without gaps, and the first one carries the banner in place
// of a group. Db(100, 5) holds 100 to 104, which is why the next stamp given out in these tests is
// 105.
std::string Db(uint32_t first, int records) {
    std::string s =
        qel::obrik::WriteScramble(qel::obrik::MakeRecord(first, 1, 2, 3, 4, 5, "admin", qel::obrik::kBanner));
    for (int i = 1; i < records; ++i)
        s += qel::obrik::WriteScramble(qel::obrik::MakeRecord(first + uint32_t(i), 6, 7, 8, 9, 10, "tester", "group"));
    return s;
}

TEST(ObrikUnits, ScrambleRecordAndMarkerSearch) {
    // The values start at 1, so the character b stands at index b - 1; the check on the space
    // below uses this.
    std::string all;
    for (int b = 1; b < 256; ++b) all += char(b);
    const std::string scrambled = qel::obrik::WriteScramble(all);
    EXPECT_EQ(scrambled[' ' - 1], '\0');
    EXPECT_EQ(qel::obrik::ReadScramble(scrambled), all);
    // The arguments after the number are month, day, year counted from 1900, hour and minute: 126
    // prints as 26. The login is cut to 19 characters and a blank keeps column 49 free, so the
    // group starts at column 50.
    const std::string r = qel::obrik::MakeRecord(42, 3, 9, 126, 7, 5, "a-login-name-longer-than-19", "group A");
    EXPECT_EQ(r.size(), kRecordSize);
    EXPECT_EQ(r.substr(0, 50), "VER#42         03/09/26 07:05 a-login-name-longer ");
    EXPECT_EQ(r.substr(50, 7), "group A");

    // The process id in the name keeps test programs that run at the same time from sharing the
    // file.
    const std::string path = (fs::temp_directory_path() / ("obrik_marker_" + std::to_string(getpid()))).string();
    // The list at is both where markers are planted and the answer expected. Offset kPiece - 3
    // puts half the marker in each piece. With kPiece - 6 the marker ends on the last byte of the
    // first piece and must still be reported just once.
    const struct {
        const char *name;
        std::vector<size_t> at;
    } cases[] = {
        {"straddles the first boundary", {qel::obrik::kPiece - 3}},
        {"ends the first piece", {qel::obrik::kPiece - 6}},
        {"one in each piece", {10, qel::obrik::kPiece + 100}},
        {"none", {}},
    };
    for (const auto &c : cases) {
        // The 50 bytes beyond two pieces make the search end on a partly filled piece.
        std::string bytes(2 * qel::obrik::kPiece + 50, 'x');
        for (size_t a : c.at) bytes.replace(a, 6, "LEVRAT");
        std::ofstream(path, std::ios::binary) << bytes;
        const int fd = ::open(path.c_str(), O_RDONLY);
        const auto found = qel::obrik::FindMarkers(fd);
        ::close(fd);
        EXPECT_EQ(std::vector<size_t>(found.begin(), found.end()), c.at) << c.name;
    }
    fs::remove(path);
    EXPECT_EQ(qel::obrik::MapStampPlace(MapBytes()), 9u);
    // Eleven bytes leave two of the four stamp bytes that start at offset 9.
    EXPECT_EQ(qel::obrik::MapStampPlace(MapBytes().substr(0, 11)), std::nullopt);  // stamp cut short
    // This directory has one type record and no closing 0xFF record, so the place of the stamp
    // can't be worked out.
    EXPECT_EQ(qel::obrik::MapStampPlace(std::string("\x80\x10\x00", 3)), std::nullopt);
}

// The environment with one variable set anew ("NAME=" removes it).
std::vector<std::string> With(std::vector<std::string> env, const std::string &var) {
    // The key keeps its '=', so setting MUSER leaves a variable whose name merely begins with
    // MUSER alone. The argument must contain an '=': without one the key would be empty and match
    // every entry.
    const std::string key = var.substr(0, var.find('=') + 1);
    std::erase_if(env, [&](const std::string &e) { return e.rfind(key, 0) == 0; });
    env.push_back(var);
    return env;
}

// A set is TARVEL.EXE, RESOURCE.MAP and the data base in net, all below dir_. Each test changes
// the parts it needs and then compares files or the whole tree.
class Obrik : public qel::testing::ReleaseRig {
protected:
    // Stamp 0 stands for an unstamped file. A second call writes the files over again, the data
    // base included, which puts the set back to records 100 to 104.
    void MakeSet(uint32_t mapStamp = 0, uint32_t intrStamp = 0, bool db = true) {
        Put("TARVEL.EXE", Interpreter(intrStamp));
        Put("RESOURCE.MAP", MapBytes(mapStamp));
        fs::create_directories(dir_ / "net");
        if (db) Put("net/OBRIKDB.EXE", Db(100, 5));
    }
    // The net folder is relative to the directory the program runs in, so the same settings also
    // serve a game in a subfolder. Both packer variables are empty here; tests that need the
    // outside programs replace them using With.
    std::vector<std::string> Env(const std::string &user = "tester") {
        return {"MUSER=" + user, "QEL_OBRIK_NETDIR=net", "QEL_OBRIK_ADMIN=admin",
                "QEL_OBRIK_UNPACKER=", "QEL_OBRIK_PACKER="};
    }
    // Works only for a data base that starts at record 100, as the one from MakeSet does: stamp
    // 105 is the sixth record, at 5 * kRecordSize.
    std::string Record(uint32_t stamp) {
        const std::string db = Get("net/OBRIKDB.EXE");
        return qel::obrik::ReadScramble(db.substr(size_t(stamp - 100) * kRecordSize, kRecordSize));
    }
    // Fake outside programs: "packing" is a PACKED prefix and swapped letter
    // case, so the marker cannot be seen in a packed file.
    void MakePackers(bool packer = true) {
        // A file without the PACKED prefix is left alone with status 0. Otherwise the packed file
        // is moved to TARVEL.OLZ and the plain text is written from its seventh byte on. The C
        // locale makes tr work on single bytes, since the program holds arbitrary binary data.
        Put("bin/unpk",
            "#!/bin/sh\nexport LC_ALL=C\n[ \"$(head -c 6 \"$1\")\" = PACKED ] || exit 0\nmv \"$1\" TARVEL.OLZ\n"
            "tail -c +7 TARVEL.OLZ | tr 'a-zA-Z' 'A-Za-z' > \"$1\"\n");
        if (packer)
            Put("bin/pk",
                "#!/bin/sh\nexport LC_ALL=C\nmv \"$1\" TARVEL.OLD\n{ printf PACKED; tr 'a-zA-Z' 'A-Za-z' < "
                "TARVEL.OLD; } > \"$1\"\n");
        // The scripts are started as programs, so they need the owner's execute permission.
        for (const char *f : {"bin/unpk", "bin/pk"})
            if (Has(f)) fs::permissions(dir_ / f, fs::perms::owner_all);
    }
    // Flipping bit 0x20 swaps the case of a letter, so LEVRAT becomes levrat and the marker search
    // finds nothing. Doing it twice restores the text, so the tests also use this function to
    // unpack: they strip the prefix, call it, and strip the new prefix.
    static std::string Pack(const std::string &plain) {
        std::string s = plain;
        for (char &c : s)
            if (std::isalpha(static_cast<unsigned char>(c))) c = char(c ^ 0x20);
        return "PACKED" + s;
    }
};

TEST_F(Obrik, StampsBothFilesWithTheNextStamp) {
    MakeSet();
    const auto r = Run("OBRIK", {}, "testers of spring\n", Env());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("This interpreter/game set has been given version stamp #105"), std::string::npos);
    EXPECT_EQ(Get32(Get("RESOURCE.MAP"), 9), 105u + kStampOffset);
    EXPECT_EQ(Get32(Get("TARVEL.EXE"), Get("TARVEL.EXE").find("LEVRAT") - 4), 105u - kStampOffset);
    // The five records of MakeSet plus the one for this stamp.
    EXPECT_EQ(Get("net/OBRIKDB.EXE").size(), 6 * kRecordSize);
    const std::string rec = Record(105);
    // The date and time in columns 15 to 28 depend on when the test runs, so only the blank
    // between them, at column 23, is compared.
    EXPECT_EQ(rec.substr(0, 15), "VER#105        ");
    EXPECT_EQ(rec.substr(23, 1), " ");
    EXPECT_EQ(rec.substr(29, 21), " tester              ");
    // The group field is 80 columns wide: the 17 characters typed and 63 blanks.
    EXPECT_EQ(rec.substr(50), std::string("testers of spring") + std::string(63, ' '));
    EXPECT_FALSE(Has("net/OBRIK.LCK"));
    // The record shows with -Q, for the set and by number.
    for (const std::vector<std::string> &q : {std::vector<std::string>{"-Q"}, {"-q105"}}) {
        const auto s = Run("OBRIK", q, "", Env());
        EXPECT_EQ(s.status, 0) << s.out;
        // A query prints the first 49 columns, leaving out the separator, and then the group on
        // its own line without its padding.
        EXPECT_EQ(s.out, rec.substr(0, 49) + "\ntesters of spring\n");
    }
}

TEST_F(Obrik, ANewDataBaseIsMadeByTheAdministratorOnly) {
    // The false leaves the net folder in place but without a data base, so the first run would
    // have to create one.
    MakeSet(0, 0, false);
    const auto denied = Run("OBRIK", {}, "group\n", Env("tester"));
    EXPECT_EQ(denied.status, 1);
    EXPECT_NE(denied.out.find("Network data base can not be updated."), std::string::npos) << denied.out;
    EXPECT_FALSE(Has("net/OBRIKDB.EXE"));
    // The refusal must come before the map is written, or the set would carry a stamp that no
    // record explains.
    EXPECT_EQ(MapStamp(Get("RESOURCE.MAP")), 0u);
    // The number given goes to the header record of the new data base, and the set itself gets the
    // one after it: 500 and 501.
    const auto r = Run("OBRIK", {"-#500"}, "group\n", Env("admin"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(MapStamp(Get("RESOURCE.MAP")), 501u);
    EXPECT_EQ(IntrStamp(Get("TARVEL.EXE")), 501u);
    const std::string head = qel::obrik::ReadScramble(Get("net/OBRIKDB.EXE").substr(0, kRecordSize));
    EXPECT_EQ(head.substr(0, 14), "VER#500       ");
    EXPECT_NE(head.find(" trackable version-stamp data-base file"), std::string::npos);
}

TEST_F(Obrik, FailuresWriteNothingAndReleaseTheLock) {
    // The marker at the very start has no 4 bytes before it for a slot, so it counts as not found.
    // The short map keeps 10 bytes, one byte of its stamp. In the last case the unpacker runs and
    // changes nothing, so the missing packer has to be noticed before any file is stamped.
    const struct {
        const char *name;
        std::string interp, map;
        std::string input;
        std::vector<std::string> env;  // added to the usual ones
        const char *message;
    } cases[] = {
        {"two markers", Interpreter(0, 2), MapBytes(), "g\n", {}, "Ambiguous version-stamp flag in TARVEL.EXE."},
        {"no marker", "MZ nothing here", MapBytes(), "g\n", {}, "Version-stamp flag not found in TARVEL.EXE."},
        {"marker at the start", "LEVRAT and more", MapBytes(), "g\n", {}, "Version-stamp flag not found"},
        {"short map", Interpreter(), MapBytes().substr(0, 10), "g\n", {}, "Can not read from RESOURCE.MAP."},
        {"no map", Interpreter(), "", "g\n", {}, "Can not find RESOURCE.MAP."},
        {"no interpreter", "", MapBytes(), "g\n", {}, "Can not find TARVEL.EXE in the current directory."},
        {"no login", Interpreter(), MapBytes(), "g\n", {"MUSER="}, "You must be logged-in to the network"},
        {"blank group", Interpreter(), MapBytes(), "   \n", {}, "No target user-group was specified."},
        {"end of input", Interpreter(), MapBytes(), "", {}, "OBRIK aborted."},
        {"packer missing",
         Interpreter(),
         MapBytes(),
         "g\n",
         {"QEL_OBRIK_UNPACKER=/bin/true", "QEL_OBRIK_PACKER=./no-such-packer"},
         "Can not find the program ./no-such-packer."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty tree, so a file left out by one case can't be supplied by
        // the case before it.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "net");
        Put("net/OBRIKDB.EXE", Db(100, 5));
        // An empty string in the table means the file is not created at all, not that it is
        // created empty.
        if (!c.interp.empty()) Put("TARVEL.EXE", c.interp);
        if (!c.map.empty()) Put("RESOURCE.MAP", c.map);
        const auto before = qel::testing::ReadTree(dir_);
        auto env = Env();
        for (const auto &e : c.env) env = With(env, e);
        const auto r = Run("OBRIK", {}, c.input, env);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // Comparing the whole tree also catches a lock left behind, a stray temporary file and a
        // new record in the data base.
        EXPECT_EQ(qel::testing::ReadTree(dir_), before) << r.out;
    }
}

TEST_F(Obrik, AnotherUsersLockIsLeftAlone) {
    MakeSet();
    // The explicit length 8 puts the zero byte after the name into the file; from the literal
    // alone the string would stop at the zero.
    Put("net/OBRIK.LCK", std::string("someone\0", 8));
    const auto before = qel::testing::ReadTree(dir_);
    const auto r = Run("OBRIK", {}, "group\n", Env());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("is currently in use by someone."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Waiting(Press any key to Quit)"), std::string::npos);
    EXPECT_EQ(qel::testing::ReadTree(dir_), before);
}

TEST_F(Obrik, AStampedSetAsksBeforeOverStamping) {
    MakeSet(103, 103);
    const auto before = qel::testing::ReadTree(dir_);
    // The escape character answers the first question, so the run ends before a group is asked for
    // and the tree must be as it was.
    const auto esc = Run("OBRIK", {}, "\x1b\n", Env());
    EXPECT_EQ(esc.status, 1);
    EXPECT_NE(esc.out.find("*****  WARNING! *****  RESOURCE.MAP already stamped!"), std::string::npos) << esc.out;
    EXPECT_NE(esc.out.find("OBRIK aborted."), std::string::npos);
    EXPECT_EQ(qel::testing::ReadTree(dir_), before);
    // The two empty lines answer the questions about the stamped set, and the third line is the
    // group. The new stamp is 105 because it follows the last record, 104, and not the old stamp
    // 103.
    const auto over = Run("OBRIK", {}, "\n\nnew group\n", Env());
    EXPECT_EQ(over.status, 0) << over.out;
    EXPECT_EQ(MapStamp(Get("RESOURCE.MAP")), 105u);
    EXPECT_EQ(IntrStamp(Get("TARVEL.EXE")), 105u);
}

TEST_F(Obrik, Queries) {
    // The map and the interpreter get different stamps that both exist in the data base, so -Q has
    // to report the mismatch and show both records.
    MakeSet(101, 102);
    const std::string r101 = qel::obrik::ReadScramble(Db(100, 5).substr(kRecordSize, kRecordSize));
    const std::string r102 = qel::obrik::ReadScramble(Db(100, 5).substr(2 * kRecordSize, kRecordSize));
    const std::string r100 = qel::obrik::ReadScramble(Db(100, 5).substr(0, kRecordSize));
    // The group starts at column 50, so with its last character at column L its length is L - 49:
    // "group" ends at 54 and gives 5.
    auto lines = [](const std::string &r) {
        return r.substr(0, 49) + "\n" + r.substr(50, r.find_last_not_of(' ') - 49);
    };
    // Stamp 105 is one past the last record and 0 is below the first, which covers both ends of
    // the range. An empty out means that only the status is checked.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"-Q"},
         0,
         "There is a game/interpreter version mismatch\n.\nGame:\n" + lines(r101) + "\nIntr:\n" + lines(r102) + "\n"},
        {{"-Q102"}, 0, lines(r102) + "\n"},
        {{"-Q105"}, 1, "Version stamp #105 does not exist.\n"},
        {{"-Q0"}, 1, "Version stamp #0 does not exist.\n"},
        {{"-Q*"},
         0,
         lines(r100) + "\n" + lines(r101) + "\n" + lines(r102) + "\n" +
             lines(qel::obrik::ReadScramble(Db(100, 5).substr(3 * kRecordSize, kRecordSize))) + "\n" +
             lines(qel::obrik::ReadScramble(Db(100, 5).substr(4 * kRecordSize, kRecordSize))) + "\n"},
        {{"stray"}, 1, ""},
    };
    const auto before = qel::testing::ReadTree(dir_);
    for (const auto &c : cases) {
        const auto r = Run("OBRIK", c.args, "", Env());
        EXPECT_EQ(r.status, c.status) << c.args[0];
        if (!c.out.empty()) {
            EXPECT_EQ(r.out, c.out) << c.args[0];
        }
    }
    // A query only reads: stamps, records and the list of files must be unchanged after all the
    // cases.
    EXPECT_EQ(qel::testing::ReadTree(dir_), before);
    MakeSet(0, 0);  // unstamped: stamp 0 is out of range
    EXPECT_EQ(Run("OBRIK", {"-Q"}, "", Env()).out, "stamp#0 out of range\n");
}

TEST_F(Obrik, PackedInterpreterIsUnpackedStampedAndPackedAgain) {
    MakeSet();
    MakePackers();
    Put("TARVEL.EXE", Pack(Interpreter()));
    auto env = Env();
    // The path is built from dir_, so it doesn't depend on the directory OBRIK is started in.
    env = With(env, "QEL_OBRIK_UNPACKER=" + (dir_ / "bin/unpk").string());
    env = With(env, "QEL_OBRIK_PACKER=" + (dir_ / "bin/pk").string());
    const auto r = Run("OBRIK", {}, "group\n", env);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string packed = Get("TARVEL.EXE");
    ASSERT_EQ(packed.substr(0, 6), "PACKED");
    // The body without its prefix goes through Pack again, which swaps the letters back, and the
    // second substr drops the prefix that Pack has just added. Only then can the marker be found.
    EXPECT_EQ(IntrStamp(Pack(packed.substr(6)).substr(6)), 105u);
    EXPECT_EQ(MapStamp(Get("RESOURCE.MAP")), 105u);
    // Both backups left by the outside programs must be gone once the stamped file is packed
    // again.
    EXPECT_FALSE(Has("TARVEL.OLD"));
    EXPECT_FALSE(Has("TARVEL.OLZ"));
    // A packer that fails to leave its backup: the stamped unpacked program
    // stays, matching the map.
    Put("bin/pk", "#!/bin/sh\nexit 0\n");
    fs::permissions(dir_ / "bin/pk", fs::perms::owner_all);
    // The interpreter is still packed and stamped 105 from the first run, so two empty lines are
    // needed before the group, and the next stamp is 106.
    const auto bad = Run("OBRIK", {}, "\n\ngroup\n", env);
    EXPECT_EQ(bad.status, 0) << bad.out;
    EXPECT_NE(bad.out.find(" WARNING! TARVEL.EXE could not be re-packed!"), std::string::npos) << bad.out;
    // The file is read directly, without Pack, because it stayed unpacked. The map must carry the
    // same 106, or the set would not match.
    EXPECT_EQ(IntrStamp(Get("TARVEL.EXE")), 106u);
    EXPECT_EQ(MapStamp(Get("RESOURCE.MAP")), 106u);
    // An unpacker that fails to start is an error before anything is used up.
    env = With(env, "QEL_OBRIK_UNPACKER=" + (dir_ / "bin/none").string());
    // An equal data base after the failed run shows that no record was added, so the stamp number
    // is still free for the next run.
    const auto db = Get("net/OBRIKDB.EXE");
    EXPECT_EQ(Run("OBRIK", {}, "\n\ngroup\n", env).status, 1);
    EXPECT_EQ(Get("net/OBRIKDB.EXE"), db);
}

TEST_F(Obrik, TheReleaseInterpreterCarriesTheStamp) {
    MakeSet();
    // A real program takes the place of the fake one, so the search has to find exactly one marker
    // in it, with a slot the program itself reads.
    fs::copy_file(qel::testing::ProgramDir() + "/qel-release", dir_ / "TARVEL.EXE",
                  fs::copy_options::overwrite_existing);
    const auto r = Run("OBRIK", {}, "group\n", Env());
    ASSERT_EQ(r.status, 0) << r.out;
    fs::permissions(dir_ / "TARVEL.EXE", fs::perms::owner_all);
    // Run takes the program as a path relative to ProgramDir, hence fs::relative. The last
    // argument makes dir_ the working directory.
    const auto v = Run(fs::relative(dir_ / "TARVEL.EXE", qel::testing::ProgramDir()).string(), {"-z"}, "", {}, dir_);
    // The number after the slash is the stamp, so the program sees the value OBRIK wrote into its
    // slot.
    EXPECT_EQ(v.out, "version 1.001.097/105\r\n");
    EXPECT_EQ(MapStamp(Get("RESOURCE.MAP")), 105u);
}

// The smallest game, its map stamped with the release interpreter: the
// interpreter starts it, and refuses it once the map carries another stamp.
TEST_F(Obrik, TheReleaseInterpreterStartsOnlyItsOwnStampedGame) {
    // The game folder: the null drivers, the error texts and a
    // configuration naming them.
    const fs::path game = dir_ / "game";
    const fs::path core = fs::path(QEL_SOURCE_DIR) / "interpreter" / "core";
    fs::create_directories(game);
    for (const auto &e : fs::directory_iterator(core / "drivers" / "files"))
        fs::copy_file(e.path(), game / e.path().filename());
    fs::copy_file(core / "errors" / "INTERP.ERR", game / "INTERP.ERR");
    std::string cfg = "minhunk = 1k\n";
    // Only the first element spells out std::pair. The element type of the list is deduced from
    // it, and the plain braces after it convert to that type. Each line names a driver file by its
    // letter, such as vnull.drv.
    for (const auto &[key, letter] :
         {std::pair{"videodrv", "v"}, {"kbddrv", "k"}, {"joydrv", "j"}, {"sounddrv", "s"}, {"audiodrv", "a"}})
        cfg += std::string(key) + " = " + letter + "null.drv\n";
    Put("game/resource.cfg", cfg);
    {
        std::ifstream in(std::string(QEL_SOURCE_DIR) + "/tests/interpreter/minimal_game.s");
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        qel::scriptasm::Files files;
        std::string error;
        // ASSERT stops the test here, as without the game's files the later runs would fail for an
        // unrelated reason.
        ASSERT_TRUE(qel::scriptasm::Assemble(text, files, error)) << error;
        ASSERT_TRUE(qel::scriptasm::WriteFiles(files, game.string(), error)) << error;
    }
    // A map of no entries: the game runs from its patch files.
    auto emptyMap = [](uint32_t stamp) { return std::string("\xFF\x07\x00", 3) + Le32(stamp + kStampOffset); };
    // The directory is the closing record alone, and its length 7 is those 3 bytes plus the 4 of
    // the stamp. The stamp is therefore at offset 3 in this map, not 9.
    Put("game/RESOURCE.MAP", emptyMap(0));
    Put("game/RESOURCE.000", "");
    fs::copy_file(qel::testing::ProgramDir() + "/qel-release", game / "TARVEL.EXE");
    Put("game/net/OBRIKDB.EXE", Db(100, 5));
    // OBRIK runs inside the game folder, so the relative net setting leads to game/net.
    const auto stamp = Run("OBRIK", {}, "group\n", Env(), game);
    ASSERT_EQ(stamp.status, 0) << stamp.out;
    fs::permissions(game / "TARVEL.EXE", fs::perms::owner_all);
    const std::string exe = fs::relative(game / "TARVEL.EXE", qel::testing::ProgramDir()).string();
    const auto runs = Run(exe, {"resource.cfg"}, "", {}, game);
    EXPECT_EQ(runs.status, 0) << runs.out;
    EXPECT_EQ(Get32(Get("game/RESOURCE.MAP"), 3), 105u + kStampOffset);
    // Only the map changes, to 104, while the interpreter keeps 105. The refusal can therefore
    // come from nothing but the two stamps.
    Put("game/RESOURCE.MAP", emptyMap(104));
    const auto refused = Run(exe, {"resource.cfg"}, "", {}, game);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.out.find("The interpreter and the game resources are not from the same version."),
              std::string::npos)
        << refused.out;
}

TEST_F(Obrik, AFailedWriteNeverLeavesAMismatchedSet) {
    MakeSet();
    const qel::testing::Tree before = qel::testing::ReadTree(dir_);
    // The data base's new record carries the time: compare it without.
    auto same = [](const std::string &name, const std::string &a, const std::string &b) {
        // Files other than the data base must match byte for byte.
        if (name.find("OBRIKDB") == std::string::npos) return a == b;
        std::string x = qel::obrik::ReadScramble(a), y = qel::obrik::ReadScramble(b);
        // Masks columns 15 to 28 of each record, the date and time, so runs in different minutes
        // compare equal. The replacement keeps the lengths, so a missing or extra record still
        // makes the final comparison fail.
        for (size_t r = 0; r + kRecordSize <= x.size() && r + kRecordSize <= y.size(); r += kRecordSize) {
            x.replace(r + 15, 14, 14, '.');
            y.replace(r + 15, 14, 14, '.');
        }
        return x == y;
    };
    // The lock may stay only when the failed operation is the removal of the lock itself; after
    // other failures it must be gone.
    auto lockMayRemain = [](const std::string &name, const std::string &hit) {
        return name == "net/OBRIK.LCK" && hit.find("remove") != std::string::npos;
    };
    // The map and the interpreter are passed as one group, because a new stamp in one beside an
    // old stamp in the other is the mismatch this test looks for.
    const long trials = FailEachWrite("OBRIK", {}, "group\n", dir_ / "loop", before, {{"RESOURCE.MAP", "TARVEL.EXE"}},
                                      same, lockMayRemain, Env());
    // A lower bound on the trials, so the test can't pass by making hardly any write fail.
    EXPECT_GE(trials, 5);
}

}  // namespace
