// How a sub-command starts from its home: the configuration file found there and the log built
// from it. A start that goes wrong is said in one line that names the home variable (APP_HOME) as
// the user set it, or says it is not set, and what to do. Without its configuration the
// sub-command stops, so that nothing follows that would only be a consequence of it (CPU binding
// and log-ons without their configuration); without its log it goes on with only WARN and above on
// the console, rather than every DEBUG line of the run.
#ifndef PEV_TESTER_COMMON_TESTER_HOME_HPP
#define PEV_TESTER_COMMON_TESTER_HOME_HPP

#include <cstdint>

// The advice of every line about a home or a log the user cannot write; its "%s" is the name of
// the home variable.
#define TESTER_HOME_WRITE_ADVICE    "Set %s to a folder you can write"

// The home variable's value as the user set it, "" when it is not set. Without it the home is
// the program's own folder (or the one above its bin/), which a line must not show as the user's
// setting.
const char *TesterHome_VarValue(void);

// The API's logger start (PevApi_InitLogger, ZeqApi_InitLogger): 1 on success, else 0.
typedef int32_t (*F_TESTER_INIT_LOGGER_T)(const char *pCfgFile, const char *pLoggerSection);

// Finds the configuration file as the APIs do (in the home, in its conf/ folder, then in the
// working directory) and starts the log from its section with fnInitLogger. -1 when the file is
// in none of those places, after "Can not found config file!" with the home variable and the three
// paths looked at; otherwise 0. When the log cannot be built from the file (a log file the user
// may not write, or a broken section: the API's lines before it name the cause), a line with the
// advice above follows, and the level is raised to WARN.
int32_t TesterHome_StartLogger(const char *pCfgFile, const char *pSection, F_TESTER_INIT_LOGGER_T fnInitLogger);

#endif  // PEV_TESTER_COMMON_TESTER_HOME_HPP
