// Helpers the order API's configuration readers share.
#ifndef PEV_PEV_API_PEV_API_CONFIG_HPP
#define PEV_PEV_API_PEV_API_CONFIG_HPP

#include "config/nuv_configurator.h"

namespace pev {

// NULL, empty or only blanks.
bool cfgIsBlank(const char *pText);

// Finds the file (home, home/conf, as given) and loads it as INI into a fresh handle, which the
// caller releases; false after the failure was logged under pFunction and set as last error.
bool cfgLoadFile(const char *pFunction, const char *pCfgFile, SCfgInfo &outCfgInfo);

}  // namespace pev

#endif  // PEV_PEV_API_PEV_API_CONFIG_HPP
