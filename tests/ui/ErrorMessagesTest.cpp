// The window's wording of the core's errors: every kind and every field comes
// out in Russian, quotes what the user typed, and never falls back to the
// core's English message for an error the core describes as data.

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "io/NetworkLoad.h"
#include "model/Errors.h"
#include "ui/ErrorMessages.h"
#include "WindowDriver.h"

namespace attainex::uitest {
namespace {

using attainex::ui::ErrorMessage;

// Latin words other than the field names KAO and FO, and the typed text.
bool HasEnglish(QString message, const QString& typed) {
    // The typed text goes first because messages rightly quote it, whatever its alphabet. Of the
    // rest, two Latin letters in a row count as English, while a single letter such as p is let
    // through.
    message.remove(typed);
    message.remove(QRegularExpression(QStringLiteral("\\b(KAO|FO)\\b")));
    return QRegularExpression(QStringLiteral("[A-Za-z]{2,}")).match(message).hasMatch();
}

bool HasRussian(const QString& message) {
    // ё and Ё lie outside the ranges а-я and А-Я in Unicode, so they are listed separately.
    return QRegularExpression(QStringLiteral("[а-яА-ЯёЁ]{3,}")).match(message).hasMatch();
}

const ErrorKind AllKinds[] = {
    ErrorKind::Empty,          ErrorKind::NotAWholeNumber,      ErrorKind::NotANumber,     ErrorKind::OutOfRange,
    ErrorKind::TooLarge,       ErrorKind::TooManyEntries,       ErrorKind::ListLengths,    ErrorKind::TooManyEdges,
    ErrorKind::FileMissing,    ErrorKind::FileIsFolder,         ErrorKind::FileNotWritable, ErrorKind::ReadFailed,
    ErrorKind::WriteFailed,    ErrorKind::NothingWritten,       ErrorKind::TooFewNodes,    ErrorKind::TooFewEdges,
    ErrorKind::TooManyEdgesForNodes, ErrorKind::TooManyNodes, ErrorKind::ImportEmpty, ErrorKind::ImportUnreadable,
    ErrorKind::LineFields,
};

const Field AllFields[] = {
    Field::KAO,          Field::FO,           Field::FirstEnds, Field::SecondEnds, Field::EdgeReliability,
    Field::PerEdgeNumber, Field::PerEdgeValue, Field::Threshold, Field::TimeLimit,  Field::NodeCount,
    Field::EdgeCount,    Field::FileLine,     Field::FileLineReliability, Field::FileLinkReliability,
};

TEST(ErrorMessage, EveryKindAndFieldInRussian) {
    // Tries all 18 x 11 = 198 combinations, including ones that make little sense together, so no
    // pairing may produce an empty or English text.
    for (ErrorKind kind : AllKinds) {
        for (Field field : AllFields) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " " + std::to_string(static_cast<int>(field)));
            // The English message is a trap: if the wording fell back to it, HasEnglish would find
            // its words. The text, entry number and both counts are filled in so that each kind
            // has the facts it may quote.
            const Error error("English message", ErrorInfo(kind, Where(field, 3), "xyz", 7, 9));
            const QString message = ErrorMessage(error);
            EXPECT_TRUE(HasRussian(message)) << message.toStdString();
            EXPECT_FALSE(HasEnglish(message, QStringLiteral("xyz"))) << message.toStdString();
        }
    }
}

