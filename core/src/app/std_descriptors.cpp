// std_descriptors.cpp --
//
//     Plugs closed standard descriptors with /dev/null (see
//     std_descriptors.h).

#include <kiv/core/std_descriptors.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool kiv_fill_std_descriptors() {
    bool all = true;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // Not close-on-exec: a program started from here gets the same
        // harmless streams.
        int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) {
            all = false;
            continue;
        }
        // The lowest free number is `fd` when every lower one is open; a
        // gap left by a failed open above moves it.
        if (opened != fd) {
            if (dup2(opened, fd) < 0)
                all = false;
            close(opened);
        }
    }
    return all;
}
