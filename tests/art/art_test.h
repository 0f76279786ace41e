// Helpers of the art library's tests: a Fatal hook that throws, and file
// bytes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "art/file.h"
#include "fixtures/dos_fixture.h"

namespace qel::art::testing {

struct FatalStop {
    std::string text;
    int code;
};

inline void ThrowingFatal(const char *text, int code) { throw FatalStop{text ? text : "", code}; }

// A scratch drive C: and Fatal turned into an exception.
class ArtFolder : public DosFolder {
protected:
    void SetUp() override {
        DosFolder::SetUp();
        old_ = SetFatalHook(ThrowingFatal);
    }
    void TearDown() override {
        SetFatalHook(old_);
        DosFolder::TearDown();
    }
    std::vector<uint8_t> FileBytes(const std::string &rel) const {
        const std::string s = Slurp(rel);
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    void Put(const std::string &rel, const std::vector<uint8_t> &b) { Make(rel, std::string(b.begin(), b.end())); }
    FatalHook old_ = nullptr;
};

}  // namespace qel::art::testing
