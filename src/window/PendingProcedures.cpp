// Temporary empty procedures of the window whose sources have not landed yet; each group goes
// when its own file arrives.

#include "window/frmRecibos.h"

// Row copy and data-set commands (recordset/).
void frmRecibos::CopyRows(const std::shared_ptr<ado::Recordset>&,
                          const std::shared_ptr<ado::Recordset>&) {}
void frmRecibos::CmdLoadData_Click() {}
void frmRecibos::CmdSaveData_Click() {}
void frmRecibos::Command1_Click() {}
