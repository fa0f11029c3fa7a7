// The two status icon lists that every status cell draws from: the transfer states (also used by
// the item and library status cells) and the device-sync task states. Built once at start-up,
// before any window, by LoadStatusImageLists; they live until the program ends.
#pragma once

class wxImageList;

// Fills both lists from the program's icons (16 x 16). Later calls do nothing.
void LoadStatusImageLists();
// The lists; null before LoadStatusImageLists ran.
wxImageList* GetStatusImageList();
wxImageList* GetSyncStatusImageList();
// The program icon (ProgramIcons.h) of image `index` of the sync-task list; -1 for no image.
int SyncStatusIconId(int index);
