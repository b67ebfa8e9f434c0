#pragma once
// Helpers that the window and its pages share: the progress text of a run,
// the OK buttons' picture, message boxes and file dialogs.

#include <functional>

#include <QCoreApplication>
#include <QIcon>
#include <QMessageBox>
#include <QString>

#include "reliability/Engine.h"

class QWidget;

namespace attainex::ui {

// The line that shows what a running calculation knows so far.
QString ProgressText(const ProgressReport& report);

// An estimate and its interval's half-width as the window writes them: the
// half-width to two significant digits, the estimate to one digit past the
// half-width's first ("0,99912" and "0,000043").
struct EstimateTexts {
    QString estimate;
    QString halfWidth;
};
EstimateTexts EstimateNumbers(double estimate, double halfWidth);

// Qt's own texts in Russian: the file dialogs, the standard buttons and the
// questions Qt asks (qtbase_ru.qm, from the package qt6-translations-l10n).
// False, with everything left as it was, when the translation is missing.
bool InstallRussianTranslation(QCoreApplication& app);

// The picture of the OK buttons: a check mark.
QIcon CheckMarkIcon();

// A message box with one OK button; its text is shown as typed, never as markup.
void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text);

// What the window asks of a file dialog.
struct FileQuestion {
    QString caption;
    QString filters;          // ";;" between filters, as QFileDialog takes them
    QString start;            // the file or folder the dialog opens at
    bool forWriting = false;  // a name to write to; replacing a file is confirmed in the dialog
};
// Returns the chosen name, empty when the user cancelled.
using FileChooser = std::function<QString(QWidget* parent, const FileQuestion& question)>;
// The chooser the window uses unless told otherwise: a QFileDialog.
QString AskWithFileDialog(QWidget* parent, const FileQuestion& question);

}  // namespace attainex::ui
