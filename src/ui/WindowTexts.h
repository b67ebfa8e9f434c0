/*
 * Holds the captions, default field values, file filters and messages of the window as constants,
 * so code elsewhere refers to a text by name. Texts with %1, %2 and so on are templates: the
 * caller supplies values in the order of those numbers, as ProgressText does for the progress
 * lines, so moving a placeholder changes which value appears where. Several texts quote one
 * another or repeat a value that other code holds, and these have to be changed together.
 */
#pragma once
// Every text the window shows, in one place so that each stays exactly as the
// users know it. UTF-8; the window turns them into QStrings with QString::fromUtf8.
// Trailing and leading spaces are part of the texts.

namespace attainex::ui::texts {

inline constexpr const char* WindowCaption = "Reliability";
inline constexpr const char* OkCaption = "OK";

// Network panel.
inline constexpr const char* GBStruct = "Информация о сети";
inline constexpr const char* HeadingKAOFO = "Структура сети в виде графа: полный файл преемников";
inline constexpr const char* HeadingEdgeList = "Структура сети в виде графа: список рёбер";
inline constexpr const char* LoadedHeadingKAOFO = "Представление графа: полный файл преемников";
inline constexpr const char* LoadedHeadingEdgeList = "Представление графа: список рёбер";
inline constexpr const char* LabGraphFormat1 = "KAO";
inline constexpr const char* LabGraphFormat2 = "FO";
// KAO holds offsets into FO: the neighbours of node i are the FO entries from KAO[i-1] up to, but
// not including, KAO[i], counted from 0. Here node 1 has entries 0 and 1 (nodes 4 and 5), and node
// 4 has entries 4 to 7 (nodes 1, 2, 3 and 5). The last offset, 10, equals the length of FO.
inline constexpr const char* DefaultKAO = "0,2,3,4,8,10";
// Each link is listed from both ends, so these ten entries describe five links: 1-4, 1-5, 2-4, 3-4
// and 4-5. A change here has to keep both directions and the offsets in DefaultKAO in step.
inline constexpr const char* DefaultFO = "4,5,4,4,1,2,3,5,1,4";
inline constexpr const char* LabReFormat = "Переконвертировать в представление";
inline constexpr const char* ToEdgeList = "списком рёбер";
inline constexpr const char* ToKAOFO = "полным файлом преемников";
inline constexpr const char* LbRelCaption = "Надёжность ребра";
// The comma is a decimal mark here (0.9), while in DefaultKAO and DefaultFO it separates numbers.
inline constexpr const char* DefaultLinkRel = "0,9";
inline constexpr const char* LbNodeRelCaption = "Надёжность узла";
inline constexpr const char* DefaultNodeRel = "1";
// Tells the user that a failed node takes its links down with it, and that nodes whose reliability
// came from the loaded file keep that value instead of the common one.
inline constexpr const char* NodeRelTip =
    "Вероятность того, что узел работает; отказавший узел выводит из строя свои рёбра. "
    "Узлы, надёжность которых задана в загруженном файле (атрибут availability или p), сохраняют её";
inline constexpr const char* LbRelEnter = "Задать надёжность для некоторых рёбер отдельно";
inline constexpr const char* NodesRelEnter = "Задать надёжность для некоторых узлов отдельно";
// Describes the input form: node number, comma, reliability, with a semicolon closing each pair.
// LbHint gives the same form for links.
inline constexpr const char* NodesRelHint = "Надёжность узлов (номер узла, надёжность узла;)";
inline constexpr const char* LbHint = "(номер ребра, надёжность ребра;)";

// Work area.
inline constexpr const char* LbCheck = "Проверить корректность информации о сети";
inline constexpr const char* LbMeasures = "Показатель надежности";
inline constexpr const char* RBmeasure1 = "Вероятность связности всех узлов";
// Reads as one phrase with LbRB2measure: "mean value of the probability" and "that all node pairs
// are connected". Reword both together.
inline constexpr const char* RBmeasure2 = "Среднее значение для вероятности";
inline constexpr const char* LbRB2measure = "связности всех пар узлов сети";
inline constexpr const char* LbPorog = "Значение порога надежности";
inline constexpr const char* DefaultPorog = "0,5";
inline constexpr const char* LabelimeDistrict = "Ограничение времени расчёта";
inline constexpr const char* LbTimeDistrict1 = "(в секундах)";
inline constexpr const char* Label1 = "Пустое значение - без ограничения";
inline constexpr const char* LbCalculate = "Установить надежность сети по отношению к заданному порогу ";
inline constexpr const char* LbResCaption = "Результат:";
inline constexpr const char* LbRes = "LbRes";
inline constexpr const char* LbTime = "LbTime";
// Two headings for the same time: hours, minutes and seconds, or milliseconds when the clock text
// would equal ZeroClock.
inline constexpr const char* TimeCaptionClock = "Время расчета (ч м с):";
inline constexpr const char* TimeCaptionMs = "Время расчета (мс):";
inline constexpr const char* Reliable = "Сеть надёжна";
inline constexpr const char* NotReliable = "Сеть ненадёжна";
// The two trailing spaces here and in the next two texts leave a gap before the number.
inline constexpr const char* LowerBound = "Нижняя граница надёжности  ";
inline constexpr const char* UpperBound = "Верхняя граница надёжности  ";
inline constexpr const char* ExactValue = "Значение показателя  ";

// The run on the worker thread: the choice of method, the stop button and
// the line that shows what the run knows so far.
inline constexpr const char* LbMethod = "Метод расчёта";
// A scripted run can pick an entry of a choice by its exact caption, so rewording an entry's
// caption breaks scripts that name it; entry numbers go on working as long as the order stays.
inline constexpr const char* MethodFactoring = "Ветвление с границами (по умолчанию)";
inline constexpr const char* MethodFrontier = "Точно, методом фронта";
inline constexpr const char* MethodAuto = "Автоматически";
inline constexpr const char* BtnAbout = "О программе";
inline constexpr const char* AboutText =
    "Attainex, версия %1\n\n"
    "Расчёт надёжности сетей связи: вероятность связности всех узлов, выбранных узлов и пар узлов — "
    "точно, гарантированными границами или статистической оценкой, с важностью рёбер и зависимостью "
    "от их надёжности.\n\n"
    "Те же расчёты из командной строки: attainex-cli; из Python: модуль attainex.";
// %1 is a method's caption and %2 a time in seconds. The text quotes the field's label from
// LbMethod, so the two must stay alike.
inline constexpr const char* MethodHint =
    "Метод «%1» ответил бы на этот вопрос примерно за %2 с: его можно выбрать в поле «Метод расчёта».";
inline constexpr const char* MethodEstimate = "Оценка (статистическая)";
// An estimate by sampling: never a bound, and its verdict says so.
inline constexpr const char* EstimateValue = "Оценка показателя  %1 ± %2 (доверительная вероятность %3)";
inline constexpr const char* EstimateReliable = "Сеть надёжна (по оценке: весь доверительный интервал не ниже порога)";
inline constexpr const char* EstimateNotReliable = "Сеть ненадёжна (по оценке: весь доверительный интервал ниже порога)";
inline constexpr const char* EstimateUndecided = "Оценка не решает вопрос: доверительный интервал содержит порог";
// Kept apart from the estimate, because bounds are guaranteed while the interval holds only with
// its confidence level. %1 and %2 are the bounds, %3 the number of samples.
inline constexpr const char* EstimateBounds =
    "Гарантированные границы показателя (оценка их не сужает): от %1 до %2; выборок %3";
inline constexpr const char* ProgressSamples = "Идёт расчёт: выборок %1, оценка  %2";
inline constexpr const char* BtnStop = "Прервать";
inline constexpr const char* ProgressStart = "Идёт расчёт…";
inline constexpr const char* ProgressBounds = "Идёт расчёт: нижняя граница  %1, верхняя граница  %2";
// ProgressText fills this in the order pairs done, pairs in total, lower bound, upper bound.
inline constexpr const char* ProgressPairs =
    "Идёт расчёт: пар узлов обработано %1 из %2; нижняя граница  %3, верхняя граница  %4";
// Serves two cases in ProgressText: the engines that report links, and a sampling run before its
// first sample.
inline constexpr const char* ProgressLinks = "Идёт расчёт: рёбер пройдено %1 из %2";

// Pages.
inline constexpr const char* TabSheet1 = "      Генерация графа       ";
inline constexpr const char* LbNodesQual = "Количестов узлов";
// With 20 nodes a connected network needs at least 19 links, and one without loops or parallel
// links has at most 190; the default of 30 links lies between.
inline constexpr const char* DefaultNodesQual = "20";
inline constexpr const char* LbEdgesQual = "Количество рёбер";
inline constexpr const char* DefaultEdgesQual = "30";
inline constexpr const char* BtnGenerate = "Сгенерировать";
inline constexpr const char* TabSheet2 = " Загрузка графа из файла";
inline constexpr const char* LbFilePath = "Путь к файлу";
inline constexpr const char* DefaultFileName = "C:\\graph.txt";
inline constexpr const char* LbLoad = "Загрузить граф из файла";
inline constexpr const char* LbSave = "Сохранить граф в файл";

// Files by dialog: the path's dialog, a new file, the recent files.
inline constexpr const char* BtnBrowse = "Обзор…";
inline constexpr const char* BtnSaveAs = "Сохранить как…";
inline constexpr const char* BtnRecent = "Недавние";
inline constexpr const char* RecentTip = "Недавние файлы";
inline constexpr const char* OpenDialogCaption = "Выбор файла сети";
inline constexpr const char* SaveAsDialogCaption = "Сохранить сеть в новый файл";
// The patterns are the union of those in FilterNetwork, FilterGraphML, FilterGML and FilterEdges.
// An extension added to one of them belongs here too, or files with it stay hidden under this
// filter.
inline constexpr const char* FilterReadable =
    "Все файлы сетей (*.txt *.graphml *.xml *.gml *.edges *.edgelist *.el *.csv *.tsv)";
inline constexpr const char* FilterNetwork = "Файлы сети (*.txt)";
inline constexpr const char* FilterGraphML = "GraphML (*.graphml *.xml)";
inline constexpr const char* FilterGML = "GML (*.gml)";
inline constexpr const char* FilterEdges = "Списки рёбер (*.txt *.edges *.edgelist *.el *.csv *.tsv)";
inline constexpr const char* FilterAll = "Все файлы (*)";
// %1 is the file and %2 a list of what was lost. The Lost texts below are in the genitive to fit
// after "нет:", and each carries its own count in brackets.
inline constexpr const char* SavedWithout =
    "Сеть сохранена в файл «%1». Файл из четырёх строк хранит только структуру сети, поэтому в нём нет: %2.";
inline constexpr const char* LostLabels = "названий узлов (%1)";
inline constexpr const char* LostOwnValues = "надёжностей отдельных рёбер (%1)";
inline constexpr const char* LostParallel = "кратности объединённых параллельных рёбер (%1)";
inline constexpr const char* LostNodeValues = "надёжностей узлов (%1)";
inline constexpr const char* NodeValuesRead = "Надёжность узлов прочитана из файла (атрибут «%1»), узлов: %2";
inline constexpr const char* LinkValuesRead = "Надёжность рёбер прочитана из файла (атрибут «%1»), рёбер: %2";
inline constexpr const char* RecentGone = "Файл «%1» не найден; он удалён из списка недавних файлов";
// Parallel links fail only if all of them fail: two links at 0.9 become one at 1 − 0.1 · 0.1 =
// 0.99. %1 counts the links removed, not those that remain.
inline constexpr const char* MergedParallel =
    "Параллельные рёбра объединены в одно ребро с надёжностью 1\u00a0−\u00a0(1\u00a0−\u00a0p1)(1\u00a0−\u00a0p2)…; "
    "убрано рёбер: %1";  // no-break spaces: the formula stays on one line
inline constexpr const char* ThresholdOutside =
    "Порог надёжности %1 лежит вне отрезка от 0 до 1: показатель надёжности — вероятность. Задайте порог от 0 до 1.";
// Starts with a space because it is added to the end of another text.
inline constexpr const char* OneNodeNote = " (один узел всегда связан сам с собой)";
inline constexpr const char* DroppedLoops = "Петли (рёбра из узла в тот же узел) отброшены: %1";
// For a single dropped node; DroppedNodes names a range by its first and last number. Only nodes
// after the last one with links are lost, as an edge list implies the lower numbers.
inline constexpr const char* DroppedNode =
    "Узел %1 отброшен: у него нет рёбер, а список рёбер не хранит узлы после последнего узла с рёбрами";
inline constexpr const char* DroppedNodes =
    "Узлы %1–%2 отброшены: у них нет рёбер, а список рёбер не хранит узлы после последнего узла с рёбрами";

// The page of the curve: the measure against the common link reliability.
inline constexpr const char* TabCurve = "Зависимость от надёжности рёбер";
inline constexpr const char* BtnCurve = "Построить";
inline constexpr const char* BtnCurvePng = "Сохранить рисунок…";
inline constexpr const char* PngDialogCaption = "Сохранить рисунок";
inline constexpr const char* FilterPng = "Рисунки PNG (*.png)";
inline constexpr const char* PngFailed = "Рисунок не удалось сохранить в файл «%1»";
inline constexpr const char* RangeWhole = "p от 0 до 1";
inline constexpr const char* RangeFrom = "p от %1 до 1";
inline constexpr const char* CurveTitle = "%1: %2";
inline constexpr const char* AxisP = "Надёжность рёбер p";
// The four axis titles answer to the measures RBmeasure1 to RBmeasure4: all nodes, mean over
// pairs, chosen nodes, working nodes.
inline constexpr const char* AxisAllTerminal = "Вероятность связности всех узлов";
inline constexpr const char* AxisMeanPairwise = "Среднее значение вероятности связности пар узлов";
inline constexpr const char* AxisKTerminal = "Вероятность связности выбранных узлов";
inline constexpr const char* AxisResidual = "Вероятность связности работающих узлов";
inline constexpr const char* SeriesThreshold = "Порог %1";
inline constexpr const char* SeriesPresent = "Текущая p";
inline constexpr const char* SeriesReach = "p*";
// Three cases for the present point: all links share p; some keep their own value, counted in %1,
// while the rest have p; or all have their own, and the measure does not depend on p.
inline constexpr const char* PresentCommon = "Текущая надёжность рёбер p = %1; показатель %2";
inline constexpr const char* PresentPartly =
    "Рёбра сети имеют разную надёжность: рёбра с отдельно заданной надёжностью (%1) сохраняют её, остальные "
    "имеют p = %2; показатель %3";
inline constexpr const char* PresentNone =
    "Все рёбра имеют отдельно заданную надёжность: показатель не зависит от общей надёжности p";
// The outcomes of looking for p*, the common link reliability at which the threshold is met. It
// can be out of reach even at p = 1: if the network falls apart without a link whose own
// reliability is 0.4, the probability that all nodes are connected never exceeds 0.4, whatever p
// is.
inline constexpr const char* ReachFound = "Порог %1 достигается при p* = %2";
inline constexpr const char* ReachOnlyAtOne = "Порог %1 достигается только при p* = 1 (абсолютно надёжные рёбра)";
inline constexpr const char* ReachNever = "Порог %1 не достигается даже при p = 1";
inline constexpr const char* CurveCancelled = "Расчёт прерван";
inline constexpr const char* CurveTimeLimit = "Время расчёта истекло";
inline constexpr const char* CurveMemoryBound = "Для точного расчёта не хватает памяти";
// Integer coefficients carry no rounding error, so a value is rounded only when it is finally
// worked out; the sweep named in CurveBySweep rounds along the way.
inline constexpr const char* CurveByPolynomial =
    "Точно: по многочлену надёжности (метод фронта в целых числах), каждое значение округлено один раз";
inline constexpr const char* CurveBySweep = "Методом фронта, в числах с плавающей точкой";

// The third measure: the probability that the chosen nodes are connected.
inline constexpr const char* RBmeasure3 = "Вероятность связности выбранных узлов";
inline constexpr const char* LbTerminals = "Выбранные узлы (номера через запятую)";
inline constexpr const char* RBmeasure4 = "Вероятность связности работающих узлов";

// The page of the drawing.
inline constexpr const char* TabSheet3 = "Схема сети";
inline constexpr const char* BtnZoomIn = "+";
inline constexpr const char* BtnZoomOut = "−";
inline constexpr const char* BtnFit = "Вписать";
inline constexpr const char* ByMap = "По координатам";
inline constexpr const char* BtnExportPicture = "Сохранить PNG…";
inline constexpr const char* BtnDetach = "Отдельное окно";
inline constexpr const char* BtnAttach = "Вернуть на страницу";
inline constexpr const char* BtnWeakLinks = "Слабые рёбра";
// The hint ties the drawing to the third measure: clicking a node chooses it, as typing its number
// under LbTerminals does.
inline constexpr const char* DrawnNetwork = "Узлов: %1, рёбер: %2. Щелчок по узлу выбирает его для третьего показателя.";
inline constexpr const char* DrawingSkipped =
    "Сеть из %1 узлов не рисуется: схема строится для сетей не более чем из %2 узлов.";
// %1 takes a further sentence saying why the drawing lags behind, so it follows the full stop.
inline constexpr const char* DrawingStale = "Показана последняя прочитанная сеть. %1";
inline constexpr const char* DrawingDetached = "Схема открыта в отдельном окне.";
inline constexpr const char* DetachedCaption = "Схема сети";
inline constexpr const char* LegendCaption = "Важность ребра по Бирнбауму:";
// The number ten is written out here and in WeakLinksEstimated; it has to agree with the rows the
// table shows.
inline constexpr const char* WeakLinksDone = "Значение показателя  %1. Рёбра окрашены по важности; в таблице десять самых важных.";
inline constexpr const char* WeakLinksEstimated =
    "Оценка показателя  %1 ± %2 (доверительная вероятность %3). Рёбра окрашены по статистическим оценкам "
    "важности; в таблице десять самых важных, их доверительные интервалы — в подсказках.";
inline constexpr const char* EstimateInterval = "Статистическая оценка; доверительный интервал [%1; %2]";
inline constexpr const char* WeakLinksStopped = "Расчёт важности рёбер остановлен.";
inline constexpr const char* WeakLinksMemory =
    "Расчёт важности рёбер остановлен: ему не хватило отведённой памяти.";
inline constexpr const char* ColumnLink = "Ребро";
inline constexpr const char* ColumnReliability = "Надёжность";
// Birnbaum importance is the measure with the link working minus the measure with it failed. For
// two parallel links at 0.9 and 0.8 between two nodes, the first one scores 1 − 0.8 = 0.2. The
// line break keeps the column narrow.
inline constexpr const char* ColumnBirnbaum = "Важность\n(Бирнбаум)";
// What making the link perfect would add: its importance times its chance of failure. In the
// example above that is 0.2 · (1 − 0.9) = 0.02, so an important link that is already reliable can
// rank low here.
inline constexpr const char* ColumnImprovement = "Потенциал\nулучшения";
inline constexpr const char* ExportTitle = "Сохранить схему сети";
inline constexpr const char* ExportFilter = "Рисунок PNG (*.png)";
inline constexpr const char* ExportFailed = "Не удаётся записать рисунок в файл «%1»";

// Messages.
inline constexpr const char* NetworkCorrect = "Информация о сети корректна";
inline constexpr const char* NetworkIncorrect = "Введена некорректная информация о сети";
inline constexpr const char* FileIncorrect = "Некорректная информация в файле";

// The clock text that means "under one second": the time is then shown in milliseconds.
inline constexpr const char* ZeroClock = "0:00:00";

}  // namespace attainex::ui::texts
