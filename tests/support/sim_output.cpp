#include "support/sim_output.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace pev_test {
namespace {

constexpr size_t kPieceSize = 256 * 1024;

// Bytes the socket took (0 when it takes none now), or -1 when the peer is gone.
ssize_t sendSome(int fd, const char *pData, size_t size) {
    ssize_t n;
    do {
        n = ::send(fd, pData, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
    return n;
}

}  // namespace

bool SimOutput::write(int fd, std::string_view bytes) {
    if (isEmpty()) {
        const ssize_t n = sendSome(fd, bytes.data(), bytes.size());
        if (n < 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    keep(bytes);
    return true;
}

bool SimOutput::flush(int fd) {
    while (!pieces_.empty()) {
        const std::string &front = pieces_.front();
        const ssize_t n = sendSome(fd, front.data() + frontSent_, front.size() - frontSent_);
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            return true;
        }
        frontSent_ += static_cast<size_t>(n);
        if (frontSent_ < front.size()) {
            return true;        // the socket is full again
        }
        pieces_.pop_front();
        frontSent_ = 0;
    }
    return true;
}

void SimOutput::clear() {
    pieces_.clear();
    frontSent_ = 0;
}

// Tops up the last piece before starting another, so that a stream of small answers behind a
// full socket does not become a piece per answer.
void SimOutput::keep(std::string_view bytes) {
    while (!bytes.empty()) {
        if (pieces_.empty() || pieces_.back().size() >= kPieceSize) {
            pieces_.emplace_back();
            pieces_.back().reserve(std::min(bytes.size(), kPieceSize));
        }
        std::string &back = pieces_.back();
        const size_t take = std::min(bytes.size(), kPieceSize - back.size());
        back.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
    }
}

}  // namespace pev_test
