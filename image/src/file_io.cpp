// file_io.cpp --
//
//     Whole-file reads for the codecs.

#include "file_io.h"

#include <kiv/core/regular_file.h>

#include <unistd.h>

namespace kiv {

FILE* open_regular(const char* path) {
    int fd = open_regular_file(path);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "rb");
    if (file == nullptr)
        close(fd);
    return file;
}

bool read_whole_file(FILE* file, uint64_t cap, std::vector<uint8_t>& out) {
    out.clear();
    uint8_t chunk[65536];
    for (;;) {
        size_t n = fread(chunk, 1, sizeof chunk, file);
        if (n > 0) {
            if (out.size() + n > cap)
                return false;
            out.insert(out.end(), chunk, chunk + n);
        }
        if (n < sizeof chunk)
            return ferror(file) == 0;
    }
}

}  // namespace kiv
