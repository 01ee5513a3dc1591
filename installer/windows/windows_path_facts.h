// The system's answers for the OwnerCheck.
#pragma once

#include "installer/owner_check.h"

namespace quor {

PathFacts& windowsPathFacts();

}  // namespace quor
