/*
 * Drives the window without a user: command-line arguments become a list of steps, the steps act
 * on the live window, whose controls are found by object name, and a picture of the window ends
 * the run. ParseScript checks only the form of the arguments; whether a named control or entry
 * exists shows when RunScript reaches that step, after earlier steps have taken effect. A modal
 * box blocks the step that opened it, so a repeating timer calls CloseMessageBoxes from inside the
 * box's own event loop. Errors in both halves leave through Refuse as an Error.
 */
#include "ui/ScriptedRun.h"

#include <cstdio>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTimer>

#include "model/Errors.h"
#include "ui/AttainexMainUnit.h"
#include "ui/CurvePage.h"

namespace attainex::ui {
namespace {

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// Being noreturn, it ends the calling function, so the code after a failed check can rely on the
// checked condition without an else.
[[noreturn]] void Refuse(const QString& message) { throw Error(Utf8(message)); }

// Closes the box a step opened, printing its text; a file dialog is saved
// as a picture beside the screenshot (FILE-dialog.png) and cancelled.
void CloseMessageBoxes(const QString& screenshotFile) {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        std::printf("%s\n", Utf8(box->text()).c_str());
        // Flushed at once, so the text is out even if a later step throws or waits long.
        std::fflush(stdout);
        box->accept();
        return;
    }
    // Any other dialog (a file dialog, the per-node list) is pictured, then cancelled.
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        // A dialog that is not on screen is left for a later tick of the timer, so it is neither
        // pictured nor rejected before it shows.
        if (!dialog->isVisible()) return;
        QString name = screenshotFile;
        // "net.png" and "net.PNG" both give "net-dialog.png"; a name without that ending is kept
        // whole. Each dialog of a run gets the same name, so a later picture replaces an earlier
        // one.
        if (name.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) name.chop(4);
        dialog->grab().save(name + QStringLiteral("-dialog.png"), "PNG");
        dialog->reject();
    }
}

// Looks for a button first and for a page second, so a button wins when both bear the name. Pages
// are matched by object name, not by the caption on the tab. A click whose handler opens a modal
// box returns only after the box is closed.
void Click(TMainForm& window, const QString& name) {
    if (auto* button = window.findChild<QAbstractButton*>(name)) {
        button->click();
        return;
    }
    if (auto* pages = window.findChild<QTabWidget*>()) {
        for (int i = 0; i < pages->count(); ++i) {
            if (pages->widget(i)->objectName() == name) {
                pages->setCurrentIndex(i);
                return;
            }
        }
    }
    Refuse(QStringLiteral("--click %1: no button or page of that name").arg(name));
}

}  // namespace

std::string UsageText() {
    // ParseScript's message about an unknown option repeats this line; a new option has to go into
    // both.
    return "Usage: attainex [NETWORK-FILE] [--screenshot FILE [--size WxH] [--set NAME=TEXT] [--click NAME] ...]\n"
           "\n"
           "Attainex: whether a communication network is reliable enough. The window\n"
           "loads or generates a network, computes the probability that all its nodes,\n"
           "or the chosen ones, are connected, or the mean over all node pairs of the\n"
           "probability that the pair is connected, and compares it with a threshold;\n"
           "it draws the network with its weak links and the measure against the link\n"
           "reliability. Its texts are Russian. attainex-cli runs the same computations\n"
           "from scripts.\n"
           "\n"
           "Options:\n"
           "  NETWORK-FILE           Loads the network file (the four-line file, GraphML,\n"
           "                         GML or an edge list) at the start.\n"
           "  --help                 Prints this text.\n"
           "  --version              Prints the version.\n"
           "  --screenshot FILE      Runs the steps that follow, then saves the window as\n"
           "                         a PNG picture and exits.\n"
           "  --size WxH             Resizes the window.\n"
           "  --set NAME=TEXT        Types TEXT into the field NAME, or picks the entry\n"
           "                         TEXT (caption or number from 0) of the choice NAME.\n"
           "  --click NAME           Presses the button NAME, or brings the page NAME to\n"
           "                         the front; a calculation or a curve is waited for.\n";
}

