// The QYSync module: the transcode and sync information objects.
#include "Plugins/QYSync/InfoObjects.h"

namespace {

const SQYServerClass kClasses[] = {
    {&CLSID_QYTranscodeInfo, "QYTranscodeInfo Class", "QYSync.QYTranscodeInfo.1", "QYSync.QYTranscodeInfo",
     "Apartment", false, &CQYTranscodeInfo::CreateInstance},
    {&CLSID_QYSyncInfo, "QYSyncInfo Class", "QYSync.QYSyncInfo.1", "QYSync.QYSyncInfo", "Apartment", false,
     &CQYSyncInfo::CreateInstance},
};

} // namespace

QY_SERVER_EXPORTS(kClasses)
