// The first-run and upgrade decision of start-up, from the stored "Cookie" and "Version" values.
#pragma once

#include <functional>
#include <string>

// Compares two dotted versions of at most four numeric parts ("1.2" equals "1.2.0.0"; consecutive,
// leading and trailing dots are ignored): 1 when the first is greater, -1 when smaller, 0 when equal;
// -21 when the first text is not such a version, -22 when the second is not (tested in this order).
int CompareVersions(const std::string& first, const std::string& second);

// What start-up does, given the stored cookie and version and the running version:
//   - no cookie: first run (a new cookie is written);
//   - no stored version: first run (the running version is written);
//   - a stored version older than the running one, or not a version: upgrade (clean-up, the database
//     moved aside, then the cookie and running version written again);
//   - equal or newer: nothing.
// The values are written after the clean-up, so the start after an upgrade is neither a first run
// nor an upgrade.
struct StartupDecision {
    bool firstRunOrUpgrade = false; // the first-run-or-upgrade flag (main window maximised, etc.)
    bool newCookie = false;         // make and store a new cookie
    bool upgrade = false;           // run the upgrade clean-up and move the database aside
    bool writeVersion = false;      // store the running version (after the clean-up)
};

StartupDecision DecideStartup(const std::string& storedCookie, const std::string& storedVersion,
                              const std::string& runningVersion);

// The whole step over the settings store: reads "Cookie" and "Version" through `get`, decides, runs
// `upgradeCleanUp` on an upgrade (the settings clean-up, then CQLTDatabase::MoveAsideForUpgrade), and
// only then writes the cookie (the stored one, or a new one from `newCookie`) and the running version
// through `set`, so the clean-up cannot erase them. `cookie` receives the cookie in effect.
StartupDecision ApplyStartupDecision(const std::function<std::string(const std::string&)>& get,
                                     const std::function<void(const std::string&, const std::string&)>& set,
                                     const std::string& runningVersion,
                                     const std::function<std::string()>& newCookie,
                                     const std::function<void()>& upgradeCleanUp, std::string& cookie);
