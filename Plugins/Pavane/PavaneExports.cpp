// The Pavane module: the device-sync handler of the "Creative Zen Vision" player.
#include "Plugins/Pavane/PavaneHandler.h"

namespace {

const SQYServerClass kClasses[] = {
    {&CLSID_PavaneHandler, "PavaneHandler Class", "Pavane.PavaneHandle.1", "Pavane.PavaneHandler", "Free", true,
     &CPavaneHandler::CreateInstance},
};

} // namespace

QY_SERVER_EXPORTS(kClasses)
