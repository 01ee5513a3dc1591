// The agreement that the download page's tag names, read from this
// program's own file. The tag is not covered by the signature (anyone can
// tag a copy), so it yields nothing but a preaccepted id, worth what the
// eulaaccepted switch is worth; the agreement table decides whether it is
// used.
#pragma once

#include <vector>

#include "installer/agreement.h"

namespace quor {

// (id, "installerdownload") for a file tagged with an agreement id; empty
// for an unsigned or untagged file (silently) and for a refused or
// unreadable tag (logged under "installer" with the reason).
std::vector<PreacceptedEula> findDownloadTagEula();

}  // namespace quor
