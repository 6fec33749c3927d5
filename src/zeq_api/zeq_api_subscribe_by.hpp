// What the subscriptions by code list and by query share inside the market-data API.
#ifndef PEV_ZEQ_API_ZEQ_API_SUBSCRIBE_BY_HPP
#define PEV_ZEQ_API_ZEQ_API_SUBSCRIBE_BY_HPP

#include <cstdint>

#include "zeq_api/zeq_api_subscribe_records.h"

namespace pev {

// The calling thread's subscription defaults that are set, in the order tick type, tick rebuild
// flag, tick expire type, initial-data flag, begin time.
void zeqApplyThreadSubscribeDefaults(ZeqMktDataRequestReq *pReq) noexcept;

// 0 to 2 and 10 to 13.
bool zeqIsValidSubscribeMode(int32_t subMode) noexcept;

}  // namespace pev

#endif  // PEV_ZEQ_API_ZEQ_API_SUBSCRIBE_BY_HPP
