/*
 * Cuts the calling thread off from the host's network and makes lo usable there, for multicast
 * too. One datagram socket serves as the handle for the interface and route ioctls. Each failed
 * step returns false through one helper.
 */
#include "support/net_namespace.hpp"

#include <arpa/inet.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pev_test {

namespace {

bool fail(std::string *pError, const char *pStep) {
    if (pError) {
        *pError = std::string(pStep) + ": " + strerror(errno);
    }
    return false;
}

void setIpv4(struct sockaddr *pAddr, uint32_t hostOrder) {
    auto *pIn = reinterpret_cast<struct sockaddr_in *>(pAddr);
    pIn->sin_family = AF_INET;
    pIn->sin_addr.s_addr = htonl(hostOrder);
}

}  // namespace

bool enterPrivateNetns(std::string *pError) {
    if (unshare(CLONE_NEWNET) != 0) {
        return fail(pError, "unshare(CLONE_NEWNET)");
    }
    // The socket must come after unshare: it belongs to the new namespace, so its ioctls act on
    // that namespace's lo and not the host's.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return fail(pError, "socket");
    }
    struct ifreq ifr = {};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first so that the write below keeps those already set.
    if (ioctl(fd, SIOCGIFFLAGS, &ifr) != 0) {
        close(fd);
        return fail(pError, "SIOCGIFFLAGS lo");
    }
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING | IFF_MULTICAST);
    if (ioctl(fd, SIOCSIFFLAGS, &ifr) != 0) {
        close(fd);
        return fail(pError, "SIOCSIFFLAGS lo");
    }

    struct rtentry route = {};
    char dev[] = "lo";
    setIpv4(&route.rt_dst, 0xE0000000U);
    setIpv4(&route.rt_genmask, 0xF0000000U);
    setIpv4(&route.rt_gateway, 0);
    route.rt_flags = RTF_UP;
    route.rt_dev = dev;
    if (ioctl(fd, SIOCADDRT, &route) != 0) {
        close(fd);
        return fail(pError, "SIOCADDRT 224.0.0.0/4 dev lo");
    }
    close(fd);
    return true;
}

int runInNetns(const std::string &command) {
    // A command killed by a signal, or one that system could not start, gives -1.
    int status = system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace pev_test
