// Prints the text of one error number of the order side (pev_strerror) or the market-data side
// (zeq_strerror): one source, built once per side with STRERROR_SIDE_ZEQ telling them apart.
#include <cstdint>
#include <cstdio>

#include "util/nuv_sub_cmd.h"
#include "util/string_convert.h"

#if defined(STRERROR_SIDE_ZEQ)
#  include "zeq_api/zeq_api_settings.h"
#  define STRERROR_PROGRAM_NAME     "zeq_strerror"
#  define STRERROR_GET_ERROR_MSG    ZeqApi_GetErrorMsg
#else
#  include "pev_api/pev_api_settings.h"
#  define STRERROR_PROGRAM_NAME     "pev_strerror"
#  define STRERROR_GET_ERROR_MSG    PevApi_GetErrorMsg
#endif

namespace {

const char *_startUsages[] = {
    "Usage: " STRERROR_PROGRAM_NAME " <errno>\n",
    "\n",
    "Samples:\n",
    "    ./" STRERROR_PROGRAM_NAME " 22 \n",
    "    ./" STRERROR_PROGRAM_NAME " 1009 \n",
    "\n",
    nullptr,
};

}  // namespace

int main(int argc, char **argv) {
    int32_t errCode = 0;
    // A number beyond 32 bits is refused rather than read as 0: "errno [0]" would pass off an
    // unread argument as a successful lookup.
    if (argc == 2 && SStr_IsInteger(argv[1], 0) && SStr_Strtoi(argv[1], &errCode) == 0) {
        printf("==> errno [%d] is : ['%s']\n", errCode, STRERROR_GET_ERROR_MSG(errCode));
        return 0;
    }
    SubCmd_Usage(_startUsages);
    return -1;
}
