// Source implementors by source type.
#include "config/nuv_cfg_impl_factory.h"

#include <cerrno>

#include "config/nuv_cfg_impl_ini.h"
#include "config/nuv_cfg_impl_properties.h"
#include "log/nuv_log.h"
#include "util/result.hpp"

namespace {

// Maps a source type code to the load, print and add operations of its format by copying one of
// four constant records to the caller. The file and buffer records of a format differ only in
// their load function. Members are filled by position, so their order must follow SCfgImplementor.
const SCfgImplementor kPropertiesFile = {SCFG_PROP_LoadFromFile, SCFG_PROP_PrintConfiguration, SCFG_PROP_AddNewEntry};
const SCfgImplementor kPropertiesBuffer = {SCFG_PROP_LoadFromBuffer, SCFG_PROP_PrintConfiguration,
        SCFG_PROP_AddNewEntry};
const SCfgImplementor kIniFile = {SCFG_INI_LoadFromFile, SCFG_INI_PrintConfiguration, SCFG_INI_AddNewEntry};
const SCfgImplementor kIniBuffer = {SCFG_INI_LoadFromBuffer, SCFG_INI_PrintConfiguration, SCFG_INI_AddNewEntry};

}  // namespace

extern "C" {

int32_t SCfgFactory_GetImplementor(SCfgImplementor *pImplementor, SCfgSourceType type) {
    if (unlikely(!pImplementor)) {
        SLOG_ERROR("参数错误, 指针为空! pCfgImplementor: [IS-NULL].");
        return pev::fail(EINVAL);
    }
    switch (type) {
    case SCFG_SOURCE_PROPERTIES_FILE:
        *pImplementor = kPropertiesFile;
        return 0;
    case SCFG_SOURCE_INI_FILE:
        *pImplementor = kIniFile;
        return 0;
    case SCFG_SOURCE_PROPERTIES_BUFFER:
        *pImplementor = kPropertiesBuffer;
        return 0;
    case SCFG_SOURCE_INI_BUFFER:
        *pImplementor = kIniBuffer;
        return 0;
    // Codes such as SCFG_SOURCE_BUFFER_BASE (10) and SCFG_SOURCE_MAX_TYPE (13) have no record and
    // end here, with the caller's record left unwritten.
    default:
        SLOG_ERROR("无效的配置源类型! cfgSourceType[%d]", type);
        return pev::fail(EINVAL);
    }
}

}  // extern "C"
