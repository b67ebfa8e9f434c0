/*
 * Runs the saving and loading of the four-line network text (node count, edge count, two lines of
 * numbers) against real files and in-memory streams. The fixture gives a test its own folder;
 * Touch puts a file there, the call under test appends to it, replaces it or reads it, and
 * Contents gives back the raw bytes for comparison. SaveGraphFile needs a file that already
 * exists, which Touch provides, while SaveGraphFileAs may create one. Loading hands back the two
 * number lines and a kind worked out from the counts.
 */
#include "io/FilesWork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "model/Errors.h"
#include "model/TypesUnit.h"
#include "support/FileSizeLimit.h"

namespace attainex {
namespace {

namespace fs = std::filesystem;

class FilesWorkTest : public ::testing::Test {
protected:
    // The folder name holds the test's name, so tests run side by side in separate processes do
    // not share files. Whatever an interrupted run left under the same name is removed first, or
    // the count of directory entries in the save-as test could be off.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("attainex-files-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const char* name) const { return (dir_ / name).string(); }
    // The stream is a temporary that dies at the end of its statement, so the bytes are flushed
    // and the file is closed before the path is returned. Opening truncates: a second Touch of the
    // same name replaces the earlier contents, which the loops below depend on.
    std::string Touch(const char* name, const std::string& contents = "") const {
        std::ofstream(Path(name), std::ios::binary) << contents;
        return Path(name);
    }
    // Binary mode keeps \r\n as it was written, so comparisons see the exact line ends. A missing
    // file gives an empty string, just as an empty one does, so absence has to be tested with
    // fs::exists.
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir_;
};

// The first form has 6 offsets for 5 nodes and 10 arcs for 5 edges, since an edge is listed from
// both its ends: node 1 owns entries 0 and 1 (4,5), node 4 owns entries 4 to 7 (1,2,3,5). The
// second save adds the same network as the pairs 1-4, 1-5, 2-4, 3-4 and 4-5, and loading must not
// run on into it.
TEST_F(FilesWorkTest, SaveAppendsFourLinesAndLoadReadsTheFirstNetwork) {
    const std::string file = Touch("graph.txt");
    SaveGraphFile(file, "0,2,3,4,8,10", "4,5,4,4,1,2,3,5,1,4", KindKAOFO);
    EXPECT_EQ(Contents(file), "5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n");
    SaveGraphFile(file, "1,1,2,3,4", "4,5,4,4,5", KindEdgeList);
    EXPECT_EQ(Contents(file), "5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n5\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n");

    std::string first, second, kind;
    LoadGraphFile(file, first, second, kind);
    EXPECT_EQ(first, "0,2,3,4,8,10");
    EXPECT_EQ(second, "4,5,4,4,1,2,3,5,1,4");
    EXPECT_EQ(kind, KindKAOFO);
}

TEST_F(FilesWorkTest, LoadRecognisesTheFormByItsCounts) {
    struct Case {
        const char* contents;
        const char* kind;
        const char* why;
    };
    const Case cases[] = {
        {"5\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n", KindEdgeList, "edge list"},
        {"77\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n", KindEdgeList, "line 1 is not compared for an edge list"},
        {"5\n5\n0,2,3,4,8,10\n4,5,4,4,1,2,3,5,1,4\n", KindKAOFO, "LF line ends"},
        {"5\r\n5\r\n0,2,3,4,8,10,\r\n4,5,4,4,1,2,3,5,1,4\r\n", KindUnknown, "trailing comma counts one more"},
        {"5\r\n5\r\n0,2,3,4,8,10\r\n", KindUnknown, "missing fourth line reads empty"},
        {"1\r\n1\r\n\r\n\r\n", KindEdgeList, "empty lines count one entry each"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string file = Touch("load.txt", c.contents);
        std::string first, second, kind;
        LoadGraphFile(file, first, second, kind);
        EXPECT_EQ(kind, c.kind);
    }
}

TEST_F(FilesWorkTest, LoadErrors) {
    std::string first, second, kind;
    EXPECT_THROW(LoadGraphFile(Path("missing.txt"), first, second, kind), FileError);
    EXPECT_THROW(LoadGraphFile(dir_.string(), first, second, kind), FileError);
    // A text that ends before both counts are read gives the same error type as a count that is no
    // number or lies outside the 16-bit range, such as 70000 or -1.
    for (const char* contents : {"", "5\r\n", "x\r\n5\r\n1\r\n2\r\n", "70000\r\n5\r\n1\r\n2\r\n", "5\r\n-1\r\n1\r\n2\r\n"}) {
        SCOPED_TRACE(contents);
        EXPECT_THROW(LoadGraphFile(Touch("bad.txt", contents), first, second, kind), ConversionError);
    }
}

TEST_F(FilesWorkTest, ErrorsCarryTheFileTheLineAndTheText) {
    std::string first, second, kind;
    // Catching the base class lets one helper serve both FileError and ConversionError.
    // ADD_FAILURE records a missing exception without leaving the lambda, so a default ErrorInfo
    // still has to be returned.
    const auto info = [&](auto action) {
        try {
            action();
        } catch (const Error& e) {
            return e.Info();
        }
        ADD_FAILURE() << "no error";
        return ErrorInfo{};
    };
    const std::string missing = Path("missing.txt");
    ErrorInfo e = info([&] { LoadGraphFile(missing, first, second, kind); });
    EXPECT_EQ(e.kind, ErrorKind::FileMissing);
    EXPECT_EQ(e.text, missing);
    e = info([&] { LoadGraphFile(dir_.string(), first, second, kind); });
    EXPECT_EQ(e.kind, ErrorKind::FileIsFolder);
    e = info([&] { SaveGraphFile(missing, "0,1,2", "2,1", KindKAOFO); });
    EXPECT_EQ(e.kind, ErrorKind::FileMissing);
    // One offset stands for 0 nodes, as nodes are the offsets less one, so there is nothing to
    // write even though the file exists.
    e = info([&] { SaveGraphFile(Touch("empty.txt"), "0", "", KindKAOFO); });
    EXPECT_EQ(e.kind, ErrorKind::NothingWritten);
    EXPECT_EQ(e.count, 0u);  // nodes
    EXPECT_EQ(e.other, 0u);  // edges

    const std::string bad = Touch("bad.txt", "5\r\nfive\r\n1\r\n2\r\n");
    e = info([&] { LoadGraphFile(bad, first, second, kind); });
    EXPECT_EQ(e.kind, ErrorKind::NotAWholeNumber);
    EXPECT_EQ(e.where.field, Field::EdgeCount);
    EXPECT_EQ(e.where.entry, 2u);  // the line
    EXPECT_EQ(e.where.source, "\"" + bad + "\"");
    EXPECT_EQ(e.text, "five");
}

// Each of the two lines has 200001 entries in 400001 characters, which is still below
// LongestFileLine. In the second file, 2 nodes and 5 edges would need 3 and 10 entries, or 5 and
// 5, so the kind is unknown, yet the text must come back uncut.
TEST_F(FilesWorkTest, LongLinesLoad) {
    std::string line3 = "1", line4 = "2";
    for (int i = 0; i < 200000; ++i) line3 += ",1", line4 += ",2";  // about a megabyte
    const std::string file = Touch("long.txt", "2\r\n200001\r\n" + line3 + "\r\n" + line4 + "\r\n");
    std::string first, second, kind;
    EXPECT_THROW(LoadGraphFile(file, first, second, kind), ConversionError);  // 200001 edges do not fit 16 bits
    const std::string file2 = Touch("long2.txt", "2\r\n5\r\n" + line3 + "\r\n" + line4 + "\r\n");
    LoadGraphFile(file2, first, second, kind);
    EXPECT_EQ(kind, KindUnknown);
    EXPECT_EQ(first.size(), line3.size());
}

// Some editors start a UTF-8 file with a byte-order mark; it is no part of the node count.
TEST_F(FilesWorkTest, ByteOrderMarkAtTheStartIsSkipped) {
    const std::string network = "5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n";
    std::string first, second, kind;
    LoadGraphFile(Touch("bom.txt", "\xEF\xBB\xBF" + network), first, second, kind);
    EXPECT_EQ(kind, KindKAOFO);
    EXPECT_EQ(first, "0,2,3,4,8,10");
    EXPECT_EQ(second, "4,5,4,4,1,2,3,5,1,4");

    // The literal is split after the mark because a hex escape takes in all hex digits that follow
    // it: "\xBF3" would be read as a single escape.
    std::istringstream in("\xEF\xBB\xBF" "3\n2\n1,2\n2,3\n");  // standard input, LF ends
    LoadGraphStream(in, "standard input", first, second, kind);
    EXPECT_EQ(kind, KindEdgeList);
    EXPECT_EQ(first, "1,2");

    // Only at the very start: elsewhere the bytes stay and are refused, escaped.
    std::istringstream later("5\r\n\xEF\xBB\xBF" "5\r\n1\r\n2\r\n");
    try {
        LoadGraphStream(later, "standard input", first, second, kind);
        FAIL() << "no error";
    } catch (const ConversionError& e) {
        EXPECT_NE(std::string(e.what()).find("\"\\ufeff5\""), std::string::npos) << e.what();
    }
}

// A stream of `total` copies of one character without a line end, that counts
// what was taken from it.
class EndlessLine : public std::streambuf {
public:
    EndlessLine(char c, std::size_t total) : total_(total) { chunk_.fill(c); }
    // What was handed over in chunks, less what still lies unread in the get area. Before the
    // first refill both pointers are null and the result is 0.
    std::size_t Taken() const { return taken_ - static_cast<std::size_t>(egptr() - gptr()); }

protected:
    // The stream calls this when the get area is used up. The same chunk serves again without
    // refilling, as its characters are all equal; the minimum shortens the last one to keep to the
    // total. to_int_type keeps a character such as 0xFF from being taken for the end of the file.
    int_type underflow() override {
        if (taken_ >= total_) return traits_type::eof();
        const std::size_t n = std::min(chunk_.size(), total_ - taken_);
        taken_ += n;
        setg(chunk_.data(), chunk_.data(), chunk_.data() + n);
        return traits_type::to_int_type(chunk_[0]);
    }

private:
    std::array<char, 4096> chunk_{};
    std::size_t total_;
    std::size_t taken_ = 0;
};

TEST_F(FilesWorkTest, LineLongerThanAnyNetworkNeedsIsRefusedAtOnce) {
    std::string first, second, kind;
    // 64 MB of zeros without a line end: refused after the first half megabyte.
    EndlessLine zeros('0', std::size_t{64} << 20);
    std::istream in(&zeros);
    try {
        LoadGraphStream(in, "standard input", first, second, kind);
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(std::string(e.what()), "Line 1 of standard input is longer than any network file needs (more than " +
                                             std::to_string(LongestFileLine) + " characters)");
    }
    // One chunk of slack allows for a reader that takes its input in blocks.
    EXPECT_LE(zeros.Taken(), LongestFileLine + 4096);

    // The longest KAO text, with a blank on either side of every number, still loads.
    std::string longest = " 65535 ";
    // The first number takes 7 characters, each of the 65535 others 8, and the \r one more: 7 + 8
    // * 65535 + 1 = 524288. The \r therefore counts towards the limit.
    for (std::size_t k = 1; k < MaxNodes + 1; ++k) longest += ", 65535 ";
    longest += "\r";
    ASSERT_EQ(longest.size(), LongestFileLine);
    std::istringstream fits("65535\r\n1\r\n" + longest + "\n1,2\r\n");
    LoadGraphStream(fits, "standard input", first, second, kind);
    EXPECT_EQ(kind, KindKAOFO);
    // One character more on line 3 is refused, and the message names the line.
    std::istringstream over("65535\r\n1\r\n" + longest + "1\n1,2\r\n");
    try {
        LoadGraphStream(over, "\"net.txt\"", first, second, kind);
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("Line 3 of \"net.txt\" is longer"), std::string::npos) << e.what();
    }
}

TEST_F(FilesWorkTest, SaveErrors) {
    // The file must exist; no file is created.
    EXPECT_THROW(SaveGraphFile(Path("new.txt"), "0,1,2", "2,1", KindKAOFO), FileError);
    EXPECT_FALSE(fs::exists(Path("new.txt")));
    // A count of 0: nothing written, and the caller hears of it.
    const std::string file = Touch("zero.txt");
    EXPECT_THROW(SaveGraphFile(file, "0", "", KindKAOFO), FileError);
    EXPECT_THROW(SaveGraphFile(file, "1,2", "2,1", "Other"), FileError);
    EXPECT_EQ(Contents(file), "");
    EXPECT_THROW(SaveGraphFile(file, "0,1,x", "2,1", KindKAOFO), ConversionError);
}

TEST_F(FilesWorkTest, SaveAsWritesANewFileOrReplacesAWholeOne) {
    const std::string kaofo = "5\r\n5\r\n0,2,3,4,8,10\r\n4,5,4,4,1,2,3,5,1,4\r\n";
    SaveGraphFileAs(Path("new.txt"), "0,2,3,4,8,10", "4,5,4,4,1,2,3,5,1,4", KindKAOFO);
    EXPECT_EQ(Contents(Path("new.txt")), kaofo);
    // An existing file is replaced, not appended to.
    const std::string old = Touch("old.txt", kaofo + kaofo);
    SaveGraphFileAs(old, "1,1,2,3,4", "4,5,4,4,5", KindEdgeList);
    EXPECT_EQ(Contents(old), "5\r\n5\r\n1,1,2,3,4\r\n4,5,4,4,5\r\n");
    // The two entries are new.txt and old.txt; a third would be a leftover of the writing.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2) << "a part file was left";
}

TEST_F(FilesWorkTest, SaveAsThatFailsLeavesTheEarlierFileWhole) {
    const std::string before = "3\r\n2\r\n1,2\r\n2,3\r\n";
    struct Row {
        const char* why;
        const char* first;
        const char* second;
        ErrorKind kind;
    };
    const Row rows[] = {
        {"a count of 0", "0", "", ErrorKind::NothingWritten},
        {"the disk fills up", "1,1,2,3,4", "4,5,4,4,5", ErrorKind::WriteFailed},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        const std::string file = Touch("net.txt", before);
        try {
            // The limit starts after Touch has written the 16 bytes of the earlier file, and the
            // object is destroyed before the handler runs, so the checks below work without it.
            // The new text would take 28 bytes.
            const test::FileSizeLimit limit(8);
            SaveGraphFileAs(file, r.first, r.second, KindEdgeList);
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            EXPECT_EQ(e.Info().kind, r.kind) << e.what();
            // The error names the file the caller asked for, not the .part file beside it.
            EXPECT_EQ(e.Info().text, file);
        }
        EXPECT_EQ(Contents(file), before);
        EXPECT_FALSE(fs::exists(file + ".part"));
    }
    // A folder is no file to replace.
    try {
        SaveGraphFileAs(dir_.string(), "1,2", "2,3", KindEdgeList);
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.Info().kind, ErrorKind::FileIsFolder) << e.what();
    }
}

// Edges are half the arcs, with a half rounded to the even neighbour: 0.5 gives 0 and 1.5 gives 2.
// Cutting off would give 0 and 1, rounding up 1 and 2, so the two cases together tell the rules
// apart. For an edge list the node count is the largest end named.
TEST(CountsForFile, HalfToEvenAndLargestEnd) {
    EXPECT_EQ(CountsForFile("0,2,3,4,8,10", "4,5,4,4,1,2,3,5,1,4", KindKAOFO).edges, 5);
    EXPECT_EQ(CountsForFile("0,1", "1", KindKAOFO).edges, 0);  // one arc: 0 edges
    EXPECT_EQ(CountsForFile("0,3,3", "1,1,1", KindKAOFO).edges, 2);  // three arcs: 2
    EXPECT_EQ(CountsForFile("1,1,2,3,4", "4,5,4,4,5", KindEdgeList).nodes, 5);
}

}  // namespace
}  // namespace attainex
