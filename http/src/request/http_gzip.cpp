// http_gzip.cpp --
//
//     Gzip of memory answers with deflate streams kept for re-use (see
//     http_gzip.h). deflateReset brings a used stream back to its start
//     without giving its windows back, and the compressed bytes pass
//     through a fixed area of the stream that is already in memory, so
//     an answer costs the compression itself and one copy of its result.
//
//     The streams wait in a small shelf between answers rather than in a
//     thread-local object: the C library registers the destructor of
//     such an object at its first use on each thread, and ends the
//     process when that registration finds no memory.

#include "request/http_gzip.h"

#include <zlib.h>

#include <climits>
#include <memory>
#include <mutex>
#include <new>

namespace kiv {

namespace {

const int gzip_level = 1;
const int gzip_window_bits = 15 + 16;  // the largest window, gzip framing
const int gzip_mem_level = 8;
const size_t chunk_size = 64 * 1024;  // the output area; larger results take several rounds

// A deflate stream and its output area, made for an answer when the
// shelf is empty and put back on it afterwards.
struct deflater {
    z_stream stream{};                 // ready only when `ready`
    bool ready = false;                // deflateInit2 succeeded and deflateEnd is due
    std::unique_ptr<Bytef[]> chunk;    // chunk_size bytes; null until the first use

    deflater() = default;
    deflater(const deflater&) = delete;
    deflater& operator=(const deflater&) = delete;
    ~deflater() {
        if (ready)
            deflateEnd(&stream);
    }

    // Returns: whether the stream stands at the start of a new member.
    bool start() {
        if (!chunk)
            chunk.reset(new Bytef[chunk_size]);
        if (ready)
            return deflateReset(&stream) == Z_OK;
        stream = z_stream{};
        ready = deflateInit2(&stream, gzip_level, Z_DEFLATED, gzip_window_bits, gzip_mem_level,
                             Z_DEFAULT_STRATEGY) == Z_OK;
        return ready;
    }
};

// The streams not in use. As many are made as answers are gzipped at
// once; at most shelf_size of them stay for the next answers.
const size_t shelf_size = 32;
struct deflater_shelf {
    std::mutex lock;
    deflater* idle[shelf_size] = {};  // owned; the first `count` are set
    size_t count = 0;
    ~deflater_shelf() {
        for (size_t i = 0; i < count; ++i)
            delete idle[i];
    }
};

deflater_shelf& shelf() {
    static deflater_shelf streams;
    return streams;
}

// A stream taken from the shelf, or made, for one answer; put back when
// it goes, also when the answer failed half-way (start() resets it).
class borrowed_deflater {
public:
    borrowed_deflater() {
        deflater_shelf& s = shelf();
        {
            std::lock_guard<std::mutex> hold(s.lock);
            if (s.count > 0)
                d_ = s.idle[--s.count];
        }
        if (d_ == nullptr)
            d_ = new (std::nothrow) deflater;
    }
    ~borrowed_deflater() {
        if (d_ == nullptr)
            return;
        deflater_shelf& s = shelf();
        {
            std::lock_guard<std::mutex> hold(s.lock);
            if (s.count < shelf_size) {
                s.idle[s.count++] = d_;
                return;
            }
        }
        delete d_;
    }
    borrowed_deflater(const borrowed_deflater&) = delete;
    borrowed_deflater& operator=(const borrowed_deflater&) = delete;
    // Returns: the stream, null when none could be made.
    deflater* get() const { return d_; }

private:
    deflater* d_ = nullptr;
};

}  // namespace

bool http_gzip_memory(const void* data, size_t size, std::string* out) {
    out->clear();
    if ((data == nullptr && size > 0) || size > UINT_MAX)
        return false;
    borrowed_deflater borrowed;
    if (borrowed.get() == nullptr)
        return false;
    deflater& d = *borrowed.get();
    z_stream& zs = d.stream;
    int result = Z_MEM_ERROR;
    try {
        if (!d.start())
            return false;
        zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
        zs.avail_in = static_cast<uInt>(size);
        do {
            zs.next_out = d.chunk.get();
            zs.avail_out = static_cast<uInt>(chunk_size);
            result = deflate(&zs, Z_FINISH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
                break;
            size_t produced = chunk_size - zs.avail_out;
            if (out->empty() && result != Z_STREAM_END)
                out->reserve(deflateBound(&zs, static_cast<uLong>(size)));
            out->append(reinterpret_cast<const char*>(d.chunk.get()), produced);
            // Z_BUF_ERROR with output space left means no progress at all.
            if (result == Z_BUF_ERROR && produced == 0)
                break;
        } while (result != Z_STREAM_END);
    } catch (const std::bad_alloc&) {
        result = Z_MEM_ERROR;
    }
    zs.next_in = nullptr;
    zs.next_out = nullptr;
    if (result != Z_STREAM_END) {
        // A failed stream is set up anew at the next answer.
        if (d.ready)
            deflateEnd(&zs);
        d.ready = false;
        out->clear();
        return false;
    }
    return true;
}

}  // namespace kiv
