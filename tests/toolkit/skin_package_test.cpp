// The skin package: the name rule, the packer's archive against the 7-Zip tool in both directions,
// and archives the reader must reject.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "toolkit/skin_package.h"
#include "tools/skin_packer.h"

namespace {

using skin::ArchiveKind;
using skin::SkinPackage;

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  int st = pclose(pipe);
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

std::map<std::string, std::string> Files(const SkinPackage& package) {
  std::map<std::string, std::string> files;
  for (const auto& e : package.entries()) files[e.name] = std::string(e.data.begin(), e.data.end());
  return files;
}

std::unique_ptr<SkinPackage> OpenFile(const std::string& path) {
  std::string bytes = ReadFile(path);
  return SkinPackage::Open(bytes.data(), bytes.size());
}

// A skin-like folder: layouts at the top, images in nested folders, a Chinese name, two names
// that differ only in letter case, an empty file.
struct Staged {
  TempDir dir;
  std::vector<std::string> names = {"mainWnd.xml",         "exitTipWnd.xml",      "res/common/closebtn1.png",
                                    "res/mainWnd/cb1.png", "res/mainWnd/CB1.png", "res/mainWnd/finishedAnimate/000.png",
                                    "res/图片/标志.png",   "res/empty.png"};
  Staged() {
    for (const auto& name : names) {
      std::filesystem::create_directories(std::filesystem::path(dir / name).parent_path());
      WriteFile(dir / name, name == "res/empty.png" ? std::string() : "content of " + name + std::string(300, 'x'));
    }
  }
};

TEST(SkinPackageNames, FollowTheNameRule) {
  Staged staged;
  TempDir out;
  std::string error;
  ASSERT_TRUE(PackSkin(staged.dir.path(), staged.names, out / "skin.7z", error)) << error;
  auto package = OpenFile(out / "skin.7z");
  ASSERT_TRUE(package);
  struct Case {
    const char* requested;
    const char* found;  // nullptr: not found
  };
  const Case cases[] = {
      {"mainWnd.xml", "mainWnd.xml"},
      {"MainWnd.xml", "mainWnd.xml"},
      {"MAINWND.XML", "mainWnd.xml"},
      {"ExitTipWnd.xml", "exitTipWnd.xml"},
      {"res\\mainWnd\\Cb1.png", "res/mainWnd/cb1.png"},  // the earlier of two case twins wins
      {"res/mainWnd/CB1.png", "res/mainWnd/cb1.png"},
      {"res\\common/CLOSEBTN1.png", "res/common/closebtn1.png"},
      {"res\\图片\\标志.png", "res/图片/标志.png"},
      {"res", nullptr},  // folder entries are never found
      {"res/mainWnd", nullptr},
      {"res\\mainWnd\\finishedAnimate", nullptr},
      {"mainWnd.xm", nullptr},
      {"mainWnd.xml ", nullptr},
      {"/mainWnd.xml", nullptr},
      {"", nullptr},
      {"res/common/closebtn4.png", nullptr},
  };
  for (const Case& c : cases) {
    auto found = package->Find(c.requested);
    if (!c.found) {
      EXPECT_FALSE(found) << c.requested;
      continue;
    }
    ASSERT_TRUE(found) << c.requested;
    auto data = package->Extract(found->index);
    std::string expected = "content of " + std::string(c.found) + std::string(300, 'x');
    EXPECT_EQ(std::string(data.begin(), data.end()), expected) << c.requested;
    EXPECT_EQ(found->size, expected.size()) << c.requested;
  }
  auto empty = package->Find("RES/EMPTY.PNG");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size, 0u);
}

TEST(SkinPackageNames, CaseFoldsLettersBeyondAscii) {
  EXPECT_TRUE(SkinPackage::NameMatches("res/Ünïcode/Ωmega/Привет.png", "RES\\üNÏCODE\\ωMEGA\\пРИВЕТ.PNG"));
  EXPECT_FALSE(SkinPackage::NameMatches("res/a.png", "res/ä.png"));
  EXPECT_FALSE(SkinPackage::NameMatches("标志.png", "标志.pn"));
}

