// http_hooks.h --
//
//     Controls of kiv_http for the project's tests (offered by the
//     library at load, host_offer.h; not exported).

#ifndef KIV_TEST_HTTP_HOOKS_H
#define KIV_TEST_HTTP_HOOKS_H

#include <cstddef>

// Returns: the pack configurations the packers keep (one per
//     configuration file read, whatever its spelling).
size_t kiv_http_test_pack_configurations();

#endif
