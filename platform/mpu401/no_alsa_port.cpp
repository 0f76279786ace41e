/*
 * Answers null for any device, the same result as a failed open.
 */
#include "mpu401/alsa.h"

namespace qel::mpu401 {

std::unique_ptr<Port> OpenAlsaRawMidi(const std::string &) { return nullptr; }

}  // namespace qel::mpu401
