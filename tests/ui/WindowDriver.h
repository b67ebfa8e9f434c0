#pragma once
// Drives the main window as a person would: controls are found by name, edits
// are cleared and typed into, buttons are clicked with the mouse, and every
// message box that an action opens is read and closed with its OK button.

#include <memory>
#include <ostream>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "ui/AttainexMainUnit.h"

// Failure messages show QStrings as text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace attainex::uitest {

inline QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// One message box seen while an action ran.
struct SeenBox {
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool okOnly = false;  // one button, and that button is OK
};

// Watches for the modal message box of an action. The box runs its own event
// loop, in which this timer fires, reads the box and clicks its OK button.
class BoxCatcher {
public:
    BoxCatcher() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(5);
    }
    std::vector<SeenBox> boxes;

private:
    void Poll() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) return;
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        boxes.push_back({box->text(), box->icon(), box->buttons().size() == 1 && ok});
        if (ok) QTest::mouseClick(ok, Qt::LeftButton);
        else box->reject();
    }
    QTimer timer_;
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = std::make_unique<TMainForm>();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    template <class W = QWidget>
    W* Find(const char* name) const {
        W* widget = form->findChild<W*>(QString::fromLatin1(name));
        if (!widget) ADD_FAILURE() << "no control " << name << " of the expected kind";
        return widget;
    }

    QString Caption(const char* label) const { return Find<QLabel>(label)->text(); }
    QString Text(const char* edit) const { return Find<QLineEdit>(edit)->text(); }
    bool Shown(const char* name) const { return !Find(name)->isHidden(); }

    void Type(const char* edit, const QString& text) {
        QLineEdit* e = Find<QLineEdit>(edit);
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, text);
        ASSERT_EQ(e->text(), text) << edit;
    }
    void Type(const char* edit, const char* utf8) { Type(edit, U(utf8)); }

    void ShowPage(int index) {
        auto* pages = Find<QTabWidget>("PageControl1");
        QTabBar* bar = pages->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
        ASSERT_EQ(pages->currentIndex(), index);
    }

    // Clicks the button and returns the message boxes it opened. A click that
    // starts a calculation returns once its result is on view: the test waits
    // for the window's signal, never for a fixed time.
    std::vector<SeenBox> ClickBoxes(const char* button) {
        QAbstractButton* b = Find<QAbstractButton>(button);
        EXPECT_TRUE(b->isVisible()) << button << " is not on view";
        BoxCatcher catcher;
        QSignalSpy finished(form.get(), &TMainForm::CalculationFinished);
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(b, Qt::LeftButton);
        if (form->Calculating()) {
            EXPECT_TRUE(finished.wait(RunTimeoutMs)) << "the calculation did not end";
        }
        lastClickMs = clock.elapsed();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a box stayed open";
        return catcher.boxes;
    }

    // The texts of the boxes a click opened; every box must be a plain one.
    QStringList Click(const char* button) { return Texts(ClickBoxes(button), QMessageBox::NoIcon); }

    // Clicks a button that must open exactly one plain box, and returns its text.
    QString ClickForMessage(const char* button) { return One(button, QMessageBox::NoIcon); }

    // Clicks a button that must report exactly one error, and returns its text.
    QString ClickForError(const char* button) { return One(button, QMessageBox::Critical); }

    static constexpr int RunTimeoutMs = 120000;
    // How long the last click took, with the calculation it started: no
    // elapsed time the window shows for it can be longer.
    qint64 lastClickMs = 0;

    std::unique_ptr<TMainForm> form;

private:
    static QStringList Texts(const std::vector<SeenBox>& boxes, QMessageBox::Icon icon) {
        QStringList texts;
        for (const SeenBox& box : boxes) {
            EXPECT_TRUE(box.okOnly) << "not a box with one OK button: " << box.text.toStdString();
            EXPECT_EQ(box.icon, icon) << (icon == QMessageBox::Critical ? "an error not shown as one: "
                                                                        : "a message shown as an error: ")
                                      << box.text.toStdString();
            texts << box.text;
        }
        return texts;
    }

    QString One(const char* button, QMessageBox::Icon icon) {
        const QStringList texts = Texts(ClickBoxes(button), icon);
        EXPECT_EQ(texts.size(), 1) << button << " opened " << texts.join(QStringLiteral(" | ")).toStdString();
        return texts.value(0);
    }
};

// The window with a folder of its own for the files a test reads and writes.
class FileWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }

    QString Path(const QString& name) const { return dir.filePath(name); }

    QString CreateFile(const QString& name, const QByteArray& content = {}) {
        QFile f(Path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }

    static QByteArray Contents(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Brings the page of files to the front and types the path.
    void UseFile(const QString& path) {
        ShowPage(1);
        Type("EdtFileName", path);
    }

    QTemporaryDir dir;
};

// Everything a person can see of the window's controls: texts, captions,
// positions, visibility, choices. Two equal snapshots mean that nothing changed.
inline QStringList Snapshot(const QWidget& window) {
    QStringList out;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        // Unnamed widgets and the toolkit's own parts (scroll bar holders) are no controls.
        if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_"))) continue;
        QString row = w->objectName() + QLatin1Char(' ') + QString::number(w->x()) + QLatin1Char(',') +
                      QString::number(w->y()) + QLatin1Char(',') + QString::number(w->width()) +
                      (w->isHidden() ? QStringLiteral(" hidden") : QString());
        if (auto* l = qobject_cast<const QLabel*>(w)) row += QStringLiteral(" [") + l->text() + QLatin1Char(']');
        if (auto* e = qobject_cast<const QLineEdit*>(w)) row += QStringLiteral(" [") + e->text() + QLatin1Char(']');
        if (auto* r = qobject_cast<const QRadioButton*>(w)) row += r->isChecked() ? QStringLiteral(" on") : QString();
        out << row;
    }
    out.sort();
    return out;
}

}  // namespace attainex::uitest
