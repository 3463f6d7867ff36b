// The apartment guard through a recording COM seam: entered once with the
// apartment and DDE flags, left at the end only when entering succeeded.
#include "switchdesk/com_apartment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fakes/test_text.h"

namespace {

using Lines = std::vector<std::string>;

// Logs both calls and answers CoInitializeEx with the result chosen by the test, so no real
// apartment is entered.
class FakeComApi final : public switchdesk::ComApi {
public:
    explicit FakeComApi(std::int32_t result) : result_(result) {}
    Lines calls;

    std::int32_t CoInitializeEx(void* reserved, std::uint32_t coInit) override {
        // Records whether the reserved pointer was null and the flags in hexadecimal, which lets
        // one literal line check both arguments.
        calls.push_back(std::string("CoInitializeEx ") + (reserved ? "reserved" : "null") + "," +
                        test_text::Hex(coInit));
        return result_;
    }
    void CoUninitialize() override { calls.push_back("CoUninitialize"); }

private:
    std::int32_t result_;
};

TEST(ComApartment, EntersAtStartAndLeavesAtTheEndOnlyAfterSuccess) {
    struct Case {
        const char* label;
        // Unsigned so that the failure codes can be written as plain hexadecimal. The cast to a
        // signed 32-bit number below makes 0x80010106 negative, which marks a failed HRESULT,
        // while 1 stays positive and counts as success.
        std::uint32_t hresult;
        bool leaves;
    };
    const Case cases[] = {
        {"S_OK", 0x00000000u, true},
        {"S_FALSE: entered already, still one to undo", 0x00000001u, true},
        {"RPC_E_CHANGED_MODE: another kind of apartment", 0x80010106u, false},
        {"E_OUTOFMEMORY", 0x8007000Eu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeComApi com(static_cast<std::int32_t>(c.hresult));
        {
            // The inner block ends the guard's life before the final comparison, while com,
            // declared outside it, outlives the guard's destructor.
            switchdesk::ComApartment apartment(com);
            // COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE
            EXPECT_EQ(com.calls, Lines{"CoInitializeEx null,6"}) << "nothing left before the end";
        }
        Lines expected = {"CoInitializeEx null,6"};
        if (c.leaves) expected.push_back("CoUninitialize");
        EXPECT_EQ(com.calls, expected);
    }
}

}  // namespace
