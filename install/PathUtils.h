// The install folder's path helpers (folder/PathUtils.h), under the name the
// extraction's file writer includes them by.
#pragma once

#include "folder/PathUtils.h"
