// slow_read_shim.h --
//
//     Controls of the slow-read shim (slow_read_shim.cpp), a stand-in for
//     the C library's pread that makes reads of one file's head wait until
//     the test lets them go, the way a folder that does not answer would.

#ifndef KIV_TESTS_OZM_SLOW_READ_SHIM_H
#define KIV_TESTS_OZM_SLOW_READ_SHIM_H

extern "C" {
// From now on a read at offset 0 of the file at `path` (an absolute path
// without links) waits until slow_read_release; other reads go on at once.
void slow_read_hold(const char* path);
// Waits until a read of the held file is waiting.
void slow_read_wait_blocked();
// Lets every waiting and later read of the held file go on.
void slow_read_release();
}

#endif
