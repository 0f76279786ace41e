// The whole DOS file layer: drives, paths, wildcards and search, files,
// safe rewriting, fault injection and starting programs.
#pragma once

#include "dos/drives.h"
#include "dos/faults.h"
#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "dos/replace.h"
#include "dos/spawn.h"
