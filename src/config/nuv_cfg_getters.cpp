// Typed getters of the configuration handle: lookup, default, macro expansion, strict conversion.
#include "config/nuv_cfg_getters.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "config/nuv_cfg_internal.hpp"
#include "log/nuv_log.h"
#include "util/char_class.hpp"
#include "util/multi_field_string.h"
#include "util/nuv_macro.h"
#include "util/result.hpp"
#include "util/string_convert.h"

// Getters that share a conversion log under a name of their own choosing: the integer getters
// under the shared conversion's, the real getters under the public getter's.
#define SCFG_LOG_ERROR_IN(pFuncName, ...)                                                   \
    _SLog_LogImpl(SLOG_FILE_NAME, (int32_t) sizeof(SLOG_FILE_NAME), __LINE__, (pFuncName),   \
            SLOG_THIS_MASK, &__NUV_slogLevels[SLOG_LEVEL_ERROR], __VA_ARGS__)

namespace {

using pev::fail;
using pev::cfg::nullness;
using pev::cfg::orNull;

// Reads values from a configuration handle: find the stored text, fall back to a default, expand
// macros, then convert strictly to the output type. The typed getters get their text from
// SCfg_GetString, which takes the raw value from SCfg_GetProperty and expands it with
// SCfg_ResolveMacrosDirect; the sectional forms first build a full key and then call the keyed
// getter. They share the handle's buffers and its last-key, last-value and last-error fields, so
// one get overwrites what the previous one left there. No lock is taken around that state here, so
// threads sharing a handle must serialise their gets.
constexpr const char *kIntegerImplName = "_SCfg_GetInt64Impl";
// The unit parser's failure value; a stored -2147483648 therefore cannot be read.
constexpr int64_t kUnittedFailure = std::numeric_limits<int32_t>::min();

// err is a positive error number and is kept negated in the handle. That sets a failed get apart
// from one that fell back to its default, for which SCfg_GetString stores a positive ENOENT or
// ENODATA. The handle is written through, so it must not be NULL.
int32_t failGet(SCfgInfo *pCfgInfo, int32_t err) {
    pCfgInfo->__lastError = -err;
    return fail(err);
}

// The failure lines quote the value unless the key names a secret.
const char *shown(const SCfgInfo *pCfgInfo, const char *pText) {
    return pev::cfg::shownValue(pCfgInfo->__lastKey, pText);
}

// pFmt must hold exactly one %s, which receives the word IS-NULL.
int32_t refuseNullOutput(SCfgInfo *pCfgInfo, const char *pFmt) {
    SLOG_ERROR(pFmt, "IS-NULL");
    return failGet(pCfgInfo, EINVAL);
}

// The text a typed getter converts: the expanded value, or NULL when the default applies.
// Failures of the lookup and a NULL output are returned (negative); 0 otherwise.
int32_t lookupText(SCfgInfo *pCfgInfo, const char *pKey, const void *pOut, const char *pNullOutputFmt,
        const char **ppText) {
    // The NULL default makes a NULL text mean one thing to the callers: the key is missing or its
    // value is blank. Their own defaults are already in a numeric form and never pass through
    // macro expansion.
    const int32_t ret = SCfg_GetString(pCfgInfo, pKey, nullptr, ppText);
    if (ret < 0) {
        return ret;
    }
    // Checked after the lookup on purpose of order: a NULL handle has already been returned as an
    // error above, so refuseNullOutput can write to the handle.
    return pOut ? 0 : refuseNullOutput(pCfgInfo, pNullOutputFmt);
}

// Runs get with the full key. SCfg_GetProperty then keeps that pointer in __lastKey, so the
// failure lines judge and quote the key with its section.
template <typename Get>
int32_t withSectionedKey(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey, Get get) {
    const char *pFullKey = SCfg_GetSectionedKey(pCfgInfo, pSection, pKey);
    if (!pFullKey) {
        // A NULL handle also arrives here, because SCfg_GetSectionedKey returns NULL for it;
        // failGet would write through it, so only the plain error is returned.
        return pCfgInfo ? failGet(pCfgInfo, EINVAL) : fail(EINVAL);
    }
    return get(pFullKey);
}

// The frame of every single-value getter: lookup, NULL output, default; convert(text) does the rest.
template <typename T, typename D, typename Convert>
int32_t getConverted(SCfgInfo *pCfgInfo, const char *pKey, D defaultValue, T *pOut, Convert convert) {
    const char *pText = nullptr;
    const int32_t ret = lookupText(pCfgInfo, pKey, pOut, "参数错误, 指针为空! pValue[%s]", &pText);
    if (ret < 0) {
        return ret;
    }
    // The default is cast without a range check: -1 given to SCfg_GetUint becomes 4294967295, and
    // a caller of SCfg_GetShort must pass a default that fits 16 bits.
    if (!pText) {
        *pOut = static_cast<T>(defaultValue);
        return 0;
    }
    return convert(pText);
}

// Integers of every width: the value must lie in [minValue, maxValue] of the output's type.
template <typename T>
int32_t convertInteger(SCfgInfo *pCfgInfo, const char *pText, T *pOut, int64_t minValue, int64_t maxValue,
        bool storesFailure) {
    if (!SStr_IsInteger(pText, 1)) {
        SCFG_LOG_ERROR_IN(kIntegerImplName, "配置项的值不是有效的整型数值字符串! value[%s]", shown(pCfgInfo, pText));
        return failGet(pCfgInfo, EBADF);
    }
    const int64_t value = SStr_ParseUnittedInteger(pText);
    if (value == kUnittedFailure) {
        SCFG_LOG_ERROR_IN(kIntegerImplName, "解析数值字符串出错! ret[%lld], value[%s]", static_cast<long long>(value),
                shown(pCfgInfo, pText));
        // Only SCfg_GetInt64 passes true, so its caller finds -2147483648 in the output beside the
        // negative result. The other integer getters leave the output unwritten here.
        if (storesFailure) {
            *pOut = static_cast<T>(kUnittedFailure);
        }
        return failGet(pCfgInfo, EBADF);
    }
    // Both bounds are compared in 64 bits, before the cast narrows the value. With K as 1024, 64K
    // is 65536: SCfg_GetInt accepts it, while SCfg_GetShort stops here because its maximum is
    // 32767.
    if (value > maxValue) {
        SCFG_LOG_ERROR_IN(kIntegerImplName, "配置项的值超出允许的最大数值范围! strValue[%s], value[%lld], maxValue[%lld]",
                shown(pCfgInfo, pText), static_cast<long long>(value), static_cast<long long>(maxValue));
        return failGet(pCfgInfo, ERANGE);
    }
    // Below the minimum the value would wrap into an unrelated positive number.
    if (value < minValue) {
        SCFG_LOG_ERROR_IN(kIntegerImplName, "配置项的值超出允许的最小数值范围! strValue[%s], value[%lld], minValue[%lld]",
                shown(pCfgInfo, pText), static_cast<long long>(value), static_cast<long long>(minValue));
        return failGet(pCfgInfo, ERANGE);
    }
    *pOut = static_cast<T>(value);
    return 0;
}

// The bounds are passed separately from T because SCfg_GetUint accepts a range that is not its
// output type's own: from the int32_t minimum to the uint32_t maximum.
template <typename T>
int32_t getInteger(SCfgInfo *pCfgInfo, const char *pKey, int64_t defaultValue, T *pOut, int64_t minValue,
        int64_t maxValue, bool storesFailure) {
    return getConverted(pCfgInfo, pKey, defaultValue, pOut, [&](const char *pText) {
        return convertInteger(pCfgInfo, pText, pOut, minValue, maxValue, storesFailure);
    });
}

// Takes the bounds from the output type itself. Any failure leaves the output unwritten.
template <typename T>
int32_t getSignedInteger(SCfgInfo *pCfgInfo, const char *pKey, int64_t defaultValue, T *pOut) {
    return getInteger(pCfgInfo, pKey, defaultValue, pOut, std::numeric_limits<T>::min(),
            std::numeric_limits<T>::max(), false);
}

template <typename T>
int32_t convertFloating(SCfgInfo *pCfgInfo, const char *pText, T *pOut, int32_t (*convert)(const char *, T *),
        const char *pFuncName) {
    if (!SStr_IsNumeric(pText, 0)) {
        SCFG_LOG_ERROR_IN(pFuncName, "配置项的值不是有效的数值型字符串! value[%s]", shown(pCfgInfo, pText));
        return failGet(pCfgInfo, EBADF);
    }
    const int32_t ret = convert(pText, pOut);
    if (ret != 0) {
        SCFG_LOG_ERROR_IN(pFuncName, "解析数值字符串出错! ret[%d], value[%s]", ret, shown(pCfgInfo, pText));
        // The converter reports a negative error number and failGet expects a positive one, hence
        // the sign change: -34 goes in as 34 and __lastError ends as -34.
        return failGet(pCfgInfo, -ret);
    }
    return 0;
}

// The fields of the expanded value in arrayBuf; 0 for no text.
int32_t splitValue(SCfgInfo *pCfgInfo, const char *pText, const char *pDelimiters) {
    // pText only tells whether there is a text; the split reads valueBuf, where the lookup has
    // just left the expanded value. No other get on the handle may run between the lookup and this
    // call.
    return pText ? SStr_ParseMFStringToArray(pCfgInfo->arrayBuf, SCFG_MAX_ARRAY_ITEMS, pCfgInfo->valueBuf, pDelimiters)
                 : 0;
}

}  // namespace

