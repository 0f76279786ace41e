// JXBATCH: makes the sync resource of each spoken message it is given
// from the message's text and the length of its speech sample.
#pragma once

namespace qel::jxbatch {

int Main(int argc, char **argv);

}  // namespace qel::jxbatch
