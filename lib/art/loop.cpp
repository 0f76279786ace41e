/*
 * Runs whole-loop passes cel by cel and keeps LoopB's cel array packed. Slots 0 to celCount - 1
 * hold the cels and the rest are empty, so adding, inserting and deleting change slots and count
 * together. Copying a loop makes a new CelB for each cel and hands it the new loop's palette
 * through Share. The header routines work on a 16-byte record, and reading one replaces the cels
 * the loop had.
 */
#include "art/loop.h"

namespace qel::art {

void Loop::Compress(int method) {
    for (int i = 0; i < CelCount(); ++i) RefCel(i).Compress(method);
}
void Loop::Expand() {
    for (int i = 0; i < CelCount(); ++i) RefCel(i).Expand();
}
void Loop::FreeExpand() {
    for (int i = 0; i < CelCount(); ++i) RefCel(i).FreeExpand();
}
void Loop::ExpandToRead() {
    for (int i = 0; i < CelCount(); ++i) RefCel(i).ExpandToRead();
}
void Loop::RemapData(const uint8_t *table) {
    for (int i = 0; i < CelCount(); ++i) RefCel(i).RemapData(table);
}

LoopB::LoopB(const LoopB &other) : Loop(), mpaletteShr(other.mpaletteShr) {
    celCount = other.celCount;
    altLoopNum = other.altLoopNum;
    altFlags = other.altFlags;
    for (int i = 0; i < celCount; ++i) {
        cels[static_cast<size_t>(i)] = std::make_unique<CelB>(*other.cels[static_cast<size_t>(i)]);
        cels[static_cast<size_t>(i)]->Share(mpaletteShr);
    }
}

LoopB::LoopB(Loop &other) : Loop() { CopyFrom(other); }

LoopB &LoopB::operator=(const LoopB &other) {
    if (this == &other) return *this;
    // The copy is finished before Free, so an allocation that throws leaves this loop as it was.
    LoopB copy(other);
    Free();
    mpaletteShr = copy.mpaletteShr;
    celCount = copy.celCount;
    altLoopNum = copy.altLoopNum;
    altFlags = copy.altFlags;
    cels = std::move(copy.cels);
    copy.celCount = 0;
    return *this;
}

LoopB &LoopB::operator=(Loop &other) {
    if (this == &other) return *this;
    // Another LoopB takes the copy-first path; other loops are copied after Free, so a throw there
    // finds the old cels already gone.
    if (auto *b = dynamic_cast<LoopB *>(&other)) return *this = *b;
    Free();
    CopyFrom(other);
    return *this;
}

void LoopB::CopyFrom(Loop &other) {
    celCount = 0;
    altLoopNum = other.AltLoopNum();
    altFlags = other.AltFlags();
    if (const MultPal *m = other.MPalette()) mpaletteShr = *m;
    const int n = std::min(other.CelCount(), MAXCELS1);
    for (int i = 0; i < n; ++i) {
        cels[static_cast<size_t>(i)] = std::make_unique<CelB>(other.RefCel(i));
        cels[static_cast<size_t>(i)]->Share(mpaletteShr);
    }
    celCount = n;
}

void LoopB::Free() {
    for (auto &c : cels) c.reset();
    celCount = 0;
    altLoopNum = kOwnCels;
    altFlags = 0;
}

void LoopB::AddCel(const CelB &cel) {
    if (celCount >= MAXCELS1) Fatal("LoopB::AddCel - Cannot add cel");
    auto c = std::make_unique<CelB>(cel);
    c->Share(mpaletteShr);
    cels[static_cast<size_t>(celCount++)] = std::move(c);
}

void LoopB::InsertCel(int index) {
    // A full loop is left unchanged and nothing is reported, where AddCel calls Fatal.
    if (celCount >= MAXCELS1) return;
    if (index < 0) index = 0;
    if (index > celCount) index = celCount;
    // Moves from the top down so that no cel is overwritten: with 3 cels and index 1, slot 2 goes
    // to 3, then 1 to 2.
    for (int i = celCount; i > index; --i) cels[static_cast<size_t>(i)] = std::move(cels[static_cast<size_t>(i - 1)]);
    cels[static_cast<size_t>(index)] = std::make_unique<CelB>();
    ++celCount;
}

void LoopB::DeleteCel(int index) {
    if (index < 0 || index >= celCount) return;
    for (int i = index; i < MAXCELS1 - 1; ++i)
        cels[static_cast<size_t>(i)] = std::move(cels[static_cast<size_t>(i + 1)]);
    cels[MAXCELS1 - 1].reset();
    --celCount;
}

void LoopB::Set(int index) {
    if (index == -1) return;
    if (index >= MAXCELS1) Fatal("LoopB::AddCel - Cannot add cel");
    // Fills each slot up to index: with 2 cels, Set(4) adds 2, 3 and 4 and the count becomes 5. An
    // index already in use adds none.
    while (celCount < index + 1) {
        auto c = std::make_unique<CelB>(mpaletteShr);
        cels[static_cast<size_t>(celCount++)] = std::move(c);
    }
}

void LoopB::SharePalette() {
    if (altLoopNum != kOwnCels) return;
    for (int i = 0; i < celCount; ++i) cels[static_cast<size_t>(i)]->Share(mpaletteShr);
}

void LoopB::ReadHeader(File &f) {
    Free();
    altLoopNum = f.ReadCh();
    altFlags = f.ReadCh();
    int n = f.ReadCh();
    // 3 bytes read and 13 skipped make up the 16 that WriteHeader writes; its firstCel is among
    // those passed over.
    f.Skip(13);
    // The excess is recorded as an error and cut off, so the loop below stays inside cels.
    if (n > MAXCELS1) {
        f.error.Set(kTooManyCels);
        n = MAXCELS1;
    }
    for (int i = 0; i < n; ++i) cels[static_cast<size_t>(i)] = std::make_unique<CelB>(mpaletteShr);
    celCount = n;
}

void LoopB::WriteHeader(File &f, uint32_t firstCel) const {
    f.WriteCh(altLoopNum);
    f.WriteCh(altFlags);
    f.WriteCh(static_cast<uint8_t>(celCount));
    for (int i = 0; i < 4; ++i) f.WriteCh(0xFF);
    f.WriteCh(3);
    f.WriteU32(0);
    f.WriteU32(firstCel);
}

}  // namespace qel::art
