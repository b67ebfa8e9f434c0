#pragma once
// A scripted run of the window, for pictures of it in a given state:
//   attainex --screenshot FILE [--set NAME=TEXT] [--click NAME] ...
// The steps run in the order given on the shown window; --set types TEXT into
// the edit NAME (or picks the entry TEXT, a caption or a number from 0, of the
// choice NAME), --click presses the button NAME or brings the page NAME to
// the front; a click that starts a calculation waits for its result. Message
// boxes that the steps open are closed at once, their texts
// written to standard output. Then the window is saved as a PNG picture.

#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

class TMainForm;

namespace attainex::ui {

struct ScriptStep {
    enum class Kind { Set, Click, Size };
    Kind kind;
    QString name;
    QString text;  // Set: the text; Size: "WIDTHxHEIGHT"
};

struct Script {
    QString networkFile;     // loaded at the start, as "Загрузить" loads it; empty: none
    QString screenshotFile;  // empty: the window stays open for the user
    std::vector<ScriptStep> steps;
};

// What `attainex --help` prints: the window, its options, where to read more.
std::string UsageText();

// The script that the arguments ask for (the first argument is the program),
// or nullopt when they ask for none. An argument that is no option names a
// network file to load first, as a file manager passes it. Throws attainex::Error on bad arguments.
std::optional<Script> ParseScript(const QStringList& arguments);

// Loads the network file, if any, runs the steps and saves the picture, if
// one is asked for. Throws attainex::Error naming a control
// that does not exist or a picture that cannot be written.
void RunScript(TMainForm& window, const Script& script);

}  // namespace attainex::ui
