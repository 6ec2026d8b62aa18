// std_descriptors.h --
//
//     A program may be started with descriptor 0, 1 or 2 closed (some
//     launchers close stdout; `prog >&-` does). The next file, socket or
//     display connection the process opens then takes that number, and
//     whatever writes to stdout or stderr (the trace, a message) writes
//     into it: into a log, an X connection, a client's socket. Every
//     program of the tree plugs the gaps with /dev/null before it opens
//     anything.

#ifndef KIV_CORE_STD_DESCRIPTORS_H
#define KIV_CORE_STD_DESCRIPTORS_H

#include <kiv/core/export.h>

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed
// (read-only on 0, write-only on 1 and 2), so stdin, stdout and stderr
// always name something harmless; open ones are left as they are.
// Returns: false when one could not be opened (the process is then out
//     of descriptors or has no /dev/null); the others are still filled.
// Changes: the process's descriptor table. Call first thing in main,
//     before any thread or descriptor exists.
KIV_EXTERN_C bool kiv_fill_std_descriptors();

#endif
