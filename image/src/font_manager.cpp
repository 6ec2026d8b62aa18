// font_manager.cpp --
//
//     The FreeType library instance and face opening. Faces come only from
//     the font folder: a name is a bare file name without its ".ttf"
//     suffix, so a name holding a separator is refused rather than letting
//     a caller's text reach files elsewhere. A face reads its file
//     through a descriptor of its own, opened only when the path is a
//     regular file, so a FIFO named as a font never holds the caller.

#include <kiv/core/env.h>
#include <kiv/core/regular_file.h>
#include <kiv/image/font_manager.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace kiv {

namespace {

// FreeType's reader of a face's file: `count` bytes at `offset`, or,
// with `count` 0, whether `offset` may be sought to (0 when it may).
unsigned long read_font(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count) {
    if (count == 0)
        return offset <= stream->size ? 0 : 1;
    int fd = static_cast<int>(stream->descriptor.value);
    unsigned long done = 0;
    while (done < count) {
        ssize_t got = pread(fd, buffer + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<unsigned long>(got);
    }
    return done;
}

// Called by FreeType when the face goes, or when it could not be opened.
void close_font(FT_Stream stream) {
    close(static_cast<int>(stream->descriptor.value));
    delete stream;
}

}  // namespace

font_manager::~font_manager() {
    if (library_ != nullptr)
        FT_Done_FreeType(library_);
}

bool font_manager::init() {
    if (library_ != nullptr)
        return true;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    library_ = library;
    return true;
}

namespace {

// Opens the face `name` with `library`; see create_face. `*gone` is set
// false for a failure that may pass. Throws std::bad_alloc.
font_face* open_face(FT_Library library, const char* name, bool* gone) {
    if (name == nullptr || *name == '\0' || library == nullptr)
        return nullptr;
    if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr)
        return nullptr;
    std::string folder;
    if (!kiv_get_env("KIV_FONT_PATH", folder) || folder.empty())
        return nullptr;
    std::string path = folder + "/" + name + ".ttf";
    struct stat st;
    int fd = open_regular_file(path.c_str(), &st);
    if (fd < 0) {
        // A font file that is there but did not open (out of descriptors
        // or memory) may open later; a missing one stays missing.
        *gone = !(stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode));
        return nullptr;
    }
    FT_Stream stream = new (std::nothrow) FT_StreamRec();
    if (stream == nullptr) {
        close(fd);
        *gone = false;
        return nullptr;
    }
    stream->descriptor.value = fd;
    stream->size = static_cast<unsigned long>(st.st_size);
    stream->read = read_font;
    stream->close = close_font;
    FT_Open_Args args = {};
    args.flags = FT_OPEN_STREAM;
    args.stream = stream;
    // From here FreeType closes the stream, whether the face opens or not.
    FT_Face face = nullptr;
    if (FT_Error error = FT_Open_Face(library, &args, 0, &face)) {
        *gone = error != FT_Err_Out_Of_Memory;
        return nullptr;
    }
    font_face* result = new (std::nothrow) font_face(face);
    if (result == nullptr) {
        FT_Done_Face(face);
        *gone = false;
    }
    return result;
}

}  // namespace

font_face* font_manager::create_face(const char* name) {
    return create_face(name, nullptr);
}

font_face* font_manager::create_face(const char* name, bool* absent) {
    bool gone = true;
    font_face* face = nullptr;
    try {
        face = open_face(library_, name, &gone);
    } catch (const std::bad_alloc&) {
        gone = false;
    }
    if (absent != nullptr)
        *absent = face == nullptr && gone;
    return face;
}

}  // namespace kiv
