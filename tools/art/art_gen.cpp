// Writes the programs' icons and bitmaps, always byte for byte the same, and
// checks the format facts of such files.
//
//   art_gen <output root>
//       writes switchdesk/res/{app.ico,banner.bmp} and
//       trainer/res/{trainer.ico,picture.bmp} under the root
//   art_gen --check-icon <file> <bytes> <edge>[,<edge>...]
//   art_gen --check-bitmap <file> <bytes> <width> <height> <bits> <pixels per metre>
//       print every fact that differs and exit 1 if any does

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/art/designs.h"
#include "tools/art/formats.h"

namespace {

// 72 divided by 0.0254 is 2834.6, and the fraction is dropped. Both bitmaps are written with this
// value.
constexpr std::int32_t kBannerPixelsPerMetre = 2834;  // 72 dots per inch
// The banner's size is fixed at 9096 bytes: two zero bytes follow its pixels.
constexpr std::size_t kBannerTrailingBytes = 2;
constexpr int kIconEdges[] = {16, 32, 48};

// Replaces the file's old contents. The error code from creating the folders is not looked at,
// because a missing folder shows up as a failed open and is reported below.
bool WriteFile(const std::filesystem::path& path, const art::Bytes& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a write that fails late, on a full disk for example, is
    // caught by the test that follows.
    out.close();
    if (!out) {
        std::fprintf(stderr, "art_gen: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

std::optional<art::Bytes> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The stream buffer iterators take raw bytes and skip no white space. An empty file gives
    // empty bytes, which is different from the nullopt for one that cannot be opened.
    return art::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<art::Canvas> IconImages(art::Canvas (*draw)(int)) {
    std::vector<art::Canvas> images;
    for (int edge : kIconEdges) images.push_back(draw(edge));
    return images;
}

int Generate(const std::filesystem::path& root) {
    bool ok = WriteFile(root / "switchdesk/res/app.ico", art::EncodeIcon(IconImages(art::PaperIcon)));
    // The &= does not short-circuit, so the remaining files are still written after one fails. The
    // banner's 9096 bytes are 54 of headers, 20 rows of 452 (450 bytes of pixels padded to a
    // multiple of four) and the 2 trailing bytes.
    ok &= WriteFile(root / "switchdesk/res/banner.bmp",
                    art::EncodeBitmap(art::CreditBanner(), kBannerPixelsPerMetre, kBannerTrailingBytes));
    ok &= WriteFile(root / "trainer/res/trainer.ico", art::EncodeIcon(IconImages(art::SightIcon)));
    ok &= WriteFile(root / "trainer/res/picture.bmp",
                    art::EncodeBitmap(art::TrainerPicture(), kBannerPixelsPerMetre, 0));
    return ok ? 0 : 1;
}

// Accepts text only if the number uses all of it: "48x" stops at 2 of 3 characters and gives
// nullopt. Empty text and values too large for long long make stoll throw, which also ends as
// nullopt.
std::optional<long long> ParseNumber(const std::string& text) {
    try {
        std::size_t used = 0;
        const long long value = std::stoll(text, &used);
        if (used != text.size()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Exit code 2 marks a bad command line and keeps it apart from the 1 of a failed check or write.
int Usage() {
    std::fprintf(stderr,
                 "usage: art_gen <output root>\n"
                 "       art_gen --check-icon <file> <bytes> <edge>[,<edge>...]\n"
                 "       art_gen --check-bitmap <file> <bytes> <width> <height> <bits> <pixels per metre>\n");
    return 2;
}

int Verdict(const std::string& path, const std::vector<std::string>& problems) {
    for (const std::string& p : problems) std::printf("%s: %s\n", path.c_str(), p.c_str());
    if (problems.empty()) std::printf("%s: as expected\n", path.c_str());
    return problems.empty() ? 0 : 1;
}

// All arguments are parsed before the file is opened, so a malformed number gives the usage text
// even if the file is missing too.
int CheckIconCommand(const std::vector<std::string>& args) {
    if (args.size() != 3) return Usage();
    const auto bytes = ParseNumber(args[1]);
    art::IconExpectation want;
    std::stringstream edges(args[2]);
    // "16,32,48" becomes three sizes in that order. An empty item in the middle, as in "16,,48",
    // fails to parse, while an empty list yields no items and is caught after the loop.
    for (std::string item; std::getline(edges, item, ',');) {
        const auto edge = ParseNumber(item);
        if (!edge) return Usage();
        want.sizes.push_back(static_cast<int>(*edge));
    }
    if (!bytes || want.sizes.empty()) return Usage();
    want.fileBytes = static_cast<std::size_t>(*bytes);
    const auto file = ReadFile(args[0]);
    if (!file) return Verdict(args[0], {"cannot read the file"});
    return Verdict(args[0], art::CheckIcon(*file, want));
}

int CheckBitmapCommand(const std::vector<std::string>& args) {
    if (args.size() != 6) return Usage();
    std::vector<long long> n;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const auto v = ParseNumber(args[i]);
        if (!v) return Usage();
        n.push_back(*v);
    }
    // The fields are filled by position, so the order of the command line arguments after the path
    // must match the order of the struct's members.
    const art::BitmapExpectation want{static_cast<std::size_t>(n[0]), static_cast<int>(n[1]),
                                      static_cast<int>(n[2]), static_cast<int>(n[3]),
                                      static_cast<std::int32_t>(n[4])};
    const auto file = ReadFile(args[0]);
    if (!file) return Verdict(args[0], {"cannot read the file"});
    return Verdict(args[0], art::CheckBitmap(*file, want));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "--check-icon") return CheckIconCommand(rest);
    if (args[0] == "--check-bitmap") return CheckBitmapCommand(rest);
    // A lone argument starting with a dash is refused, so that a mistyped option does not become
    // the name of an output folder.
    if (args.size() != 1 || args[0].starts_with("-")) return Usage();
    return Generate(args[0]);
}