TEST(ErrorMessage, QuotesTheTextAndNamesTheEntryOrTheFileLine) {
    struct Row {
        ErrorInfo info;
        const char* message;
    };
    // Exact wordings for the ways a place is named: an entry of a list, one half of a pair, a
    // field alone, and a line of a file, whose straight quotes turn into «». In the row with 70000
    // and 65535 the first number is the count found and the second the limit. Fifty sevens come
    // out as forty and an ellipsis.
    const Row rows[] = {
        {ErrorInfo(ErrorKind::NotAWholeNumber, Where(Field::FO, 12), "1x"), "FO, элемент 12: «1x» не является целым числом"},
        {ErrorInfo(ErrorKind::Empty, Where(Field::PerEdgeNumber, 4)),
         "Надёжность отдельных рёбер, номер ребра в паре 4: пустое значение, ожидается целое число"},
        {ErrorInfo(ErrorKind::Empty, Where(Field::Threshold)), "Значение порога надежности: пустое значение, ожидается число"},
        {ErrorInfo(ErrorKind::NotAWholeNumber, Where(Field::NodeCount, 1, "\"/tmp/a b.txt\""), "x"),
         "Количество узлов (строка 1 файла «/tmp/a b.txt»): «x» не является целым числом"},
        {ErrorInfo(ErrorKind::TooManyEntries, Where(Field::FO), {}, 70000, 65535),
         "FO: слишком много элементов (70000), допустимо не более 65535"},
        {ErrorInfo(ErrorKind::FileIsFolder, {}, "/tmp"), "«/tmp» — это папка, а не файл"},
        // A typed text is cut after 40 characters; a file name never is.
        {ErrorInfo(ErrorKind::NotANumber, Where(Field::EdgeReliability), std::string(50, '7')),
         "Надёжность ребра: «7777777777777777777777777777777777777777…» не является числом"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message);
        EXPECT_EQ(ErrorMessage(Error("English", r.info)), U(r.message));
    }
}

// What the window says for broken files of every format it imports, read
// as Load reads them: Russian, naming the file and the line, with no word
// of the readers' English (the formats' own names and "u v p" aside).
TEST(ErrorMessage, BrokenFilesOfEveryFormatInRussian) {
    struct Row {
        const char* file;
        const char* text;
        const char* says;
    };
    const Row rows[] = {
        {"net.graphml", "<?xml version=\"1.0\"?><graphml><graph><node id=\"a\"></graph></graphml>",
         "не читается как файл GraphML"},
        {"net.graphml", "", "пуст: в нём нет сети в формате GraphML"},
        {"net.gml", "graph [ node [ id 1 ] edge [ source 1 ", "не читается как файл GML"},
        {"links.txt", "1 2\n1 2 3 4 5\n", "Строка 2 файла «links.txt»: ожидается «u v» или «u v p»"},
        {"links.txt", "1,2,0,9\n", "Если поля разделены запятыми"},
        {"links.txt", "1 2 0.9\n2 3 high\n", "Надёжность ребра в строке 2 файла «links.txt»: «high» не является числом"},
        {"links.txt", "1 2 0.9\n2 3 1.5\n", "Надёжность ребра в строке 2 файла «links.txt»: «1,5» вне допустимого диапазона"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.says);
        try {
            NetworkLoadOptions options;
            ReadNetwork(r.text, std::string("\"") + r.file + "\"", r.file, NetworkFormat::Auto, options);
            ADD_FAILURE() << "read without an error";
        } catch (const Error& e) {
            QString message = ErrorMessage(e);
            EXPECT_TRUE(message.contains(U(r.says))) << message.toStdString();
            EXPECT_TRUE(HasRussian(message)) << message.toStdString();
            message.remove(QRegularExpression(QStringLiteral("\\b(GraphML|GML|u v p|u v|high)\\b")));
            EXPECT_FALSE(HasEnglish(message, QString::fromLatin1(r.file))) << message.toStdString();
        }
    }
}

// Qt's own texts come translated: the standard buttons of a box, and the
// file dialog's.
TEST(ErrorMessage, QtsOwnButtonsAndDialogsAreRussian) {
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Cancel | QMessageBox::Yes);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), U("Отмена"));
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), U("&Да"));
    EXPECT_EQ(QFileDialog::tr("Look in:"), U("Перейти к:"));
    // What Qt's translation leaves out, the window supplies.
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Folder"), U("Папка"));
}

TEST(ErrorMessage, AnErrorWithoutFactsKeepsItsEnglishDetailBehindARussianWord) {
    // This error carries only a text and no ErrorInfo, so there is nothing to word in Russian. The
    // detail must come through unchanged at the end, behind the Russian prefix, so the user still
    // sees the cause.
    const QString message = ErrorMessage(Error("The frontier engine needs more memory"));
    EXPECT_TRUE(message.startsWith(U("Ошибка: ")));
    EXPECT_TRUE(message.endsWith(QStringLiteral("The frontier engine needs more memory")));
}

}  // namespace
}  // namespace attainex::uitest
