/*
 * Lets the art coders read from or write to memory or a File through one interface. A memory
 * device does as much of a request as fits, then flags the shortfall. A file device passes the
 * request on and judges the result by the file's error record.
 */
#include "art/devices.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace qel::art {

InMem::InMem(const void *buffer, size_t length)
    : location(static_cast<const uint8_t *>(buffer)), bufferEnd(static_cast<const uint8_t *>(buffer) + length) {
    size = static_cast<uint16_t>(length);
}

size_t InMem::Read(void *buffer, size_t n) {
    const size_t left = static_cast<size_t>(bufferEnd - location);
    const size_t k = std::min(n, left);
    if (k) std::memcpy(buffer, location, k);
    location += k;
    if (k < n) inputError = 1;
    return k;
}

size_t FileInputDevice::Read(void *buffer, size_t n) {
    theFile.Read(buffer, n);
    // The file keeps its first error until it is cleared, so after one failure later reads report
    // 0 as well.
    if (theFile.error.Test()) {
        inputError = 1;
        return 0;
    }
    return n;
}

void GenericOutputDevice::WriteU16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    Write(b, 2);
}

void GenericOutputDevice::Write68U16(uint16_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    Write(b, 2);
}

OutMem::OutMem(size_t length) {
    owned_.reset(new (std::nothrow) uint8_t[length ? length : 1]);
    if (!owned_) {
        outputError = 1;
        return;
    }
    buffer = location = owned_.get();
    capacity_ = length;
    // Only the low 16 bits are kept: a length of 70,000 shows as 4,464. Write therefore measures
    // its room by capacity_.
    size = static_cast<uint16_t>(length);
}

OutMem::OutMem(void *buf, size_t length) {
    buffer = location = static_cast<uint8_t *>(buf);
    capacity_ = buf ? length : 0;
    size = static_cast<uint16_t>(capacity_);
}

size_t OutMem::Write(const void *data, size_t n) {
    const size_t room = capacity_ - count;
    const size_t k = std::min(n, room);
    if (k) {
        std::memcpy(location, data, k);
        location += k;
        count += static_cast<uint32_t>(k);
    }
    if (k < n) outputError = 1;
    return count;
}

size_t FileOutputDevice::Write(const void *buffer, size_t n) {
    theFile.Write(buffer, n);
    if (theFile.error.Test()) {
        outputError = 1;
        return 0;
    }
    count += static_cast<uint32_t>(n);
    return n;
}

}  // namespace qel::art
