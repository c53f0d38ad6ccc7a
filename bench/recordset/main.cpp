// Measures our record set's Open and Save of generated files beside two references on the same
// bytes (pugixml's in-place parse, a plain buffered write) and prints the figures and ratios.
//
//   bench_recordset [--rows 10000,100000,1000000] [--runs N] [--dir FOLDER]

#include "CommandLine.h"
#include "Measure.h"
#include "References.h"
#include "SampleRecordset.h"

#include "ado/Recordset.h"
#include "ado/ValueText.h"
#include "ado/WorkerThreads.h"
#include "com/ComError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace {

// What measure() found for one row count. Times are the best run's seconds, and the PerByte
// members are divided by the file's size, so 1.0 means as much memory as the file has bytes.
// main() divides these times by one another for its table.
struct Figures {
    int rows = 0;
    std::int64_t fileBytes = 0;
    double open = 0;
    double openOneThread = 0;
    double openOneThreadWarm = 0; // no trim between the opens, as pugixml's warm series
    double read = 0;
    double parse = 0;
    double parseWarmHeap = 0;
    double save = 0;
    double saveOneThread = 0;
    double write = 0;
    double durableWrite = 0;
    double heapPerByte = 0;
    double residentPerByte = 0;
    double peakPerByte = 0; // resident peak during Open over the resident size before it
    double domPerByte = 0;
    bool valuesEqual = false;
    bool resaveIdentical = false;
    bool saveStable = false; // saving the generated record set again gives the same bytes
};

// Reads the whole file into memory. A file that cannot be opened throws, which main() turns into a
// message and exit code 1.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

// Text for a failed check's message. The kind is printed as well, because two values of different
// kinds can read the same.
QString describe(const ado::FieldValue& value, const ado::FieldInfo& field) {
    if (value.isNull())
        return QStringLiteral("(null)");
    QByteArray text;
    try {
        ado::appendValueText(text, value, field);
    } catch (const com::ComError& e) {
        // A value that cannot be put into text is described by its error, so that the mismatch is
        // still reported instead of ending the run.
        return QStringLiteral("(kind %1: %2)").arg(int(value.kind())).arg(e.description());
    }
    return QStringLiteral("(kind %1) %2").arg(int(value.kind())).arg(QString::fromUtf8(text));
}

// Compares a few rows of the opened record set with what the generator assigned; prints the first
// difference.
bool sampledValuesEqual(const ado::Recordset& opened, const bench::SampleRecordset& sample,
                        int rows) {
    // Checked first, so that the row numbers used below exist in the opened set.
    if (opened.RecordCount() != rows) {
        std::printf("  CHECK FAILED: the opened file has %d rows, not %d\n", opened.RecordCount(),
                    rows);
        return false;
    }
    // For 10000 rows these are 0, 1, 3333, 5000, 9998 and 9999. Small sets give repeats and
    // numbers out of range: with one row, 1 and -1 are skipped and row 0 is compared four times.
    for (int r : {0, 1, rows / 3, rows / 2, rows - 2, rows - 1}) {
        if (r < 0 || r >= rows)
            continue;
        const auto expected = sample.row(r);
        for (int f = 0; f < int(expected.size()); ++f) {
            const ado::FieldValue got = opened.valueAt(r, f);
            if (!(got == expected[f])) {
                const ado::FieldInfo& info = opened.fieldInfo(f);
                std::printf("  CHECK FAILED: row %d field %s: read %s, generated %s\n", r,
                            qUtf8Printable(info.name), qUtf8Printable(describe(got, info)),
                            qUtf8Printable(describe(expected[f], info)));
                return false;
            }
        }
    }
    return true;
}

