// Message-file reader: any bytes give a status, never a crash; what reads
// cleanly writes back and reads again to the same records.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "message/msgfile.h"

namespace {
// Answers true to every call of the error hook, whatever the code or details, so the same bytes
// also go down the path decode takes on that answer.
class Lenient : public qel::message::MsgFile {
public:
    Lenient() : MsgFile(qel::message::kVersionScript) {}

protected:
    bool errorHook(int, const qel::message::HookInfo &) override { return true; }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    qel::message::MsgFile strict(qel::message::kVersionScript);
    qel::message::MsgFile converter(qel::message::kVersionConverter, qel::message::VersionRule::Converter);
    Lenient lenient;
    // Only the strict reader's status is kept; the converter and lenient runs drop theirs, since
    // for them it is enough that decode returns.
    int status = strict.decode(bytes);
    converter.decode(bytes);
    lenient.decode(bytes);
    // Only a clean decode is written back, and encode may still refuse it without failing the run.
    // Once it succeeds, the second decode must too, with an equal count; that test comes first
    // because the loop steps through back's records without an end check.
    if (status == qel::message::kMsgOk) {
        std::vector<uint8_t> again;
        if (strict.encode(again) == qel::message::kMsgOk) {
            qel::message::MsgFile back(qel::message::kVersionScript);
            if (back.decode(again) != qel::message::kMsgOk || back.count() != strict.count()) std::abort();
            auto it = back.records().begin();
            for (auto &m : strict.records()) {
                const auto &b = **it++;
                if (m->text() != b.text() || m->comment() != b.comment() || m->number() != b.number() ||
                    m->time() != b.time() || qel::message::Msg::compare(*m, b) != 0)
                    std::abort();
            }
        }
    }
    return 0;
}
