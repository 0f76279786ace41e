// PLAVEN under the fail-every-write loop: the kit's class library and the
// sample game's script compiled over the outputs of an earlier version,
// with a new class (so the selector file, the class database and the
// vocabularies are rewritten too), resources, listings and the offsets
// vocabulary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "fixtures/tool_faults.h"

namespace {

namespace fs = std::filesystem;
using qel::testing::Tree;

const char kNewClass[] = R"(
(class Extra of Obj
	(properties
		fiddleCount 0
	)
	(methods fiddle)
	(method (fiddle)
		(return fiddleCount))
)
)";

TEST(PlavenFaults, EveryFailedWriteKeepsOldOutputsOrWritesNewOnesWhole) {
    const fs::path kit = qel::testing::SourceDir() / "kit";
    const fs::path dir = fs::temp_directory_path() / ("plaven_faults_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char *f : {"selector", "system.sh", "game.sh", "base.sc", "offsets.txt", "900.voc"})
        fs::copy_file(kit / f, dir / f);
    fs::copy_file(kit / "sample" / "src" / "main.sc", dir / "main.sc");
    const std::vector<std::string> args = {"-H", "-O", "-l", "base", "main"};
    const auto first = qel::testing::RunProgram("PLAVEN", args, dir);
    ASSERT_EQ(first.status, 0) << first.out;

    Tree before = qel::testing::ReadTree(dir);
    before["main.sc"] += kNewClass;
    // The files the interpreter only reads together.
    const qel::testing::Groups groups = {
        {"0.scr", "0.hep", "0.tex"}, {"selector", "997.voc", "classdef"}, {"996.voc", "classes"}};
    // A lock whose removal failed stays (the compiler says so).
    auto lockMayStay = [](const std::string &name, const std::string &hit) {
        return name == "$$$sc.lck" && hit.find("$$$sc.lck") != std::string::npos;
    };
    const long trials =
        qel::testing::FailEachWriteInTurn("PLAVEN", args, dir, before, groups, qel::testing::SameBytes, lockMayStay);
    EXPECT_GE(trials, 30);  // about a dozen outputs, each created, written, flushed and renamed
    fs::remove_all(dir);
}

}  // namespace
