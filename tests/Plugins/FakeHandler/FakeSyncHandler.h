// The class identifiers of the fake device-sync handler modules (FakeSyncHandler.cpp) and their
// folder, for tests of the program's side: register them with RegisterBundledPlugins(folder) and
// load them with a CComponentLoader over that folder.
#pragma once

#include <string>

#include "Plugins/Contract/QYGuid.h"

inline constexpr QYGUID CLSID_FakeSyncHandlerA = {0xFA4E0001, 0x5EED, 0x4FA4, {0x9A, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline constexpr QYGUID CLSID_FakeSyncHandlerB = {0xFA4E0002, 0x5EED, 0x4FA4, {0x9A, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

// <build>/tests/FakePlugins, where FakeSyncHandlerA.so and FakeSyncHandlerB.so are.
inline std::string FakeSyncPluginFolder() { return QUILLET_FAKE_PLUGIN_DIR; }
