// Any text as the property-offset list (offsets.txt) over a compiled class:
// each line names a class and one of its properties or is reported; the
// table holds one word for every line that names both, never more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/classdb.h"
#include "compiler/compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char kSelectors[] = "(selectors name 20 init 21 doit 22 x 23 y 24 signal 25)";
    static const char kClasses[] =
        "(script# 1)\n(class Obj of RootObj (properties name 0))\n"
        "(class Actor of Obj (properties x 0 y 0 signal 0) (methods init doit))\n";
    qel::plaven::Compiler c;
    std::string out;
    c.diag.capture = &out;
    try {
        c.InitTables();
        c.CompileHeaderText("selector", kSelectors);
        std::string classes = kClasses;
        c.CompileFile("classes.sc", &classes);
        const std::string text(reinterpret_cast<const char *>(data), size);
        std::vector<uint8_t> table;
        (void)qel::plaven::Vocab994(c, text, table);
        size_t lines = 1;
        for (char ch : text) lines += ch == '\n';
        if (table.size() < 2 || table.size() > 2 + 2 * lines) std::abort();
    } catch (const qel::plaven::FatalError &) {}
    return 0;
}
