/*
 * Falls through from the atomic override to the environment and then to the kernel's interface
 * list and route table. Only the override is kept between calls, so each query looks afresh and a
 * link that comes up is seen at once. Nothing is sent over the network: a link that is up counts
 * as online even if nothing beyond it answers.
 */
#include "platform/OnlineState.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sstream>

namespace {

// -1 none, 0 offline, 1 online.
std::atomic<int> g_override{-1};

// The kernel's table holds IPv4 routes with hexadecimal addresses, so the default route is the one
// whose destination reads 00000000. If the table cannot be opened, the reads fail and the answer
// is false.
bool HasDefaultRoute()
{
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line); // header
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string iface, destination;
        if (fields >> iface >> destination && destination == "00000000" && iface != "lo")
            return true;
    }
    return false;
}

bool HasUpInterface()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs* a = list; a && !found; a = a->ifa_next) {
        // An entry may carry no address, so the pointer is tested before its family is read below.
        if (!a->ifa_addr || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        if (!(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING))
            continue;
        int family = a->ifa_addr->sa_family;
        if (family == AF_INET)
            found = true;
        else if (family == AF_INET6) {
            // A link-local address alone reaches no other network.
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            found = !IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr);
        }
    }
    // The loop stops through `found` rather than by returning, so the list is freed here on a
    // match too.
    freeifaddrs(list);
    return found;
}

} // namespace

bool COnlineState::IsOnline()
{
    int forced = g_override.load();
    if (forced >= 0)
        return forced == 1;
    // A value other than "0" or "1" is ignored and the system decides.
    if (const char* env = std::getenv("QUILLET_ONLINE")) {
        if (std::strcmp(env, "1") == 0)
            return true;
        if (std::strcmp(env, "0") == 0)
            return false;
    }
    return SystemIsOnline();
}

bool COnlineState::SystemIsOnline() { return HasUpInterface() || HasDefaultRoute(); }

void COnlineState::SetOverride(std::optional<bool> online) { g_override = online ? (*online ? 1 : 0) : -1; }
