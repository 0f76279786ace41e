// Feeds arbitrary text to the DOS-path, wildcard, drive-setting and date
// readers: none may crash, read out of bounds or loop.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dos/drives.h"
#include "dos/faults.h"
#include "dos/path.h"
#include "support/date.h"
#include "support/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    // Two texts: before and after the first newline.
    size_t nl = text.find('\n');
    std::string a = text.substr(0, nl);
    std::string b = nl == std::string::npos ? std::string() : text.substr(nl + 1);

    qel::dos::DriveTable table;
    table.Parse(a);
    table.ToString();
    qel::dos::FaultPlan plan;
    qel::dos::ParseFaults(a, plan);

    qel::dos::DriveTable fixed;
    fixed.Map('C', "/nonexistent-qel-root");
    fixed.SetCurrentDir('C', b);
    qel::dos::DosPath p;
    if (qel::dos::MakeAbsolute(a, p, fixed) == qel::dos::Err::None) qel::dos::ToDosString(p);
    qel::dos::MatchWildcard(a, b);
    qel::dos::Is83Name(a);
    std::string prefix, name;
    qel::dos::SplitLast(a, prefix, name);

    std::string out;
    qel::support::CleanPath(out, a.c_str());
    qel::support::ShortenPath(out, a.c_str(), static_cast<int>(b.size() % 90));
    qel::support::AddBackslash(out);
    qel::support::Date d(a.c_str());
    d.Format(static_cast<uint32_t>(b.size() * 2654435761u));
    d.AddMonths(static_cast<int>(b.size()) - 40);
    return 0;
}