// Apart from the network file, each option consumes exactly one value, and that value is taken
// whatever it looks like: in "--click --set" the text "--set" is the name to click. Steps keep
// their order; a repeated --screenshot overwrites the earlier one.
std::optional<Script> ParseScript(const QStringList& arguments) {
    Script script;
    bool any = false;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments[i];
        if (!option.startsWith(QStringLiteral("--"))) {
            if (!script.networkFile.isEmpty())
                Refuse(QStringLiteral("One network file at a time, not ") + script.networkFile + QStringLiteral(" and ") + option);
            script.networkFile = option;
            any = true;
            continue;
        }
        if (i + 1 >= arguments.size()) Refuse(option + QStringLiteral(" needs a value"));
        const QString value = arguments[++i];
        if (option == QStringLiteral("--screenshot")) {
            script.screenshotFile = value;
        } else if (option == QStringLiteral("--click")) {
            script.steps.push_back({ScriptStep::Kind::Click, value, {}});
        } else if (option == QStringLiteral("--size")) {
            // RunScript splits this text at "x" and reads both halves without a check, so the form
            // has to be settled here: "800x600" passes, "800" and "800x" do not.
            if (!QRegularExpression(QStringLiteral("^[0-9]+x[0-9]+$")).match(value).hasMatch())
                Refuse(QStringLiteral("--size expects WIDTHxHEIGHT, not ") + value);
            script.steps.push_back({ScriptStep::Kind::Size, {}, value});
        } else if (option == QStringLiteral("--set")) {
            const qsizetype eq = value.indexOf(QLatin1Char('='));
            // Only the first "=" separates: "A=b=c" sets A to "b=c", and "A=" sets it to an empty
            // text. Position 0 would mean an empty name, and -1 no "=" at all.
            if (eq <= 0) Refuse(QStringLiteral("--set expects NAME=TEXT, not ") + value);
            script.steps.push_back({ScriptStep::Kind::Set, value.left(eq), value.mid(eq + 1)});
        } else {
            Refuse(QStringLiteral("Unknown option ") + option +
                   QStringLiteral("; usage: attainex [NETWORK-FILE] [--screenshot FILE [--size WxH] [--set NAME=TEXT] [--click NAME] ...]"));
        }
        any = true;
    }
    if (!any) return std::nullopt;
    // Checked after the loop, since --screenshot may stand behind the steps it belongs to. A
    // network file alone passes and gives a script without a picture.
    if (script.screenshotFile.isEmpty() && !script.steps.empty())
        Refuse(QStringLiteral("--set, --click and --size need --screenshot FILE"));
    return script;
}

void RunScript(TMainForm& window, const Script& script) {
    // A box opened by a step runs its own event loop, in which this timer closes it.
    QTimer closer;
    // The script is captured by reference; that holds because the timer is local to this function
    // and so goes away before the caller's script does, also when a step throws.
    QObject::connect(&closer, &QTimer::timeout, [&script] { CloseMessageBoxes(script.screenshotFile); });
    closer.start(20);
    QApplication::processEvents();
    std::vector<ScriptStep> steps;
    if (!script.networkFile.isEmpty()) {
        // The network file goes through the window's own edit and button, ahead of the user's
        // steps, so those find the network already loaded and its messages are printed like those
        // of other clicks.
        steps.push_back({ScriptStep::Kind::Set, QStringLiteral("EdtFileName"), script.networkFile});
        steps.push_back({ScriptStep::Kind::Click, QStringLiteral("BBtnLoad"), {}});
    }
    steps.insert(steps.end(), script.steps.begin(), script.steps.end());
    for (const ScriptStep& step : steps) {
        if (step.kind == ScriptStep::Kind::Size) {
            const QStringList sides = step.text.split(QLatin1Char('x'));
            window.resize(sides[0].toInt(), sides[1].toInt());
        } else if (step.kind == ScriptStep::Kind::Click) {
            Click(window, step.name);
            // A calculation runs on its own thread; the next step waits for its result.
            if (window.Calculating()) {
                QEventLoop loop;
                // The loop is left through this signal, so it is entered only while a calculation
                // is running; without that check a click that starts nothing would wait for a
                // signal that need not come.
                QObject::connect(&window, &TMainForm::CalculationFinished, &loop, &QEventLoop::quit);
                loop.exec();
            }
            // So does a curve.
            if (auto* curve = window.findChild<CurvePage*>(); curve && curve->Running()) {
                QEventLoop loop;
                QObject::connect(curve, &CurvePage::CurveFinished, &loop, &QEventLoop::quit);
                loop.exec();
            }
        } else if (auto* choice = window.findChild<QComboBox*>(step.name)) {
            // A choice takes the entry of that caption, or of that number (from 0).
            bool isNumber = false;
            const int number = step.text.toInt(&isNumber);
            // A number takes precedence over a caption: "2" picks the third entry even if some
            // entry is captioned "2". findText gives -1 for an unknown caption, which the range
            // check below refuses together with numbers such as -1 or count().
            const int index = isNumber ? number : choice->findText(step.text);
            if (index < 0 || index >= choice->count())
                Refuse(QStringLiteral("--set %1: no entry %2").arg(step.name, step.text));
            choice->setCurrentIndex(index);
        } else {
            auto* edit = window.findChild<QLineEdit*>(step.name);
            if (!edit) Refuse(QStringLiteral("--set %1: no edit or choice of that name").arg(step.name));
            edit->setText(step.text);
        }
        // Lets events queued by this step, such as repaints and queued signals, be handled before
        // the next step or the picture.
        QApplication::processEvents();
    }
    closer.stop();
    if (!window.grab().save(script.screenshotFile, "PNG"))
        Refuse(QStringLiteral("Cannot write the picture ") + script.screenshotFile);
}

}  // namespace attainex::ui