extern "C" {

int32_t SCfg_GetProperty(SCfgInfo *pCfgInfo, const char *pKey, const char **ppValue) {
    if (unlikely(!pCfgInfo)) {
        SLOG_ERROR("参数错误, 配置器指针为空! pCfgInfo[%s]", "IS-NULL");
        return fail(EINVAL);
    }
    // The handle keeps the caller's pointer, not a copy, so __lastKey is usable only as long as
    // that key text lives. It is set before the lookup, since the failure lines later use it to
    // decide whether a value may be quoted.
    pCfgInfo->__lastKey = pKey;
    pCfgInfo->__lastValue = nullptr;
    const int32_t ret = SCfgTable_GetProperty(&pCfgInfo->cfgTable, pKey, ppValue);
    if (ret == 0) {
        pCfgInfo->__lastValue = *ppValue;
    }
    pCfgInfo->__lastError = ret;
    // A positive result of the table lookup counts as success for the caller; the number itself
    // remains readable in __lastError.
    return ret > 0 ? 0 : ret;
}

int32_t SCfg_GetSectionalProperty(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        const char **ppValue) {
    return withSectionedKey(pCfgInfo, pSection, pKey,
            [&](const char *pFullKey) { return SCfg_GetProperty(pCfgInfo, pFullKey, ppValue); });
}

const char *SCfg_ResolveMacrosDirect(SCfgInfo *pCfgInfo, const char *pText) {
    if (!pCfgInfo || !pText) {
        return nullptr;
    }
    // A handle without a macro map goes through SCfg_SetMacroMap first, so pMacroMap and
    // macroMapCount must be read after this call, not before.
    if (!pCfgInfo->pMacroMap) {
        SCfg_SetMacroMap(pCfgInfo, nullptr, 0);
    }
    // A text handed out by an earlier get lives in valueBuf itself: expand from a copy.
    char copy[SCFG_VALUE_BUF_SIZE];
    // This happens when the result of one get is passed as the string default of the next. The
    // range test also catches pointers into the middle of valueBuf. The copy is declared outside
    // this block because pText still points to it during the expansion below.
    if (pText >= pCfgInfo->valueBuf && pText < pCfgInfo->valueBuf + sizeof(pCfgInfo->valueBuf)) {
        snprintf(copy, sizeof(copy), "%s", pText);
        pText = copy;
    }
    SStr_ReplaceAllVar2(pCfgInfo->valueBuf, SCFG_VALUE_BUF_SIZE - 1, pText, pCfgInfo->pMacroMap,
            pCfgInfo->macroMapCount);
    return pCfgInfo->valueBuf;
}

// Does not touch __lastError when the key cannot be built; withSectionedKey records EINVAL for the
// getters.
const char *SCfg_GetSectionedKey(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey) {
    if (unlikely(!pCfgInfo)) {
        SLOG_ERROR("参数错误, 配置器指针为空! pCfgInfo[%s]", "IS-NULL");
        return pev::failNull<const char>(EINVAL);
    }
    const char *pFullKey = SCfgTable_GetSectionedKey(&pCfgInfo->cfgTable, pCfgInfo->sectionedKeyBuf,
            sizeof(pCfgInfo->sectionedKeyBuf), pSection, pKey);
    if (!pFullKey) {
        SLOG_ERROR("根据区段名称构建配置项关键字失败! pSection[%s], pKey[%s]", orNull(pSection), orNull(pKey));
    }
    return pFullKey;
}

int32_t SCfg_GetString(SCfgInfo *pCfgInfo, const char *pKey, const char *pDefaultValue, const char **ppValue) {
    const char *pStored = nullptr;
    const int32_t ret = SCfg_GetProperty(pCfgInfo, pKey, &pStored);
    // A missing key is the one lookup failure that the default can cure. Other errors, a NULL
    // handle among them, end the get here, which is why the handle can be written to below.
    if (ret < 0 && ret != -ENOENT) {
        return ret;
    }
    const char *pText = pStored;
    if (ret == -ENOENT) {
        pText = pDefaultValue;
        // Replaces the negative number SCfg_GetProperty left, so that a result of 0 with a
        // positive __lastError tells the caller that the default was used.
        pCfgInfo->__lastError = ENOENT;
    } else if (pev::isOnlyBlanks(pStored)) {
        // The blank test looks at the stored text, before macro expansion. __lastValue still
        // points to that stored text, although the caller receives the default.
        pText = pDefaultValue;
        pCfgInfo->__lastError = ENODATA;
    }
    if (unlikely(!ppValue)) {
        return refuseNullOutput(pCfgInfo, "参数错误, 指针为空! ppValue[%s]");
    }
    *ppValue = pText ? SCfg_ResolveMacrosDirect(pCfgInfo, pText) : nullptr;
    return 0;
}

// The second character decides: AB fails with ERANGE because B is neither the end of the text nor
// a blank. The output is unwritten on failure.
int32_t SCfg_GetChar(SCfgInfo *pCfgInfo, const char *pKey, int32_t defaultValue, char *pValue) {
    return getConverted(pCfgInfo, pKey, defaultValue, pValue, [&](const char *pText) {
        if (pText[1] != '\0' && !pev::isBlank(pText[1])) {
            SLOG_ERROR("配置项的值超出char类型的范围 (包含多于1个字符)! value[%s]", shown(pCfgInfo, pText));
            return failGet(pCfgInfo, ERANGE);
        }
        *pValue = pText[0];
        return 0;
    });
}

int32_t SCfg_GetShort(SCfgInfo *pCfgInfo, const char *pKey, int32_t defaultValue, int16_t *pValue) {
    return getSignedInteger(pCfgInfo, pKey, defaultValue, pValue);
}

int32_t SCfg_GetInt(SCfgInfo *pCfgInfo, const char *pKey, int32_t defaultValue, int32_t *pValue) {
    return getSignedInteger(pCfgInfo, pKey, defaultValue, pValue);
}

// 4G is 4294967296, one above the maximum, and fails with ERANGE.
int32_t SCfg_GetUint(SCfgInfo *pCfgInfo, const char *pKey, int32_t defaultValue, uint32_t *pValue) {
    // Negative values are read as their 32-bit pattern (-1 is 0xFFFFFFFF), the way such values
    // are written in configuration files; anything beyond 32 bits is refused.
    return getInteger(pCfgInfo, pKey, defaultValue, pValue, std::numeric_limits<int32_t>::min(),
            std::numeric_limits<uint32_t>::max(), false);
}

// The bounds are those of int64_t, so the range checks cannot fail; only a text that does not
// parse is refused. In that case, unlike SCfg_GetInt64, the output is not written.
int32_t SCfg_GetLong(SCfgInfo *pCfgInfo, const char *pKey, int64_t defaultValue, int64_t *pValue) {
    return getSignedInteger(pCfgInfo, pKey, defaultValue, pValue);
}

int32_t SCfg_GetInt64(SCfgInfo *pCfgInfo, const char *pKey, int64_t defaultValue, int64_t *pValue) {
    return getInteger(pCfgInfo, pKey, defaultValue, pValue, std::numeric_limits<int64_t>::min(),
            std::numeric_limits<int64_t>::max(), true);
}

int32_t SCfg_GetFloat(SCfgInfo *pCfgInfo, const char *pKey, float defaultValue, float *pValue) {
    return getConverted(pCfgInfo, pKey, defaultValue, pValue,
            [&](const char *pText) { return convertFloating(pCfgInfo, pText, pValue, SStr_Strtof, __func__); });
}

int32_t SCfg_GetDouble(SCfgInfo *pCfgInfo, const char *pKey, double defaultValue, double *pValue) {
    return getConverted(pCfgInfo, pKey, defaultValue, pValue,
            [&](const char *pText) { return convertFloating(pCfgInfo, pText, pValue, SStr_Strtod, __func__); });
}

int32_t SCfg_GetBoolean(SCfgInfo *pCfgInfo, const char *pKey, int32_t defaultValue, int32_t *pValue) {
    return getConverted(pCfgInfo, pKey, defaultValue, pValue, [&](const char *pText) {
        *pValue = SStr_ParseBoolean(pText);
        // The output holds -9 after a failure, which is non-zero and would pass for true in a
        // plain test, so callers must check the result first.
        if (*pValue < 0) {
            SLOG_ERROR("配置项的值不是有效的布尔型字符串! value[%s]", shown(pCfgInfo, pText));
            *pValue = -EBADF;
            return failGet(pCfgInfo, EBADF);
        }
        return 0;
    });
}

// Boolean words are tried first, and only a text that is none of them goes on to the integer
// conversion: yes gives 1, 5 gives 5, and 2K gives 2048. A text that is neither fails with EBADF
// and, unlike in SCfg_GetBoolean, leaves the output unwritten.
int32_t SCfg_GetBooleanOrInt(SCfgInfo *pCfgInfo, const char *pKey, int32_t defaultValue, int32_t *pValue) {
    return getConverted(pCfgInfo, pKey, defaultValue, pValue, [&](const char *pText) {
        const int32_t flag = SStr_ParseBoolean(pText);
        if (flag >= 0) {
            *pValue = flag;
            return 0;
        }
        return convertInteger(pCfgInfo, pText, pValue, std::numeric_limits<int32_t>::min(),
                std::numeric_limits<int32_t>::max(), false);
    });
}

int32_t SCfg_GetStringArray(SCfgInfo *pCfgInfo, const char *pKey, const char *pDelimiters, char ***pArray,
        int32_t *pLength) {
    const char *pText = nullptr;
    const int32_t ret = SCfg_GetString(pCfgInfo, pKey, nullptr, &pText);
    if (ret < 0) {
        return ret;
    }
    // The outputs are checked together after the lookup, and neither is written unless both are
    // present.
    if (unlikely(!pArray || !pLength)) {
        SLOG_ERROR("参数错误, 指针为空! pArray[%s], pLength[%s]", nullness(pArray), nullness(pLength));
        return failGet(pCfgInfo, EINVAL);
    }
    // The caller receives the handle's own arrayBuf, so it must not free the array and must copy
    // the fields it wants to keep beyond the next get.
    const int32_t count = splitValue(pCfgInfo, pText, pDelimiters);
    *pArray = pText ? pCfgInfo->arrayBuf : nullptr;
    *pLength = count;
    return 0;
}

int32_t SCfg_GetAggregatedInt64(SCfgInfo *pCfgInfo, const char *pKey, const char *pDelimiters,
        int64_t defaultValue, int64_t *pOutValues) {
    const char *pText = nullptr;
    const int32_t ret = lookupText(pCfgInfo, pKey, pOutValues, "参数错误, 指针为空! pOutValues[%s]", &pText);
    if (ret < 0) {
        return ret;
    }
    const int32_t count = splitValue(pCfgInfo, pText, pDelimiters);
    // Reached for a missing or blank value, and also when the split yields no fields.
    if (count == 0) {
        *pOutValues = defaultValue;
        return 0;
    }
    int64_t bits = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char *pItem = pCfgInfo->arrayBuf[i];
        // Empty fields are skipped, so 1,,4 gives 5. If there are fields but all are empty, the
        // result is 0 and not the default.
        if (!pItem || !*pItem) {
            continue;
        }
        // Each field is converted as a 32-bit integer and must not be negative, so the combined
        // value stays within 0 to 2147483647 even in the 64-bit getter.
        int32_t value = 0;
        const int32_t convRet = SStr_Strtoi(pItem, &value);
        // A negative item has no bits of its own to add: refused as out of range.
        if (convRet != 0 || value < 0) {
            SLOG_ERROR("解析整型元素值出错! ret[%d], key[%s], itemIndex[%d], itemValue[%s], ", convRet,
                    orNull(pCfgInfo->__lastKey), i, shown(pCfgInfo, pItem));
            // A field that converted but is negative has no error number of its own, so ERANGE
            // stands in for it. The output has not been written at this point.
            return failGet(pCfgInfo, convRet != 0 ? -convRet : ERANGE);
        }
        // Fields are combined by OR, not added: 1,2,4 gives 7, and a repeated 2,2 gives 2.
        bits |= value;
    }
    *pOutValues = bits;
    return 0;
}

