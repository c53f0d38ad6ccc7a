// Measures how long a load of many rows into a grid takes and how often the grid is refreshed.
//
//   bench_rowcopy [--grab PNG] [rows] [repeats]   (defaults: 100000 rows, 5 repeats; 1M allowed)
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "CommandLine.h"
#include "FieldBuilders.h"
#include "Measure.h"
#include "ado/Recordset.h"
#include "recordset/RowCopy.h"
#include "widgets/DataControl.h"
#include "widgets/RecordsetModel.h"
#include "window/frmRecibos.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Latin-1 decoding gives the names unchanged, as the ones passed here are plain ASCII.
ado::FieldInfo field(const char* name, ado::DataType type, int size = 0) {
    return support::field(QString::fromLatin1(name), type, size);
}

// Receipt lines as the operator fills them: numbers, texts, amounts and a date.
std::shared_ptr<ado::Recordset> receiptLines(int rows) {
    auto recordset = ado::Recordset::create();
    recordset->appendField(field("Numero", ado::DataType::adInteger));
    recordset->appendField(field("Renglon", ado::DataType::adInteger));
    recordset->appendField(field("Cliente", ado::DataType::adVarWChar, 20));
    recordset->appendField(field("Factura", ado::DataType::adVarWChar, 13));
    recordset->appendField(field("Fecha", ado::DataType::adDBTimeStamp));
    recordset->appendField(field("Importe", ado::DataType::adCurrency));
    recordset->appendField(field("Saldo", ado::DataType::adDouble));
    recordset->appendField(field("Observaciones", ado::DataType::adVarWChar, 50));
    recordset->open();
    // Spans every AddNew and setValue of the loop. It refers to the record set and is declared
    // after it, so it ends first, while the rows are still there.
    ado::Recordset::Batch batch(*recordset);
    for (int row = 0; row < rows; ++row) {
        recordset->AddNew();
        recordset->Fields(0).setValue(row / 10 + 1);
        recordset->Fields(1).setValue(row % 10 + 1);
        // The codes repeat after 997 rows, padded to five digits: row 1000 gives C00003.
        recordset->Fields(2).setValue(
            QStringLiteral("C%1").arg(row % 997, 5, 10, QLatin1Char('0')));
        // Invoice numbers as "A-pppp-nnnnnn" (13 characters), the point of sale counting the
        // millions, so that any row count fits the field.
        recordset->Fields(3).setValue(QStringLiteral("A-%1-%2")
                                          .arg(row / 1000000 + 1, 4, 10, QLatin1Char('0'))
                                          .arg(row % 1000000, 6, 10, QLatin1Char('0')));
        // Days stop at 28, so each month and day pair is a valid date: row 30 gives month 7, day
        // 3.
        ado::DateTime date;
        date.year = 2026;
        date.month = std::uint8_t(row % 12 + 1);
        date.day = std::uint8_t(row % 28 + 1);
        recordset->Fields(4).setValue(date);
        // Widened before the multiplication, since the largest load allowed, 20 million rows,
        // reaches about 2.5 thousand million here, more than 32 bits hold.
        recordset->Fields(5).setValue(ado::Currency{std::int64_t(row) * 125 + 10000});
        recordset->Fields(6).setValue(row * 0.5);
        // Two rows in three leave this field as AddNew left it, so the data mixes filled and
        // untouched values.
        if (row % 3 == 0)
            recordset->Fields(7).setValue(QStringLiteral("Pago parcial"));
    }
    return recordset;
}

// An empty structure with the fields of `like`, as a structure file would give it.
std::shared_ptr<ado::Recordset> structureOf(const ado::Recordset& like) {
    // The fields go in before the open and in the same order, so positions in the copy match those
    // of `like`.
    auto recordset = ado::Recordset::create();
    for (const ado::FieldInfo& info : like.fieldInfos())
        recordset->appendField(info);
    recordset->open();
    return recordset;
}

// The results of one measured case: a time for each repeat, and the highest reset count seen in a
// single repeat. The times must not be empty when they are printed.
struct Figures {
    std::vector<double> ms;
    int resets = 0;
    int rows = 0;
};

