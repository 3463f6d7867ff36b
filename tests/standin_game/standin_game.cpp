// Stand-in for the game: a top-level window of class "WinMain" titled "GTA2"
// whose image covers the fixed addresses that the trainer writes. Fixed-address
// VirtualAlloc fails under Wine, so the addresses come from a large static
// array inside the image (linked at the default base, without relocation).
#include <windows.h>
#include <sddl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Covers 0x4c0000-0x6c0000 when the image sits at 0x400000.
unsigned char gGameImage[3 * 1024 * 1024];

namespace {

constexpr std::uintptr_t kLow = 0x4c0000;
constexpr std::uintptr_t kHigh = 0x6c0000;
constexpr std::uintptr_t kWeaponBlockPointer = 0x673944;
constexpr std::uintptr_t kWeaponBlock = 0x6a0000;  // where the pointer leads
constexpr int kSlots = 11;

struct Site {
    std::uintptr_t address;
    unsigned char constant;
};

// The original instruction at each code patch site: mov byte [esi+2], nn.
constexpr Site kSites[] = {
    {0x4ce18a, 0x14}, {0x4ce5ef, 0x02}, {0x4ce86f, 0x32}, {0x4cee48, 0x04},
    {0x4cdf3e, 0x28}, {0x4cfaef, 0x14}, {0x4ce3e6, 0x0a},
};

unsigned char* At(std::uintptr_t address) { return reinterpret_cast<unsigned char*>(address); }

bool ImageCoversGameAddresses() {
    auto begin = reinterpret_cast<std::uintptr_t>(gGameImage);
    return begin <= kLow && begin + sizeof gGameImage >= kHigh;
}

// The game's code is execute-read, so a patch needs the writer to change the
// protection first: give the pages of the patch sites the same protection.
bool MakeSitesCode() {
    for (const Site& s : kSites) {
        DWORD previous = 0;
        if (!VirtualProtect(At(s.address), 4, PAGE_EXECUTE_READ, &previous)) return false;
    }
    return true;
}

// Another build of the game holds other code at those addresses: mov eax, [ebp-4]; push eax.
constexpr unsigned char kOtherBuildCode[4] = {0x8b, 0x45, 0xfc, 0x50};

void PrepareMemory(bool nullBlock, bool otherBuild) {
    for (const Site& s : kSites) {
        const unsigned char restore[4] = {0xc6, 0x46, 0x02, s.constant};
        std::memcpy(At(s.address), otherBuild ? kOtherBuildCode : restore, sizeof restore);
    }
    std::uint32_t block = nullBlock ? 0 : static_cast<std::uint32_t>(kWeaponBlock);
    std::memcpy(At(kWeaponBlockPointer), &block, sizeof block);
    for (int i = 0; i < kSlots; ++i) {
        std::uint16_t ammo = static_cast<std::uint16_t>(100 + i);
        std::memcpy(At(kWeaponBlock + 8 + 48 * i), &ammo, sizeof ammo);
    }
}

// A game run as administrator refuses a trainer run normally: its process grants other
// processes nothing but waiting for its end, so OpenProcess for anything more is refused
// with ERROR_ACCESS_DENIED. Handles opened before, such as its starter's, keep their rights.
bool RefuseOpeners() {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;0x00100000;;;WD)", SDDL_REVISION_1, &sd,
                                                              nullptr)) {
        return false;
    }
    const BOOL set = SetKernelObjectSecurity(GetCurrentProcess(), DACL_SECURITY_INFORMATION, sd);
    LocalFree(sd);
    return set != FALSE;
}

LRESULT CALLBACK StandinWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Options: --null-block, --other-build, --refuse-open, --class NAME, --title TEXT.
void ParseOptions(bool& nullBlock, bool& otherBuild, bool& refuseOpen, const char*& cls, const char*& title) {
    for (int i = 1; i < __argc; ++i) {
        if (std::strcmp(__argv[i], "--null-block") == 0) nullBlock = true;
        else if (std::strcmp(__argv[i], "--other-build") == 0) otherBuild = true;
        else if (std::strcmp(__argv[i], "--refuse-open") == 0) refuseOpen = true;
        else if (std::strcmp(__argv[i], "--class") == 0 && i + 1 < __argc) cls = __argv[++i];
        else if (std::strcmp(__argv[i], "--title") == 0 && i + 1 < __argc) title = __argv[++i];
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    if (!ImageCoversGameAddresses()) return 2;
    bool nullBlock = false;
    bool otherBuild = false;
    bool refuseOpen = false;
    const char* cls = "WinMain";
    const char* title = "GTA2";
    ParseOptions(nullBlock, otherBuild, refuseOpen, cls, title);
    PrepareMemory(nullBlock, otherBuild);
    if (!MakeSitesCode()) return 5;
    if (refuseOpen && !RefuseOpeners()) return 6;

    WNDCLASSA wc{};
    wc.lpfnWndProc = StandinWndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = cls;
    if (!RegisterClassA(&wc)) return 3;
    HWND hwnd = CreateWindowExA(0, cls, title, WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr, instance,
                                nullptr);
    if (!hwnd) return 4;
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
