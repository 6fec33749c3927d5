/*
 * Holds the order side's error texts as one constant table and finds a row by its error number.
 * The rows of status 10, 11 and 12 follow each other at positions 0 to 39, 40 to 59 and 60 to 149,
 * with an all-zero row at 150. Each row stores its own computed position, and the lookup relies on
 * it: errTableFind walks on only while the stored index equals the position reached. The two
 * pevErrors lookups merely choose this table and form the number. Nothing is written after
 * initialization, so lookups from several threads need no lock.
 */
#include "pev_api/pev_errors.hpp"

#include "pev_api/pev_api_msg_types.h"
#include "util/result.hpp"

namespace {

// First row of each status group; every group runs without gaps from detail 1, so a row's
// position follows from its number and the tests can tell a misplaced row from a good one.
constexpr int16_t pevErrRowIndex(int module, int code) {
    // The bases 0, 40 and 60 are the sizes of the groups before: 11/3 gives 40 + 3 - 1 = 42, and
    // 12/90 gives 60 + 90 - 1 = 149. Lengthening group 10 or 11 moves the bases of the groups
    // behind it, so these constants and PEV_API_ERROR_COUNT must change together with the rows. A
    // module other than 10 or 11 gets base 60.
    return static_cast<int16_t>((module == 10 ? 0 : module == 11 ? 40 : 60) + code - 1);
}

}  // namespace

// The text must be a string literal, because sizeof then counts its bytes with the NUL; for a
// pointer it would give the pointer's size. The count is in bytes, not characters: a text of two
// Chinese characters in UTF-8 has msgSize 2 x 3 + 1 = 7. A literal too long for msg does not
// compile.
#define PEV_ERR_ROW(module, code, text)                                         \
    {pevErrRowIndex(module, code), module, code,                                \
     static_cast<int16_t>(PEV_ERROR_NUMBER(module, code)),                      \
     static_cast<int16_t>(sizeof(text)), text}

