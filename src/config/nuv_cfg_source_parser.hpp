// The line grammar that the INI and the properties sources share: comments, includes, section
// headers (INI only) and key = value lines.
#ifndef PEV_CONFIG_NUV_CFG_SOURCE_PARSER_HPP
#define PEV_CONFIG_NUV_CFG_SOURCE_PARSER_HPP

#include <cstdint>

#include "config/nuv_cfg_internal.hpp"
#include "config/nuv_cfg_table.h"

namespace pev::cfg {

enum class Format { kProperties, kIni };

// Logs and refuses (-22) a NULL or uninitialised table.
int32_t refuseUnreadyTable(const SCfgTable *pCfgTable);

// The refusals of both formats' addNewEntry: an unready table (logged), a missing key or value.
int32_t checkNewEntry(const SCfgTable *pCfgTable, const char *pKey, const char *pValue);

int32_t loadFile(SCfgTable *pCfgTable, const char *pPath, int32_t opFlag, Format format);
int32_t loadBuffer(SCfgTable *pCfgTable, const char *pCfgData, int32_t opFlag, Format format);

// Records an INI section's marker (or finds it again) and gives the name its keys go under: the
// name itself, or "name[n]" for the n-th repetition in an arrayable table. pOutMarker (may be
// NULL) receives the marker's node. 0 or a negative error (logged).
int32_t recordSection(SCfgTable *pCfgTable, const char *pSection, KeyBuf &currentSection, SHashNode **ppOutMarker);

}  // namespace pev::cfg

#endif  // PEV_CONFIG_NUV_CFG_SOURCE_PARSER_HPP
