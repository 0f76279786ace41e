// The small resource tools' readers on any bytes: GULVAN's walk of a
// numbered volume and its map lookup, PRISKA's header text, OBRIK's stamp
// place in a map and its record unscrambling, ZUBRIN's version line and
// TAMSEL's file number. Each answers (or reports) and stays inside the
// bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gulvan/gulvan.h"
#include "obrik/obrik.h"
#include "priska/priska.h"
#include "tamsel/tamsel.h"
#include "zubrin/zubrin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);

    const qel::gulvan::Counting counting = qel::gulvan::WorkOutCounting(bytes);
    if (counting.ok && counting.second > size) std::abort();
    int status = 0;
    (void)qel::gulvan::Report(bytes, counting.countsFour, &status);
    (void)qel::gulvan::MapHasLocation(bytes, size > 4 ? uint32_t(data[0] | data[1] << 8 | data[2] << 16) : 0);

    (void)qel::priska::HeaderText(bytes);

    if (const auto place = qel::obrik::MapStampPlace(bytes); place && *place + 4 > size) std::abort();
    if (qel::obrik::ReadScramble(qel::obrik::WriteScramble(bytes)) != bytes && bytes.find('\0') == bytes.npos)
        std::abort();
    (void)qel::obrik::ReadScramble(bytes);

    const size_t line = bytes.find('\n');
    (void)qel::zubrin::NextVersion(std::string(bytes.substr(0, std::min(line, size_t(256)))));

    const size_t cut = bytes.find('\0');
    if (cut != bytes.npos)
        (void)qel::tamsel::FileNumber(std::string(bytes.substr(0, cut)), std::string(bytes.substr(cut + 1)));
    return 0;
}
