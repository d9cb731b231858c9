// Reading a board's files: paths resolved (symlinks included) and kept inside the board's
// folder, only regular files read, and a size limit for every kind of input file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "model/board.h"
#include "model/input_file.h"
#include "tests/sim_command_support.h"

namespace {

using model::InputError;
using model::InputFolder;
using sim_report_test::ScratchFolder;
using sim_report_test::WriteText;
namespace fs = std::filesystem;

// The message of the InputError that reading throws, or "read" when it reads.
template <typename Read> std::string Refusal(Read read) {
    try {
        read();
        // Only an InputError becomes text. An exception of another type goes through and fails the
        // calling test.
        return "read";
    } catch (const InputError& e) {
        return e.what();
    }
}

// Lays out a board folder next to an "outside" folder under one scratch folder. The two hold
// different texts, so a read that strays outside the board shows up in the bytes as well as in the
// missing refusal.
class InputFolderTest : public testing::Test {
protected:
    void SetUp() override {
        board = scratch.path() / "board";
        outside = scratch.path() / "outside";
        fs::create_directories(board / "sub");
        fs::create_directories(outside);
        WriteText(board / "table.aml", "inside");
        WriteText(board / "sub" / "nested.aml", "nested");
        WriteText(outside / "secret", "secret");
    }
    // Returns "read" or the refusal's message. The bytes are compared inside the callable, so that
    // check runs only when the read succeeds; a wrong file is then reported as a failure even
    // though "read" is returned.
    std::string Read(const std::string& relative,
                     const model::InputLimit& limit = model::TABLE_FILE_LIMIT) {
        InputFolder folder(board.string());
        return Refusal([&] {
            std::vector<uint8_t> bytes = folder.Read(relative, limit);
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), contents) << relative;
        });
    }
    ScratchFolder scratch;
    fs::path board, outside;
    // Has to equal the text SetUp puts into table.aml, because each read that is expected to
    // succeed through Read ends at that file.
    std::string contents = "inside";
};

TEST_F(InputFolderTest, SymlinksAreFollowedOnlyWhileTheyStayInsideTheBoardsFolder) {
    fs::create_symlink("table.aml", board / "alias.aml");
    fs::create_symlink(board / "table.aml", board / "absolute-alias.aml");
    // A relative target is resolved from the folder holding the link: from board/sub,
    // "../table.aml" arrives at board/table.aml. The ".." alone is therefore no reason to refuse.
    fs::create_symlink("../table.aml", board / "sub" / "up.aml");
    fs::create_symlink(outside / "secret", board / "oem.aml");
    fs::create_symlink("/etc/passwd", board / "passwd.aml");
    fs::create_symlink(outside, board / "linked");
    // Creating a link does not need its target to exist, so a link can name itself. Following it
    // would never end, and the read has to report that as an error.
    fs::create_symlink("loop.aml", board / "loop.aml");

    EXPECT_EQ(Read("table.aml"), "read");
    EXPECT_EQ(Read("alias.aml"), "read");
    EXPECT_EQ(Read("absolute-alias.aml"), "read");
    EXPECT_EQ(Read("sub/up.aml"), "read");
    // Goes down and up again without leaving the board, while "../outside/secret" below uses the
    // same ".." to climb out and is refused.
    EXPECT_EQ(Read("sub/../table.aml"), "read");
    struct Case {
        const char* path;
        const char* message;
    };
    const Case refused[] = {
        {"oem.aml", "\"oem.aml\" leads outside the board's folder"},
        {"passwd.aml", "(it resolves to /etc/passwd)"},
        {"linked/secret", "\"linked/secret\" leads outside the board's folder"},
        {"../outside/secret", "leads outside the board's folder"},
        {"/etc/passwd", "is not a path relative to the board's folder"},
        {"", "is not a path relative to the board's folder"},
        {"nothere.aml", "\"nothere.aml\" does not exist"},
        {"loop.aml", "symlink loop"},
        {"table.aml/x", "not a folder"},
    };
    for (const Case& c : refused) {
        std::string message = Read(c.path);
        // Looks for a fragment, so the rest of the wording is free to change. For passwd.aml the
        // fragment is the resolved target, which shows that the message tells where the link led.
        EXPECT_NE(message.find(c.message), std::string::npos) << c.path << ": " << message;
    }
}

