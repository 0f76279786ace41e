// The error-message file reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "errors/errmsg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    for (int n : {0, 1, 5, 24, 25, 110, 99999}) {
        auto m = qel::interp::FindErrMsg(text, n);
        // Finding no message is fine for any of the numbers; one that is found may not be longer
        // than the input.
        if (m && m->size() > size) __builtin_trap();
    }
    return 0;
}
