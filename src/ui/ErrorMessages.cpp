/*
 * Turns an error of the core into one Russian sentence for the window. ErrorMessage reads the
 * facts in error.Info(), lets PlaceText name the field at fault and picks the wording by the
 * error's kind. Offending texts and file names pass through Quote or FileQuote, which escape them
 * before they are put between quotation marks. A kind without a wording of its own ends in a
 * general message around what(). No state is kept, so the calls need no order.
 */
#include "ui/ErrorMessages.h"

#include "model/NumberText.h"

namespace attainex::ui {
namespace {

QString T(const char* utf8) { return QString::fromUtf8(utf8); }
// Plain digits without group separators, whatever the locale: 65535 is written as 65535.
QString N(std::uint64_t number) { return QString::number(number); }

// A typed text in quotes; a very long one is cut, for it would fill the screen.
// Control characters and bytes that are not UTF-8 are shown escaped.
QString Quote(const std::string& text) {
    // The limit counts characters after escaping, and the ellipsis comes on top of it: a text of
    // 45 characters is shown as its first 40 and the mark.
    constexpr qsizetype Longest = 40;
    QString body = QString::fromStdString(Escaped(text));
    if (body.size() > Longest) body = body.left(Longest) + T("…");
    return T("«") + body + T("»");
}

// The name of a file: whole, for a shortened path says nothing; escaped too.
QString FileQuote(const std::string& name) { return T("«") + QString::fromStdString(Escaped(name)) + T("»"); }

// The core quotes the names of files in what it passes on as a source.
std::string Unquoted(const std::string& name) {
    // The length is checked first, so that a single quote mark is not taken for both ends. One
    // pair is removed at most, and marks inside the name stay.
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') return name.substr(1, name.size() - 2);
    return name;
}

bool HoldsRealNumbers(Field field) {
    return field == Field::EdgeReliability || field == Field::PerEdgeValue || field == Field::Threshold;
}

// The field a text came from, with its entry: "KAO, элемент 3".
QString PlaceText(const Where& where) {
    // Entry 0 means that no entry is known, and then the field's name stands alone.
    const auto entry = [&](const char* name) {
        return where.entry ? T(name) + T(", элемент ") + N(where.entry) : T(name);
    };
    // With an empty source the number was not read from a file and the name is enough; otherwise
    // it reads like "Количество узлов (строка 2 файла «net.txt»)".
    const auto fileLine = [&](const char* name) {
        if (where.source.empty()) return T(name);
        return T(name) + T(" (строка ") + N(where.entry) + T(" файла ") + FileQuote(Unquoted(where.source)) + T(")");
    };
    switch (where.field) {
    case Field::None: return T("Значение");
    case Field::KAO: return entry("KAO");
    case Field::FO: return entry("FO");
    case Field::FirstEnds: return entry("Первые концы рёбер");
    case Field::SecondEnds: return entry("Вторые концы рёбер");
    case Field::EdgeReliability: return T("Надёжность ребра");
    case Field::PerEdgeNumber: return T("Надёжность отдельных рёбер, номер ребра в паре ") + N(where.entry);
    case Field::PerEdgeValue: return T("Надёжность отдельных рёбер, надёжность в паре ") + N(where.entry);
    case Field::Threshold: return T("Значение порога надежности");
    case Field::TimeLimit: return T("Ограничение времени расчёта (в секундах)");
    case Field::NodeCount: return fileLine("Количество узлов");
    case Field::EdgeCount: return fileLine("Количество рёбер");
    case Field::Terminals: return entry("Выбранные узлы");
    case Field::FileLine: return T("Строка ") + N(where.entry) + T(" файла ") + FileQuote(Unquoted(where.source));
    case Field::FileLineReliability:
        return T("Надёжность ребра в строке ") + N(where.entry) + T(" файла ") + FileQuote(Unquoted(where.source));
    case Field::FileLinkReliability:
        return T("Надёжность ребра ") + N(where.entry) + T(" файла ") + FileQuote(Unquoted(where.source));
    case Field::NodeReliability: return T("Надёжность узла");
    case Field::PerNodeNumber: return T("Надёжность отдельных узлов, номер узла в паре ") + N(where.entry);
    case Field::PerNodeValue: return T("Надёжность отдельных узлов, надёжность в паре ") + N(where.entry);
    case Field::FileNodeReliability:
        return T("Надёжность узла ") + N(where.entry) + T(" файла ") + FileQuote(Unquoted(where.source));
    }
    // The switch has no default; this return serves a field that no case names.
    return T("Значение");
}

}  // namespace

QString ErrorMessage(const Error& error) {
    const ErrorInfo& e = error.Info();
    const QString place = PlaceText(e.where);
    // What count and other hold depends on the kind. For TooManyEdges count is the number given
    // and other the limit; for TooFewEdges count is the number of nodes and other the links given;
    // for ListLengths they are the two lengths. Check the case before reusing either.
    switch (e.kind) {
    case ErrorKind::General: break;
    case ErrorKind::Empty:
        return place + T(": пустое значение, ожидается ") + T(HoldsRealNumbers(e.where.field) ? "число" : "целое число");
    case ErrorKind::NotAWholeNumber: return place + T(": ") + Quote(e.text) + T(" не является целым числом");
    case ErrorKind::NotANumber: return place + T(": ") + Quote(e.text) + T(" не является числом");
    case ErrorKind::OutOfRange:
        return place + T(": ") + Quote(e.text) + T(" вне допустимого диапазона: число должно лежать между 0 и ") +
               N(e.other);
    case ErrorKind::TooLarge: return place + T(": ") + Quote(e.text) + T(" — слишком большое число");
    case ErrorKind::TooManyEntries:
        return place + T(": слишком много элементов (") + N(e.count) + T("), допустимо не более ") + N(e.other);
    case ErrorKind::ListLengths:
        return T("Списки концов рёбер разной длины: первых концов ") + N(e.count) + T(", вторых концов ") +
               N(e.other);
    case ErrorKind::TooManyEdges:
        return T("Количество рёбер должно быть не более ") + N(e.other) + T(" (задано: ") + N(e.count) + T(")");
    case ErrorKind::TooManyNodes:
        return T("Количество узлов должно быть не более ") + N(e.other) + T(" (задано: ") + N(e.count) + T(")");
    case ErrorKind::FileMissing:
        return T("Файл ") + FileQuote(e.text) + T(" не существует или недоступен");
    case ErrorKind::FileIsFolder: return FileQuote(e.text) + T(" — это папка, а не файл");
    case ErrorKind::FileNotWritable: return T("Файл ") + FileQuote(e.text) + T(" не удаётся открыть для записи");
    case ErrorKind::ReadFailed: return T("Ошибка чтения файла ") + FileQuote(Unquoted(e.text));
    case ErrorKind::WriteFailed: return T("Ошибка записи в файл ") + FileQuote(e.text);
    case ErrorKind::NothingWritten:
        return T("В файл ") + FileQuote(e.text) + T(" ничего не записано: количество узлов ") + N(e.count) +
               T(", количество рёбер ") + N(e.other);
    case ErrorKind::TooFewNodes:
        return T("Случайная сеть: количество узлов должно быть не менее 2 (задано: ") + N(e.count) + T(")");
    case ErrorKind::TooFewEdges:
        // A connected network needs at least one link fewer than it has nodes: 5 nodes need 4
        // links.
        return T("Связная сеть с количеством узлов ") + N(e.count) +
               T(": количество рёбер должно быть не менее ") + N(e.count - 1) + T(" (задано: ") + N(e.other) +
               T(")");
    case ErrorKind::TooManyEdgesForNodes:
        // The most links without loops or parallels, n(n - 1)/2: 5 nodes allow 10. The product is
        // formed before it is halved and is always even, so the division loses nothing.
        return T("Простая сеть с количеством узлов ") + N(e.count) + T(": количество рёбер должно быть не более ") +
               N(e.count * (e.count - 1) / 2) + T(" (задано: ") + N(e.other) + T(")");
    case ErrorKind::NoTerminals:
        return T("Не выбраны узлы: щёлкните узлы на схеме сети или перечислите их номера через запятую");
    case ErrorKind::NoSuchNode:
        // Here count is the number of the node asked for and other the number of nodes in the
        // network.
        return place + T(": узла ") + N(e.count) + T(" нет в сети (узлы от 1 до ") + N(e.other) + T(")");
    case ErrorKind::ImportEmpty:
        return T("Файл ") + FileQuote(Unquoted(e.text)) + T(" пуст: в нём нет сети в формате ") +
               QString::fromStdString(e.detail);
    case ErrorKind::ImportUnreadable:
        return T("Файл ") + FileQuote(Unquoted(e.text)) + T(" не читается как файл ") +
               QString::fromStdString(e.detail) + T(": его разметка нарушена, или это файл другого формата");
    case ErrorKind::LineFields:
        // Four fields suggest a decimal comma: "1,2,0,9", meant as nodes 1 and 2 with reliability
        // 0.9, splits into 1, 2, 0 and 9. Only then is the hint added.
        return place + T(": ожидается «u v» или «u v p» (два узла и, если нужно, надёжность), а полей ") +
               N(e.count) +
               (e.count == 4 ? T(". Если поля разделены запятыми, надёжность пишется с десятичной точкой") : QString());
    case ErrorKind::NodesFail:
        return T("Этот расчёт считает все узлы безотказными, а в сети есть узлы с надёжностью меньше 1: "
                 "выберите метод «Точно, методом фронта» или «Автоматически»");
    case ErrorKind::PastRecords:
        return T("Сеть из ") + N(e.count) + T(" узлов и ") + N(e.other) +
               T(" рёбер больше, чем вмещают записи сети (не более 65535 узлов и 32767 рёбер): так её не рассчитать");
    }
    // Reached by General, and by a kind that no case names: the core's own what() is shown after a
    // Russian prefix.
    return T("Ошибка: ") + QString::fromUtf8(error.what());
}

QString UnexpectedErrorMessage(const char* what) { return T("Внутренняя ошибка: ") + QString::fromUtf8(what); }

}  // namespace attainex::ui