// Takes a copy, so that sorting leaves the caller's run order alone. An even count gives the upper
// of the two middle values: 1, 2, 3, 4 gives 3. At least one value is needed.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print(const char* what, const Figures& figures) {
    std::printf("%-44s rows %7d   min %8.1f ms   median %8.1f ms   model resets per load %d\n",
                what, figures.rows, *std::min_element(figures.ms.begin(), figures.ms.end()),
                median(figures.ms), figures.resets);
}

} // namespace

// One source record set feeds three cases: the copy alone, the open alone, and the whole load that
// combines them. A failed check only sets `failed`, so the remaining figures are still measured
// and printed before the exit code becomes 1.
int main(int argc, char** argv) {
    // Has to come before QApplication, whose constructor chooses the platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::CommandLine commandLine(
        QStringLiteral("The row copy into a grid and the whole \"Cargar Datos\" of one data file "
                       "of receipt lines, beside the open of that file alone."));
    commandLine.addArgument(QStringLiteral("rows"),
                            QStringLiteral("Receipt lines in the data file (default 100000)."));
    commandLine.addArgument(QStringLiteral("repeats"),
                            QStringLiteral("Runs of each figure (default 5)."));
    const QCommandLineOption grabOption(
        QStringLiteral("grab"),
        QStringLiteral("Saves a picture of the window after the last load to this PNG file."),
        QStringLiteral("file"));
    commandLine.addOption(grabOption);
    // Does not return for a help request or a wrong line, so nothing is built or measured then.
    commandLine.process(app);
    // The upper bound fits an int, so the narrowing loses nothing.
    const int rows = int(commandLine.countArgument(0, 100000, 1, 20'000'000));
    // At least one repeat, because the minimum and the median are read from the times without a
    // check for an empty list.
    const int repeats = int(commandLine.countArgument(1, 5, 1, 1000));

    // Removes the folder and its files when main returns. It is declared before the window that
    // works on it, so it outlives the window.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    // Kept to the end: it is the source of the copies, the model for the empty structures and the
    // content of the data file.
    const auto source = receiptLines(rows);
    source->Save(dir.filePath(QStringLiteral("RecEnc.xml")), 1);
    // The other pairs' data files exist, empty, so that the load reports none missing.
    for (const char* other : {"RecRen.xml", "FonEnc.xml", "FonRen.xml"})
        structureOf(*source)->Save(dir.filePath(QLatin1String(other)), 1);

    frmRecibos window(dir.path());
    window.DataFolder = dir.path() + QLatin1Char('/');
    bool failed = false;
    // A message that reaches this handler counts as a failure; it goes to standard error, apart
    // from the figures.
    window.setMessageHandler([&](const QString& text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        failed = true;
    });
    window.show();
    // Handles the events of the first show now, so that they do not fall into a timed step.
    QCoreApplication::processEvents();

    // 1. The row copy alone, into a grid's record set, empty and then holding as many rows.
    for (const bool full : {false, true}) {
        Figures figures;
        figures.rows = rows;
        for (int i = 0; i < repeats; ++i) {
            // A new target for each repeat; a reused one would already hold the rows of the run
            // before, and the empty case would be measured only once.
            auto target = structureOf(*source);
            if (full)
                recordset::CopyRows(source, target);
            widgets::RecordsetModel model;
            model.setRecordset(target);
            QTableView grid;
            grid.setModel(&model);
            grid.show();
            // The grid's first layout and painting are done before the clock starts.
            QCoreApplication::processEvents();
            int resets = 0;
            // Connected after setRecordset, so a reset caused by attaching the record set is not
            // counted.
            QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });

            QElapsedTimer timer;
            timer.start();
            recordset::CopyRows(source, target);
            QCoreApplication::processEvents(); // the grid shows the new rows
            figures.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            // Keeps the worst repeat, so a single run with extra refreshes still shows.
            figures.resets = std::max(figures.resets, resets);
            // In the full case this also checks that the old rows were replaced: with 100000 rows,
            // a copy that appended would leave 200000.
            if (model.rowCount() != rows)
                failed = true;
        }
        print(full ? "CopyRows into a grid holding as many rows" : "CopyRows into an empty grid",
              figures);
    }

    // 2. The data file opened alone, what the whole load is measured against.
    Figures opening;
    opening.rows = rows;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        // Creation is timed with the open. The record set is freed at the end of the pass, after
        // the time was taken, so the cost of freeing it stays out.
        auto opened = ado::Recordset::create();
        opened->Open(dir.filePath(QStringLiteral("RecEnc.xml")),
                     QStringLiteral("Provider=MSPersist;"), -1, -1, 256);
        opening.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (opened->RecordCount() != rows)
            failed = true;
    }
    print("Open of the data file alone", opening);

    // 3. "Cargar &Datos": the data file opened and its rows copied into the grid's record set.
    {
        Figures figures;
        figures.rows = rows;
        // Fetched once and read after each later setRecordset on the control, so this relies on
        // the control keeping the same model object.
        widgets::RecordsetModel* model = window.AdodcRecEnc->model();
        int resets = 0;
        QObject::connect(model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        for (widgets::DataControl* input :
             {window.AdodcRecRen, window.AdodcFonEnc, window.AdodcFonRen})
            input->setRecordset(nullptr); // its data file is opened, then passed over
        // Each load starts from an empty grid: the peak is that of one load.
        window.AdodcRecEnc->setRecordset(structureOf(*source));
        // Gives back what the earlier cases freed before the baseline is read. Otherwise a load
        // could reuse that memory and its growth would look too small.
        bench::settleHeap();
        const std::int64_t residentBeforeLoads = bench::residentBytes();
        // Must follow the baseline and precede the loads, or the peak of the earlier cases would
        // be reported. When it fails, the memory line is left out.
        const bool peakKnown = bench::resetPeakResident();
        for (int i = 0; i < repeats; ++i) {
            // Drops the rows of the previous load, and the events that follow are handled, before
            // the timer starts.
            window.AdodcRecEnc->setRecordset(structureOf(*source));
            QCoreApplication::processEvents();
            // Forgets the resets caused by emptying the grid, so the count covers the load alone.
            resets = 0;

            QElapsedTimer timer;
            timer.start();
            window.CmdLoadData_Click();
            QCoreApplication::processEvents();
            figures.ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            figures.resets = std::max(figures.resets, resets);
            if (model->rowCount() != rows)
                failed = true;
        }
        print("Cargar &Datos of one data file (open + copy)", figures);
        if (peakKnown) {
            const double fileBytes =
                double(QFileInfo(dir.filePath(QStringLiteral("RecEnc.xml"))).size());
            // The peak was reset once before the loop, so it is the highest of all repeats. The
            // size is printed in MiB but the file in MB: 300 MiB above the baseline for a 150 MB
            // file is a factor of 2.10.
            const std::int64_t above = bench::peakResidentBytes() - residentBeforeLoads;
            std::printf("peak resident memory during a load: %.0f MiB above the process before "
                        "it (%.2f x the data file of %.0f MB)\n",
                        double(above) / (1024.0 * 1024.0), double(above) / fileBytes,
                        fileBytes / 1e6);
        }
        if (commandLine.isSet(grabOption) && !window.grab().save(commandLine.value(grabOption))) {
            std::fprintf(stderr, "cannot save %s\n", qUtf8Printable(commandLine.value(grabOption)));
            failed = true;
        }
        // Minimum is divided by minimum and median by median. A ratio of 1.30 means the load takes
        // 30 percent longer than the open alone. The target is only printed and does not affect
        // the exit code.
        std::printf("whole load / open alone: min %.2f, median %.2f (target 1.3)\n",
                    *std::min_element(figures.ms.begin(), figures.ms.end()) /
                        *std::min_element(opening.ms.begin(), opening.ms.end()),
                    median(figures.ms) / median(opening.ms));
    }

    std::printf("peak resident memory of the process: %.0f MiB (source record set, its file, "
                "grids)\n",
                double(bench::peakResidentBytes()) / (1024.0 * 1024.0));
    if (failed) {
        std::fprintf(stderr, "the load did not give the grid its rows\n");
        return 1;
    }
    return 0;
}
