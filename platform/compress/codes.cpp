/*
 * Turns a result code into a fixed phrase; the texts are string literals, so callers may keep the
 * pointer and must not free it.
 */
#include "compress/codes.h"
#include "compress/implode.h"

namespace qel::compress {

const char *ResultText(Result r) {
    switch (r) {
        case Result::Ok: return "ok";
        case Result::BadLiteralMode: return "bad literal mode";
        case Result::BadDictionarySize: return "bad dictionary size";
        case Result::BadDistance: return "distance before the start of the data";
        case Result::Truncated: return "compressed data ends early";
        case Result::OutputFull: return "data does not fit the output";
        case Result::BadWorkArea: return "no work area or callback";
    }
    // Reached only when the value matches none of the cases, such as a cast integer.
    return "unknown result";
}

}  // namespace qel::compress
