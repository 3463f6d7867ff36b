// Resource identifiers of switchdesk, shared by its .rc file and its C++ code.
// Plain #defines, so that the resource compiler can read them too.
#pragma once

#define IDI_SWITCHDESK 1  // icon group: the window's icon and the program file's
#define IDB_BANNER 2      // the credit banner under the frame
