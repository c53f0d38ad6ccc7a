// Temporary empty procedures of the window whose sources have not landed yet; each group goes
// when its own file arrives.

#include "window/frmRecibos.h"
