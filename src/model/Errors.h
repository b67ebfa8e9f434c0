#pragma once
// The one exception family. The core throws where bad input is found and never
// swallows an error; only the window handlers and the command-line tool catch.

#include <stdexcept>

namespace attainex {

// Any failure that ends a user action: a limit that cannot be met, a request
// that makes no sense for the given network. The message is meant for the user.
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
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
