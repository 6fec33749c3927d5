#ifndef PEV_PEV_API_CHANGE_PASSWORD_TEXT_HPP
#define PEV_PEV_API_CHANGE_PASSWORD_TEXT_HPP

// What a password change does alike on the order and the market-data side: the checks of the
// caller's fields and the wire body. The fields are fixed-width and may lack a NUL: every scan
// stays inside its field, and a field without one fails its check. Include after the source's
// SLOG_SOURCE_NAME / SLOG_THIS_MASK: the lines are logged for the caller's function.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "log/nuv_log.h"
#include "pev_api/pev_api_log.hpp"
#include "util/des.h"
#include "util/md5.h"

namespace pev {

// A user name of visible ASCII characters, NUL-terminated within its field.
inline bool changePwdIsVisibleText(const char *pText, size_t size) noexcept {
    if (pText[0] == '\0' || !memchr(pText, '\0', size)) {
        return false;
    }
    for (size_t i = 0; pText[i] != '\0'; ++i) {
        if (pText[i] < '!' || pText[i] > '~') {
            return false;
        }
    }
    return true;
}

// A password of letters, digits and "@._-" only, NUL-terminated within its field.
inline bool changePwdIsPasswordText(const char *pText, size_t size) noexcept {
    if (pText[0] == '\0' || !memchr(pText, '\0', size)) {
        return false;
    }
    for (size_t i = 0; pText[i] != '\0'; ++i) {
        const char c = pText[i];
        const bool isAlnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!isAlnum && c != '@' && c != '.' && c != '_' && c != '-') {
            return false;
        }
    }
    return true;
}

inline constexpr int32_t kChangePwdEncryptPlain = 0;
inline constexpr int32_t kChangePwdEncryptDes = 16;
inline constexpr int32_t kChangePwdEncryptMd5ThenDes = 17;

// The checks after the channel's, each failure logged at ERROR for pFunction.
template <typename Req>
bool changePwdCheckFields(const char *pFunction, const Req &req, const char *pLogonUsername) {
    if (unlikely(!changePwdIsVisibleText(req.username, sizeof(req.username)))) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid username! username[%.*s]",
                static_cast<int>(sizeof(req.username)), req.username);
        return false;
    }
    if (unlikely(strcmp(req.username, pLogonUsername) != 0)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Illegal username! username[%s], logonUsername[%s]",
                req.username, pLogonUsername);
        return false;
    }
    if (unlikely(!changePwdIsPasswordText(req.oldPassword, sizeof(req.oldPassword)))) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid old password!");
        return false;
    }
    if (unlikely(!changePwdIsPasswordText(req.newPassword, sizeof(req.newPassword)))) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid new password!");
        return false;
    }
    if (unlikely(strcmp(req.oldPassword, req.newPassword) == 0)) {
        PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "New password should not be same as old password!");
        return false;
    }
    return true;
}

// The wire body of a checked request: the old password's MD5 text and the new password, both
// enciphered under pKey. False (logged) for a caller's method other than plain text.
template <typename Req>
bool changePwdBuildBody(const char *pFunction, const Req &req, const char *pKey, Req &outBody) {
    memset(&outBody, 0, sizeof(outBody));
    outBody.encryptMethod = req.encryptMethod;
    outBody.userInfo = req.userInfo;
    snprintf(outBody.username, sizeof(outBody.username), "%s", req.username);
    if (unlikely(req.encryptMethod != kChangePwdEncryptPlain)) {
        if (req.encryptMethod == kChangePwdEncryptDes) {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR,
                    "Invalid encrypt method, only plain text password changeable! username[%s], encryptMethod[%d]",
                    req.username, req.encryptMethod);
        } else {
            PEV_API_LOG_AT(pFunction, SLOG_LEVEL_ERROR, "Invalid encrypt method! username[%s], encryptMethod[%d]",
                    req.username, req.encryptMethod);
        }
        return false;
    }
    SMd5_MdString(outBody.oldPassword, req.oldPassword, static_cast<int32_t>(strlen(req.oldPassword)));
    // The check keeps a NUL inside the field, so the new password goes whole.
    memcpy(outBody.newPassword, req.newPassword, strlen(req.newPassword));
    SDes_EncryptBytes(outBody.oldPassword, sizeof(outBody.oldPassword), pKey);
    SDes_EncryptBytes(outBody.newPassword, sizeof(outBody.newPassword), pKey);
    outBody.encryptMethod = kChangePwdEncryptMd5ThenDes;
    return true;
}

}  // namespace pev

#endif  // PEV_PEV_API_CHANGE_PASSWORD_TEXT_HPP
