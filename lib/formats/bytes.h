// Little- and big-endian field access for the engine's binary formats.
// Every format in the engine is read and written field by field through
// these helpers, never by copying structures. The checked forms of
// ByteReader report running off the end instead of reading past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qel::formats {

inline uint16_t ReadU16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32(const uint8_t *p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int16_t ReadS16(const uint8_t *p) { return int16_t(ReadU16(p)); }
inline uint16_t ReadU16BE(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t ReadU32BE(const uint8_t *p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void WriteU16(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void WriteU32(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
inline void WriteU16BE(uint8_t *p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void WriteU32BE(uint8_t *p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Appends fields to a growing byte vector.
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t> &out) : out_(out) {}
    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v) {
        out_.push_back(uint8_t(v));
        out_.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void U16BE(uint16_t v) {
        out_.push_back(uint8_t(v >> 8));
        out_.push_back(uint8_t(v));
    }
    void U32BE(uint32_t v) {
        U16BE(uint16_t(v >> 16));
        U16BE(uint16_t(v));
    }
    void Bytes(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void Str(const std::string &s) { out_.insert(out_.end(), s.begin(), s.end()); }
    size_t Size() const { return out_.size(); }
    // Overwrites a word already written (for sizes and offsets known late).
    void PatchU16(size_t at, uint16_t v) { WriteU16(out_.data() + at, v); }
    void PatchU32(size_t at, uint32_t v) { WriteU32(out_.data() + at, v); }

private:
    std::vector<uint8_t> &out_;
};

// Reads fields from a byte span, in turn or at given offsets (the At
// forms, which leave the position alone). Reading past the end sets the
// failure flag and yields zeros, so a reader can check once after a group
// of fields; nothing is ever read outside the span.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
    bool Ok() const { return ok_; }
    size_t Pos() const { return pos_; }
    size_t Left() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
    void Seek(size_t pos) {
        if (pos > data_.size()) {
            ok_ = false;
            pos_ = data_.size();
        } else
            pos_ = pos;
    }
    bool Has(size_t n) const { return ok_ && n <= Left(); }
    uint8_t U8() { return Has(1) ? data_[pos_++] : Fail<uint8_t>(); }
    uint16_t U16() {
        if (!Has(2)) return Fail<uint16_t>();
        auto v = ReadU16(&data_[pos_]);
        pos_ += 2;
        return v;
    }
    uint32_t U32() {
        if (!Has(4)) return Fail<uint32_t>();
        auto v = ReadU32(&data_[pos_]);
        pos_ += 4;
        return v;
    }
    uint16_t U16BE() {
        if (!Has(2)) return Fail<uint16_t>();
        auto v = ReadU16BE(&data_[pos_]);
        pos_ += 2;
        return v;
    }
    uint32_t U32BE() {
        if (!Has(4)) return Fail<uint32_t>();
        auto v = ReadU32BE(&data_[pos_]);
        pos_ += 4;
        return v;
    }
    uint8_t U8At(size_t at) { return ok_ && at < data_.size() ? data_[at] : Fail<uint8_t>(); }
    uint16_t U16At(size_t at) {
        if (!ok_ || at >= data_.size() || data_.size() - at < 2) return Fail<uint16_t>();
        return ReadU16(&data_[at]);
    }
    std::span<const uint8_t> Bytes(size_t n) {
        if (!Has(n)) {
            ok_ = false;
            return {};
        }
        auto s = data_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    void Skip(size_t n) {
        if (!Has(n)) {
            ok_ = false;
            pos_ = data_.size();
        } else
            pos_ += n;
    }

private:
    template <class T>
    T Fail() {
        ok_ = false;
        return T{};
    }
    std::span<const uint8_t> data_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace qel::formats
