// The stub's group icon, read from the built out/velstub.exe: every size the
// shell asks for loads through the API, the PNG images included.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string StubPath() {
  const char* env = std::getenv("VEL_OUT_DIR");
  std::string path = "Z:" + std::string(env && *env ? env : VEL_OUT_DIR) + "/velstub.exe";
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

// Width and height of an icon's colour bitmap, and how many of its pixels
// are visible (a PNG that failed to decode would come out blank).
struct IconPicture {
  int width = 0, height = 0, visible = 0;
};

IconPicture Picture(HICON icon) {
  IconPicture pic;
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return pic;
  BITMAP bm{};
  GetObjectA(info.hbmColor, sizeof bm, &bm);
  pic.width = bm.bmWidth;
  pic.height = bm.bmHeight;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = bm.bmWidth;
  bi.bmiHeader.biHeight = bm.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  std::string pixels(size_t(bm.bmWidth) * bm.bmHeight * 4, '\0');
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, info.hbmColor, 0, bm.bmHeight, pixels.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  for (size_t i = 3; i < pixels.size(); i += 4)
    pic.visible += pixels[i] != 0;
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return pic;
}

class StubIcon : public ::testing::TestWithParam<int> {
protected:
  static void SetUpTestSuite() {
    stub_ = LoadLibraryExA(StubPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  }
  static void TearDownTestSuite() {
    if (stub_) FreeLibrary(stub_);
  }
  static HMODULE stub_;
};
HMODULE StubIcon::stub_ = nullptr;

TEST_P(StubIcon, LoadsAtTheSizeAskedFor) {
  const int px = GetParam();
  ASSERT_NE(stub_, nullptr) << StubPath();

  HICON loaded = (HICON)LoadImageA(stub_, "MainIcon", IMAGE_ICON, px, px, 0);
  ASSERT_NE(loaded, nullptr);
  IconPicture pic = Picture(loaded);
  EXPECT_EQ(pic.width, px);
  EXPECT_EQ(pic.height, px);
  EXPECT_GT(pic.visible, px * px / 8);
  DestroyIcon(loaded);

  // The way the shell picks an image: the directory, then the image itself.
  HRSRC group = FindResourceA(stub_, "MainIcon", MAKEINTRESOURCEA(14)); // RT_GROUP_ICON
  ASSERT_NE(group, nullptr);
  auto* dir = (BYTE*)LockResource(LoadResource(stub_, group));
  const int id = LookupIconIdFromDirectoryEx(dir, TRUE, px, px, LR_DEFAULTCOLOR);
  ASSERT_NE(id, 0);
  HRSRC image = FindResourceA(stub_, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3)); // RT_ICON
  ASSERT_NE(image, nullptr);
  auto* bits = (BYTE*)LockResource(LoadResource(stub_, image));
  const DWORD size = SizeofResource(stub_, image);
  // From 32 pixels up the images are PNG; 256 scales the 48-pixel one.
  const bool png = size >= 8 && std::memcmp(bits, "\x89PNG", 4) == 0;
  EXPECT_EQ(png, px >= 32) << size;
  HICON made = CreateIconFromResourceEx(bits, size, TRUE, 0x00030000, px, px, LR_DEFAULTCOLOR);
  ASSERT_NE(made, nullptr);
  pic = Picture(made);
  EXPECT_EQ(pic.width, px);
  EXPECT_GT(pic.visible, px * px / 8);
  DestroyIcon(made);
  std::printf("icon at %d px: image %d, %lu bytes%s, %d of %d pixels visible\n", px, id,
              (unsigned long)size, png ? " (PNG)" : "", pic.visible, px * px);
}

INSTANTIATE_TEST_SUITE_P(Sizes, StubIcon, ::testing::Values(16, 32, 48, 256));

} // namespace