TEST(SkinPackageFormat, OursIsOneSolidLzma2BlockWithFolderEntries) {
  Staged staged;
  TempDir out;
  std::string error;
  ASSERT_TRUE(PackSkin(staged.dir.path(), staged.names, out / "skin.7z", error)) << error;
  std::string bytes = ReadFile(out / "skin.7z");
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(bytes.substr(0, 6), std::string("7z\xBC\xAF\x27\x1C", 6));

  int status = -1;
  std::string listing = Shell("7z l -slt '" + out / "skin.7z" + "'", &status);
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("Method = LZMA2:20"), std::string::npos) << listing;  // 1 MiB dictionary
  EXPECT_NE(listing.find("Blocks = 1"), std::string::npos) << listing;
  for (const char* folder : {"Path = res\n", "Path = res/common\n", "Path = res/mainWnd\n",
                             "Path = res/mainWnd/finishedAnimate\n", "Path = res/图片\n"}) {
    EXPECT_NE(listing.find(folder), std::string::npos) << folder << listing;
  }

  // The 7-Zip tool extracts exactly the files we packed.
  TempDir extracted;
  std::string log = Shell("cd '" + extracted.path() + "' && 7z x -y '" + out / "skin.7z" + "'", &status);
  ASSERT_EQ(status, 0) << log;
  for (const auto& name : staged.names) {
    EXPECT_EQ(ReadFile(extracted / name), ReadFile(staged.dir / name)) << name;
  }
}

TEST(SkinPackageFormat, TheSameSkinPacksToTheSameBytes) {
  Staged staged;
  TempDir out;
  std::string error;
  ASSERT_TRUE(PackSkin(staged.dir.path(), staged.names, out / "a.7z", error)) << error;
  ASSERT_TRUE(PackSkin(staged.dir.path(), staged.names, out / "b.7z", error)) << error;
  EXPECT_EQ(ReadFile(out / "a.7z"), ReadFile(out / "b.7z"));
  // Without a list, every file under the folder, in byte order of the names.
  ASSERT_TRUE(PackSkin(staged.dir.path(), {}, out / "all.7z", error)) << error;
  auto all = OpenFile(out / "all.7z");
  ASSERT_TRUE(all);
  // (The 7z format keeps empty files with the folders, after the files with data.)
  std::vector<std::string> names;
  for (const auto& e : all->entries()) {
    if (e.size > 0) names.push_back(e.name);
  }
  std::vector<std::string> sorted;
  for (const auto& n : staged.names) {
    if (n != "res/empty.png") sorted.push_back(n);
  }
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(names, sorted);
  EXPECT_EQ(all->entries().size(), staged.names.size());
  // A missing file fails the packing and leaves no archive behind.
  EXPECT_FALSE(PackSkin(staged.dir.path(), {"mainWnd.xml", "no/such.png"}, out / "bad.7z", error));
  EXPECT_NE(error.find("no/such.png"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(out / "bad.7z"));
}

TEST(SkinPackageFormat, ArchiveOfThe7ZipToolLoadsAsOurs) {
  Staged staged;
  TempDir out;
  std::string error;
  // 7-Zip keeps one of two case twins on a case-insensitive view; leave the twin out for both.
  std::vector<std::string> names;
  for (const auto& n : staged.names) {
    if (n != "res/mainWnd/CB1.png") names.push_back(n);
  }
  ASSERT_TRUE(PackSkin(staged.dir.path(), names, out / "ours.7z", error)) << error;
  std::string list;
  for (const auto& n : names) list += " '" + n + "'";
  int status = -1;
  std::string log =
      Shell("cd '" + staged.dir.path() + "' && 7z a -t7z -m0=lzma2 '" + out / "theirs.7z" + "'" + list, &status);
  ASSERT_EQ(status, 0) << log;

  auto ours = OpenFile(out / "ours.7z");
  auto theirs = OpenFile(out / "theirs.7z");
  ASSERT_TRUE(ours);
  ASSERT_TRUE(theirs);
  EXPECT_EQ(Files(*ours), Files(*theirs));
  EXPECT_EQ(Files(*ours).size(), names.size());
  ASSERT_TRUE(theirs->Find("RES\\图片\\标志.png"));
}

TEST(SkinPackageFormat, DamagedArchivesAreRejected) {
  Staged staged;
  TempDir out;
  std::string error;
  ASSERT_TRUE(PackSkin(staged.dir.path(), staged.names, out / "skin.7z", error)) << error;
  const std::string good = ReadFile(out / "skin.7z");
  ASSERT_TRUE(SkinPackage::Open(good.data(), good.size()));

  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string flippedHeader = good;
  flippedHeader[flippedHeader.size() - 10] ^= 0x55;
  std::string flippedStart = good;
  flippedStart[20] ^= 0x01;  // the start header's CRC no longer matches
  std::string flippedData = good;
  flippedData[40] ^= 0xFF;
  const Case cases[] = {
      {"empty", std::string()},
      {"signature only", good.substr(0, 6)},
      {"first half", good.substr(0, good.size() / 2)},
      {"all but the last byte", good.substr(0, good.size() - 1)},
      {"header byte changed", flippedHeader},
      {"start header changed", flippedStart},
      {"packed data changed", flippedData},
      {"not an archive", std::string(4096, 'A')},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(SkinPackage::Open(c.bytes.data(), c.bytes.size())) << c.what;
  }
  // A zip is not a 7z archive, and the other way round.
  EXPECT_FALSE(SkinPackage::Open(good.data(), good.size(), ArchiveKind::Zip));
}

// The 7z start header (bytes 12..27: where the archive's own header lies and how long it is, behind
// its CRC at bytes 8..11) rewritten to say something else of a good archive.
std::string WithStartHeader(std::string bytes, std::uint64_t offset, std::uint64_t length) {
  for (int i = 0; i < 8; ++i) {
    bytes[12 + i] = static_cast<char>(offset >> (8 * i));
    bytes[20 + i] = static_cast<char>(length >> (8 * i));
  }
  const std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(bytes.data() + 12), 20);
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>(crc >> (8 * i));
  return bytes;
}

