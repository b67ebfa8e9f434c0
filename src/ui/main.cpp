#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include <QApplication>
#include <QTimer>

#include "model/Version.h"
#include "ui/AttainexMainUnit.h"
#include "ui/ScriptedRun.h"
#include "ui/WidgetHelpers.h"

int main(int argc, char** argv) {
    // Answered before the window's toolkit starts, so that no display is needed.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("attainex %.*s\n", static_cast<int>(attainex::Version.size()), attainex::Version.data());
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("%s", attainex::ui::UsageText().c_str());
            return 0;
        }
    }
    QApplication app(argc, argv);
    // Without it the file dialogs and the standard buttons stay in English.
    if (!attainex::ui::InstallRussianTranslation(app))
        std::fprintf(stderr, "attainex: Qt's Russian translation (qt6-translations-l10n) is missing\n");
    try {
        const std::optional<attainex::ui::Script> script = attainex::ui::ParseScript(QApplication::arguments());
        TMainForm MainForm;
        MainForm.show();
        if (!script || script->screenshotFile.isEmpty()) {
            // A file given by the desktop (attainex FILE) loads once the window is up,
            // so that a message about it has a window to stand over.
            if (script)
                QTimer::singleShot(0, &MainForm, [&MainForm, file = script->networkFile] { MainForm.OpenNetworkFile(file); });
            return QApplication::exec();
        }
        attainex::ui::RunScript(MainForm, *script);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "attainex: %s\n", e.what());
        return 2;
    }
}
