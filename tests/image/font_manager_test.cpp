// font_manager_test.cpp --
//
//     Opening faces from the font folder: the name rules, the folder
//     variable, and the face's size and glyph count as FreeType reports
//     them for the same file.

#include <kiv/image/font_manager.h>

#include "../core/fifo_watch.h"
#include "font_fixtures.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <memory>

#include <sys/stat.h>

namespace {

// Returns: how many descriptors the process holds.
int open_descriptors() {
    // Every entry readdir returns is counted, including ".", ".." and the descriptor opendir
    // holds; the tests only compare two counts taken the same way, so these cancel out. If opendir
    // fails, the count stays 0.
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    while (dir != nullptr && readdir(dir) != nullptr)
        ++count;
    if (dir != nullptr)
        closedir(dir);
    return count;
}

}  // namespace

using namespace kiv;
using namespace kiv_test;

// The face from the manager and a raw FreeType face opened on the same file must agree on the
// glyph count, and get_glyph must return the face's own glyph slot.
TEST_F(font_folder, a_face_opens_by_name_from_the_font_folder) {
    std::unique_ptr<font_face> face(manager.create_face("DejaVuSans-Bold"));
    ASSERT_NE(face, nullptr);
    raw_face raw("DejaVuSans-Bold", 16);
    EXPECT_EQ(face->get_num_glyphs(), unsigned(raw.face()->num_glyphs));
    EXPECT_STREQ(face->get_face()->style_name, "Bold");
    EXPECT_EQ(face->get_glyph(), face->get_face()->glyph);
}

TEST_F(font_folder, set_pixel_size_sets_the_nominal_height) {
    std::unique_ptr<font_face> face(manager.create_face("DejaVuSans"));
    ASSERT_NE(face, nullptr);
    // A pixel size of 24 must appear as 24 in both ppem fields of the face's active size.
    ASSERT_TRUE(face->set_pixel_size(24));
    EXPECT_EQ(face->get_face()->size->metrics.y_ppem, 24);
    EXPECT_EQ(face->get_face()->size->metrics.x_ppem, 24);
}

TEST_F(font_folder, missing_null_and_empty_names_give_no_face) {
    EXPECT_EQ(manager.create_face("NoSuchFace"), nullptr);
    EXPECT_EQ(manager.create_face(nullptr), nullptr);
    EXPECT_EQ(manager.create_face(""), nullptr);
}

TEST_F(font_folder, a_name_with_a_path_separator_never_leaves_the_font_folder) {
    // The real file exists one level up from a folder inside the font
    // folder, yet the name is refused.
    ASSERT_EQ(mkdir(fonts.file("sub").c_str(), 0700), 0);
    // With the folder set to sub, "../DejaVuSans" would reach the real file if the name were
    // joined as it stands; the slash and the backslash are both refused.
    kiv_set_env("KIV_FONT_PATH", fonts.file("sub").c_str());
    EXPECT_EQ(manager.create_face("../DejaVuSans"), nullptr);
    EXPECT_EQ(manager.create_face("..\\DejaVuSans"), nullptr);
    // Restoring the folder and opening the plain name shows that the refusal came from the
    // separator, not from a missing file.
    kiv_set_env("KIV_FONT_PATH", fonts.path().c_str());
    std::unique_ptr<font_face> face(manager.create_face("DejaVuSans"));
    EXPECT_NE(face, nullptr);
}

TEST_F(font_folder, an_unset_or_empty_font_path_gives_no_face) {
    // Passing nullptr unsets the variable; with no folder to search, no face opens, even for a
    // name that exists.
    kiv_set_env("KIV_FONT_PATH", nullptr);
    EXPECT_EQ(manager.create_face("DejaVuSans"), nullptr);
    // An empty value unsets the variable too; the working directory is
    // never searched.
    kiv_set_env("KIV_FONT_PATH", "");
    EXPECT_EQ(manager.create_face("DejaVuSans"), nullptr);
}

TEST_F(font_folder, a_file_that_is_not_a_font_gives_no_face) {
    FILE* f = fopen(fonts.file("Broken.ttf").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("not a TrueType file", f);
    fclose(f);
    // The name finds Broken.ttf, which is refused for its contents.
    EXPECT_EQ(manager.create_face("Broken"), nullptr);
}

TEST_F(font_folder, a_fifo_named_as_a_font_is_refused_without_being_opened) {
    std::string fifo = fonts.file("Pipe.ttf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    font_face* face = nullptr;
    EXPECT_FALSE(opens_fifo(fifo, [&] { face = manager.create_face("Pipe"); }));
    EXPECT_EQ(face, nullptr);
    delete face;
}

TEST_F(font_folder, a_face_gives_back_its_file_when_deleted_and_a_refused_file_is_not_kept) {
    FILE* f = fopen(fonts.file("Broken.ttf").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("not a TrueType file", f);
    fclose(f);
    // Taken after the broken file is written and closed, so the baseline holds only what is
    // already open.
    int before = open_descriptors();
    EXPECT_EQ(manager.create_face("Broken"), nullptr);
    EXPECT_EQ(open_descriptors(), before);
    std::unique_ptr<font_face> face(manager.create_face("DejaVuSans"));
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(face->set_pixel_size(20));
    EXPECT_EQ(FT_Load_Char(face->get_face(), 'g', FT_LOAD_RENDER), 0);
    EXPECT_GT(face->get_glyph()->bitmap.rows, 0u);
    // Deleting a face that has rendered a glyph must bring the count back to the baseline, so the
    // face gives back its file.
    face.reset();
    EXPECT_EQ(open_descriptors(), before);
}

TEST(font_manager, a_manager_without_init_opens_nothing) {
    temp_dir fonts;
    ASSERT_EQ(symlink(dejavu_file("DejaVuSans").c_str(), fonts.file("DejaVuSans.ttf").c_str()), 0);
    std::string saved;
    bool had = kiv_get_env("KIV_FONT_PATH", saved);
    kiv_set_env("KIV_FONT_PATH", fonts.path().c_str());
    font_manager manager;
    // A manager that was never initialised opens nothing, though the folder holds the linked file;
    // once init succeeds, the same name opens.
    EXPECT_EQ(manager.create_face("DejaVuSans"), nullptr);
    ASSERT_TRUE(manager.init());
    std::unique_ptr<font_face> face(manager.create_face("DejaVuSans"));
    EXPECT_NE(face, nullptr);
    face.reset();
    kiv_set_env("KIV_FONT_PATH", had ? saved.c_str() : nullptr);
}
