// sync_bench.cpp --
//
//     What it costs that saved files outlast a power cut. Each save is
//     timed where it is synced (an ordinary folder: the temporary synced
//     before its rename, the folder after) and, as the same code, in the
//     framework's temp folder, whose files (caches) are not synced: a
//     viewer settings save (a changed window position), a 1 MiB
//     kiv_write_binary_file and a zip archive of 1,000 small entries
//     written through "svc_zip". The 1 MiB write is also set against the
//     same steps in plain POSIX calls (write, fsync, rename, fsync of the
//     folder), as SQLite and GLib's g_file_set_contents do them. Every
//     file written is read back and compared before the timing.

#include <kiv/core/auto_ptr.h>
#include <kiv/core/env.h>
#include <kiv/core/files.h>
#include <kiv/core/i_core.h>
#include <kiv/zip/i_zip.h>

#include "settings.h"
#include "zip_bench_session.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

const long tmpfs_magic = 0x01021994;

// The framework's temp folder for the run (TEMP), whose files are not
// synced; removed at the end.
std::string& cache_folder() {
    static std::string folder;
    return folder;
}

// Returns: the folder where saves are synced (ordinary) or not (cache).
std::string folder(bool synced) {
    return synced ? kiv_bench::zip_root() : cache_folder();
}

const std::string& megabyte() {
    static std::string data = [] {
        std::string text;
        unsigned state = 3;
        while (text.size() < (1u << 20)) {
            state = state * 1103515245u + 12345u;
            text += static_cast<char>('a' + (state >> 16) % 26);
        }
        return text;
    }();
    return data;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The settings file of each folder, kept open for the run as the viewer
// keeps its own.
std::unique_ptr<kiv_viewer::settings_file>& settings(bool synced) {
    static std::unique_ptr<kiv_viewer::settings_file> files[2];
    return files[synced ? 1 : 0];
}

std::string settings_path(bool synced) {
    return folder(synced) + "/ozm_viewer/ozm_viewer.conf";
}

bool save_settings(bool synced, long x) {
    std::unique_ptr<kiv_viewer::settings_file>& file = settings(synced);
    if (!file) {
        mkdir((folder(synced) + "/ozm_viewer").c_str(), 0700);
        file.reset(new kiv_viewer::settings_file(settings_path(synced)));
        file->Write(kiv_viewer::key_perspective,
                    "layout2|name=ID_VIEW_MAPS;caption=List maps;state=2099196;dir=3;layer=0;row=0;pos=0;"
                    "prop=100000;bestw=-1;besth=100;minw=150;minh=150;maxw=-1;maxh=-1;floatx=-1;floaty=-1;"
                    "floatw=-1;floath=-1|name=ID_VIEW_LAYERS;caption=Tags & layers;state=2099196;dir=2;"
                    "layer=0;row=0;pos=0;prop=100000;bestw=150;besth=-1;minw=150;minh=150;maxw=-1;maxh=-1|");
        file->Write(kiv_viewer::key_cx, 1024L);
        file->Write(kiv_viewer::key_cy, 768L);
    }
    file->Write(kiv_viewer::key_x, x);
    return file->Flush();
}

bool write_megabyte(bool synced) {
    const std::string& data = megabyte();
    return kiv_write_binary_file((folder(synced) + "/one.bin").c_str(), data.data(), unsigned(data.size()));
}

// The reference: the steps of a synced replacement in plain calls.
bool write_megabyte_posix() {
    const std::string& data = megabyte();
    const std::string target = kiv_bench::zip_root() + "/posix.bin";
    const std::string temp = target + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok && rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    int dir = open(kiv_bench::zip_root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dir >= 0 && fsync(dir) == 0;
    if (dir >= 0)
        close(dir);
    return ok;
}

bool write_zip(bool synced) {
    auto_ptr_t<kiv::i_zip_writer> writer(
        kiv_bench::zip()->open_writer((folder(synced) + "/entries.zip").c_str()));
    if (!writer)
        return false;
    bool ok = true;
    for (int i = 0; i < 1000 && ok; ++i) {
        std::string text = "entry " + std::to_string(i) + ": " + megabyte().substr(size_t(i) * 97, 120);
        ok = writer->write_text_file(text.c_str(), ("e/" + std::to_string(i) + ".txt").c_str());
    }
    return ok;  // the archive is completed as the last reference goes
}

void bm_settings_save(benchmark::State& state) {
    bool synced = state.range(0) != 0;
    long x = 0;
    for (auto _ : state)
        if (!save_settings(synced, 100 + (x++ % 500)))
            state.SkipWithError("the settings were not saved");
}

void bm_write_1mb(benchmark::State& state) {
    bool synced = state.range(0) != 0;
    for (auto _ : state)
        if (!write_megabyte(synced))
            state.SkipWithError("kiv_write_binary_file failed");
}

void bm_write_1mb_posix(benchmark::State& state) {
    for (auto _ : state)
        if (!write_megabyte_posix())
            state.SkipWithError("the POSIX write failed");
}

void bm_zip_1000(benchmark::State& state) {
    bool synced = state.range(0) != 0;
    for (auto _ : state)
        if (!write_zip(synced))
            state.SkipWithError("the archive was not written");
}

// Arguments: 1 where the file is synced, 0 in the temp folder.
BENCHMARK(bm_settings_save)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_write_1mb)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_write_1mb_posix)->Unit(benchmark::kMicrosecond);
BENCHMARK(bm_zip_1000)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// Each save, once in each folder, gives back what was saved.
void checks() {
    for (bool synced : {true, false}) {
        const std::string where = synced ? " (synced)" : " (temp folder)";
        kiv_bench::check(save_settings(synced, 77) &&
                             read_file(settings_path(synced)).find("x=77\n") != std::string::npos,
                         "settings save" + where);
        kiv_bench::check(write_megabyte(synced) && read_file(folder(synced) + "/one.bin") == megabyte(),
                         "1 MiB write" + where);
        bool zipped = write_zip(synced);
        auto_ptr_t<kiv::i_zip_reader> reader(
            kiv_bench::zip()->open_reader((folder(synced) + "/entries.zip").c_str()));
        char* last = reader ? reader->get_text_file("e/999.txt") : nullptr;
        kiv_bench::check(zipped && last != nullptr && std::string(last).compare(0, 11, "entry 999: ") == 0,
                         "zip of 1,000 entries" + where);
        std::free(last);
    }
    kiv_bench::check(write_megabyte_posix() && read_file(kiv_bench::zip_root() + "/posix.bin") == megabyte(),
                     "1 MiB write (POSIX steps)");
}

