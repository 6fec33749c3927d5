// How a sub-command starts from its home: the home folder, the configuration file found there and
// the log built from it. A start that goes wrong is said in one line that names the path, what is
// wrong with it and what to do. A home or a configuration file the run cannot use stops the
// sub-command before anything is made under the home, so that nothing follows that would only be
// a consequence of it (a start flag keyed on a missing folder, a running record in a tree made up
// for it, CPU binding and log-ons without their configuration); without its log it goes on with
// only WARN and above on the console, rather than every DEBUG line of the run.
#ifndef PEV_TESTER_COMMON_TESTER_HOME_HPP
#define PEV_TESTER_COMMON_TESTER_HOME_HPP

#include <cstdint>

// The advice of every line about a home the user cannot write; its "%s" is the name of the home
// variable.
#define TESTER_HOME_WRITE_ADVICE    "Set %s to a folder you can write"

// The home variable's value as the user set it, "" when it is not set. Without it the home is
// the program's own folder (or the one above its bin/), which a line must not show as the user's
// setting.
const char *TesterHome_VarValue(void);

// Whether the home the user set is a folder the run can look into: 0, or -1 after one line that
// names it and says that it does not exist, is not a folder or cannot be read, and what to do.
// An unset home is the program's own folder. Called before anything is made under the home.
int32_t TesterHome_Check(void);

// The API's logger start (PevApi_InitLogger, ZeqApi_InitLogger): 1 on success, else 0.
typedef int32_t (*F_TESTER_INIT_LOGGER_T)(const char *pCfgFile, const char *pLoggerSection);

// The home (TesterHome_Check), then the configuration file, found as the APIs do (in the home, in
// its conf/ folder, then in the working directory), then the log from its section with
// fnInitLogger. -1 when the home is no folder to use, when the file is in none of those places
// (after "Can not found config file!" with the home variable and the three paths looked at), or
// when it cannot be read (one line with the path and the cause); otherwise 0. When the log cannot
// be built (a log file the user may not write, or a broken section: the API's lines before it name
// the cause), the level is raised to WARN and one line says what to do: it names the log file that
// cannot be written, and asks for another home only when that file is to go under a home the user
// may not write. isAdviceLater keeps that line for TesterHome_AdviseLog, for a sub-command whose
// run then stops at its context's own build of the same log.
int32_t TesterHome_StartLogger(const char *pCfgFile, const char *pSection, F_TESTER_INIT_LOGGER_T fnInitLogger,
        bool isAdviceLater = false);

// False once the log of TesterHome_StartLogger could not be built: an asynchronous context then
// need not build it again, only to fail the same way and say so a second time.
bool TesterHome_IsLogBuilt(void);

// The line kept by TesterHome_StartLogger (isAdviceLater), said once; nothing when the log was built.
void TesterHome_AdviseLog(void);

#endif  // PEV_TESTER_COMMON_TESTER_HOME_HPP
