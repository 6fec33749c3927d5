/*
 * Defines the constant table that gives each market-data error number its text. The row macro
 * derives a row's index, its error number and the size of its text from the status, the detail and
 * the literal, so those values cannot drift apart. Rows must stand in the order of their computed
 * index, and an all-zero row closes the table.
 */
#include "zeq_api/zeq_errors.h"

#include "zeq_api/zeq_api_msg_types.h"

namespace {

// First row of each status group; each group runs without gaps from detail 1, so a row's
// position follows from its number and the tests can tell a misplaced row from a good one.
constexpr int16_t zeqErrRowIndex(int module, int code) {
    // Detail 1 of status 10 gives 0 and detail 40 gives 39; detail 1 of status 13 gives 40 and
    // detail 20 gives 59. A status other than 10 is placed from row 40 on, so a further group
    // needs its own base here.
    return static_cast<int16_t>((module == 10 ? 0 : 40) + code - 1);
}

}  // namespace

// sizeof(text) counts bytes with the closing NUL, not characters, so the argument must be a string
// literal: a pointer would give the pointer's size.
#define ZEQ_ERR_ROW(module, code, text)                                         \
    {zeqErrRowIndex(module, code), module, code,                                \
     static_cast<int16_t>(ZEQ_ERROR_NUMBER(module, code)),                      \
     static_cast<int16_t>(sizeof(text)), text}

extern "C" {

// The header's extern declaration gives this const array external linkage. The reserved rows keep
// the numbering free of gaps. Leaving a row out would still compile, with the tail filled by
// zeros, so ZEQ_API_ERROR_COUNT and the rows must be changed together.
const SErrMsg __ERRS_zeqApiErrors[ZEQ_API_ERROR_COUNT + 1] = {
    // Status 10: message, session, logon and query errors.
    ZEQ_ERR_ROW(10, 1, "报文格式错误"),
    ZEQ_ERR_ROW(10, 2, "当前主机不是主节点"),
    ZEQ_ERR_ROW(10, 3, "主存库操作失败"),
    ZEQ_ERR_ROW(10, 4, "因状态等基础数据不匹配，无法更新数据"),
    ZEQ_ERR_ROW(10, 5, "协议版本不兼容"),
    ZEQ_ERR_ROW(10, 6, "数据不存在"),
    ZEQ_ERR_ROW(10, 7, "非服务开放时间"),
    ZEQ_ERR_ROW(10, 8, "非法的定位游标"),
    ZEQ_ERR_ROW(10, 9, "非法的客户端登录用户名称"),
    ZEQ_ERR_ROW(10, 10, "非法的证券代码"),
    ZEQ_ERR_ROW(10, 11, "非法的客户代码"),
    ZEQ_ERR_ROW(10, 12, "非法的客户端类型"),
    ZEQ_ERR_ROW(10, 13, "客户端已被禁用"),
    ZEQ_ERR_ROW(10, 14, "客户端密码不正确"),
    ZEQ_ERR_ROW(10, 15, "客户端重复登录"),
    ZEQ_ERR_ROW(10, 16, "客户端连接数量过多"),
    ZEQ_ERR_ROW(10, 17, "客户端未经授权操作他人账户"),
    ZEQ_ERR_ROW(10, 18, "数据超出修改范围"),
    ZEQ_ERR_ROW(10, 19, "非法的应用系统名称"),
    ZEQ_ERR_ROW(10, 20, "请求条件有冲突"),
    ZEQ_ERR_ROW(10, 21, "客户端ip/mac地址格式错误"),
    ZEQ_ERR_ROW(10, 22, "尚不支持或尚未开通此业务"),
    ZEQ_ERR_ROW(10, 23, "预留"),
    ZEQ_ERR_ROW(10, 24, "预留"),
    ZEQ_ERR_ROW(10, 25, "预留"),
    ZEQ_ERR_ROW(10, 26, "流量超出限制范围"),
    ZEQ_ERR_ROW(10, 27, "禁止使用API登录"),
    ZEQ_ERR_ROW(10, 28, "预留"),
    ZEQ_ERR_ROW(10, 29, "密码未改变"),
    ZEQ_ERR_ROW(10, 30, "非法的来源分类"),
    ZEQ_ERR_ROW(10, 31, "非法的加密类型"),
    ZEQ_ERR_ROW(10, 32, "非法的客户端设备序列号"),
    ZEQ_ERR_ROW(10, 33, "无可用节点"),
    ZEQ_ERR_ROW(10, 34, "密码强度不足"),
    ZEQ_ERR_ROW(10, 35, "非法的产品类型"),
    ZEQ_ERR_ROW(10, 36, "未通过黑白名单检查"),
    ZEQ_ERR_ROW(10, 37, "集群编号不匹配"),
    ZEQ_ERR_ROW(10, 38, "无此操作权限"),
    ZEQ_ERR_ROW(10, 39, "预留"),
    ZEQ_ERR_ROW(10, 40, "预留"),
    // Status 13: subscription errors.
    ZEQ_ERR_ROW(13, 1, "行情订阅失败"),
    ZEQ_ERR_ROW(13, 2, "预留"),
    ZEQ_ERR_ROW(13, 3, "预留"),
    ZEQ_ERR_ROW(13, 4, "预留"),
    ZEQ_ERR_ROW(13, 5, "预留"),
    ZEQ_ERR_ROW(13, 6, "预留"),
    ZEQ_ERR_ROW(13, 7, "预留"),
    ZEQ_ERR_ROW(13, 8, "预留"),
    ZEQ_ERR_ROW(13, 9, "预留"),
    ZEQ_ERR_ROW(13, 10, "预留"),
    ZEQ_ERR_ROW(13, 11, "预留"),
    ZEQ_ERR_ROW(13, 12, "预留"),
    ZEQ_ERR_ROW(13, 13, "预留"),
    ZEQ_ERR_ROW(13, 14, "预留"),
    ZEQ_ERR_ROW(13, 15, "预留"),
    ZEQ_ERR_ROW(13, 16, "预留"),
    ZEQ_ERR_ROW(13, 17, "预留"),
    ZEQ_ERR_ROW(13, 18, "预留"),
    ZEQ_ERR_ROW(13, 19, "预留"),
    ZEQ_ERR_ROW(13, 20, "预留"),
    {0, 0, 0, 0, 0, ""},
};

}  // extern "C"

#undef ZEQ_ERR_ROW
