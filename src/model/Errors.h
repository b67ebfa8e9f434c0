#pragma once
// The one exception family. The core throws where bad input is found and never
// swallows an error; only the window handlers and the command-line tool catch.
//
// what() is an English sentence that says what went wrong and where; the
// command-line tool prints it. Each error also carries the same facts as data
// (ErrorInfo), so that the window can word the message in its own language.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace attainex {

// What went wrong.
enum class ErrorKind {
    General,         // only the English message says it
    Empty,           // an empty text where a number is expected
    NotAWholeNumber, // a text that is not a whole number
    NotANumber,      // a text that is not a real number
    OutOfRange,      // a whole number outside 0..other
    TooLarge,        // a number too large to be held at all
    TooManyEntries,  // a list of count entries where at most other fit
    ListLengths,     // the two edge lists differ: count first ends, other second ends
    TooManyEdges,    // a network of count edges where at most other fit
    TooManyNodes,    // a network of count nodes where at most other fit
    FileMissing,     // the file `text` does not exist (or, for reading, cannot be opened)
    FileIsFolder,    // `text` names a folder
    FileNotWritable, // the file `text` cannot be opened for writing
    ReadFailed,      // reading `text` failed
    WriteFailed,     // writing `text` failed
    NothingWritten,  // nothing written to `text`: the network has count nodes and other edges
    TooFewNodes,     // a random network of count nodes and other edges: too few nodes
    TooFewEdges,     // ... fewer edges than a connected network needs
    TooManyEdgesForNodes,  // ... more edges than a simple network of count nodes has
    NoTerminals,     // a list of chosen nodes that names none
    NoSuchNode,      // node `count` named where the network has nodes 1 to `other`
    PastRecords,     // `text` (what was asked) refused for a network of count nodes and other links, past the records
    ImportEmpty,     // the file `text` is empty: no network of the format `detail` in it
    ImportUnreadable,  // the file `text` cannot be read as the format `detail` (its reader's reason stays in what())
    LineFields,      // a line of an edge list (where: FileLine) holds count fields, not 2 or 3
    NodesFail,       // `text` (an engine or a computation) keeps every node working; this network has nodes that may fail
};

// The field of the window or the file that a text came from.
enum class Field {
    None,             // none of these; what() names it
    KAO,
    FO,
    FirstEnds,        // first ends of the edges
    SecondEnds,       // second ends of the edges
    EdgeReliability,  // the uniform edge reliability
    PerEdgeNumber,    // the number of a pair of the per-edge list
    PerEdgeValue,     // the value of a pair of the per-edge list
    Threshold,
    TimeLimit,
    NodeCount,
    EdgeCount,
    Terminals,        // the list of chosen nodes
    FileLine,         // line `entry` of the file `source`
    FileLineReliability,  // the reliability on line `entry` of the file `source`
    FileLinkReliability,  // the reliability of link `entry` of the file `source`
    NodeReliability,      // the common node reliability
    PerNodeNumber,        // the number of a pair of the per-node list
    PerNodeValue,         // the value of a pair of the per-node list
    FileNodeReliability,  // the reliability of node `entry` of the file `source`
};

// Where a text came from: its field, the entry of a list or pair (counted
// from 1; 0 for a single text) and, for a line of a file, the file's name in
// quotes with `entry` the line number.
struct Where {
    Where() = default;
    explicit Where(Field field, std::size_t entry = 0, std::string source = {})
        : field(field), entry(entry), source(std::move(source)) {}

    Field field = Field::None;
    std::size_t entry = 0;
    std::string source;
};

// The facts of an error; fields an error kind does not use stay empty.
struct ErrorInfo {
    ErrorInfo() = default;
    explicit ErrorInfo(ErrorKind kind, Where where = {}, std::string text = {}, std::uint64_t count = 0,
                       std::uint64_t other = 0)
        : kind(kind), where(std::move(where)), text(std::move(text)), count(count), other(other) {}

    ErrorKind kind = ErrorKind::General;
    Where where;
    std::string text;        // the offending text, or the file name
    std::uint64_t count = 0;  // see ErrorKind
    std::uint64_t other = 0;  // see ErrorKind
    std::string detail;      // a second text, see ErrorKind
};

// Any failure that ends a user action: a limit that cannot be met, a request
// that makes no sense for the given network.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
    Error(const std::string& message, ErrorInfo info) : std::runtime_error(message), info_(std::move(info)) {}
    const ErrorInfo& Info() const noexcept { return info_; }

private:
    ErrorInfo info_;
};

// A text that is not a number, or a number outside its range.
struct ConversionError : Error {
    using Error::Error;
};

// A computation would pass its memory bound. Engines that can answer with
// bounds instead catch it and stop; anywhere else it ends the action.
struct MemoryBoundError : Error {
    using Error::Error;
};

// Opening, reading or writing a file failed, or nothing was written.
struct FileError : Error {
    using Error::Error;
};

}  // namespace attainex