TEST(SkinPackageLimits, AStartHeaderThatPointsBeyondTheBytesIsRejected) {
  // The reader would take such an archive (and size its reading by the header's word); an archive
  // held whole in memory must hold its header, to the last byte.
  Staged staged;
  TempDir out;
  std::string error;
  ASSERT_TRUE(PackSkin(staged.dir.path(), staged.names, out / "skin.7z", error)) << error;
  const std::string good = ReadFile(out / "skin.7z");
  std::uint64_t offset = 0, length = 0;
  for (int i = 7; i >= 0; --i) {
    offset = (offset << 8) | static_cast<unsigned char>(good[12 + i]);
    length = (length << 8) | static_cast<unsigned char>(good[20 + i]);
  }
  ASSERT_EQ(32 + offset + length, good.size()) << "the header ends the archive";
  const struct {
    const char* what;
    std::uint64_t offset, length;
    bool accepted;
  } cases[] = {
      {"as packed", offset, length, true},
      {"one byte longer", offset, length + 1, false},
      {"a gigabyte long", offset, 1u << 30, false},
      {"the longest length", offset, UINT64_MAX, false},
      {"after the end", good.size(), length, false},
      {"an offset that wraps around with the length", UINT64_MAX - 15, length + 16, false},
  };
  for (const auto& c : cases) {
    const std::string bytes = WithStartHeader(good, c.offset, c.length);
    EXPECT_EQ(SkinPackage::Open(bytes.data(), bytes.size()) != nullptr, c.accepted) << c.what;
  }
}

TEST(SkinPackageLimits, AtMost64MebibytesAreUnpackedOverAllFiles) {
  // Zeros pack to almost nothing: a small package could otherwise fill the memory when unpacked.
  const std::uint64_t kLimit = SkinPackage::kMaxUnpackedBytes;
  ASSERT_EQ(kLimit, 64u << 20);
  const struct {
    const char* what;
    std::vector<std::uint64_t> sizes;
    bool accepted;
  } cases[] = {
      {"exactly the limit in one file", {kLimit}, true},
      {"one byte more in one file", {kLimit + 1}, false},
      {"one byte more over two files", {kLimit / 2, kLimit / 2 + 1}, false},
  };
  for (const auto& c : cases) {
    TempDir folder, out;
    std::vector<std::string> names;
    for (std::uint64_t size : c.sizes) {
      names.push_back("res/zeros" + std::to_string(names.size()) + ".png");
      std::filesystem::create_directories(folder / "res");
      WriteFile(folder / names.back(), "");
      std::filesystem::resize_file(folder / names.back(), size);  // a hole: no disk space taken
    }
    std::string error;
    ASSERT_TRUE(PackSkin(folder.path(), names, out / "skin.7z", error)) << error;
    EXPECT_EQ(OpenFile(out / "skin.7z") != nullptr, c.accepted) << c.what;
  }
}

}  // namespace
