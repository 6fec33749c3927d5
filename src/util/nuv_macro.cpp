#include "util/nuv_macro.h"

#include <cstdlib>
#include <cstring>

#include "util/char_class.hpp"
#include "util/nuv_default_macro_map.h"
#include "util/string_convert.h"

namespace {

// A name after nested expansion, and the word of an assignment or a computation, each get a
// 256-byte buffer per level.
constexpr int32_t kLevelBufChars = 255;
// A name written with this many characters (a nested reference counting as one) is no name.
constexpr int32_t kMaxNameWritten = SMACRO_MAX_NAME_SIZE;
// Each level costs two buffers of stack; deeper references are copied as plain text.
constexpr int32_t kMaxDepth = 32;

constexpr char kNameStops[] = ":=*+-/<>}";

// Characters written against a limit; the buffer holds limit + 1 bytes for the NUL.
struct Writer {
    char *pOut;
    int32_t limit;
    int32_t len = 0;
    bool isCut = false;     // a character did not fit

    bool isFull() const { return len >= limit; }

    void put(char c) {
        if (len < limit) {
            pOut[len++] = c;
        } else {
            isCut = true;
        }
    }

    void putText(const char *p) {
        while (p && *p) {
            if (len >= limit) {
                isCut = true;
                return;
            }
            pOut[len++] = *p++;
        }
    }

    char *terminate() {
        pOut[len] = '\0';
        return pOut;
    }
};

// References that failed although their text has the form of one: a nested value filled the
// name buffer. Such a reference fails again wherever the text is read once more (its inner
// references are read as plain text when an enclosing reference fails, and again for each
// enclosing level), so the outcome is remembered instead of expanding everything inside anew,
// which would double the work per level. The memory is a small ring on the stack: the module
// allocates nothing, and the failures that matter are those of the levels still open.
class FailedReferences {
public:
    // True when the reference at p failed before and its name, ending at pNameEnd, lies inside
    // the range now read (a wider range cannot change what the name scan saw).
    bool has(const char *p, const char *pEnd) const {
        for (const auto &e : entries_) {
            if (e.p == p && e.pNameEnd <= pEnd) {
                return true;
            }
        }
        return false;
    }
    void add(const char *p, const char *pNameEnd) {
        entries_[next_++ % kEntries] = {p, pNameEnd};
    }

private:
    static constexpr size_t kEntries = 64;
    struct Entry {
        const char *p = nullptr;
        const char *pNameEnd = nullptr;
    };
    Entry entries_[kEntries];
    size_t next_ = 0;
};

// The work one expansion may do, in characters scanned, as a multiple of its text's length.
// Sound texts, nested as deep as references may go, stay far below it; a text built to make
// failed references re-read their insides level after level runs out of it, and the rest of
// that text is then copied as it stands: expansion never takes more than linear time.
constexpr int64_t kWorkPerChar = 256;
constexpr int64_t kWorkBase = 1 << 16;

struct Context {
    const SMacroMapItem *pMap;
    int32_t count;
    bool isUseEnv;
    FailedReferences *pFailed;
    int64_t *pWorkLeft;

