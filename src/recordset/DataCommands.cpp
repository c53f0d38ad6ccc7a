// The data-set commands: the four input record sets saved to and loaded from their data files,
// and the result saved to "Result.xml".

#include "window/frmRecibos.h"

#include "com/ComError.h"
#include "recordset/RowCopy.h"
#include "recordset/RowCopyError.h"
#include "widgets/DataControl.h"
#include "window/InputChanges.h"
#include "window/LongWork.h"

#include <QTabWidget>

#include <array>
#include <optional>

namespace {

struct DataFile {
    const char* fileName;
    widgets::DataControl* frmRecibos::*source;
};

// Both commands go through the pairs in this order.
const std::array<DataFile, 4> DataFiles{{
    {"RecEnc.xml", &frmRecibos::AdodcRecEnc},
    {"RecRen.xml", &frmRecibos::AdodcRecRen},
    {"FonEnc.xml", &frmRecibos::AdodcFonEnc},
    {"FonRen.xml", &frmRecibos::AdodcFonRen},
}};

} // namespace

// Each data source keeps its own record set, with its fields and grid; only its rows are replaced
// by the data file's. A pair that cannot be loaded whole leaves that data source's rows as they
// were, and the remaining pairs are still loaded.
void frmRecibos::CmdLoadData_Click() {
    for (std::size_t position = 0; position < DataFiles.size(); ++position) {
        const DataFile& pair = DataFiles[position];
        const QString fileName = QLatin1String(pair.fileName);
        // None after the file store's own message (missing or unreadable file).
        std::shared_ptr<ado::Recordset> source = OpenRecordsetFile(fileName);
        if (!source)
            continue;
        // A data source that holds none has nothing to pour the rows into: passed over, and the
        // data file stays as it is.
        const std::shared_ptr<ado::Recordset> target = (this->*pair.source)->Recordset();
        if (!target)
            continue;
        try {
            std::optional<window::FileProgress> progress;
            if (window::isLongWork(*source))
                progress.emplace(this, QStringLiteral("Copiando las filas de %1...").arg(fileName));
            // The data file's record set is not needed afterwards: its values move.
            recordset::MoveRows(source, target);
            // What the data source held before is replaced by the file's rows, kept there.
            inputChanges_->markKept(int(position));
        } catch (const recordset::RowCopyError& error) {
            ShowMessage(QStringLiteral("El archivo \"%1\" no coincide con la estructura: %2.")
                            .arg(fileName, error.description()));
        } catch (const com::ComError& error) {
            ShowMessage(QStringLiteral("Error al cargar los datos de \"%1\" (%2)")
                            .arg(fileName, error.description()));
        }
        source.reset(); // the data file's record set lives for this pair only
    }
    SSTabRecibos->setCurrentIndex(0);
}

void frmRecibos::CmdSaveData_Click() {
    // SaveRecordsetFile reports its own failures and passes over a data source holding none.
    // Only what reached its file counts as saved.
    for (std::size_t position = 0; position < DataFiles.size(); ++position) {
        const DataFile& pair = DataFiles[position];
        if (SaveRecordsetFile((this->*pair.source)->Recordset(), QLatin1String(pair.fileName)))
            inputChanges_->markKept(int(position));
    }
    SSTabRecibos->setCurrentIndex(0);
}

// The tab page stays as it is.
void frmRecibos::Command1_Click() {
    const std::shared_ptr<ado::Recordset> result = AdodcResult->Recordset();
    if (!result) {
        ShowMessage(QStringLiteral("No hay resultados"));
        return;
    }
    SaveRecordsetFile(result, QStringLiteral("Result.xml"));
}
