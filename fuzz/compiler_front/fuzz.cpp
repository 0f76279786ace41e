// Random source text through the whole compiler (no files written): no
// crash, no hang (recursive defines and includes end with an error).
#include <cstddef>
#include <cstdint>
#include <string>

#include "compiler/compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const char kSelectors[] = "(selectors name 20 init 21 doit 22 x 23 y 24)";
    static const char kHeader[] = "(define TWO 2)\n(extern Printf -1 10)\n(global g 0)\n";
    qel::plaven::Compiler c;
    std::string out;
    c.diag.capture = &out;
    c.scan.maxExpansion = 1 << 16;
    c.generateCode = true;  // the back end too: code, optimiser, resolver, writer
    // A one-word vocabulary: "look", group 0x123.
    c.vocab.bytes.assign(512, 0);
    c.vocab.bytes['l' * 2] = 0x00;
    c.vocab.bytes['l' * 2 + 1] = 0x02;
    for (int b : {0, int('l'), int('o'), int('o'), int('k'), 0, 0x00, 0x11, 0x23}) c.vocab.bytes.push_back(uint8_t(b));
    try {
        c.InitTables();
        c.CompileHeaderText("selector", kSelectors);
        c.CompileHeaderText("system.sh", kHeader);
        std::string text(reinterpret_cast<const char *>(data), size);
        c.CompileFile("fuzz.sc", &text);
    } catch (const qel::plaven::FatalError &) {}
    return 0;
}
