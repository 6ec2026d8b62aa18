// tcl_start.h --
//
//     Tcl's process-wide start (its encodings and the executable's name),
//     done once for the process at the core's start.

#ifndef KIV_CORE_SRC_TCL_START_H
#define KIV_CORE_SRC_TCL_START_H

namespace kiv {

// Starts Tcl for the process on the first call; later calls return at once.
// Safe from any thread.
void tcl_start();

}  // namespace kiv

#endif