    bool hasWork() const { return *pWorkLeft > 0; }
    void spend(const char *pFrom, const char *pTo) const { *pWorkLeft -= (pTo - pFrom) + 1; }
};

enum class Op : uint8_t {
    kNone,          // ${NAME}
    kDefault,       // ${NAME:-w}
    kIfSet,         // ${NAME:+w}
    kIfUnset,       // ${NAME:!w}
    kDefaultAssign, // ${NAME:=w}
    kAssign,        // ${NAME=w}
    kCompute,       // ${NAME op= w}, ${NAME op! w}
};

struct Reference {
    Op op = Op::kNone;
    char arith = 0;         // '*', '+', '-', '/', '<' or '>' for a computation
    bool isAssigning = false;
};

bool isEmpty(const char *p) {
    return !p || !*p;
}

bool isRefStart(const char *p, const char *pEnd) {
    return (p[0] == '$' || p[0] == '@') && p + 1 < pEnd && p[1] == '{';
}

// The first stop character outside any reference, or the end of the text. A '$' or '@' directly
// followed by '{' opens a level that its own '}' closes; a lone '{' does not.
const char *scanToStop(const char *p, const char *pEnd, const char *pStops) {
    int32_t level = 0;
    while (p < pEnd && *p) {
        if (isRefStart(p, pEnd)) {
            ++level;
            p += 2;
            continue;
        }
        if (level == 0 && strchr(pStops, *p)) {
            return p;
        }
        if (*p == '}') {
            --level;
        }
        ++p;
    }
    return p;
}

const char *expandRange(const Context &ctx, Writer &w, const char *p, const char *pEnd, int32_t depth);

// strtoll with base 0 as far as it reads; nothing readable counts as 0.
int64_t toInteger(const char *pText) {
    return static_cast<int64_t>(strtoll(pText, nullptr, 0));
}

// Signed 64-bit arithmetic that wraps instead of trapping: configuration text must not be able
// to crash the process with INT64_MIN / -1 or an overflowing product.
int64_t compute(char arith, int64_t left, int64_t right) {
    const uint64_t a = static_cast<uint64_t>(left);
    const uint64_t b = static_cast<uint64_t>(right);
    switch (arith) {
        case '+':
            return static_cast<int64_t>(a + b);
        case '-':
            return static_cast<int64_t>(a - b);
        case '*':
            return static_cast<int64_t>(a * b);
        case '/':
            if (right == 0) {
                return 0;
            }
            return right == -1 ? static_cast<int64_t>(0 - a) : left / right;
        case '<':
            return left < right ? left : right;
        default:
            return left > right ? left : right;
    }
}

// Scans the name from just after the '{'. Returns the position after the operator (after the
// '}' for a plain reference), or NULL when the text is no reference. Without a name writer
// (`pName` NULL) nested references are skipped, not expanded: that dry pass tells whether the
// text can be a reference at all before anything inside it is expanded. Without it, a text
// such as "${${${..." expands every inner reference once for each enclosing one that fails and
// is then read again as plain text, which doubles the work per level.
const char *scanName(const Context &ctx, const char *p, const char *pEnd, int32_t depth, Writer *pName,
        Reference &ref) {
    int32_t written = 0;
    while (p < pEnd && *p) {
        ctx.spend(p, p);
        const char c = *p;
        const char next = p + 1 < pEnd ? p[1] : '\0';
        switch (c) {
            case '}':
                return p + 1;
            case ':':
                switch (next) {
                    case '-': ref.op = Op::kDefault; return p + 2;
                    case '+': ref.op = Op::kIfSet; return p + 2;
                    case '!': ref.op = Op::kIfUnset; return p + 2;
                    case '=': ref.op = Op::kDefaultAssign; return p + 2;
                    default: return nullptr;
                }
            case '=':
                ref.op = Op::kAssign;
                return p + 1;
            case '+':
                if (next == '+' || next == '}') {
                    break;      // "${++}" names the set number
                }
                [[fallthrough]];
            case '*':
            case '-':
            case '/':
            case '<':
            case '>':
                if (next != '=' && next != '!') {
                    return nullptr;
                }
                ref.op = Op::kCompute;
                ref.arith = c;
                ref.isAssigning = next == '=';
                return p + 2;
            case '$': {
                if (next != '{') {
                    return nullptr;
                }
                const char *pStop = scanToStop(p, pEnd, kNameStops);
                ctx.spend(p, pStop);
                if (pStop >= pEnd || !*pStop) {
                    return nullptr;     // nothing can end the name
                }
                if (pName && (expandRange(ctx, *pName, p, pStop, depth + 1) != pStop || pName->isCut)) {
                    return nullptr;     // the nested value filled the name buffer
                }
                p = pStop;
                if (++written >= kMaxNameWritten) {
                    return nullptr;
                }
                continue;
            }
            default:
                break;
        }
        if (pName) {
            if (pName->isFull()) {
                return nullptr;
            }
            pName->put(c);
        }
        if (++written >= kMaxNameWritten) {
            return nullptr;
        }
        ++p;
    }
    return nullptr;
}

// Expands the word [p, pEnd) into a work buffer; returns the text from its first non-blank.
const char *expandWord(const Context &ctx, char (&work)[kLevelBufChars + 1], const char *p, const char *pEnd,
        int32_t depth) {
    Writer ww{work, kLevelBufChars};
    expandRange(ctx, ww, p, pEnd, depth + 1);
    return pev::skipBlanks(ww.terminate());
}

// Expands one reference starting at p ('$' or '@' and '{'). Returns the position after it, or
// NULL when the text there is no reference.
const char *expandReference(const Context &ctx, Writer &w, const char *p, const char *pEnd, int32_t depth) {
    const bool isUseEnv = p[0] == '$' && ctx.isUseEnv;
    char nameBuf[kLevelBufChars + 1];
    Writer name{nameBuf, kLevelBufChars};
    Reference ref;
    const char *pNameEnd = scanName(ctx, p + 2, pEnd, depth, nullptr, ref);
    if (!pNameEnd || ctx.pFailed->has(p, pEnd)) {
        return nullptr;
    }
    const char *q = scanName(ctx, p + 2, pEnd, depth, &name, ref);
    if (!q) {
        ctx.pFailed->add(p, pNameEnd);
        return nullptr;
    }
    char *pName = pev::skipBlanks(name.terminate());
    *pev::trimmedEnd(pName, nameBuf + name.len) = '\0';

    const char *pValue = SStr_GetVarValueByName(ctx.pMap, ctx.count, pName, isUseEnv);
    if (ref.op == Op::kNone) {
        w.putText(pValue);
        return q;
    }

    const char *pWordEnd = scanToStop(q, pEnd, "}");
    ctx.spend(q, pWordEnd);
    const bool hasValue = !isEmpty(pValue);
    char work[kLevelBufChars + 1];
    switch (ref.op) {
        case Op::kDefault:
        case Op::kIfSet:
        case Op::kIfUnset: {
            const bool useWord = ref.op == Op::kIfSet ? hasValue : !hasValue;
            if (ref.op == Op::kDefault && hasValue) {
                w.putText(pValue);
            } else if (useWord) {
                expandRange(ctx, w, q, pWordEnd, depth + 1);
            }
            break;
        }
        case Op::kDefaultAssign:
            if (hasValue) {
                w.putText(pValue);
                SStr_SetVarValueByName(ctx.pMap, ctx.count, pName, pValue, isUseEnv);
            } else {
                const int32_t start = w.len;
                expandRange(ctx, w, q, pWordEnd, depth + 1);
                // What the word wrote is the assigned text; the NUL lands in the output's spare byte.
                w.pOut[w.len] = '\0';
                SStr_SetVarValueByName(ctx.pMap, ctx.count, pName, pev::skipBlanks(w.pOut + start), isUseEnv);
            }
            break;
        case Op::kAssign:
            SStr_SetVarValueByName(ctx.pMap, ctx.count, pName, expandWord(ctx, work, q, pWordEnd, depth), isUseEnv);
            break;
        case Op::kCompute: {
            const int64_t left = hasValue ? toInteger(pValue) : (ref.arith == '*' ? 1 : 0);
            const int64_t right = toInteger(expandWord(ctx, work, q, pWordEnd, depth));
            char result[32];
            SStr_LltoStr(result, compute(ref.arith, left, right));
            w.putText(result);
            if (ref.isAssigning) {
                SStr_SetVarValueByName(ctx.pMap, ctx.count, pName, result, isUseEnv);
            }
            break;
        }
        case Op::kNone:
            break;
    }
    return (pWordEnd < pEnd && *pWordEnd == '}') ? pWordEnd + 1 : pWordEnd;
}

// Expands [p, pEnd) into w until the text ends or w is full; returns where it stopped.
const char *expandRange(const Context &ctx, Writer &w, const char *p, const char *pEnd, int32_t depth) {
    while (p < pEnd && *p && !w.isFull()) {
        ctx.spend(p, p);
        if (depth < kMaxDepth && isRefStart(p, pEnd) && ctx.hasWork()) {
            const char *pNext = expandReference(ctx, w, p, pEnd, depth);
            if (pNext) {
                p = pNext;
                continue;
            }
        }
        w.put(*p++);
    }
    return p;
}

}  // namespace

