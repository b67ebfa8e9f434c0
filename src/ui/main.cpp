#include <cstdio>
#include <exception>
#include <optional>

#include <QApplication>

#include "ui/AttainexMainUnit.h"
#include "ui/ScriptedRun.h"
#include "ui/WidgetHelpers.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Without it the file dialogs and the standard buttons stay in English.
    if (!attainex::ui::InstallRussianTranslation(app))
        std::fprintf(stderr, "attainex: Qt's Russian translation (qt6-translations-l10n) is missing\n");
    try {
        const std::optional<attainex::ui::Script> script = attainex::ui::ParseScript(QApplication::arguments());
        TMainForm MainForm;
        MainForm.show();
        if (!script) return QApplication::exec();
        attainex::ui::RunScript(MainForm, *script);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "attainex: %s\n", e.what());
        return 2;
    }
}
