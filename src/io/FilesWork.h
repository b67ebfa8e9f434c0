#pragma once
// The network file: four lines (CR LF) holding the node count, the edge count
// and the two texts of the network panel. The form of the texts is not stored;
// it is recognised from the counts.

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "model/TypesUnit.h"

namespace attainex {

inline constexpr const char* KindKAOFO = "KAOFO";
inline constexpr const char* KindEdgeList = "EdgeList";
inline constexpr const char* KindUnknown = "Unknow";  // the counts fit neither form

// The node and edge counts that a file of the given kind records for the texts.
// Both are 0 for a kind other than "KAOFO" and "EdgeList".
struct FileCounts {
    std::uint16_t nodes = 0;
    std::uint16_t edges = 0;
};
FileCounts CountsForFile(const std::string& first, const std::string& second, const std::string& kind);

// Appends the four lines to an existing file. Throws FileError when the file does
// not exist or cannot be written, and when a count is 0 (nothing is written then).
// Conversion errors in the texts propagate.
void SaveGraphFile(const std::string& fileName, const std::string& first, const std::string& second,
                   const std::string& kind);

// Writes the four lines as a new file, replacing one of that name only once
// the whole text is written: a failed write leaves an earlier file as it was
// and no part of the new one. Throws FileError as SaveGraphFile does; nothing
// is written for a count of 0 either.
void SaveGraphFileAs(const std::string& fileName, const std::string& first, const std::string& second,
                     const std::string& kind);

// The longest line that reading accepts: a list of 65,536 numbers (the KAO
// text of 65,535 nodes) of at most five digits, each with a blank on either
// side, a comma between two, and the CR of the line end. The longest line a
// saved file can hold (393,215 characters) fits with room to spare.
inline constexpr std::size_t LongestFileLine = (MaxNodes + 1) * (5 + 2) + MaxNodes + 1;

// Reads the first four lines of a file; a missing line reads as empty. Sets the
// kind to "EdgeList", "KAOFO" or "Unknow". Throws FileError when the file cannot
// be read and ConversionError when line 1 or 2 is not a 16-bit integer.
void LoadGraphFile(const std::string& fileName, std::string& first, std::string& second, std::string& kind);

// The same from an open stream (standard input for the command-line tool).
// `source` names the stream in error messages. A UTF-8 byte-order mark at the
// start is skipped. Throws FileError for a line longer than LongestFileLine,
// without reading further.
void LoadGraphStream(std::istream& in, const std::string& source, std::string& first, std::string& second,
                     std::string& kind);

// Throws ConversionError when `kind` is "Unknow": the counts of the network
// file `source` fit neither form.
void RequireKnownKind(const std::string& kind, std::string_view source);

// The four lines of a network file, each ended by CR LF.
std::string GraphFileText(const std::string& first, const std::string& second, const std::string& kind);

}  // namespace attainex
