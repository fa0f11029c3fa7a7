// Whether the computer is online: an override set by the program (tests), else the environment
// value QUILLET_ONLINE ("1" online, "0" offline), else the system's answer: a network interface
// other than loopback is up and running with an address, or a default route exists.
#pragma once

#include <optional>

class COnlineState {
public:
    static bool IsOnline();
    // The system's answer alone, without the overrides.
    static bool SystemIsOnline();
    // Overrides every other answer until reset with std::nullopt.
    static void SetOverride(std::optional<bool> online);
};
