// A private network namespace for tests that need more than talking to 127.0.0.1 on the host:
// multicast, interface lookups, interfaces of their own. Whatever such a test sends stays inside.
#ifndef PEV_TEST_SUPPORT_NET_NAMESPACE_HPP
#define PEV_TEST_SUPPORT_NET_NAMESPACE_HPP

#include <string>

namespace pev_test {

// Moves the calling thread into a new, empty network namespace with lo up and multicast
// (224.0.0.0/4) routed through lo, so a socket that leaves the interface to the system joins and
// sends there. Needs root (CAP_SYS_ADMIN); false with the reason otherwise.
bool enterPrivateNetns(std::string *pError);

// Runs a command (through the shell) inside the current namespace; its exit status.
int runInNetns(const std::string &command);

}  // namespace pev_test

#endif  // PEV_TEST_SUPPORT_NET_NAMESPACE_HPP
