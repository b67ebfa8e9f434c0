/*
 * Converts between the two texts of a network and the four-line file. Both savers run
 * CountsForFile before they touch the disk, so a malformed text or a zero count ends the call with
 * no file opened; GraphFileText then puts the counts in front of the texts. Loading goes the other
 * way through LoadGraphStream, which takes four lines and infers the kind by comparing the two
 * counts with the lengths of the two lists. Nothing is remembered between calls, and failures
 * leave as exceptions.
 */
#include "io/FilesWork.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "model/Errors.h"
#include "model/GraphWork.h"
#include "model/NumberText.h"

namespace attainex {
namespace {

// The cast to 16 bits would wrap without a sign, 65536 becoming 0, so larger counts are refused
// first; 65535 still passes.
std::uint16_t NarrowCount(std::size_t count, Field field) {
    if (count > 65535)
        throw ConversionError(PlaceName(Where{field}) + " " + std::to_string(count) +
                                  " is out of range: the number must lie between 0 and 65535",
                              ErrorInfo{ErrorKind::OutOfRange, Where{field}, std::to_string(count), 0, 65535});
    return static_cast<std::uint16_t>(count);
}

[[noreturn]] void FileFailure(ErrorKind kind, const std::string& name, const std::string& message) {
    throw FileError(message, ErrorInfo{kind, {}, name});
}

// Line `number` of `source` without its end (LF or CR LF); false at the end
// of the file. A line longer than any network file needs is refused as soon
// as it is, so that an endless stream without line ends cannot fill memory.
bool ReadLine(std::istream& in, std::string& line, int number, const std::string& source) {
    line.clear();
    // The second argument turns off the skipping of blanks, so that leading blanks stay in the
    // line. The sentry fails once an earlier call has met the end, which is how a missing line
    // comes back empty.
    const std::istream::sentry ready(in, true);
    if (!ready) return false;
    std::streambuf& buffer = *in.rdbuf();
    bool any = false;
    for (int c = buffer.sbumpc();; c = buffer.sbumpc()) {
        if (c == std::char_traits<char>::eof()) {
            // Taking characters straight from the buffer leaves the stream's state alone, so the
            // end is recorded by hand; the sentry of the next call depends on it.
            in.setstate(std::ios::eofbit);
            break;
        }
        // Set for a bare line end too: an empty line returns true, and only the end of the input
        // returns false.
        any = true;
        if (c == '\n') break;
        // Tested after the line end and before the append, so a line of exactly LongestFileLine
        // characters is still accepted.
        if (line.size() == LongestFileLine)
            FileFailure(ErrorKind::ReadFailed, source,
                        "Line " + std::to_string(number) + " of " + source +
                            " is longer than any network file needs (more than " + std::to_string(LongestFileLine) +
                            " characters)");
        line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

// File names are quoted whole, a shortened path says nothing; but escaped.
std::string FileName(const std::string& name) { return "\"" + Escaped(name) + "\""; }

// This also stops a kind that CountsForFile does not know, because both of its counts stay 0.
void RefuseEmptyCounts(const std::string& fileName, const FileCounts& counts) {
    if (counts.nodes == 0 || counts.edges == 0)
        throw FileError("Nothing was written to " + FileName(fileName) + ": the network has " +
                            std::to_string(counts.nodes) + " nodes and " + std::to_string(counts.edges) + " edges",
                        ErrorInfo{ErrorKind::NothingWritten, {}, fileName, counts.nodes, counts.edges});
}

// Writes the text to `path` and checks the stream after closing, so that a
// full disk is an error and not a short file; `name` is the file the user named.
void WriteText(const std::string& path, const std::string& name, std::ios::openmode mode, const std::string& text) {
    // Binary mode keeps the CR LF pairs of GraphFileText as they are on every platform.
    std::ofstream out(path, std::ios::binary | mode);
    if (!out) FileFailure(ErrorKind::FileNotWritable, name, "Cannot open " + FileName(name) + " for writing");
    out << text;
    // Closing flushes what is still buffered, so a failed write may show only now and the test has
    // to follow it.
    out.close();
    if (!out) FileFailure(ErrorKind::WriteFailed, name, "Writing to " + FileName(name) + " failed");
}

}  // namespace

FileCounts CountsForFile(const std::string& first, const std::string& second, const std::string& kind) {
    FileCounts counts;
    if (kind == KindEdgeList) {
        const massiv p = ReadNumberList(first, Field::FirstEnds);
        const massiv q = ReadNumberList(second, Field::SecondEnds);
        // An edge list names no node count, so the largest end stands for it: ends 1,2 and 2,5
        // give 5 nodes and 2 edges.
        std::uint16_t largest = 0;
        for (auto v : p) largest = std::max(largest, v);
        for (auto v : q) largest = std::max(largest, v);
        counts.nodes = largest;
        counts.edges = NarrowCount(p.size(), Field::EdgeCount);
    } else if (kind == KindKAOFO) {
        const massiv kao = ReadNumberList(first, Field::KAO);
        ReadNumberList(second, Field::FO);  // only to refuse a malformed text
        // KAO has one entry more than there are nodes, and its last entry is the number of arcs:
        // 0,1,3,4 means 3 nodes and 4 arcs.
        counts.nodes = kao.empty() ? 0 : NarrowCount(kao.size() - 1, Field::NodeCount);
        counts.edges = static_cast<std::uint16_t>(EdgesOfArcs(kao.empty() ? 0 : kao.back()));
    }
    return counts;
}

void SaveGraphFile(const std::string& fileName, const std::string& first, const std::string& second,
                   const std::string& kind) {
    RefuseEmptyCounts(fileName, CountsForFile(first, second, kind));
    // With an error code the queries below do not throw; a query that fails answers false.
    std::error_code ec;
    if (std::filesystem::is_directory(fileName, ec))
        FileFailure(ErrorKind::FileIsFolder, fileName, "Cannot save to " + FileName(fileName) + ": it is a folder");
    // Append mode would create a missing file, so existence has to be tested before the opening.
    if (!std::filesystem::is_regular_file(fileName, ec))
        FileFailure(ErrorKind::FileMissing, fileName, "Cannot save to " + FileName(fileName) + ": the file does not exist");
    WriteText(fileName, fileName, std::ios::app, GraphFileText(first, second, kind));
}

void SaveGraphFileAs(const std::string& fileName, const std::string& first, const std::string& second,
                     const std::string& kind) {
    RefuseEmptyCounts(fileName, CountsForFile(first, second, kind));
    std::error_code ec;
    if (std::filesystem::is_directory(fileName, ec))
        FileFailure(ErrorKind::FileIsFolder, fileName, "Cannot save to " + FileName(fileName) + ": it is a folder");
    // Written beside the target, then put in its place in one step.
    const std::string part = fileName + ".part";
    try {
        // The text is built before WriteText opens the part file, so a conversion error cannot
        // leave one behind.
        WriteText(part, fileName, std::ios::trunc, GraphFileText(first, second, kind));
    } catch (const FileError&) {
        std::filesystem::remove(part, ec);
        throw;
    }
    std::filesystem::rename(part, fileName, ec);
    if (ec) {
        // A second error code for the clean-up keeps the rename's reason in ec for the message.
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        FileFailure(ErrorKind::WriteFailed, fileName, "Writing to " + FileName(fileName) + " failed: " + ec.message());
    }
}

void LoadGraphFile(const std::string& fileName, std::string& first, std::string& second, std::string& kind) {
    std::error_code ec;
    // On Linux a folder can be opened for reading and fails only later, so it is told apart first.
    if (std::filesystem::is_directory(fileName, ec))
        FileFailure(ErrorKind::FileIsFolder, fileName, "Cannot read " + FileName(fileName) + ": it is a folder");
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
        FileFailure(ErrorKind::FileMissing, fileName,
                    "Cannot open " + FileName(fileName) + " for reading: the file does not exist or is not readable");
    LoadGraphStream(in, FileName(fileName), first, second, kind);
}

void LoadGraphStream(std::istream& in, const std::string& source, std::string& first, std::string& second,
                     std::string& kind) {
    std::string line1, line2, line3, line4;
    ReadLine(in, line1, 1, source);
    ReadLine(in, line2, 2, source);
    ReadLine(in, line3, 3, source);
    ReadLine(in, line4, 4, source);
    // Lines missing at the end set the end and fail bits but not the bad bit, so a short file
    // passes here and only a real read error is reported.
    if (in.bad()) FileFailure(ErrorKind::ReadFailed, source, "Reading " + source + " failed");
    // A byte-order mark, as some editors write at the start of UTF-8 text, is no part of the count.
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    if (line1.starts_with(ByteOrderMark)) line1.erase(0, ByteOrderMark.size());
    const std::uint16_t nodes = ParseUInt16(line1, Where{Field::NodeCount, 1, source});
    const std::uint16_t edges = ParseUInt16(line2, Where{Field::EdgeCount, 2, source});
    const std::size_t c1 = ListEntryCount(line3);
    const std::size_t c2 = ListEntryCount(line4);
    // Both forms cannot fit at once: the second list would need edges and also 2 * edges entries,
    // so 0, while the first needs nodes + 1, at least 1. For 3 nodes and 2 edges, lists of 2 and 2
    // entries are an edge list, 4 and 4 are KAO/FO. The sums are taken in size_t so that 65535 + 1
    // does not wrap.
    if (c1 == edges && c2 == edges) kind = KindEdgeList;
    else if (c1 == std::size_t{nodes} + 1 && c2 == 2 * std::size_t{edges}) kind = KindKAOFO;
    else kind = KindUnknown;
    first = std::move(line3);
    second = std::move(line4);
}

void RequireKnownKind(const std::string& kind, std::string_view source) {
    if (kind == KindUnknown)
        throw ConversionError("The counts in " + std::string(source) +
                              " fit neither the KAO/FO form nor the edge-list form");
}

std::string GraphFileText(const std::string& first, const std::string& second, const std::string& kind) {
    // The counts are derived from the texts and not passed in, so a caller cannot hand over counts
    // of another network.
    const FileCounts counts = CountsForFile(first, second, kind);
    return std::to_string(counts.nodes) + "\r\n" + std::to_string(counts.edges) + "\r\n" + first + "\r\n" + second +
           "\r\n";
}

}  // namespace attainex