// Says where a ratio far from 1 comes from, and when it cannot show.
void after() {
    struct statfs fs;
    if (statfs(kiv_bench::zip_root().c_str(), &fs) == 0 && static_cast<long>(fs.f_type) == tmpfs_magic)
        std::printf("note: %s is a tmpfs, where a sync costs nothing: run with TMPDIR on a disk\n",
                    kiv_bench::zip_root().c_str());
    std::printf("note: a synced save waits for the disk to take its bytes and its folder's new name, an "
                "unsynced one only fills the page cache; on a disk the first ratios are therefore well above "
                "1 (a sync costs about the same for a small file as for 1 MiB, so the settings ratio is the "
                "largest), and the zip ratio is lower as one sync serves 1,000 entries\n");
    settings(true).reset();
    settings(false).reset();
}

}  // namespace

int main(int argc, char** argv) {
    cache_folder() = kiv_test::make_temp_folder("kiv_sync_bench_cache_");
    if (cache_folder().empty() || !kiv_set_env("TEMP", cache_folder().c_str()))
        return 1;
    int rc = kiv_bench::run_zip_bench(
        "sync_bench", argc, argv,
        {{"settings save, synced vs temp folder", "bm_settings_save/1", "bm_settings_save/0"},
         {"1 MiB kiv_write_file, synced vs temp folder", "bm_write_1mb/1", "bm_write_1mb/0"},
         {"1 MiB kiv_write_file vs write+fsync+rename+folder fsync", "bm_write_1mb/1", "bm_write_1mb_posix"},
         {"zip of 1,000 entries, synced vs temp folder", "bm_zip_1000/1", "bm_zip_1000/0"}},
        checks, after);
    std::error_code ignored;
    std::filesystem::remove_all(cache_folder(), ignored);
    return rc;
}
