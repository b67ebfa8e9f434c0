#include "io/FilesWork.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "model/Errors.h"
#include "model/GraphWork.h"
#include "model/NumberText.h"

namespace attainex {
namespace {

std::uint16_t NarrowCount(std::size_t count, Field field) {
    if (count > 65535)
        throw ConversionError(PlaceName(Where{field}) + " " + std::to_string(count) +
                                  " is out of range: the number must lie between 0 and 65535",
                              ErrorInfo{ErrorKind::OutOfRange, Where{field}, std::to_string(count), 0, 65535});
    return static_cast<std::uint16_t>(count);
}

// One line without its end (LF or CR LF); false at the end of the file.
bool ReadLine(std::istream& in, std::string& line) {
    if (!std::getline(in, line)) {
        line.clear();
        return false;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// File names are quoted whole: a shortened path says nothing.
std::string FileName(const std::string& name) { return "\"" + name + "\""; }

[[noreturn]] void FileFailure(ErrorKind kind, const std::string& name, const std::string& message) {
    throw FileError(message, ErrorInfo{kind, {}, name});
}

}  // namespace

FileCounts CountsForFile(const std::string& first, const std::string& second, const std::string& kind) {
    FileCounts counts;
    if (kind == KindEdgeList) {
        const massiv p = ReadNumberList(first, Field::FirstEnds);
        const massiv q = ReadNumberList(second, Field::SecondEnds);
        std::uint16_t largest = 0;
        for (auto v : p) largest = std::max(largest, v);
        for (auto v : q) largest = std::max(largest, v);
        counts.nodes = largest;
        counts.edges = NarrowCount(p.size(), Field::EdgeCount);
    } else if (kind == KindKAOFO) {
        const massiv kao = ReadNumberList(first, Field::KAO);
        ReadNumberList(second, Field::FO);  // only to refuse a malformed text
        counts.nodes = kao.empty() ? 0 : NarrowCount(kao.size() - 1, Field::NodeCount);
        counts.edges = static_cast<std::uint16_t>(EdgesOfArcs(kao.empty() ? 0 : kao.back()));
    }
    return counts;
}

void SaveGraphFile(const std::string& fileName, const std::string& first, const std::string& second,
                   const std::string& kind) {
    const FileCounts counts = CountsForFile(first, second, kind);
    if (counts.nodes == 0 || counts.edges == 0)
        throw FileError("Nothing was written to " + FileName(fileName) + ": the network has " +
                            std::to_string(counts.nodes) + " nodes and " + std::to_string(counts.edges) + " edges",
                        ErrorInfo{ErrorKind::NothingWritten, {}, fileName, counts.nodes, counts.edges});
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec))
        FileFailure(ErrorKind::FileMissing, fileName, "Cannot save to " + FileName(fileName) + ": the file does not exist");
    std::ofstream out(fileName, std::ios::binary | std::ios::app);
    if (!out) FileFailure(ErrorKind::FileNotWritable, fileName, "Cannot open " + FileName(fileName) + " for writing");
    out << GraphFileText(first, second, kind);
    out.close();
    if (!out) FileFailure(ErrorKind::WriteFailed, fileName, "Writing to " + FileName(fileName) + " failed");
}

void LoadGraphFile(const std::string& fileName, std::string& first, std::string& second, std::string& kind) {
    std::error_code ec;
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
    ReadLine(in, line1);
    ReadLine(in, line2);
    ReadLine(in, line3);
    ReadLine(in, line4);
    if (in.bad()) FileFailure(ErrorKind::ReadFailed, source, "Reading " + source + " failed");
    const std::uint16_t nodes = ParseUInt16(line1, Where{Field::NodeCount, 1, source});
    const std::uint16_t edges = ParseUInt16(line2, Where{Field::EdgeCount, 2, source});
    const std::size_t c1 = ListEntryCount(line3);
    const std::size_t c2 = ListEntryCount(line4);
    if (c1 == edges && c2 == edges) kind = KindEdgeList;
    else if (c1 == std::size_t{nodes} + 1 && c2 == 2 * std::size_t{edges}) kind = KindKAOFO;
    else kind = KindUnknown;
    first = std::move(line3);
    second = std::move(line4);
}

std::string GraphFileText(const std::string& first, const std::string& second, const std::string& kind) {
    const FileCounts counts = CountsForFile(first, second, kind);
    return std::to_string(counts.nodes) + "\r\n" + std::to_string(counts.edges) + "\r\n" + first + "\r\n" + second +
           "\r\n";
}

}  // namespace attainex
