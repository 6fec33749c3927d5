// The logger configuration: appender sections and the root category list of an INI file.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_support.hpp"
#include "log/nuv_log_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size) {
    const std::string text(reinterpret_cast<const char *>(pData), size);
    for (const char *pTree : {"/dev", "/proc", "/sys"}) {
        if (text.find(pTree) != std::string::npos) {
            return 0;   // an include of a device would read without end: not the kit's input
        }
    }
    static const std::string path =
        pev_fuzz::tempTemplate("pev_fuzz_log_config_") + std::to_string(getpid()) + ".ini";
    FILE *pFile = fopen(path.c_str(), "wb");
    if (!pFile) {
        return 0;
    }
    fwrite(text.data(), 1, text.size(), pFile);
    fclose(pFile);

    SLogConfigItem items[8];
    char names[8][SLOGCFG_SECTION_NAME_SIZE];
    int32_t itemCount = 8;
    int32_t nameCount = 8;
    const SLogLevel *pRootLevel = nullptr;
    SLogCfg_LoadAllConfigAndCategoryList(path.c_str(), nullptr, nullptr, items, &itemCount, names, &nameCount,
            &pRootLevel);
    if (itemCount > 8 || nameCount > 8) {
        abort();
    }
    SLogCfg_LoadAllConfig(path.c_str(), items, 8);
    unlink(path.c_str());
    return 0;
}
