// Measures the grid's block operations on large blocks.
//
//   bench_gridedit [lines]     (default: 100000 lines of 8 fields; 100k, 1M allowed)
//
// Pastes the lines into an empty input grid through the real clipboard, undoes the paste, redoes
// it, selects every row and deletes them, and undoes that; prints the time and the model resets
// of each. Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "CommandLine.h"
#include "Measure.h"
#include "ado/Recordset.h"
#include "widgets/DataControl.h"
#include "widgets/GridView.h"
#include "widgets/RecordsetModel.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QThread>
#include <QUndoStack>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace {

// Builds the description member by member; definedSize is passed on as given, and every field is
// both updatable and nullable.
ado::FieldInfo field(const char* name, ado::DataType type, int size = 0) {
    ado::FieldInfo info;
    info.name = QString::fromLatin1(name);
    info.type = type;
    info.definedSize = size;
    info.attributes = ado::adFldUpdatable | ado::adFldIsNullable;
    return info;
}

// A receipt-lines structure of eight fields, without rows.
std::shared_ptr<ado::Recordset> emptyLines() {
    // The order of the fields is the order of the columns in the pasted text, so a change here
    // needs the same change in block().
    auto rs = ado::Recordset::create();
    rs->appendField(field("IdRecibo", ado::DataType::adInteger, 4));
    rs->appendField(field("Renglon", ado::DataType::adSmallInt, 2));
    rs->appendField(field("Cliente", ado::DataType::adVarWChar, 20));
    rs->appendField(field("Comprobante", ado::DataType::adVarWChar, 30));
    rs->appendField(field("Fecha", ado::DataType::adDate, 8));
    rs->appendField(field("Importe", ado::DataType::adCurrency, 8));
    rs->appendField(field("Cotizacion", ado::DataType::adDouble, 8));
    rs->appendField(field("Anulado", ado::DataType::adBoolean, 2));
    rs->open();
    return rs;
}

// Lines as a spreadsheet copies them, in the operator's Spanish forms.
QString block(int lines) {
    QString text;
    // 72 characters cover the longest line, so the text never has to grow: at the upper limit of
    // 10,000,000 lines the fields take at most 61, the tabs 7 and the line end 2, which makes 70.
    text.reserve(qsizetype(lines) * 72);
    for (int i = 0; i < lines; ++i) {
        text += QString::number(i / 4 + 1) + QLatin1Char('\t') + QString::number(i % 4 + 1) +
                QLatin1Char('\t') + QStringLiteral("C%1").arg(i % 997) + QLatin1Char('\t') +
                QStringLiteral("FA-0001-%1").arg(i, 8, 10, QLatin1Char('0')) + QLatin1Char('\t') +
                QStringLiteral("%1/12/2026").arg(i % 28 + 1, 2, 10, QLatin1Char('0')) +
                QLatin1Char('\t') + QStringLiteral("%1,%2").arg(i % 5000 + 1).arg(i % 100) +
                QLatin1Char('\t') + QStringLiteral("1.025,5") + QLatin1Char('\t') +
                (i % 2 ? QStringLiteral("Verdadero") : QStringLiteral("Falso")) +
                QStringLiteral("\r\n");
    }
    return text;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::CommandLine commandLine(
        QStringLiteral("The grid's block operations on a large block: a paste into an empty "
                       "input grid through the clipboard, its undo and redo, and the deletion of "
                       "every row with its undo."));
    commandLine.addArgument(QStringLiteral("lines"),
                            QStringLiteral("Lines of 8 fields in the block (default 100000)."));
    commandLine.process(app);
    const int lines = int(commandLine.countArgument(0, 100'000, 1, 10'000'000));

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new widgets::GridView;
    auto* source = new widgets::DataControl;
    layout->addWidget(grid);
    layout->addWidget(source);
    source->bindGrid(grid);
    source->setAppendsOnNext(true);
    int messages = 0;
    // A message is printed and counted instead of stopping the run; the count decides the exit
    // code at the end.
    source->setEditable(true, [&](const QString& message) {
        ++messages;
        std::printf("message: %s\n", qPrintable(message));
    });
    // Kept here as well as in the control, so that report can read the row count after each
    // operation.
    auto rs = emptyLines();
    source->setRecordset(rs);
    window.resize(900, 400);
    window.show();
    app.processEvents();

    int resets = 0;
    // Connected after the record set is placed, so that only the resets of the measured operations
    // count.
    QObject::connect(source->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    // Runs the pending events and paints before it reads the time, so each figure includes showing
    // the result. It then clears the reset count for the next operation.
    auto report = [&](const char* what, QElapsedTimer& timer) {
        app.processEvents();
        grid->repaint();
        std::printf("%-34s %8.1f ms   rows %7d   model resets %d\n", what,
                    bench::lapMilliseconds(timer), rs->RecordCount(), resets);
        resets = 0;
    };

    std::printf("%d lines x 8 fields, %d cores\n", lines, QThread::idealThreadCount());
    QElapsedTimer timer;
    timer.start();
    // The time includes building the text, as block runs inside this lap.
    QGuiApplication::clipboard()->setText(block(lines));
    std::printf("%-34s %8.1f ms\n", "put the block on the clipboard",
                bench::lapMilliseconds(timer));

    grid->setFocus();
    grid->paste();
    report("paste into the empty grid", timer);
    // The order of the steps matters: the undo needs the paste in the history, and the redo brings
    // the rows back for the deletion to work on.
    grid->undo();
    report("undo the paste", timer);
    grid->redo();
    report("redo the paste", timer);

    grid->selectAll();
    app.processEvents();
    // The result is dropped on purpose: this ends the lap, so that selecting the rows stays out of
    // the deletion's time.
    bench::lapMilliseconds(timer);
    grid->deleteSelectedRows();
    report("delete every row, selected", timer);
    grid->undo();
    report("undo the deletion", timer);
    // QUndoStack counts undone commands too, so the deletion that was just undone is still
    // included.
    std::printf("steps in the history: %d, messages: %d\n", grid->history()->count(), messages);
    // Any message from the grid makes the run fail, even though all the times were printed.
    return messages == 0 ? 0 : 1;
}
