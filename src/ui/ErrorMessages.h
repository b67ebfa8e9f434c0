#pragma once
// The window's wording of the core's errors: Russian, like every other text of
// the window, built from the facts an error carries (its kind, field, entry
// and offending text). The command-line tool keeps the English what().

#include <QString>

#include "model/Errors.h"

namespace attainex::ui {

// The message for an error raised by the core.
QString ErrorMessage(const Error& error);

// The message for a failure the core did not foresee (std::exception).
QString UnexpectedErrorMessage(const char* what);

}  // namespace attainex::ui
