// What a simulator has to write to one non-blocking socket and the socket has not taken yet. A
// server thread that serves many clients never waits for one of them: it writes what the socket
// takes now, keeps the rest in order, and writes more when poll says the socket takes more.
#ifndef PEV_TESTS_SUPPORT_SIM_OUTPUT_HPP
#define PEV_TESTS_SUPPORT_SIM_OUTPUT_HPP

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace pev_test {

class SimOutput {
public:
    // Writes what the socket takes now (nothing while earlier bytes wait, so that the order holds)
    // and keeps the rest; false when the peer is gone.
    bool write(int fd, std::string_view bytes);
    // Writes kept bytes as far as the socket takes them; false when the peer is gone.
    bool flush(int fd);
    bool isEmpty() const { return pieces_.empty(); }
    void clear();

private:
    void keep(std::string_view bytes);

    // Kept in pieces of bounded size, so that memory goes back as the peer reads rather than when
    // the last byte of a long replay has left.
    std::deque<std::string> pieces_;
    size_t frontSent_ = 0;      // bytes of the first piece already written
};

}  // namespace pev_test

#endif  // PEV_TESTS_SUPPORT_SIM_OUTPUT_HPP
