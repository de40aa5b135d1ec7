#pragma once

#include <chrono>

namespace calamo::host {

// Once the program has begun to end, it ends. A step of the teardown that hangs (a toolkit or
// session-bus call, a request that never finishes, a destructor waiting on a thread) would keep
// a closed window's process alive with the author believing it gone; so ending runs against a
// clock. ArmShutdownDeadline starts it (the first call only; later ones change nothing). If the
// process still runs when `limit` has passed, the step last named by ShutdownStage is written to
// standard error and the process ends at once with the status last given. Everything the author
// wrote is stored by then: the page's saves are answered before the window goes, and the
// database's write-ahead log is replayed on the next start if its checkpoint did not run.
void ArmShutdownDeadline(std::chrono::milliseconds limit);

// Names the teardown step now running (a string literal: it is kept, not copied) and the exit
// status the program will end with.
void ShutdownStage(const char* stage, int status = 0);

}  // namespace calamo::host
