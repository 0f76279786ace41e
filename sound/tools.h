// The sound tools' mains: MERRIK (4.PAT), TOLLIK (3.PAT) and TUNMER (the
// sound resource editor's command line). Each returns the exit status:
// 0 on success and for help, 1 after the usage and on every failure.
#pragma once

namespace qel::soundtools {

int MerrikMain(int argc, char **argv);
int TollikMain(int argc, char **argv);
int TunmerMain(int argc, char **argv);

}  // namespace qel::soundtools
