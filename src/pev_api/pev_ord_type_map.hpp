#ifndef PEV_PEV_API_PEV_ORD_TYPE_MAP_HPP
#define PEV_PEV_API_PEV_ORD_TYPE_MAP_HPP

#include <array>
#include <cstdint>

namespace pev {

inline constexpr int kOrdTypeMapMarkets = 8;
inline constexpr int kOrdTypeMapOrdTypes = 32;
using OrdTypeMap = std::array<std::array<uint8_t, kOrdTypeMapOrdTypes>, kOrdTypeMapMarkets>;

// Order types allowed per market, [mktId][ordType]: 1 and 2 are two classes of order type, and
// the checks only ask for non-zero. Markets 0 and 4 to 7 allow nothing.
constexpr OrdTypeMap ordTypeMapBuild() {
    struct Allowed { uint8_t mktId; uint8_t ordClass; std::array<int8_t, 5> ordTypes; };
    constexpr Allowed kAllowed[] = {
        {1, 1, {0, -1, -1, -1, -1}}, {1, 2, {10, 11, 12, 20, -1}},
        {2, 1, {0, -1, -1, -1, -1}}, {2, 2, {11, 12, 20, 21, 30}},
        {3, 1, {0, 1, -1, -1, -1}},  {3, 2, {13, 21, 30, -1, -1}},
    };
    OrdTypeMap map{};
    for (const Allowed &a : kAllowed) {
        for (int8_t ordType : a.ordTypes) {
            if (ordType >= 0) {
                map[a.mktId][static_cast<size_t>(ordType)] = a.ordClass;
            }
        }
    }
    return map;
}

// Read-only data of the order senders; compiled into every sender that checks an order.
inline constexpr OrdTypeMap __PEVAPI_ORD_TYPE_MAP = ordTypeMapBuild();
static_assert(sizeof(__PEVAPI_ORD_TYPE_MAP) == 256, "256 bytes of constant data");

// True when the market allows the order type; any value outside the table allows nothing.
constexpr bool ordTypeIsAllowed(uint8_t mktId, uint8_t ordType) noexcept {
    return mktId < kOrdTypeMapMarkets && ordType < kOrdTypeMapOrdTypes &&
           __PEVAPI_ORD_TYPE_MAP[mktId][ordType] != 0;
}

}  // namespace pev

#endif  // PEV_PEV_API_PEV_ORD_TYPE_MAP_HPP
