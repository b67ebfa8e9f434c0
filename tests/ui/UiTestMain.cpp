#include <QApplication>
#include <QByteArray>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ui/WidgetHelpers.h"

namespace {

QtMessageHandler qtDefaultHandler = nullptr;

// The offscreen platform warns about every dialog it cannot size like a real
// desktop would; that says nothing about the window, and would bury test output.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("propagateSizeHints"))) return;
    qtDefaultHandler(type, context, message);
}

}  // namespace

// The window needs an application object for the whole run. Without a display
// (test discovery at build time, a terminal session) it renders offscreen.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qtDefaultHandler = qInstallMessageHandler(QuietHandler);
    // Settings the window keeps (the recent files) go to a place of this run's
    // own: CTest runs each test in a process of its own, several at a time,
    // and they must not see each other's recent files.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // As the window's own start does: Qt's dialogs and buttons in Russian.
    attainex::ui::InstallRussianTranslation(app);
    QTemporaryDir settings;
    if (!settings.isValid()) return 1;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
