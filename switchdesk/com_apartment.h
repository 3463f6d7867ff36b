// The user-interface thread's COM apartment. The shell may carry out
// ShellExecuteA's verb through an extension that it activates over COM, so the
// thread enters a single-threaded apartment, with OLE1 DDE off, before the form
// exists, and leaves it after the message loop: only if entering succeeded
// (S_OK, or S_FALSE when it was entered already). A failure such as
// RPC_E_CHANGED_MODE leaves nothing to undo.
#pragma once

#include <cstdint>

namespace switchdesk {

inline constexpr std::uint32_t kCoinitApartmentThreaded = 0x2;
inline constexpr std::uint32_t kCoinitDisableOle1Dde = 0x4;

// The two ole32 calls, under their Win32 names; the result is the HRESULT.
struct ComApi {
    virtual ~ComApi() = default;
    virtual std::int32_t CoInitializeEx(void* reserved, std::uint32_t coInit) = 0;
    virtual void CoUninitialize() = 0;
};

class ComApartment {
public:
    explicit ComApartment(ComApi& api)
        : api_(api), entered_(api.CoInitializeEx(nullptr, kCoinitApartmentThreaded | kCoinitDisableOle1Dde) >= 0) {}
    ~ComApartment() {
        if (entered_) api_.CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    ComApi& api_;
    bool entered_;  // SUCCEEDED: a non-negative HRESULT
};

}  // namespace switchdesk
