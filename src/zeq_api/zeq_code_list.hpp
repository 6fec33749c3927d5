// The code lists that the market-data queries and subscriptions split into security codes.
#ifndef PEV_ZEQ_API_ZEQ_CODE_LIST_HPP
#define PEV_ZEQ_API_ZEQ_CODE_LIST_HPP

#include <cstddef>

namespace pev {

// Room of the working copy of a code list: 262,143 characters and the NUL.
inline constexpr size_t kZeqCodeListTextSize = 262144;

// The delimiters to split at: the caller's when not empty, else the default set.
const char *zeqCodeListDelims(const char *pDelim) noexcept;

// True for NULL, empty or white space alone.
bool zeqIsBlankText(const char *pText) noexcept;
const char *zeqSkipBlanks(const char *pText) noexcept;

// Copies a code list into pText (kZeqCodeListTextSize bytes) for splitting. A longer list is cut,
// and when the cut falls inside a code that code is dropped with a WARN line under pFunction's
// name: the half of a code names another security.
void zeqCopyCodeList(char *pText, const char *pList, const char *pDelims, const char *pFunction);

}  // namespace pev

#endif  // PEV_ZEQ_API_ZEQ_CODE_LIST_HPP
