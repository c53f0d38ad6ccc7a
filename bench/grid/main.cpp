// Measures a grid over a large record set.
//
//   bench_grid [rows]     (default: 1000000 rows; 100k, 1M allowed)
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "CommandLine.h"
#include "FieldBuilders.h"
#include "Measure.h"
#include "ado/Recordset.h"
#include "widgets/DataControl.h"
#include "widgets/RecordsetModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

// Every field is updatable and nullable. The size matters only to the text field below; the other
// types leave it at 0.
ado::FieldInfo field(const char* name, ado::DataType type, int size = 0) {
    return support::field(QString::fromLatin1(name), type, size,
                          ado::adFldUpdatable | ado::adFldIsNullable);
}

// Row n carries values that follow from n alone, so repeated runs save the same rows. Row index 0
// gives number 1, customer C0 and the 1st of December; index 30 gives number 31, C30 and the 3rd.
std::shared_ptr<ado::Recordset> lines(int rows) {
    auto rs = ado::Recordset::create();
    rs->appendField(field("Numero", ado::DataType::adInteger));
    rs->appendField(field("Cliente", ado::DataType::adVarWChar, 20));
    rs->appendField(field("Fecha", ado::DataType::adDate));
    rs->appendField(field("Importe", ado::DataType::adCurrency));
    rs->open();
    // Bound to the record set by reference and alive for the whole loop, so every AddNew below
    // falls inside it; it ends when the function returns.
    ado::Recordset::Batch batch(*rs);
    for (int row = 0; row < rows; ++row) {
        rs->AddNew();
        rs->Fields(0).setValue(row + 1);
        rs->Fields(1).setValue(QStringLiteral("C%1").arg(row % 997));
        // The day stays within 1 to 28: index 27 gives 28 and index 28 starts again at 1.
        rs->Fields(2).setValue(ado::DateTime{2026, 12, std::uint8_t(row % 28 + 1), 0, 0, 0, 0});
        // Widened before the multiplication: at the largest allowed count the product nears
        // 2,500,000,000, beyond a 32-bit int.
        rs->Fields(3).setValue(ado::Currency{std::int64_t(row) * 125});
    }
    return rs;
}

} // namespace

