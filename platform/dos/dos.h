// The whole DOS file layer: drives, paths, wildcards and search, files,
// safe rewriting, fault injection, starting programs and whole-file
// conveniences.
#pragma once

#include "dos/drives.h"
#include "dos/faults.h"
#include "dos/file.h"
#include "dos/find.h"
#include "dos/path.h"
#include "dos/replace.h"
#include "dos/spawn.h"
#include "dos/whole.h"
