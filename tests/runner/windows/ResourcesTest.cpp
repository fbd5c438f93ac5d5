// The program's resources as the system reads them from this executable,
// which links the same resource object as the program.
#include "Win32Window.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nolu::win {
namespace {

#pragma pack(push, 2)
// Packing to 2 bytes makes an entry 14 bytes long, as the resource stores it. With default
// alignment the DWORD would round the struct up to 16, and both the size check and the stepping
// from entry to entry would go wrong.
struct IconGroupHeader {
  WORD reserved;
  WORD type;
  WORD count;
};
struct IconGroupEntry {
  BYTE width;
  BYTE height;
  BYTE colours;
  BYTE reserved;
  WORD planes;
  WORD bitsPerPixel;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

// Copies a resource out of the running executable (a null module means this one). A missing
// resource gives an empty string, so callers fail on a size or a search.
std::string resourceBytes(const wchar_t* type, int id) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(nullptr, found);
  return std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found));
}

TEST(Resources, ClassIconHasItsFourSizesAt32BitsPerPixel) {
  const std::string group = resourceBytes(RT_GROUP_ICON, Win32Window::kIconResource);
  ASSERT_GE(group.size(), sizeof(IconGroupHeader));
  const auto* header = reinterpret_cast<const IconGroupHeader*>(group.data());
  ASSERT_EQ(header->type, 1);
  // The group must hold its header and entries and nothing else: with four icons, 6 + 4 * 14 = 62
  // bytes. This also keeps the loop below inside the data.
  ASSERT_EQ(group.size(), sizeof(IconGroupHeader) + header->count * sizeof(IconGroupEntry));
  std::vector<int> sizes;
  const auto* entries = reinterpret_cast<const IconGroupEntry*>(group.data() + sizeof(IconGroupHeader));
  for (int i = 0; i < header->count; ++i) {
    const IconGroupEntry& e = entries[i];
    const int width = e.width == 0 ? 256 : e.width;  // 0 stands for 256
    EXPECT_EQ(width, e.height == 0 ? 256 : e.height);
    EXPECT_EQ(e.bitsPerPixel, 32) << width;
    // The group is only a directory; each image is an RT_ICON resource of its own, found by the
    // entry's id.
    EXPECT_FALSE(resourceBytes(RT_ICON, e.id).empty()) << width;
    sizes.push_back(width);
  }
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 256}));
  // The system picks the small one for the title bar.
  EXPECT_NE(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(Win32Window::kIconResource), IMAGE_ICON, 16, 16, 0),
            nullptr);
}

// The manifest is searched as plain text, so a change of quoting or letter case there fails this
// test even where the system would read it the same.
TEST(Resources, ManifestAsksForNoElevationPerMonitorDpiAndWindows10) {
  const std::string manifest = resourceBytes(RT_MANIFEST, 1);
  for (const char* part : {R"(level="asInvoker")", R"(uiAccess="false")", ">PerMonitorV2<",
                           R"(Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}")"}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
}

TEST(Resources, VersionNamesTheProgram) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const DWORD size = GetFileVersionInfoSizeW(path, nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, info.data()));
  // Looks only in the 040904b0 string block; a name missing there reads as empty. The text found
  // lies inside `info`, so it is copied out.
  const auto value = [&](const std::wstring& name) {
    void* text = nullptr;
    UINT length = 0;
    const std::wstring query = L"\\StringFileInfo\\040904b0\\" + name;
    if (!VerQueryValueW(info.data(), query.c_str(), &text, &length) || length == 0) return std::wstring();
    return std::wstring(static_cast<const wchar_t*>(text));
  };
  EXPECT_EQ(value(L"FileDescription"), L"Nolu");
  EXPECT_EQ(value(L"ProductName"), L"Nolu");
  EXPECT_EQ(value(L"InternalName"), L"nolu");
  EXPECT_EQ(value(L"OriginalFilename"), L"nolu.exe");
  EXPECT_FALSE(value(L"CompanyName").empty());
  EXPECT_FALSE(value(L"FileVersion").empty());
  // Two missing values would be equal too; the check above that FileVersion is not empty rules
  // that out.
  EXPECT_EQ(value(L"FileVersion"), value(L"ProductVersion"));
}

}  // namespace
}  // namespace nolu::win
