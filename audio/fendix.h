// FENDIX: the installation decompressor as a shared library with C
// exports, for an installer that loads it (tests load it with dlopen).
// It rebuilds resource.aud over the older map layout (every sample, sound
// effects included, lies in resource.aud) with the engine of PRELDA.
//
// Parameter block: a 16-bit record count, then records of 258 bytes
// {16-bit id, 256-byte text ending in a zero byte}; a text without its
// zero byte is cut at 256 characters. Result block: a 16-bit count, then
// records of 6 bytes {32-bit result, 16-bit id}.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qel::audio::fendix {

#pragma pack(push, 1)
struct ParamRecord {
    uint16_t id;
    char text[256];
};
struct ParamBlock {
    uint16_t count;
    ParamRecord records[1];  // `count` of them
};
struct ResultRecord {
    int32_t result;
    uint16_t id;
};
struct ResultBlock {
    uint16_t count;
    ResultRecord records[1];
};
#pragma pack(pop)
static_assert(sizeof(ParamRecord) == 258 && sizeof(ResultRecord) == 6);

enum RecordId : uint16_t {
    kAppendSource = 10,
    kAppendTarget = 20,
    kDestination = 30,
    kMessage = 40,
    kAudioDir = 50,
    kResult = 999,
};

// APPENDFILE results (record 999).
enum AppendResult : int32_t {
    kAppendDone = 0,
    kAppendNoBuffer = 1,
    kAppendMissingRecord = 2,
    kAppendNoEnd = 3,
    kAppendCantOpen = 4,
    kAppendWriteFailed = 5,  // a read or write failed; the destination is cut back to its old length
};

}  // namespace qel::audio::fendix

extern "C" {
int WEP(int reserved);
int APPENDFILE(const qel::audio::fendix::ParamBlock *params, qel::audio::fendix::ResultBlock *results);
int DCOMP(qel::audio::fendix::ParamBlock *params);
// The allocator APPENDFILE takes its copy buffer from (null: the default).
void FENDIX_SETALLOCATOR(void *(*allocate)(size_t));
}
