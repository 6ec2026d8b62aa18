// owned_descriptor.h --
//
//     A file descriptor owned by one scope of the server's file work,
//     closed when the scope is left without handing it on, also when an
//     allocation fails on the way.

#ifndef KIV_HTTP_OWNED_DESCRIPTOR_H
#define KIV_HTTP_OWNED_DESCRIPTOR_H

#include <unistd.h>

namespace kiv {

// Each step of a file answer takes over the descriptor it is given as it
// begins, and hands it on with release().
class owned_descriptor {
public:
    explicit owned_descriptor(int fd) : fd_(fd) {}
    ~owned_descriptor() { reset(); }
    owned_descriptor(const owned_descriptor&) = delete;
    owned_descriptor& operator=(const owned_descriptor&) = delete;
    int get() const { return fd_; }
    // Returns: the descriptor, which the caller owns from now on.
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held (when there is one) and owns `fd`.
    void reset(int fd = -1) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = fd;
    }

private:
    int fd_;  // owned; -1 for none
};

}  // namespace kiv

#endif
