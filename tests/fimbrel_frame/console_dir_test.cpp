/*
 * Tests the directory search calls against a fresh temporary directory from frame_test. dir_open
 * starts a search on a path, dir_read yields entries until it returns null, and dir_close releases
 * the search. The list helper runs that whole cycle and collects the names. The tests check the
 * error number for each bad path, trailing separators, directory attributes, and that a closed
 * search is refused.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "console/dir.h"
#include "frame_fixture.h"

namespace {

class dir_test : public frame_test {
protected:
    // Collects every name that a full open, read and close cycle yields, and stores the attributes
    // of the a.bin entry when file_attr is given. A failed open is recorded and returns an empty
    // set, so the caller's comparison fails instead of the loop reading a null search.
    std::set<std::string> list(const std::string& path, unsigned* file_attr = nullptr)
    {
        std::set<std::string> names;
        dir_search* s = dir_open(path.c_str());
        EXPECT_NE(s, nullptr) << path << " errno " << errno;
        if (s == nullptr)
            return names;
        while (const dir_entry* e = dir_read(s)) {
            names.insert(e->name);
            if (file_attr && std::string(e->name) == "a.bin")
                *file_attr = e->attributes;
        }
        EXPECT_EQ(errno, 0) << "the end of a search is not an error";
        EXPECT_EQ(dir_close(s), 0);
        return names;
    }
};

TEST_F(dir_test, OpenRefusesBadPathsWithTheirErrorNumbers)
{
    std::string file = write_file("a.bin", "x");
    // Wildcard patterns count as missing paths. A path through a regular file gives ENOTDIR even
    // with a trailing separator, and a 258-character name gives ENAMETOOLONG.
    struct {
        std::string path;
        int error;
    } cases[] = {
        {"", ENOENT},
        {temp_dir + "/*.bin", ENOENT},
        {temp_dir + "/a?bin", ENOENT},
        {temp_dir + "/missing", ENOENT},
        {temp_dir + "/missing/deeper", ENOENT},
        {file, ENOTDIR},
        {file + "/", ENOTDIR},
        {std::string(258, 'd'), ENAMETOOLONG},
    };
    for (const auto& c : cases) {
        // errno is cleared first so the expected number can only have come from this dir_open
        // call.
        errno = 0;
        EXPECT_EQ(dir_open(c.path.c_str()), nullptr) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
}

TEST_F(dir_test, ListsEntriesWithDirectoryAttributes)
{
    write_file("a.bin", "x");
    std::filesystem::create_directory(temp_dir + "/sub");
    unsigned attr = 0;
    std::set<std::string> expected = {".", "..", "a.bin", "sub"};
    EXPECT_EQ(list(temp_dir, &attr), expected);
    EXPECT_EQ(attr & DIR_ATTR_DIRECTORY, 0u);
    EXPECT_EQ(list(temp_dir + "//"), expected) << "trailing separators are dropped";

    // An empty directory still yields its two dot entries, and both carry the directory attribute.
    dir_search* s = dir_open((temp_dir + "/sub").c_str());
    ASSERT_NE(s, nullptr);
    int directories = 0;
    while (const dir_entry* e = dir_read(s))
        directories += (e->attributes & DIR_ATTR_DIRECTORY) != 0;
    EXPECT_EQ(directories, 2) << ". and .. of an empty directory";
    EXPECT_EQ(dir_close(s), 0);
}

TEST_F(dir_test, RootAndDotNeedNoExistenceCheck)
{
    // The fixture's directory lives under /tmp, so the root listing must contain tmp.
    EXPECT_TRUE(list("/").count("tmp"));
    EXPECT_FALSE(list(temp_dir + "/.").empty());
}

TEST_F(dir_test, ReadAndCloseRefuseARecordThatIsNotAnOpenSearch)
{
    dir_search* s = dir_open(temp_dir.c_str());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dir_close(s), 0);
    // After the first close, a second close and a read of the same record both return failure with
    // EBADF; a null record is refused by close as well.
    errno = 0;
    EXPECT_EQ(dir_close(s), -1) << "closed twice";
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(dir_read(s), nullptr);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(dir_close(nullptr), -1);
}

}  // namespace