// Leaves the generated file in `folder` when `keep` is set.
Figures measure(int rows, int runs, const QString& folder, bool keep) {
    // The steps build on each other. The first save of the generated set becomes `bytes`, which is
    // what pugixml parses, what the plain writes put out and what the later saves are compared
    // with. `generated` stays alive throughout, since the timed saves write it again.
    Figures figures;
    figures.rows = rows;
    const bench::SampleRecordset sample;
    const QString path = QDir(folder).filePath(QStringLiteral("sample-%1.xml").arg(rows));
    const QString savePath = QDir(folder).filePath(QStringLiteral("saved-%1.xml").arg(rows));
    const QString writePath = QDir(folder).filePath(QStringLiteral("written-%1.xml").arg(rows));

    std::printf("rows %d\n", rows);
    // Shows the heading before the long generation starts, even when the output goes to a pipe or
    // a file.
    std::fflush(stdout);
    std::shared_ptr<ado::Recordset> generated;
    const double build = bench::bestOf(1, [&] { generated = sample.build(rows); });
    generated->Save(path, 1);
    const QByteArray bytes = readAll(path);
    figures.fileBytes = bytes.size();
    std::printf("  file %.1f MB, %.0f bytes per row; generated in %.2f s\n",
                double(bytes.size()) / 1e6, double(bytes.size()) / rows, build);

    // What an open record set keeps, and whether it holds what was saved.
    {
        // Settling comes before the baselines: memory still held from the generation could
        // otherwise serve the Open and hide part of its growth.
        bench::settleHeap();
        const std::int64_t heapBefore = bench::heapInUse();
        const std::int64_t residentBefore = bench::residentBytes();
        // The peak is reset after the baseline is read, so it covers the Open and not the
        // generation before it. Where the reset fails, the peak figure stays 0.
        const bool peakKnown = bench::resetPeakResident();
        auto opened = ado::Recordset::create();
        opened->Open(path, QStringLiteral("Provider=MSPersist;"), -1, -1, 256);
        // The memory figures are read straight after Open, before the value check and the second
        // save allocate anything of their own.
        figures.heapPerByte = double(bench::heapInUse() - heapBefore) / double(bytes.size());
        figures.residentPerByte =
            double(bench::residentBytes() - residentBefore) / double(bytes.size());
        figures.peakPerByte =
            peakKnown ? double(bench::peakResidentBytes() - residentBefore) / double(bytes.size())
                      : 0;
        figures.valuesEqual = sampledValuesEqual(*opened, sample, rows);
        const QString resaved = QDir(folder).filePath(QStringLiteral("resaved-%1.xml").arg(rows));
        // Saving what was read back must reproduce the file byte for byte. This covers the whole
        // file, where the check above samples at most six rows.
        opened->Save(resaved, 1);
        figures.resaveIdentical = readAll(resaved) == bytes;
        QFile::remove(resaved);
    }

    // Our opens and pugixml's parse take turns run by run, as the saves and the plain write do
    // below, so that a drift of the machine's speed does not enter the ratios. Settled: each run
    // from a settled heap (what the last run freed, and the storage our last open kept for the
    // next, given back), as the workbench is after its idle trim. Warm: without that, each
    // reusing the memory that its own last run freed. Each run frees the other's last result.
    std::shared_ptr<ado::Recordset> opened;
    // Has no document yet. The first beforeOpen() may still call release() on it, as there is
    // neither a result to check nor a document to free.
    bench::PugixmlParse pugixml(bytes);
    // The result goes into the outer `opened`, so it outlives the timed step, and freeing it falls
    // to the untimed beforeOpen() or beforeParse().
    const auto open = [&] {
        opened = ado::Recordset::create();
        opened->Open(path, QStringLiteral("Provider=MSPersist;"), -1, -1, 256);
    };
    // Both old results must go before the heap is settled, or their memory would still be in use
    // and could not be given back. Zero threads stands for all of the machine's.
    const auto beforeOpen = [&](bool settle, unsigned threads) {
        pugixml.release();
        opened.reset();
        if (settle)
            bench::settleHeap();
        ado::setWorkerThreads(threads);
    };
    const auto beforeParse = [&](bool settle) {
        opened.reset();
        pugixml.prepare(settle);
    };
    // Each entry pairs the timed step with the untimed one that goes before it. The results come
    // back in the order of the entries: one thread, all threads, pugixml.
    const std::vector<double> settled =
        bench::bestOfInterleaved(runs, {{open, [&] { beforeOpen(true, 1); }},
                                        {open, [&] { beforeOpen(true, 0); }},
                                        {[&] { pugixml.parse(); }, [&] { beforeParse(true); }}});
    // Drops what the settled series left behind, so that the warm series starts from a known
    // state; from then on nothing is settled between its runs.
    beforeOpen(true, 1);
    const std::vector<double> warm =
        bench::bestOfInterleaved(runs, {{open, [&] { beforeOpen(false, 1); }},
                                        {[&] { pugixml.parse(); }, [&] { beforeParse(false); }}});
    // Puts the thread count back to all and frees the last results before the next measurements.
    beforeOpen(true, 0);
    figures.openOneThread = settled[0];
    figures.open = settled[1];
    figures.parse = settled[2];
    figures.openOneThreadWarm = warm[0];
    figures.parseWarmHeap = warm[1];

    // The file has been read several times by now, so this normally times a copy from the page
    // cache, the part of an Open that no parser can save.
    figures.read = bench::bestOf(runs, [&] { (void)readAll(path).size(); });

    // One more parse, outside the timed series, because measuring the heap and counting the rows
    // would disturb a timed run.
    const bench::ParseFigures parse = pugixml.footprint();
    figures.domPerByte = double(parse.heapBytes) / double(bytes.size());
    // A different count is only noted; it does not fail the checks or change the exit code.
    if (parse.elements != rows)
        std::printf("  note: pugixml found %lld z:row elements\n", (long long)parse.elements);

    // Our saves and the synced plain write take turns, so that each compared figure sees the same
    // disk. Each series writes a file of its own: its first run makes a new file, every later one
    // replaces the file of the run before, as a save over an earlier save does.
    const QString savePathAllThreads =
        QDir(folder).filePath(QStringLiteral("saved-all-%1.xml").arg(rows));
    // A folder given with --dir may hold files from an earlier run, which would make the first
    // save a replacement.
    for (const QString& stale : {savePath, savePathAllThreads, writePath})
        QFile::remove(stale);
    // The plain write needs no step before it, as the thread count concerns only our saves.
    const std::vector<double> saves = bench::bestOfInterleaved(
        runs, {{[&] { generated->Save(savePath, 1); }, [] { ado::setWorkerThreads(1); }},
               {[&] { generated->Save(savePathAllThreads, 1); }, [] { ado::setWorkerThreads(0); }},
               {[&] { bench::plainWrite(writePath, bytes, true); }}});
    ado::setWorkerThreads(0);
    figures.saveOneThread = saves[0];
    figures.save = saves[1];
    figures.durableWrite = saves[2];
    // Both files must equal the very first save, so this also catches output that depends on the
    // number of threads. It has to come before the files are removed.
    figures.saveStable = readAll(savePath) == bytes && readAll(savePathAllThreads) == bytes;
    QFile::remove(savePath);
    QFile::remove(savePathAllThreads);

    QFile::remove(writePath);
    // Here the file is removed before each run, so that each one creates a new file, unlike the
    // durable series, which replaces its own.
    figures.write = bench::bestOf(
        runs, [&] { bench::plainWrite(writePath, bytes, false); },
        [&] { QFile::remove(writePath); });
    QFile::remove(writePath);
    if (!keep)
        QFile::remove(path);

    // Prints one figure as milliseconds and as megabytes of the generated file per second: 100 MB
    // in 0.25 s shows as 250.0 ms and 400 MB/s.
    const auto line = [&](const char* what, double seconds, const char* note) {
        std::printf("  %-22s %9.1f ms %8.0f MB/s  %s\n", what, seconds * 1e3,
                    bench::megabytesPerSecond(figures.fileBytes, seconds), note);
    };
    line("open, 1 thread", figures.openOneThread, "our Open, file read included, heap settled");
    line("  on a warm heap", figures.openOneThreadWarm,
         "the last record set's freed memory reused");
    line("open, all threads", figures.open, "the machine's threads");
    line("  file read alone", figures.read, "QFile::readAll, page cache");
    line("pugixml parse", figures.parse, "load_buffer_inplace, parse_default, heap settled");
    line("  on a warm heap", figures.parseWarmHeap, "the last document's freed memory reused");
    line("save, 1 thread", figures.saveOneThread, "our Save (QSaveFile: fdatasync, rename)");
    line("save, all threads", figures.save, "the machine's threads");
    line("plain write + sync", figures.durableWrite, "fwrite 1 MiB buffer, fdatasync, rename");
    line("plain write", figures.write, "fwrite 1 MiB buffer, no sync");
    std::printf("  memory per file byte   held %.2f heap (mallinfo2 delta), %.2f RSS delta; "
                "peak during Open %.2f RSS; pugixml DOM %.2f + its buffer 1.00\n",
                figures.heapPerByte, figures.residentPerByte, figures.peakPerByte,
                figures.domPerByte);
    std::printf("  checks                 sampled values %s, re-save %s, second save %s\n",
                figures.valuesEqual ? "equal" : "DIFFER",
                figures.resaveIdentical ? "byte-identical" : "DIFFERS",
                figures.saveStable ? "byte-identical" : "DIFFERS");
    std::fflush(stdout);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::CommandLine parser(
        QStringLiteral("Open and save of generated record sets beside pugixml's parse and a plain "
                       "write of the same bytes."));
    const QCommandLineOption rowsOption(
        QStringLiteral("rows"), QStringLiteral("Comma-separated row counts (10k, 1M allowed)."),
        QStringLiteral("list"), QStringLiteral("10000,100000,1000000"));
    const QCommandLineOption runsOption(
        QStringLiteral("runs"),
        QStringLiteral("Runs per figure, best kept (default 5; 3 from a million rows)."),
        QStringLiteral("n"));
    const QCommandLineOption dirOption(
        QStringLiteral("dir"),
        QStringLiteral("Folder for the files, where the generated file stays (default: a temporary "
                       "folder)."),
        QStringLiteral("folder"));
    for (const QCommandLineOption& option : {rowsOption, runsOption, dirOption})
        parser.addOption(option);
    parser.process(app);

    std::vector<int> sizes;
    for (const QString& item : parser.value(rowsOption).split(QLatin1Char(','))) {
        // The upper limit of 20 million keeps the conversion to int below exact, and the lower
        // limit of 1 keeps the bytes-per-row division away from zero. The dereference counts on
        // usageError() not returning.
        const auto count = bench::parseCount(item, 1, 20'000'000);
        if (!count)
            parser.usageError(QStringLiteral("--rows: not a row count: %1").arg(item));
        sizes.push_back(int(*count));
    }
    std::optional<int> runs;
    // Without the option `runs` stays empty, and the default is chosen for each row count when it
    // is measured. The 0 passed here is never used, since the option is known to be set.
    if (parser.isSet(runsOption))
        runs = int(parser.count(runsOption, 0, 1, 1000));

    // Lives until main() ends, because its destructor deletes the folder with everything in it,
    // and the files of all row counts go there.
    QTemporaryDir temporary;
    QString folder = parser.value(dirOption);
    if (folder.isEmpty()) {
        if (!temporary.isValid()) {
            std::fprintf(stderr, "bench_recordset: cannot create a temporary folder\n");
            return 1;
        }
        folder = temporary.path();
    } else if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "bench_recordset: cannot create %s\n", qUtf8Printable(folder));
        return 1;
    }

    std::vector<Figures> all;
    try {
        // The row counts run in the order given. The first one that throws ends the program with
        // exit code 1, before the summary table is printed.
        for (int rows : sizes)
            all.push_back(measure(rows, runs.value_or(rows >= 1000000 ? 3 : 5), folder,
                                  parser.isSet(dirOption)));
    } catch (const com::ComError& e) {
        std::fprintf(stderr, "bench_recordset: %s\n", qUtf8Printable(e.description()));
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_recordset: %s\n", e.what());
        return 1;
    }

    // The last measurement left the setting at 0, so this shows the number of threads that the
    // "all threads" figures used.
    std::printf("\nmachine: %u threads\n", ado::workerThreads());
    // Two heading rows: the upper names our figure, the lower what it is divided by. Their widths
    // repeat those of the row format in the loop below, so a column has to be changed in all
    // three.
    std::printf("%8s %7s %9s %9s %9s %9s %9s %9s %9s %9s %8s %8s\n", "rows", "MB", "open 1t",
                "open 1t", "1t warm", "open all", "save 1t", "save all", "save all", "save all",
                "held", "peak");
    std::printf("%8s %7s %9s %9s %9s %9s %9s %9s %9s %9s %8s %8s\n", "", "", "/pugixml",
                "/pug warm", "/pug warm", "/pugixml", "/sync wr", "/sync wr", "/unsynced", "MB/s",
                "B/B", "B/B");
    bool checksPassed = true;
    for (const Figures& f : all) {
        // A ratio below 1 means that ours was faster: an open of 300 ms beside a parse of 400 ms
        // prints 0.75. The last two columns are memory per file byte.
        std::printf("%8d %7.1f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.0f %8.2f %8.2f\n",
                    f.rows, double(f.fileBytes) / 1e6, f.openOneThread / f.parse,
                    f.openOneThread / f.parseWarmHeap, f.openOneThreadWarm / f.parseWarmHeap,
                    f.open / f.parse, f.saveOneThread / f.durableWrite, f.save / f.durableWrite,
                    f.save / f.write, bench::megabytesPerSecond(f.fileBytes, f.save), f.heapPerByte,
                    f.peakPerByte);
        // One failed check for any row count is enough to make the exit code 1.
        checksPassed = checksPassed && f.valuesEqual && f.resaveIdentical && f.saveStable;
    }
    std::printf("pugixml: its parse with the heap settled before each run, as before our opens; "
                "pug warm: reusing the memory its last document freed; 1t warm: our one-thread "
                "open the same way, reusing what the last record set freed\n");
    // The targets are printed for the reader to compare. The exit code depends on the checks
    // alone, so a slow run still returns 0.
    std::printf("targets: open/pugixml <= 1 on one thread and clearly below with all, save/synced "
                "write <= 1.2, held <= 1.2 and peak < 2 bytes per file byte\n");
    return checksPassed ? 0 : 1;
}