extern "C" {

char *SStr_ReplaceAllVar(char *pOut, int32_t size, const char *pText) {
    return SStr_ReplaceAllVar3(pOut, size, pText, SEnv_GetDefaultMacroMap(), SEnv_GetDefaultMacroNumber(), 1);
}

char *SStr_ReplaceAllVar2(char *pOut, int32_t size, const char *pText, const SMacroMapItem *pMap, int32_t count) {
    return SStr_ReplaceAllVar3(pOut, size, pText, pMap, count, 1);
}

char *SStr_ReplaceAllVar3(char *pOut, int32_t size, const char *pText, const SMacroMapItem *pMap, int32_t count,
        int32_t isUseEnv) {
    if (!pOut) {
        return nullptr;
    }
    Writer w{pOut, size > 0 ? size : 0};
    if (pText) {
        FailedReferences failed;
        const size_t len = strlen(pText);
        int64_t workLeft = kWorkBase + kWorkPerChar * static_cast<int64_t>(len);
        const Context ctx{pMap, count, isUseEnv != 0, &failed, &workLeft};
        expandRange(ctx, w, pText, pText + len, 0);
    }
    return w.terminate();
}

const SMacroMapItem *SStr_GetVarItemByName(const SMacroMapItem *pMap, int32_t count, const char *pName) {
    if (!pMap || count <= 0 || !pName) {
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (strncmp(pMap[i].name, pName, SMACRO_MAX_NAME_SIZE) == 0 && strlen(pName) < SMACRO_MAX_NAME_SIZE) {
            return &pMap[i];
        }
    }
    return nullptr;
}

const char *SStr_GetVarValueByName(const SMacroMapItem *pMap, int32_t count, const char *pName, int32_t isUseEnv) {
    const SMacroMapItem *pItem = SStr_GetVarItemByName(pMap, count, pName);
    if (pItem && pItem->getter) {
        const char *pValue = pItem->getter();
        if (!isUseEnv || !isEmpty(pValue)) {
            return pValue;
        }
    }
    return (isUseEnv && pName) ? getenv(pName) : nullptr;
}

void SStr_SetVarValueByName(const SMacroMapItem *pMap, int32_t count, const char *pName, const char *pValue,
        int32_t isUseEnv) {
    const SMacroMapItem *pItem = SStr_GetVarItemByName(pMap, count, pName);
    if (pItem && pItem->setter) {
        pItem->setter(pValue ? pValue : "");
    } else if (isUseEnv && !isEmpty(pName)) {
        if (isEmpty(pValue)) {
            unsetenv(pName);
        } else {
            setenv(pName, pValue, 1);
        }
    }
}

}  // extern "C"
