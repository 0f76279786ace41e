/*
 * Stands in for the SDL2 device with a null answer, which makes SinkFromEnvironment choose the
 * null sink.
 */
#include "mixer/mixer.h"

namespace qel::mixer {
std::unique_ptr<Sink> SdlSink() { return nullptr; }
}  // namespace qel::mixer
