// The fine system timer that timed waits rely on for their precision: asked
// for once, by the first timed wait of the run, so that a run that never
// waits never pays for it. The platform layer installs the request.
#pragma once

namespace quor {

using FineTimerRequest = void (*)();

// Replaces the request; the next timed wait makes it again.
void setFineTimerRequest(FineTimerRequest request);

// Every wait with a time limit calls this before it waits.
void beginTimedWait();

}  // namespace quor
