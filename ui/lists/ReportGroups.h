// The group headings of a list that the user closed, kept across runs: the configuration store's
// group "ReportControlGroups" holds, under the list's layout name, the closed headings' keys
// (CReportDataModel::GroupKey) separated by spaces. Headings not named there are open.
#pragma once

#include <set>
#include <string>

class CConfigStore;

inline constexpr const char* REPORT_GROUPS_SECTION = "ReportControlGroups";

// The closed headings stored for the list; none when nothing (or nothing readable) is stored.
std::set<std::string> LoadClosedGroups(const CConfigStore& store, const std::string& layoutName);
// Stores the closed headings (an empty set stores none).
bool SaveClosedGroups(CConfigStore& store, const std::string& layoutName, const std::set<std::string>& keys);