extern "C" {

// Order matters as much as content. If the row 10/5 were dropped, position 4 would hold index 5,
// and the scan would stop there, hiding every later error. Reserved numbers therefore keep a row
// with a placeholder text, which a lookup returns like any other. Surplus rows fail to compile
// against the fixed size. The earlier extern declaration in the header gives this const array
// external linkage, which C++ would otherwise not do.
const SErrMsg __ERRS_pevApiErrors[PEV_API_ERROR_COUNT + 1] = {
    // Status 10: message, session and logon errors.
    PEV_ERR_ROW(10, 1, "报文格式错误"),
    PEV_ERR_ROW(10, 2, "当前主机不是主节点"),
    PEV_ERR_ROW(10, 3, "主存库操作失败"),
    PEV_ERR_ROW(10, 4, "因状态等基础数据不匹配，无法更新数据"),
    PEV_ERR_ROW(10, 5, "协议版本不兼容"),
    PEV_ERR_ROW(10, 6, "数据不存在"),
    PEV_ERR_ROW(10, 7, "非服务开放时间"),
    PEV_ERR_ROW(10, 8, "非法的定位游标"),
    PEV_ERR_ROW(10, 9, "非法的客户端登录用户名称"),
    PEV_ERR_ROW(10, 10, "非法的证券代码"),
    PEV_ERR_ROW(10, 11, "非法的客户代码"),
    PEV_ERR_ROW(10, 12, "非法的客户端类型"),
    PEV_ERR_ROW(10, 13, "客户端已被禁用"),
    PEV_ERR_ROW(10, 14, "客户端密码不正确"),
    PEV_ERR_ROW(10, 15, "客户端重复登录"),
    PEV_ERR_ROW(10, 16, "客户端连接数量过多"),
    PEV_ERR_ROW(10, 17, "客户端未经授权操作他人账户"),
    PEV_ERR_ROW(10, 18, "数据超出修改范围"),
    PEV_ERR_ROW(10, 19, "非法的应用系统名称"),
    PEV_ERR_ROW(10, 20, "请求条件有冲突"),
    PEV_ERR_ROW(10, 21, "非法的客户端IP/MAC地址格式"),
    PEV_ERR_ROW(10, 22, "尚不支持或尚未开通此业务"),
    PEV_ERR_ROW(10, 23, "非法的客户端环境号"),
    PEV_ERR_ROW(10, 24, "交易所拒绝"),
    PEV_ERR_ROW(10, 25, "主柜拒绝"),
    PEV_ERR_ROW(10, 26, "流量超出限制范围"),
    PEV_ERR_ROW(10, 27, "禁止使用API登录"),
    PEV_ERR_ROW(10, 28, "非法的私募基金产品代码"),
    PEV_ERR_ROW(10, 29, "密码未改变"),
    PEV_ERR_ROW(10, 30, "非法的来源分类"),
    PEV_ERR_ROW(10, 31, "非法的加密类型"),
    PEV_ERR_ROW(10, 32, "非法的客户端设备序列号"),
    PEV_ERR_ROW(10, 33, "无可用节点"),
    PEV_ERR_ROW(10, 34, "密码强度不足"),
    PEV_ERR_ROW(10, 35, "非法的产品类型"),
    PEV_ERR_ROW(10, 36, "未通过黑白名单检查"),
    PEV_ERR_ROW(10, 37, "集群编号不匹配"),
    PEV_ERR_ROW(10, 38, "无此操作权限"),
    PEV_ERR_ROW(10, 39, "预留"),
    PEV_ERR_ROW(10, 40, "预留"),

    // Status 11: errors of the back-office counter.
    PEV_ERR_ROW(11, 1, "登录柜台失败"),
    PEV_ERR_ROW(11, 2, "上报至柜台失败"),
    PEV_ERR_ROW(11, 3, "从柜台获取状态失败"),
    PEV_ERR_ROW(11, 4, "预留"),
    PEV_ERR_ROW(11, 5, "预留"),
    PEV_ERR_ROW(11, 6, "预留"),
    PEV_ERR_ROW(11, 7, "预留"),
    PEV_ERR_ROW(11, 8, "预留"),
    PEV_ERR_ROW(11, 9, "预留"),
    PEV_ERR_ROW(11, 10, "预留"),
    PEV_ERR_ROW(11, 11, "预留"),
    PEV_ERR_ROW(11, 12, "预留"),
    PEV_ERR_ROW(11, 13, "预留"),
    PEV_ERR_ROW(11, 14, "预留"),
    PEV_ERR_ROW(11, 15, "预留"),
    PEV_ERR_ROW(11, 16, "预留"),
    PEV_ERR_ROW(11, 17, "预留"),
    PEV_ERR_ROW(11, 18, "预留"),
    PEV_ERR_ROW(11, 19, "预留"),
    PEV_ERR_ROW(11, 20, "预留"),

    // Status 12: business errors of orders, fund transfers and accounts.
    PEV_ERR_ROW(12, 1, "非法的证券账户代码"),
    PEV_ERR_ROW(12, 2, "非法的资金账户代码"),
    PEV_ERR_ROW(12, 3, "非法的出入金方向"),
    PEV_ERR_ROW(12, 4, "非法的市场代码"),
    PEV_ERR_ROW(12, 5, "非法的证券类别"),
    PEV_ERR_ROW(12, 6, "非法的买卖类型"),
    PEV_ERR_ROW(12, 7, "非法的币种"),
    PEV_ERR_ROW(12, 8, "非法的委托类型"),
    PEV_ERR_ROW(12, 9, "无效的账户状态"),
    PEV_ERR_ROW(12, 10, "未找到委托信息"),
    PEV_ERR_ROW(12, 11, "未找到持仓信息"),
    PEV_ERR_ROW(12, 12, "未找到出入金流水"),
    PEV_ERR_ROW(12, 13, "流水号重复"),
    PEV_ERR_ROW(12, 14, "当前时段不能报价"),
    PEV_ERR_ROW(12, 15, "没有操作权限"),
    PEV_ERR_ROW(12, 16, "可用/可取资金余额不足"),
    PEV_ERR_ROW(12, 17, "可用持仓不足"),
    PEV_ERR_ROW(12, 18, "委托数量不在合法区间内"),
    PEV_ERR_ROW(12, 19, "非数量单位的整数倍"),
    PEV_ERR_ROW(12, 20, "非法的PBU代码"),
    PEV_ERR_ROW(12, 21, "价格不在合法区间内"),
    PEV_ERR_ROW(12, 22, "非价格单位的整数倍"),
    PEV_ERR_ROW(12, 23, "无涨停价市价委托失败"),
    PEV_ERR_ROW(12, 24, "当前时段不支持市价委托"),
    PEV_ERR_ROW(12, 25, "无效的订单状态"),
    PEV_ERR_ROW(12, 26, "撤单信息与原始委托不符"),
    PEV_ERR_ROW(12, 27, "重复撤单"),
    PEV_ERR_ROW(12, 28, "未通过限仓检查"),
    PEV_ERR_ROW(12, 29, "未通过限购检查"),
    PEV_ERR_ROW(12, 30, "超过了ETF最大现金替代比例"),
    PEV_ERR_ROW(12, 31, "未定义1"),
    PEV_ERR_ROW(12, 32, "证券停牌"),
    PEV_ERR_ROW(12, 33, "合约限制开仓"),
    PEV_ERR_ROW(12, 34, "当日累计申购或赎回数量超过限额"),
    PEV_ERR_ROW(12, 35, "当日累计净申购或净赎回数量超过限额"),
    PEV_ERR_ROW(12, 36, "找不到前收盘价"),
    PEV_ERR_ROW(12, 37, "超过报撤比限制"),
    PEV_ERR_ROW(12, 38, "委托请求过于频繁"),
    PEV_ERR_ROW(12, 39, "非法的出入金转账金额"),
    PEV_ERR_ROW(12, 40, "重复的认购委托"),
    PEV_ERR_ROW(12, 41, "认购委托份数超过认购额度"),
    PEV_ERR_ROW(12, 42, "未定义2"),
    PEV_ERR_ROW(12, 43, "禁止同时做多笔出入金"),
    PEV_ERR_ROW(12, 44, "非法的新股配号、中签记录类型"),
    PEV_ERR_ROW(12, 45, "限制股东账户进行买交易"),
    PEV_ERR_ROW(12, 46, "限制股东账户进行卖交易"),
    PEV_ERR_ROW(12, 47, "限制股东账户进行逆回购交易"),
    PEV_ERR_ROW(12, 48, "限制股东账户进行新股认购交易"),
    PEV_ERR_ROW(12, 49, "不支持市价委托或账户无市价委托的交易权限"),
    PEV_ERR_ROW(12, 50, "股东账户没有交易创业板核准制证券的权限"),
    PEV_ERR_ROW(12, 51, "股东账户没有交易分级基金的权限"),
    PEV_ERR_ROW(12, 52, "股东账户没有债券合格投资者的权限"),
    PEV_ERR_ROW(12, 53, "客户风险评级低于交易证券需求的风险等级"),
    PEV_ERR_ROW(12, 54, "股东账户没有交易风险警示证券的权限"),
    PEV_ERR_ROW(12, 55, "股东账户没有交易退市整理证券的权限"),
    PEV_ERR_ROW(12, 56, "股东账户没有交易单市场ETF的权限"),
    PEV_ERR_ROW(12, 57, "股东账户没有交易跨市场ETF的权限"),
    PEV_ERR_ROW(12, 58, "股东账户没有交易货币ETF的权限"),
    PEV_ERR_ROW(12, 59, "股东账户没有交易跨境ETF的权限"),
    PEV_ERR_ROW(12, 60, "仅允许合格投资者投资该证券"),
    PEV_ERR_ROW(12, 61, "仅允许合格机构投资者投资该证券"),
    PEV_ERR_ROW(12, 62, "出入金执行异常，待人工干预"),
    PEV_ERR_ROW(12, 63, "交易日不在证券的发行期内"),
    PEV_ERR_ROW(12, 64, "该ETF禁止申购"),
    PEV_ERR_ROW(12, 65, "该ETF禁止赎回"),
    PEV_ERR_ROW(12, 66, "限制股东账户进行撤指定"),
    PEV_ERR_ROW(12, 67, "限制股东账户进行转托管"),
    PEV_ERR_ROW(12, 68, "机构客户/主柜业务不支持银行转帐"),
    PEV_ERR_ROW(12, 69, "禁止私募基金产品交易此证券"),
    PEV_ERR_ROW(12, 70, "禁止客户交易此证券"),
    PEV_ERR_ROW(12, 71, "股东账户没有交易存托凭证的权限"),
    PEV_ERR_ROW(12, 72, "股东账户没有交易创新企业股票的权限"),
    PEV_ERR_ROW(12, 73, "非法的出入金转账类型"),
    PEV_ERR_ROW(12, 74, "股东账户没有交易沪伦通存托凭证的权限"),
    PEV_ERR_ROW(12, 75, "股东账户没有交易科创板的权限"),
    PEV_ERR_ROW(12, 76, "个股持仓比例超过限制"),
    PEV_ERR_ROW(12, 77, "营业部委托流水号超出有效范围"),
    PEV_ERR_ROW(12, 78, "结算单未确认"),
    PEV_ERR_ROW(12, 79, "结算单重复确认"),
    PEV_ERR_ROW(12, 80, "有未成交的卖出委托时禁止买入"),
    PEV_ERR_ROW(12, 81, "有未成交的买入委托时禁止卖出"),
    PEV_ERR_ROW(12, 82, "客户当日交易总量超出限制"),
    PEV_ERR_ROW(12, 83, "委托数量超出报备的单笔委托数量限制"),
    PEV_ERR_ROW(12, 84, "投资者未进行程序化交易报备"),
    PEV_ERR_ROW(12, 85, "股东账户没有交易债券ETF的权限"),
    PEV_ERR_ROW(12, 86, "股东账户没有交易黄金ETF的权限"),
    PEV_ERR_ROW(12, 87, "股东账户没有交易商品期货ETF的权限"),
    PEV_ERR_ROW(12, 88, "股东账户没有交易创业板注册制证券的权限"),
    PEV_ERR_ROW(12, 89, "股东账户没有交易可转换公司债券的权限"),
    PEV_ERR_ROW(12, 90, "股东账户没有交易基础设施基金的权限"),

    {0, 0, 0, 0, 0, ""},
};

}  // extern "C"

