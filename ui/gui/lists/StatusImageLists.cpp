#include "ui/gui/lists/StatusImageLists.h"

#include <vector>

#include <wx/imaglist.h>

#include "ui/gui/controls/ProgramIcons.h"

namespace {
wxImageList* g_statusImages = nullptr;
wxImageList* g_syncStatusImages = nullptr;
const std::vector<int> kSyncStatusIcons = {190, 191, 192, 193, 194, 195, 196};
} // namespace

void LoadStatusImageLists()
{
    if (g_statusImages)
        return;
    // Index i of each list is the state's icon (the status cells name them by index).
    g_statusImages = MakeProgramImageList({175, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 285, 286, 287});
    g_syncStatusImages = MakeProgramImageList(kSyncStatusIcons);
}

wxImageList* GetStatusImageList() { return g_statusImages; }
wxImageList* GetSyncStatusImageList() { return g_syncStatusImages; }

int SyncStatusIconId(int index)
{
    return index >= 0 && index < static_cast<int>(kSyncStatusIcons.size()) ? kSyncStatusIcons[index] : -1;
}
