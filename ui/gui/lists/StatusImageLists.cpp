#include "ui/gui/lists/StatusImageLists.h"

#include <wx/imaglist.h>

#include "ui/gui/controls/ProgramIcons.h"

namespace {
wxImageList* g_statusImages = nullptr;
wxImageList* g_syncStatusImages = nullptr;
} // namespace

void LoadStatusImageLists()
{
    if (g_statusImages)
        return;
    // Index i of each list is the state's icon (the status cells name them by index).
    g_statusImages = MakeProgramImageList({175, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 285, 286, 287});
    g_syncStatusImages = MakeProgramImageList({190, 191, 192, 193, 194, 195, 196});
}

wxImageList* GetStatusImageList() { return g_statusImages; }
wxImageList* GetSyncStatusImageList() { return g_syncStatusImages; }