int main(int argc, char* argv[]) {
    // This has to come before QApplication is constructed, because its constructor picks and loads
    // the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::CommandLine commandLine(
        QStringLiteral("A grid over a large record set opened from a file: placing it, scrolling "
                       "to its end, the memory of the whole process against the file's size, a "
                       "burst of deletions through another reference and an append."));
    commandLine.addArgument(QStringLiteral("rows"),
                            QStringLiteral("Rows of the record set (default 1000000)."));
    commandLine.process(app);
    // Both bounds fit an int, so the narrowing loses nothing.
    const int rows = int(commandLine.countArgument(0, 1'000'000, 1, 20'000'000));

    // The window stands on the stack after the application and so is destroyed before it. The
    // layout is its child and hands it the grid and the control, which are deleted with it.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* grid = new QTableView;
    auto* source = new widgets::DataControl;
    layout->addWidget(grid);
    layout->addWidget(source);
    source->bindGrid(grid);
    source->setAppendsOnNext(true);
    window.resize(700, 300);
    window.show();
    // Lets the first show and layout happen now, so that the baseline below already holds the
    // window's own memory.
    app.processEvents();

    const std::int64_t residentAtStart = bench::residentBytes();
    QElapsedTimer timer;
    timer.start();
    auto built = lines(rows);
    std::printf("build %d rows:                %8.1f ms\n", rows, bench::lapMilliseconds(timer));

    // The grid gets its rows as the workbench does: from a file.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("lines.xml"));
    built->Save(path, 1);
    // Drops this function's reference to the built rows before the baselines are read; otherwise
    // their memory would count as present before the open and distort the differences.
    built.reset();
    bench::settleHeap();
    const std::int64_t fileBytes = QFileInfo(path).size();
    const std::int64_t residentBefore = bench::residentBytes();
    const std::int64_t heapBefore = bench::heapInUse();
    timer.restart();
    auto rs = ado::Recordset::create();
    rs->Open(path, QStringLiteral("Provider=MSPersist;"), -1, -1, 256);
    std::printf("open the file (%.0f MB):        %8.1f ms\n", double(fileBytes) / 1e6,
                bench::lapMilliseconds(timer));
    // Read before the grid gets the rows, so the growth since heapBefore belongs to the open and
    // the growth after it to showing them.
    const std::int64_t heapOpened = bench::heapInUse();
    timer.restart();

    // The events are run first, then the grid is painted at once by repaint, so the lap holds the
    // first painting and not just the assignment.
    source->setRecordset(rs);
    app.processEvents();
    grid->repaint();
    std::printf("place in the data source:     %8.1f ms\n", bench::lapMilliseconds(timer));

    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    grid->repaint();
    std::printf("scroll to the end and paint:  %8.1f ms\n", bench::lapMilliseconds(timer));
    // The open's freed reading storage is given back on a thread of the application's pool once
    // the event loop ran: the memory is that of the workbench a moment later.
    QThreadPool::globalInstance()->waitForDone();
    const std::int64_t resident = bench::residentBytes();
    const std::int64_t heapShown = bench::heapInUse();
    // With a file of 200 MB, 120 MB resident before the open and 300 MB now, this prints 1.50 x
    // for the whole process and 180 MB, 0.90 x, for the growth.
    std::printf("memory with the rows in the grid: whole process %.0f MB (%.2f x the file; target: "
                "below 1.5 x the file), %.0f MB more than before the file was opened (%.2f x the "
                "file)\n",
                double(resident) / 1e6, double(resident) / double(fileBytes),
                double(resident - residentBefore) / 1e6,
                double(resident - residentBefore) / double(fileBytes));
    // Where it is: the heap deltas of the open and of showing the rows, against the resident
    // size of the process at start and just before the open.
    std::printf("  at start (Qt, the window): %.0f MB; before the open (after building and "
                "saving the file): %.0f MB\n",
                double(residentAtStart) / 1e6, double(residentBefore) / 1e6);
    std::printf("  the record set's heap: %.1f MB (%.2f x the file, %.0f bytes a row); the grid "
                "and its headers: %.1f MB of heap (%.1f bytes a row)\n",
                double(heapOpened - heapBefore) / 1e6,
                double(heapOpened - heapBefore) / double(fileBytes),
                double(heapOpened - heapBefore) / rows, double(heapShown - heapOpened) / 1e6,
                double(heapShown - heapOpened) / rows);
    timer.restart();

    // Created only now, so that the resets caused by placing the record set are not counted with
    // those of the deletions.
    QSignalSpy resets(source->model(), &QAbstractItemModel::modelReset);
    auto other = source->Recordset();
    // At most half of the rows, so that some are left to append after.
    const int burst = std::min(rows / 2, 10'000);
    other->MoveFirst();
    // Works down from the first row: each turn deletes the current row and steps off it. With a
    // single row the burst is 0 and nothing is deleted.
    for (int i = 0; i < burst; ++i) {
        other->Delete();
        other->MoveNext();
    }
    // This lap holds the deletions with whatever the model does during them; queued work and
    // painting fall into the next one.
    std::printf("delete %d rows by reference: %8.1f ms\n", burst, bench::lapMilliseconds(timer));
    app.processEvents();
    grid->repaint();
    std::printf("grid shows them (resets: %lld):  %8.1f ms\n",
                static_cast<long long>(resets.count()), bench::lapMilliseconds(timer));

    // Puts the current row at the end, since the append is brought about by moving next from the
    // last row with setAppendsOnNext on.
    other->MoveLast();
    source->moveNext();
    grid->repaint();
    std::printf("append on next and paint:     %8.1f ms\n", bench::lapMilliseconds(timer));
    return 0;
}
