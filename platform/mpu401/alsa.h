// A MIDI port over an ALSA raw MIDI device (for instance "hw:1,0,0"):
// the device's input bytes are the data port's, its output takes the data
// port's writes. The raw device has no commands: the reset and the
// switch to plain bytes are acknowledged at once, others are ignored;
// the port is always ready to take a byte. Null when the device cannot be
// opened or the program was built without libasound.
#pragma once

#include <memory>
#include <string>

#include "mpu401/mpu401.h"

namespace qel::mpu401 {

std::unique_ptr<Port> OpenAlsaRawMidi(const std::string &device);

}  // namespace qel::mpu401