#undef PEV_ERR_ROW

namespace pev {

// A linear scan over any table of this row type. The result points into the caller's table, so it
// stays valid as long as that table does and must not be freed.
const SErrMsg *errTableFind(const SErrMsg *pTable, int32_t errCode) noexcept {
    if (!pTable) {
        return nullptr;
    }
    // No length is passed, so the table itself must end the loop. In the order side's table the
    // end row at position 150 has index 0, and 0 != 150 stops it.
    for (int32_t i = 0; pTable[i].index == i; ++i) {
        // The end row sits at position 0 of an empty table, where its index alone would not stop
        // the scan; its empty text does.
        if (unlikely(pTable[i].msg[0] == '\0')) {
            return nullptr;
        }
        // Compared only after the text check, so that looking up 0 in an empty table gives NULL
        // and not the end row, whose errCode is 0 as well.
        if (pTable[i].errCode == errCode) {
            return &pTable[i];
        }
    }
    return nullptr;
}

// Expects the positive number as stored, such as 1014 for 10/14; a negated one matches no row.
const SErrMsg *pevErrorsFind(int32_t errCode) noexcept {
    return errTableFind(__ERRS_pevApiErrors, errCode);
}

// Status 12 with detail 16 becomes 1216, found at position 75. A pair of zeros gives 0, which no
// row before the end row carries, so the result is NULL.
const SErrMsg *pevErrorsFind2(uint8_t status, uint8_t detailStatus) noexcept {
    return errTableFind(__ERRS_pevApiErrors, PEV_ERROR_NUMBER(status, detailStatus));
}

}  // namespace pev
