// The executable's resources as the running test binary carries them (it is linked with the
// program's orbilux.rc): the default window icon, the icon group's sizes, the version
// information and the manifest. Run under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/windows/default_icon.h"

namespace orbilux {
namespace {

// Each dimension falls back on its own: {-1, 64} turns only the width into 32. {1, 1} shows that a
// positive metric is kept however small.
TEST(DefaultIcon, LargeIconSizeFallsBackTo32PerDimension) {
  struct Case {
    int cx, cy, width, height;
  };
  const Case cases[] = {
      {32, 32, 32, 32}, {48, 40, 48, 40}, {0, 0, 32, 32}, {-1, 64, 32, 64}, {24, -5, 24, 32}, {1, 1, 1, 1},
  };
  for (const Case& c : cases) {
    const IconSize size = large_icon_size(c.cx, c.cy);
    EXPECT_EQ(size.width, c.width) << c.cx << "x" << c.cy;
    EXPECT_EQ(size.height, c.height) << c.cx << "x" << c.cy;
  }
}

// These deleters release each handle the tests obtain on every way out, including a failed ASSERT
// that returns early.
struct IconDestroyer {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using IconPtr = std::unique_ptr<std::remove_pointer_t<HICON>, IconDestroyer>;

struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using BitmapPtr = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

struct ScreenDcReleaser {
  void operator()(HDC dc) const { ReleaseDC(nullptr, dc); }
};
using ScreenDcPtr = std::unique_ptr<std::remove_pointer_t<HDC>, ScreenDcReleaser>;

struct IconPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;  // top-down rows
};

// Reads the icon's colour bitmap as 32-bit pixels. Any failure leaves zero sizes or an empty pixel
// vector, which the callers' size checks then catch.
IconPixels read_icon(HICON icon) {
  IconPixels out;
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return out;
  // GetIconInfo makes both bitmaps for the caller.
  const BitmapPtr color(info.hbmColor);
  const BitmapPtr mask(info.hbmMask);
  BITMAP bm{};
  if (info.hbmColor != nullptr && GetObjectW(info.hbmColor, sizeof bm, &bm) == sizeof bm) {
    out.width = bm.bmWidth;
    out.height = bm.bmHeight;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks GetDIBits for top-down rows, so the first row in bgra is the image's
    // top row.
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    out.bgra.resize(static_cast<std::size_t>(bm.bmWidth) * bm.bmHeight * 4);
    const ScreenDcPtr dc(GetDC(nullptr));
    // GetDIBits returns the number of scan lines it copied; anything short of the full height
    // empties the vector rather than leaving it partly filled.
    if (GetDIBits(dc.get(), info.hbmColor, 0, bm.bmHeight, out.bgra.data(), &bi, DIB_RGB_COLORS) !=
        bm.bmHeight) {
      out.bgra.clear();
    }
  }
  return out;
}

TEST(DefaultIcon, LoadsTheApplicationIconAtTheLargeIconSize) {
  const IconSize want = large_icon_size(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
  const IconPtr icon(load_default_window_icon());
  ASSERT_NE(icon.get(), nullptr) << "error " << GetLastError();
  const IconPixels pixels = read_icon(icon.get());
  EXPECT_EQ(pixels.width, want.width);
  EXPECT_EQ(pixels.height, want.height);
  ASSERT_EQ(pixels.bgra.size(), static_cast<std::size_t>(want.width) * want.height * 4);
  // The planet's lit side fills the middle; the corners stay transparent.
  const std::size_t middle = (static_cast<std::size_t>(want.height / 2) * want.width + want.width / 2) * 4;
  EXPECT_EQ(pixels.bgra[middle + 2], 0xc2);
  EXPECT_EQ(pixels.bgra[middle + 1], 0x80);
  EXPECT_EQ(pixels.bgra[middle + 0], 0x52);
  EXPECT_EQ(pixels.bgra[middle + 3], 0xff);
  EXPECT_EQ(pixels.bgra[3], 0);
}

TEST(DefaultIcon, TheIconGroupHoldsSevenSizesEachLoadable) {
  HRSRC found =
      FindResourceW(nullptr, MAKEINTRESOURCEW(APP_ICON_RESOURCE_ID), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_NE(found, nullptr);
  const auto* group = static_cast<const std::uint8_t*>(LockResource(LoadResource(nullptr, found)));
  const DWORD length = SizeofResource(nullptr, found);
  ASSERT_NE(group, nullptr);
  // The group starts with a 6-byte header holding the type at byte 2 and the entry count at byte
  // 4. One 14-byte entry per image follows, so seven entries make 6 + 14 × 7 = 104 bytes.
  ASSERT_GE(length, 6u);
  std::uint16_t type = 0;
  std::uint16_t count = 0;
  // memcpy reads each 16-bit field whatever the alignment of the resource bytes.
  std::memcpy(&type, group + 2, 2);
  std::memcpy(&count, group + 4, 2);
  EXPECT_EQ(type, 1);
  ASSERT_EQ(length, 6u + 14u * count);
  std::vector<int> sizes;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = group + 6 + 14 * i;
    // An entry's first two bytes are its width and height. A width byte of 0 stands for 256, which
    // one byte cannot hold, and equal bytes mean a square image.
    sizes.push_back(entry[0] == 0 ? 256 : entry[0]);
    EXPECT_EQ(entry[0], entry[1]);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));

  for (int size : sizes) {
    const IconPtr icon(
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(APP_ICON_RESOURCE_ID),
                                      IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
    ASSERT_NE(icon.get(), nullptr) << size;
    const IconPixels pixels = read_icon(icon.get());
    EXPECT_EQ(pixels.width, size);
    EXPECT_EQ(pixels.height, size);
  }
}

// Starts at MAX_PATH and doubles whenever the name fills the buffer, since a filled buffer means
// it was cut short. A 300-character path, for example, fills 260 and then fits in 520. A result of
// 0 gives an empty string, and a null module means the running executable.
std::wstring module_path(HMODULE module = nullptr) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

TEST(VersionResource, ReadsBackTheProductValues) {
  const std::wstring path = module_path();
  ASSERT_FALSE(path.empty());
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root path "\" returns the fixed-size part of the block, whose length must be exactly that
  // structure's.
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);  // 1.0
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000000u);  // .0.0
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translations), &length));
  ASSERT_GE(length, sizeof(Translation));
  EXPECT_EQ(translations[0].language, 0x0409);
  EXPECT_EQ(translations[0].code_page, 1200);

  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"CompanyName", L"velmor"}, {L"FileDescription", L"Orbilux"}, {L"ProductName", L"Orbilux"},
      {L"FileVersion", L"1.0.0"},  {L"ProductVersion", L"1.0.0"},
  };
  for (const auto& [name, value] : strings) {
    // The string table's key is the translation's language and code page as four hex digits each:
    // 0409 and 1200 = 0x04b0, hence 040904b0.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    wchar_t* text = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&text), &length)) << name;
    EXPECT_EQ(std::wstring(text), value) << name;
  }
}

TEST(Manifest, AsksForCommonControlsSixAndGetsThem) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(found, nullptr);
  const auto* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  ASSERT_NE(bytes, nullptr);
  const std::string manifest(bytes, SizeofResource(nullptr, found));
  // Searches the raw manifest text: it checks only that both attributes are present, not that they
  // belong to the same element.
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos) << manifest;

  // The loader honours it: the process's comctl32 comes from the side-by-side assembly of
  // version 6, not from the system folder's version 5. (Its DllGetVersion is no witness:
  // Wine's copy of version 6 reports 5.81.)
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  ASSERT_NE(comctl, nullptr);
  const std::wstring loaded = module_path(comctl);
  std::string lower;
  // Lower-cases ASCII and puts '?' for any wider character, so the search below matches the
  // assembly folder whatever case the loader reports it in.
  for (wchar_t c : loaded)
    lower.push_back(c < 0x80 ? static_cast<char>(std::tolower(static_cast<int>(c))) : '?');
  EXPECT_NE(lower.find("microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::string::npos)
      << lower;
  FreeLibrary(comctl);
}

}  // namespace
}  // namespace orbilux
