// The whole support library.
#pragma once

#include "support/alloc.h"
#include "support/argparse.h"
#include "support/date.h"
#include "support/dlist.h"
#include "support/paths.h"
#include "support/str.h"
