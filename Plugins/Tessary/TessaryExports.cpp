// The Tessary module: the device-sync handler of the media-library program.
#include "Plugins/Tessary/TessaryHandler.h"

namespace {

const SQYServerClass kClasses[] = {
    {&CLSID_ITessaryHandler, "ITessaryHandler Class", "Tessary.ITessaryHandler.1", "Tessary.ITessaryHandler", "Free",
     true, &CTessaryHandler::CreateInstance},
};

} // namespace

QY_SERVER_EXPORTS(kClasses)