int32_t SCfg_GetAggregatedInt32(SCfgInfo *pCfgInfo, const char *pKey, const char *pDelimiters,
        int32_t defaultValue, int32_t *pOutValues) {
    int64_t bits = 0;
    // A NULL output is passed on as NULL so that the 64-bit getter refuses it. A result of 0
    // therefore proves that pOutValues can be written. The cast through uint32_t below brings a
    // negative default back unchanged: -1 widens to 64 bits and returns as -1.
    const int32_t ret = SCfg_GetAggregatedInt64(pCfgInfo, pKey, pDelimiters, defaultValue, pOutValues ? &bits : nullptr);
    if (ret == 0) {
        *pOutValues = static_cast<int32_t>(static_cast<uint32_t>(bits));
    }
    return ret;
}

// Each sectional getter builds the key and hands every other argument to its keyed twin.
#define SCFG_SECTIONAL_GETTER(name, keyed, DefaultT, OutT)                                          \
    int32_t name(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey, DefaultT defaultValue, \
            OutT pOut) {                                                                        \
        return withSectionedKey(pCfgInfo, pSection, pKey,                                       \
                [&](const char *k) { return keyed(pCfgInfo, k, defaultValue, pOut); });         \
    }

// The types listed must match the header's prototypes: these functions have C linkage, so a
// different parameter list is a compile error, not an overload.
SCFG_SECTIONAL_GETTER(SCfg_GetSectionalString, SCfg_GetString, const char *, const char **)
SCFG_SECTIONAL_GETTER(SCfg_GetSectionalChar, SCfg_GetChar, int32_t, char *)
SCFG_SECTIONAL_GETTER(SCfg_GetSectionalShort, SCfg_GetShort, int32_t, int16_t *)
SCFG_SECTIONAL_GETTER(SCfg_GetSectionalInt, SCfg_GetInt, int32_t, int32_t *)
SCFG_SECTIONAL_GETTER(SCfg_GetSectionalUint, SCfg_GetUint, int32_t, uint32_t *)
SCFG_SECTIONAL_GETTER(SCfg_GetSectionalLong, SCfg_GetLong, int64_t, int64_t *)
SCFG_SECTIONAL_GETTER(SCfg_GetSectionalInt64, SCfg_GetInt64, int64_t, int64_t *)
SCFG_SECTIONAL_GETTER(SCfg_GetSectionalFloat, SCfg_GetFloat, float, float *)
SCFG_SECTIONAL_GETTER(SCfg_GetSectionalDouble, SCfg_GetDouble, double, double *)
SCFG_SECTIONAL_GETTER(SCfg_GetSectionalBoolean, SCfg_GetBoolean, int32_t, int32_t *)
SCFG_SECTIONAL_GETTER(SCfg_GetSectionalBooleanOrInt, SCfg_GetBooleanOrInt, int32_t, int32_t *)
#undef SCFG_SECTIONAL_GETTER

