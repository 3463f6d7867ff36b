// Resource identifiers of the trainer, shared by its .rc file and its C++ code.
// Plain #defines, so that the resource compiler can read them too.
#pragma once

#define IDI_TRAINER 500   // icon group: the window's icon and the program file's only one
#define IDB_PICTURE 2500  // the picture control's bitmap