TEST_F(InputFolderTest, OnlyRegularFilesAreReadAndAFifoDoesNotHang) {
    // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would wait
    // forever. The test finishes only if the file's type is found out without such an open.
    ASSERT_EQ(mkfifo((board / "fifo.aml").c_str(), 0600), 0);
    EXPECT_EQ(Read("fifo.aml"), "\"fifo.aml\" is a FIFO, not a regular file");
    EXPECT_EQ(Read("sub"), "\"sub\" is a folder, not a regular file");
    EXPECT_EQ(Read("."), "\".\" is a folder, not a regular file");
    // The board file named on the command line: any path, but a regular file all the same.
    for (const char* path : {"/dev/zero", "/dev/null"}) {
        // ReadInputFile takes no board folder, so an absolute path is no ground for refusal here
        // and the type alone decides. Its message gives the path without the quotes that
        // InputFolder puts around a relative name.
        EXPECT_EQ(Refusal([&] { model::ReadInputFile(path, model::BOARD_FILE_LIMIT); }),
                  std::string(path) + " is a device, not a regular file");
    }
    EXPECT_EQ(Refusal([&] {
                  model::ReadInputFile((board / "fifo.aml").string(), model::BOARD_FILE_LIMIT);
              }),
              (board / "fifo.aml").string() + " is a FIFO, not a regular file");
}

TEST_F(InputFolderTest, EveryKindOfFileHasItsSizeLimit) {
    struct Case {
        model::InputLimit limit;
        const char* message;
    };
    const Case cases[] = {
        {model::TABLE_FILE_LIMIT, "more than the 64 MiB limit for a table file"},
        {model::VARIABLE_FILE_LIMIT, "more than the 1 MiB limit for a variable file"},
        {model::BOARD_FILE_LIMIT, "more than the 16 MiB limit for a board file"},
    };
    // Probes both sides of each limit: a file of exactly the limit is read whole, and one byte
    // more is refused. For the 1 MiB limit, 1048576 bytes pass and the message for the other file
    // has to say 1048577 bytes.
    for (const Case& c : cases) {
        // Sparse files: the limit is checked before anything is read.
        fs::path atLimit = board / "at-limit", overLimit = board / "over-limit";
        // resize_file works only on an existing file, so both are created empty before they are
        // stretched.
        WriteText(atLimit, "");
        WriteText(overLimit, "");
        fs::resize_file(atLimit, c.limit.bytes);
        fs::resize_file(overLimit, c.limit.bytes + 1);
        InputFolder folder(board.string());
        // Calls the folder directly because the fixture's Read would compare these zero bytes with
        // "inside" and fail.
        EXPECT_EQ(folder.Read("at-limit", c.limit).size(), c.limit.bytes);
        EXPECT_EQ(Refusal([&] { folder.Read("over-limit", c.limit); }),
                  "\"over-limit\" is " + std::to_string(c.limit.bytes + 1) + " bytes, " +
                      c.message);
    }
}

TEST_F(InputFolderTest, NamesListsAFolderInsideTheBoardsFolder) {
    fs::create_symlink(outside, board / "linked");
    InputFolder folder(board.string());
    EXPECT_EQ(folder.Names("sub"), std::vector<std::string>{"nested.aml"});
    // The empty name means the board's folder itself here, although Read refuses it. Folders and
    // links are listed along with files, and the expected order is alphabetical.
    EXPECT_EQ(folder.Names(""), (std::vector<std::string>{"linked", "sub", "table.aml"}));
    // The link appears in its parent's listing, but listing through it is refused, just as reading
    // through it is.
    EXPECT_NE(Refusal([&] { folder.Names("linked"); }).find("leads outside"), std::string::npos);
}

// Through the board: the message names the board file and the key, and says what is wrong.
TEST_F(InputFolderTest, ABoardNamingAFileOutsideItsFolderIsRefusedByKey) {
    fs::create_symlink("/etc/passwd", board / "oem.aml");
    fs::create_symlink(outside / "secret", board / "setup.bin");
    WriteText(board / "board.json", R"({"acpi": {"preinstalled": ["oem.aml"]}})");
    WriteText(board / "variables.json",
              R"({"variables": [{"name": "Setup", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9",)"
              R"( "file": "setup.bin"}]})");
    struct Case {
        const char* file;
        const char* key;
    };
    for (const Case& c : {Case{"board.json", "acpi.preinstalled[0]"},
                          Case{"variables.json", "variables[0].file"}}) {
        std::string path = (board / c.file).string();
        try {
            // Both the loading and the parsing are inside the try, so it does not matter which of
            // them reads the named file. The refusal has to arrive as a BoardError, since no other
            // type is caught here.
            model::ParseBoard(model::BoardSourceFromFile(path));
            ADD_FAILURE() << c.file << " was accepted";
        } catch (const model::BoardError& e) {
            std::string message = e.what();
            // rfind with position 0 can match only at the start, so this tests a prefix: the board
            // file's path, then for the first case key "acpi.preinstalled[0]", with the index of
            // the offending entry.
            EXPECT_EQ(
                message.rfind(path + ": key \"" + c.key + "\": expected a readable file; ", 0), 0u)
                << message;
            EXPECT_NE(message.find("leads outside the board's folder"), std::string::npos)
                << message;
        }
    }
}

} // namespace
