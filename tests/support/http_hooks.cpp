// http_hooks.cpp --
//
//     kiv_http's controls (http_hooks.h) through what the library offered.

#include <kiv_test/host_controls.h>
#include <kiv_test/http_hooks.h>

size_t kiv_http_test_pack_configurations() {
    return kiv_test::control<size_t()>("http.pack_configurations", "kiv_http")();
}
