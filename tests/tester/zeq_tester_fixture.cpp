/*
 * Sets up a zeq_tester run against a simulator. The constructor writes the configuration into the
 * temporary home, with both channels on the one given URI. run() only describes a child process,
 * which starts once runProgram or a ProgramChild takes the description; runToEnd() also waits for
 * its result.
 */
#include "zeq_tester_fixture.hpp"

#include <fstream>

namespace pev_test {

ZeqTesterHome::ZeqTesterHome(const std::string &uri, const std::string &extraClient,
        const std::string &extraSections) {
    // extraClient goes in before the [log] header so that its keys still belong to [zeq_client].
    // The stream closes when the constructor returns, so the file is complete before a child can
    // read it.
    std::ofstream conf(dir_.file("zeq_tester.conf"));
    conf << "[zeq_client]\n"
         << "tcpServer = " << uri << "\n"
         << "qryServer = " << uri << "\n"
         << "username = mdUser1\n"
         << "password = mdPass123\n"
         << "heartBtInt = 30\n"
         << extraClient
         << "\n[log]\n"
         << "log.root_category = DEBUG, log_file\n"
         << "\n[log_file]\n"
         << "log.mode = FILE\n"
         << "log.threshold = TRACE\n"
         << "log.file = " << dir_.file("tester.log") << "\n"
         << extraSections;
}

ProgramRun ZeqTesterHome::run(const std::vector<std::string> &args, int timeoutMs) const {
    return testerProgramRun(ZEQ_TESTER_PATH, dir_.path(), args, timeoutMs);
}

ProgramResult ZeqTesterHome::runToEnd(const std::vector<std::string> &args, int timeoutMs) const {
    return runProgram(run(args, timeoutMs));
}

MdSimConfig zeqTesterSimConfig() {
    MdSimConfig config;
    config.host = testerNetnsHost();
    config.securities = {{1, 1, 600000, "PFYH"}, {1, 1, 600001, "HDGS"}, {2, 1, 1, "PAYH"}};
    return config;
}

std::vector<MdSimMessage> zeqTesterRound() {
    return mdSimPublication({{1, 1, 600000}, {1, 1, 600001}}, 0);
}

}  // namespace pev_test
