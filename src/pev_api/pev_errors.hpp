#ifndef PEV_PEV_API_PEV_ERRORS_HPP
#define PEV_PEV_API_PEV_ERRORS_HPP

#include <cstdint>
#include "pev_api/pev_errors.h"

namespace pev {

// The scan every error-text lookup uses: rows count while each row's index equals its position,
// so the all-zero end row (index 0 at a later position) stops it; a row without text stops it too. The first row whose errCode
// equals the number wins; NULL when none does.
const SErrMsg *errTableFind(const SErrMsg *pTable, int32_t errCode) noexcept;

// The row of an error number in the order side's table, or NULL.
const SErrMsg *pevErrorsFind(int32_t errCode) noexcept;

// The row of a rejected response's status and detail status in the order side's table, or NULL.
const SErrMsg *pevErrorsFind2(uint8_t status, uint8_t detailStatus) noexcept;

}  // namespace pev

#endif  // PEV_PEV_API_PEV_ERRORS_HPP
