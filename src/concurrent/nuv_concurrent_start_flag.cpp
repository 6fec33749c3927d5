// Start flag: a shared counter that lets workers in several threads and processes begin together.
#define SLOG_THIS_MASK 0
#include "concurrent/nuv_concurrent_start_flag.h"

#include <sched.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "log/nuv_log.h"
#include "util/nuv_app_info.h"
#include "util/result.hpp"

namespace {

constexpr int32_t kFlagSize = static_cast<int32_t>(sizeof(int32_t));
constexpr int kShmPerm = 0664;

// shmget may hand out id 0, so whether a segment is held is kept apart from its id.
int _shmId = 0;
bool _hasShm = false;
bool _isExitRegistered = false;
volatile int32_t *_pFlag = nullptr;

void releaseAtExit() {
    SStartFlag_ReleaseShm();
}

int32_t loadFlag() {
    return __atomic_load_n(_pFlag, __ATOMIC_SEQ_CST);
}

void waitUntilCount(int32_t expectedCnt) {
    if (expectedCnt <= 0 || unlikely(!_pFlag)) {
        return;
    }
    while (loadFlag() < expectedCnt) {
        sched_yield();
    }
}

}  // namespace

// Named so that its log line tells where the key failed; kept static to the library.
static key_t _SStartFlag_GetShmResourceId() {
    const char *pHome = SEnv_GetHome();
    const int32_t projectId = static_cast<int32_t>(getpid() % 100);
    key_t key = ftok(pHome, projectId);
    if (key == -1) {
        SLOG_ERROR("ftok error! path[%s], shmResourceId[%d], error[%d]", pHome, projectId, errno);
    }
    return key;
}

int32_t SStartFlag_InitShm(void) {
    key_t key = _SStartFlag_GetShmResourceId();
    if (key == -1) {
        SLOG_ERROR("无效的共享内存Key! key[%d]", -1);
        return 0;
    }

    int shmId = shmget(key, kFlagSize, IPC_CREAT | IPC_EXCL | kShmPerm);
    if (shmId < 0) {
        if (errno != EEXIST) {
            SLOG_ERROR("申请共享内存失败! key[0x%X]; size[%d]; error[%d]", static_cast<uint32_t>(key), kFlagSize, errno);
            return 0;
        }
        SLOG_WARN("启动旗语的共享内存已存在! key[0x%X], error[%d]", static_cast<uint32_t>(key), EEXIST);
        shmId = shmget(key, kFlagSize, kShmPerm);
        if (shmId < 0) {
            SLOG_ERROR("尝试连接到已有的共享内存失败! key[0x%X]; error[%d]", static_cast<uint32_t>(key), errno);
            return 0;
        }
    }

    _shmId = shmId;
    _hasShm = true;
    // One registration serves every later initialisation: the release is keyed on the
    // remembered segment, not on the call that made it.
    if (!_isExitRegistered) {
        _isExitRegistered = atexit(releaseAtExit) == 0;
    }

    void *pAddr = shmat(shmId, nullptr, 0);
    if (pAddr == reinterpret_cast<void *>(-1)) {
        SLOG_ERROR("连接共享内存失败! memId[%d]; error[%d]", shmId, errno);
        return 0;
    }
    // A re-initialisation maps the segment anew; the mapping of the earlier one would otherwise
    // stay attached, and keep a removed segment alive, until the process ends.
    if (_pFlag) {
        shmdt(const_cast<int32_t *>(_pFlag));
    }
    _pFlag = static_cast<volatile int32_t *>(pAddr);
    __atomic_store_n(_pFlag, 0, __ATOMIC_SEQ_CST);
    return 1;
}

int32_t SStartFlag_ReleaseShm(void) {
    if (!_hasShm) {
        return 0;
    }
    int32_t ret = shmctl(_shmId, IPC_RMID, nullptr);
    if (ret == 0) {
        _hasShm = false;
        _shmId = 0;
    }
    return ret;
}

int32_t SStartFlag_IncReadyCnt(void) {
    if (unlikely(!_pFlag)) {
        return 0;
    }
    return __atomic_add_fetch(_pFlag, 1, __ATOMIC_SEQ_CST);
}

void SStartFlag_SetReadyCnt(int32_t readyCnt) {
    if (likely(_pFlag)) {
        *_pFlag = readyCnt;
    }
}

int32_t SStartFlag_GetReadyCnt(void) {
    return likely(_pFlag) ? loadFlag() : 0;
}

volatile int32_t *SStartFlag_GetFlagRef(void) {
    return _pFlag;
}

void SStartFlag_WaitAllReady(int32_t expectedCnt) {
    waitUntilCount(expectedCnt);
}

void SStartFlag_WaitAllThreadReady(int32_t expectedCnt) {
    waitUntilCount(expectedCnt);
}