int32_t SCfg_GetSectionalStringArray(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey,
        const char *pDelimiters, char ***pArray, int32_t *pLength) {
    // Written out by hand because the array getter has no default and returns two outputs, which
    // fits neither macro.
    return withSectionedKey(pCfgInfo, pSection, pKey,
            [&](const char *k) { return SCfg_GetStringArray(pCfgInfo, k, pDelimiters, pArray, pLength); });
}

// The aggregated getters take their delimiters before the default.
#define SCFG_SECTIONAL_AGGREGATED_GETTER(name, keyed, DefaultT, OutT)                               \
    int32_t name(SCfgInfo *pCfgInfo, const char *pSection, const char *pKey, const char *pDelimiters, \
            DefaultT defaultValue, OutT pOutValues) {                                            \
        return withSectionedKey(pCfgInfo, pSection, pKey, [&](const char *k) {                  \
            return keyed(pCfgInfo, k, pDelimiters, defaultValue, pOutValues);                   \
        });                                                                                     \
    }

// The 64-bit default is passed at full width; the 32-bit form narrows only in its keyed twin.
SCFG_SECTIONAL_AGGREGATED_GETTER(SCfg_GetSectionalAggregatedInt64, SCfg_GetAggregatedInt64, int64_t, int64_t *)
SCFG_SECTIONAL_AGGREGATED_GETTER(SCfg_GetSectionalAggregatedInt32, SCfg_GetAggregatedInt32, int32_t, int32_t *)
#undef SCFG_SECTIONAL_AGGREGATED_GETTER

}  // extern "C"
