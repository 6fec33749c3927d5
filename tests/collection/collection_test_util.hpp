// Helpers of the collection tests: a log capture on the default appender and a static hash
// table whose areas the test owns.
#ifndef PEV_TESTS_COLLECTION_TEST_UTIL_HPP
#define PEV_TESTS_COLLECTION_TEST_UTIL_HPP

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "collection/hash_table.h"
#include "log/nuv_log.h"

namespace pevtest {

// Collects every line the kit logs while it lives (the logger instance is not built in these
// tests, so all lines reach the default appender).
class LogCapture {
public:
    LogCapture() : appender_(SLog_GetDefaultLogAppender()), savedLogger_(appender_->fnLogger),
            savedMask_(SLog_GetLogMask()) {
        current() = this;
        appender_->fnLogger = &LogCapture::take;
        SLog_SetLogMask(0);
    }
    ~LogCapture() {
        appender_->fnLogger = savedLogger_;
        SLog_SetLogMask(savedMask_);
        current() = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // True when a line was logged by function pFunc with exactly this message.
    bool has(std::string_view func, std::string_view message) const {
        const std::string needle = "." + std::string(func) + "> - " + std::string(message) + "\n";
        for (const auto &line : lines_) {
            if (line.size() >= needle.size() && line.compare(line.size() - needle.size(), needle.size(), needle) == 0) {
                return true;
            }
        }
        return false;
    }
    size_t count() const { return lines_.size(); }
    std::string all() const {
        std::string text;
        for (const auto &line : lines_) {
            text += line;
        }
        return text;
    }
    void clear() { lines_.clear(); }

private:
    static LogCapture *&current() {
        static LogCapture *p = nullptr;
        return p;
    }
    static int32_t take(SLogAppender *, const char *, const SLogLevel *, const char *pMsg, int32_t len) {
        if (current()) {
            current()->lines_.emplace_back(pMsg, static_cast<size_t>(len));
        }
        return 0;
    }

    SLogAppender *appender_;
    F_SLOG_LOGGER_T savedLogger_;
    int32_t savedMask_;
    std::vector<std::string> lines_;
};

// A static table on heap areas sized with room to spare (maxTableSize = capacity * 5/4 + 400).
struct StaticTable {
    std::vector<SHashNode> nodes;
    std::vector<char> keys;
    std::vector<char> data;
    SHashTable htab{};

    int32_t init(uint32_t capacity, int32_t maxKeySize, int32_t maxDataSize) {
        const uint32_t maxTableSize = capacity + capacity / 4 + 400;
        nodes.assign(maxTableSize, SHashNode{});
        keys.assign(static_cast<size_t>(maxTableSize) * static_cast<size_t>(maxKeySize), 0);
        data.assign(static_cast<size_t>(maxTableSize) * static_cast<size_t>(maxDataSize > 0 ? maxDataSize : 0), 0);
        return SHash_Initialize(&htab, capacity, maxTableSize, maxKeySize, maxDataSize,
                nodes.data(), static_cast<int64_t>(nodes.size() * sizeof(SHashNode)),
                keys.data(), static_cast<int64_t>(keys.size()),
                maxDataSize > 0 ? data.data() : nullptr, static_cast<int64_t>(data.size()));
    }
    const SHashTableInfo &info() const { return *htab.pHtabInfo; }
};

// Keys in insertion order, read with SHash_Iterate.
inline std::vector<std::string> orderOf(SHashTable *pHtab) {
    std::vector<std::string> keys;
    SHashNode *pNode = nullptr;
    void *pKey = nullptr;
    while (SHash_Iterate(pHtab, &pNode, &pKey, nullptr) == 0) {
        keys.emplace_back(static_cast<const char *>(pKey), static_cast<size_t>(pNode->keyLen));
    }
    return keys;
}

}  // namespace pevtest

#endif  // PEV_TESTS_COLLECTION_TEST_UTIL_HPP
