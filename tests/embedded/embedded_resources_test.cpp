// The resources that resources/installer.rc embeds, read back from this
// executable: the payload archive and the setup table exactly as quorpack
// built them (packed), the icon group, the manifest and the version block.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "formats/packed_stream.h"
#include "formats/quor_buffer.h"
#include "installer/payload_archive.h"
#include "installer/setup_table.h"
#include "win32/resources.h"

namespace quor {
namespace {

Bytes fileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(EmbeddedResourcesTest, PayloadAndTableAreTheBuiltFiles) {
  const Bytes payload = win32::resourceBytes(10700);
  EXPECT_EQ(payload, fileBytes(QUOR_PAYLOAD_ARCHIVE));
  QuorBuffer archive{unpackStream(payload, u"archive")};
  const std::vector<ArchiveRecord> records = readArchive(archive);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().header.name, u"QuorvellaClient.exe");
  EXPECT_EQ(Bytes(records.back().content.begin(), records.back().content.begin() + 2), (Bytes{0x4d, 0x5a}));

  const Bytes table = win32::resourceBytes(10800);
  EXPECT_EQ(table, fileBytes(QUOR_EMBEDDED_TABLE));
  QuorBuffer buffer{unpackStream(table, u"setup table")};
  EXPECT_EQ(readSetupTable(buffer).languages.size(), 12u);
  EXPECT_TRUE(buffer.isEmpty());
}

// The payload as the installer reads it, from this executable's file at
// the offset its section table gives: the same bytes in any pieces.
TEST(EmbeddedResourcesTest, ThePayloadReadFromTheFileIsTheResource) {
  const ByteSpan view = win32::resourceView(10700);
  win32::ResourceFileSource source(10700);
  ASSERT_EQ(source.size(), static_cast<std::int64_t>(view.size()));
  Bytes read(view.size());
  const std::int64_t pieces[] = {1, 4095, 65536, source.size()};
  for (std::int64_t at = 0, i = 0; at < source.size(); ++i) {
    const std::int64_t length = std::min(pieces[i % 4], source.size() - at);
    source.readAt(at, read.data() + at, static_cast<std::int32_t>(length));
    at += length;
  }
  EXPECT_TRUE(read == Bytes(view.begin(), view.end()));
  std::uint8_t last = 0;
  source.readAt(source.size() - 1, &last, 1);
  EXPECT_EQ(last, view.back());
  checkPackedStream(source, u"archive");
}

TEST(EmbeddedResourcesTest, IconManifestAndVersionInEnglish) {
  const WORD english = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  EXPECT_NE(FindResourceExW(nullptr, RT_GROUP_ICON, MAKEINTRESOURCEW(10000), english), nullptr);
  HRSRC manifest = FindResourceExW(nullptr, RT_MANIFEST, MAKEINTRESOURCEW(1), english);
  ASSERT_NE(manifest, nullptr);
  const char* text = static_cast<const char*>(LockResource(LoadResource(nullptr, manifest)));
  const std::string manifestText(text, SizeofResource(nullptr, manifest));
  for (const char* part : {"Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"",
                           "level=\"asInvoker\"", "uiAccess=\"false\"",
                           "{e2011457-1546-43c5-a5fe-008deee3d3f0}",
                           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"}) {
    EXPECT_NE(manifestText.find(part), std::string::npos) << part;
  }
  EXPECT_NE(FindResourceExW(nullptr, RT_VERSION, MAKEINTRESOURCEW(1), english), nullptr);
}

// Every image of the icon is PNG: each size the shell, dialogs and menus ask
// for loads as an icon of that size, opaque in its middle and clear in its
// corner (a PNG the loader could not read gives no icon, or a blank one).
TEST(EmbeddedResourcesTest, IconLoadsAtEverySize) {
  for (int size : {16, 20, 24, 32, 40, 48, 64, 128, 256}) {
    SCOPED_TRACE(size);
    HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(10000),
                                               IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = size;
    format.bmiHeader.biHeight = -size;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
    HDC screen = GetDC(nullptr);
    const int rows = GetDIBits(screen, info.hbmColor, 0, size, pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    ASSERT_EQ(rows, size);
    EXPECT_EQ(pixels[static_cast<std::size_t>(size / 2) * size + size / 2] >> 24, 0xFFu);
    EXPECT_EQ(pixels[0] >> 24, 0u);
  }
}

TEST(EmbeddedResourcesTest, VersionBlock) {
  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  std::vector<char> block(GetFileVersionInfoSizeW(self, nullptr));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(GetFileVersionInfoW(self, 0, static_cast<DWORD>(block.size()), block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, (20000u << 16) | 11u);
  EXPECT_EQ(fixed->dwFileVersionLS, 330u << 16);
  EXPECT_EQ(fixed->dwProductVersionMS, (2011u << 16) | 3u);
  EXPECT_EQ(fixed->dwProductVersionLS, (30u << 16) | 1255u);
  EXPECT_TRUE(fixed->dwFileFlags & VS_FF_PRERELEASE);
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
  const std::pair<const wchar_t*, const wchar_t*> strings[] = {
      {L"FileVersion", L"1103300"},
      {L"InternalName", L"setupwincore-1103300"},
      {L"OriginalFilename", L"setupwincore-1103300.exe"},
      {L"ProductVersion", L"20110330T1255"},
      {L"ProductName", L"Quorvella Streaming Services"},
      {L"CompanyName", L"Quorvella Labs"},
      {L"FileDescription", L"Quorvella setupwincore"},
  };
  for (const auto& [name, expected] : strings) {
    wchar_t* value = nullptr;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904E4\\") + name;
    ASSERT_TRUE(VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
        << static_cast<int>(key.size());
    EXPECT_EQ(std::wstring(value), expected);
  }
}

}  // namespace
}  // namespace quor
