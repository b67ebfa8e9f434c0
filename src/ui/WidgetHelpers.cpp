/*
 * Turns calculation results into the window's wording and wraps the Qt pieces its pages share.
 * ProgressText chooses a template from the texts namespace by engine and fills it, taking a
 * sampled estimate's rounding from EstimateNumbers so that no more digits show than the interval
 * supports. The remaining functions set up Qt's Russian texts, draw an icon and open modal boxes
 * and dialogs, which return only once they are closed.
 */
#include "ui/WidgetHelpers.h"

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QWidget>
#include <QTranslator>

#include "model/NumberText.h"
#include "ui/WindowTexts.h"

namespace attainex::ui {
namespace {

QString T(const char* utf8) { return QString::fromUtf8(utf8); }

QString Number(double value) { return QString::fromStdString(FormatGeneral(value)); }

}  // namespace

// The order of the tests matters. A sampling run with no samples yet but a known link total shows
// links done, then switches to samples. Engines that go link by link come next; the others show
// pairs if there are any, and otherwise just the two bounds. The arguments must follow the
// numbering of the placeholders in each template.
QString ProgressText(const ProgressReport& report) {
    if (report.engine == Engine::Sample && report.sample.samples == 0 && report.linksTotal != 0)
        return T(texts::ProgressLinks).arg(report.linksDone).arg(report.linksTotal);
    if (report.engine == Engine::Sample)
        return T(texts::ProgressSamples)
            .arg(report.sample.samples)
            .arg(EstimateNumbers(report.sample.estimate, 0.5 * (report.sample.high - report.sample.low)).estimate);
    if (report.engine == Engine::Frontier || report.engine == Engine::Bounded || report.engine == Engine::Subset)
        return T(texts::ProgressLinks).arg(report.linksDone).arg(report.linksTotal);
    if (report.pairsTotal > 0)
        return T(texts::ProgressPairs)
            .arg(report.pairsDone)
            .arg(report.pairsTotal)
            .arg(Number(report.lower), Number(report.upper));
    return T(texts::ProgressBounds).arg(Number(report.lower), Number(report.upper));
}

// A half-width that is zero, negative, infinite or NaN has no usable first digit, so both numbers
// are then written in the general format; the negated comparison is what catches NaN.
EstimateTexts EstimateNumbers(double estimate, double halfWidth) {
    // The half-width to two digits, the estimate to the digit below the
    // half-width's first: more would be noise, fewer would hide it.
    if (!(halfWidth > 0.0) || !std::isfinite(halfWidth))
        return {QString::fromStdString(FormatGeneral(estimate)), QString::fromStdString(FormatGeneral(halfWidth))};
    const int place = static_cast<int>(std::floor(std::log10(halfWidth)));
    const int lead = estimate > 0.0 ? static_cast<int>(std::floor(std::log10(estimate))) : place;
    // For 0.99912 and 0.000043, place is -5 and lead is -1, so the estimate gets -1 + 5 + 2 = 6
    // digits and ends at the sixth decimal. An estimate of zero or less has lead equal to place,
    // hence 2 digits. The clamp keeps at least one digit when the half-width dwarfs the estimate.
    const int digits = std::clamp(lead - place + 2, 1, 15);
    return {QString::fromStdString(FormatSignificant(estimate, digits)),
            QString::fromStdString(FormatSignificant(halfWidth, 2))};
}

namespace {

// The few words of Qt that its Russian translation leaves out: the kinds of
// entries in the file dialog's list.
class MissingRussian : public QTranslator {
public:
    using QTranslator::QTranslator;
    // The base class calls itself empty when no translation file is loaded; here the words live in
    // the code.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override {
        // A null string tells Qt to ask the next translator, so every other text still comes from
        // qtbase.
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
        if (qstrcmp(source, "Folder") == 0) return QString::fromUtf8("Папка");
        if (qstrcmp(source, "Drive") == 0) return QString::fromUtf8("Диск");
        if (qstrcmp(source, "File") == 0) return QString::fromUtf8("Файл");
        return {};
    }
};

}  // namespace

bool InstallRussianTranslation(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    // Qt asks the translator installed last first, so these words are tried before qtbase. Both
    // objects belong to the application.
    QCoreApplication::installTranslator(new MissingRussian(&app));
    return true;
}

QIcon CheckMarkIcon() {
    // Drawn, since not every style has a check mark for its OK buttons.
    QIcon icon;
    for (int size : {16, 24, 32, 48}) {
        QPixmap picture(size, size);
        // A new pixmap has undefined contents; without this the tick would lie on garbage.
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        // The pen and the points scale with the size: at 24 pixels the line is 4 wide.
        QPen pen(QColor(0x2e, 0x8b, 0x2e), size / 6.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        QPainterPath tick;
        tick.moveTo(size * 0.16, size * 0.54);
        tick.lineTo(size * 0.40, size * 0.78);
        tick.lineTo(size * 0.86, size * 0.22);
        painter.drawPath(tick);
        // The painter must let go of the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(picture);
    }
    return icon;
}

// The parent must not be null, as the title is taken from its top-level window.
void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, parent->window()->windowTitle(), text, QMessageBox::Ok, parent);
    // Messages quote what the user typed; it must not be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString AskWithFileDialog(QWidget* parent, const FileQuestion& question) {
    // QFileDialog asks before a file is replaced.
    return question.forWriting
               ? QFileDialog::getSaveFileName(parent, question.caption, question.start, question.filters)
               : QFileDialog::getOpenFileName(parent, question.caption, question.start, question.filters);
}

}  // namespace attainex::ui
