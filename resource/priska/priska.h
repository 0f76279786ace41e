// PRISKA: prints the text that resource files carry in their header
// extension (byte 0 the type with its high bit set, byte 1 the extension's
// length n, then n bytes).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qel::priska {

// The text of one file's bytes: for types 0x80 to 0x8A with n > 0, the
// extension up to its first 0 byte (or its end, or the end of the file)
// when every byte of it is printable; otherwise nothing.
std::optional<std::string> HeaderText(std::string_view bytes);

int Main(int argc, char **argv);

}  // namespace qel::priska
