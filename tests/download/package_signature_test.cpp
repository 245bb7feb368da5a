// Packages signed by their maker: the key list, the signature file, the check, and every engine with
// keys against our scripted server (good, second key, unknown key, another package's signature, cut,
// empty, oversized, missing, redirected to another scheme, a package swapped during the check).
#include "download/package_signature.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "download/downloader.h"
#include "download/file_digest.h"
#include "platform/file_ops.h"
#include "platform/file_system.h"
#include "tests/download/engine_fixture.h"
#include "tools/package_signer.h"

namespace {

using namespace download_testing;

const char* const kKeyA = "5YQu56i45pBAyfF1Nb8N23U19KtXK6ni+Yx+evZmFYI=";
const char* const kKeyB = "Rb48x84kWjP82plCPgxhxmgluMk7hSfFeZ1n8oRNdfI=";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The signature of `file` with test key `name` ("a", "b", "c"), copied to a private file first (git
// keeps no mode 0600).
std::string SignWith(const std::string& name, const std::string& file, const std::string& folder) {
  std::string key = folder + "/key-" + name + ".pem";
  std::filesystem::copy_file(std::string(VOZIZUR_TEST_KEYS) + "/test-only-key-" + name + ".pem", key,
                             std::filesystem::copy_options::overwrite_existing);
  ::chmod(key.c_str(), 0600);
  std::string error;
  std::string signature = SignPackage(key, file, error);
  EXPECT_EQ(signature.size(), 64u) << error;
  return signature;
}

std::string Sha256Of(const std::string& path) {
  std::string sha;
  Utils::GetFileMd5(path, nullptr, &sha);
  return sha;
}

TEST(PackageKeyList, ReadsKeysAndRequiresASignatureForAnyEntry) {
  const struct {
    std::string list;
    bool required;
    size_t keys;
    bool error;
  } cases[] = {
      {"", false, 0, false},
      {" ; ;", false, 0, false},
      {kKeyA, true, 1, false},
      {std::string(" ") + kKeyA + " ;\n" + kKeyB + ";", true, 2, false},
      // Not a key: still required, so that nothing is accepted unsigned.
      {"not-a-key", true, 0, true},
      {"5YQu56i45pBAyfF1Nb8N23U19KtXK6ni+Yx+evZmFYI", true, 0, true},    // no padding
      {"5YQu56i45pBAyfF1Nb8N23U19KtXK6ni+Yx+evZmFY==", true, 0, true},   // 31 bytes
      {"5YQu56i45pBAyfF1Nb8N23U19KtXK6ni+Yx+evZmFYI=A", true, 0, true},  // 45 characters
      {"5YQu56i45pBAyfF1Nb8N23U19KtXK6ni+Yx+evZm*YI=", true, 0, true},   // not base64
      {"5YQu56i45pBAyfF1Nb8N23U19KtXK6ni+Yx+evZmFYJ=", true, 0, true},   // bits past the key's end
  };
  for (const auto& c : cases) {
    std::string error;
    PackageKeys keys = ParsePackageKeys(c.list, &error);
    EXPECT_EQ(keys.required, c.required) << c.list;
    EXPECT_EQ(keys.keys.size(), c.keys) << c.list;
    EXPECT_EQ(!error.empty(), c.error) << c.list;
  }
}

TEST(PackageSignatureFile, HoldsExactlySixtyFourBytes) {
  PackageSignature signature;
  EXPECT_EQ(ReadSignatureFile("", signature), SignatureFileError::kEmpty);
  EXPECT_EQ(ReadSignatureFile(std::string(63, 'x'), signature), SignatureFileError::kTruncated);
  EXPECT_EQ(ReadSignatureFile(std::string(65, 'x'), signature), SignatureFileError::kTooLong);
  EXPECT_EQ(ReadSignatureFile(std::string(64, '\x7f'), signature), SignatureFileError::kNone);
  EXPECT_EQ(signature[63], 0x7f);
}

TEST(PackageSignatureUrl, AppendsToThePathKeepingTheQuery) {
  EXPECT_EQ(SignatureUrl("https://h/d/p.exe"), "https://h/d/p.exe.sig");
  EXPECT_EQ(SignatureUrl("https://h/d/p.exe?t=1#f"), "https://h/d/p.exe.sig?t=1");
}

TEST(PackageSignatureCheck, VerifiesTheDigestWithEitherKey) {
  testing_support::TempDir dir;
  std::string package = dir / "p.bin", other = dir / "o.bin";
  MakeFile(package, 100000, 1);
  MakeFile(other, 100000, 2);
  PackageKeys keys = ParsePackageKeys(std::string(kKeyA) + ";" + kKeyB);
  std::string sha = Sha256Of(package);
  ASSERT_EQ(sha.size(), 32u);
  EXPECT_TRUE(JudgeSignatureFile(SignWith("a", package, dir.path()), sha, keys).good);
  EXPECT_TRUE(JudgeSignatureFile(SignWith("b", package, dir.path()), sha, keys).good);
  EXPECT_FALSE(JudgeSignatureFile(SignWith("c", package, dir.path()), sha, keys).good);
  EXPECT_FALSE(JudgeSignatureFile(SignWith("a", other, dir.path()), sha, keys).good);
  EXPECT_FALSE(JudgeSignatureFile(SignWith("a", package, dir.path()), "", keys).good);
  // Keys required but none readable: nothing verifies.
  EXPECT_FALSE(JudgeSignatureFile(SignWith("a", package, dir.path()), sha, ParsePackageKeys("x")).good);
}

// Each engine (the parameter is its DownloadType) with keys a and b.
class SignedDownload : public ::testing::TestWithParam<int>, public EngineFixture {
 protected:
  SignedDownload() : EngineFixture(1500000) {}

  // The package's route as Serve() makes it, with its signature route `sig` (JSON items, may be empty).
  void ServeSigned(const std::string& sig) {
    server->SetRoutes("{\"path\": \"/software/133\", \"redirect\": \"/" + md5 + "/package.bin\"}, " + "{\"path\": \"/" +
                      md5 + "/package.bin\", \"file\": " + Json(package) + "}" +
                      (sig.empty() ? "" : ", {\"path\": \"/" + md5 + "/package.bin.sig\", " + sig + "}"));
  }
  // A signature route that serves `bytes` (from a file of its own).
  std::string SigFile(const std::string& bytes) {
    std::string path = dir / ("served-" + std::to_string(++served_) + ".sig");
    WriteAll(path, bytes);
    return "\"file\": " + Json(path);
  }

  void Run(const std::string& url) {
    events = std::make_unique<EventRecorder>();
    DownloadSettings settings;
    settings.packageKeys = ParsePackageKeys(std::string(kKeyA) + ";" + kKeyB);
    settings.caBundle = caBundle;
    AttemptEnd end = RunOneAttempt(GetParam(), *events, url, dest, settings);
    ASSERT_TRUE(end.closed);
    failureKind = end.failureKind;
    packageFile = end.packageFile;
  }

  void ExpectRefused(const std::string& name) {
    EXPECT_EQ(events->Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_MD5, DL_CODE_FAIL}))
        << name << ": " << CodesText(events->Codes());
    bool named = false;
    for (const Event& e : events->Events())
      named |= e.code == DL_CODE_MD5 && e.text.find("签名校验失败") != std::string::npos;
    EXPECT_TRUE(named) << name;
    EXPECT_EQ(failureKind, DownloadFailureKind::kSignatureInvalid) << name;
    // Nothing is left that could run.
    for (const std::string& leftover : {dest, dest + ".part", dest + "_0", dest + "_1", dest + ".sig"}) {
      EXPECT_EQ(SizeOf(leftover), -1) << name << ": " << leftover;
    }
  }

  std::unique_ptr<EventRecorder> events;  // of the last Run
  std::string caBundle;
  DownloadFailureKind failureKind = DownloadFailureKind::kOther;
  platform::FileIdentity packageFile;
  int served_ = 0;
};

TEST_P(SignedDownload, AGoodSignatureByEitherKeyLetsThePackageThrough) {
  for (const char* key : {"a", "b"}) {
    ServeSigned(SigFile(SignWith(key, package, dir.path())));
    Run(Url());
    EXPECT_EQ(events->Codes(), (std::vector<int>{DL_CODE_START, DL_CODE_SUCCESS})) << key;
    EXPECT_EQ(FileMd5(dest), md5) << key;
    EXPECT_EQ(packageFile, platform::IdentityAt(dest)) << key;
    EXPECT_EQ(SizeOf(dest + ".sig"), -1) << key;
  }
  int sigGets = 0;
  for (const std::string& get : Gets()) sigGets += get.find("/package.bin.sig\"") != std::string::npos;
  EXPECT_EQ(sigGets, 2);
}

TEST_P(SignedDownload, AnyOtherSignatureFileFailsAndLeavesNothing) {
  std::string other = dir / "other.bin";
  MakeFile(other, 1500000, 7);
  std::string good = SignWith("a", package, dir.path());
  std::string local = dir / "local.sig";
  WriteAll(local, good);
  const struct {
    const char* name;
    std::string route;
  } cases[] = {
      {"unknown key", SigFile(SignWith("c", package, dir.path()))},
      {"another package's signature", SigFile(SignWith("a", other, dir.path()))},
      {"truncated", SigFile(good.substr(0, 40))},
      {"empty", SigFile("")},
      {"oversized", SigFile(good + std::string(5000, '\0'))},
      {"one byte too many", SigFile(good + "\n")},
      {"missing (404)", ""},
      {"server error", "\"status\": 500"},
      {"redirect to file://", "\"redirect\": " + Json("file://" + local)},
  };
  for (const auto& c : cases) {
    ServeSigned(c.route);
    Run(Url());
    ExpectRefused(c.name);
  }
}

TEST_P(SignedDownload, APackageWithoutADigestInItsAddressIsStillChecked) {
  // Digested for its signature all the same: a good one lets it through, another one does not.
  for (const char* key : {"a", "c"}) {
    server->SetRoutes(
        "{\"path\": \"/software/133\", \"redirect\": \"/package.bin\"}, {\"path\": \"/package.bin\", \"file\": " +
        Json(package) + "}, {\"path\": \"/package.bin.sig\", " + SigFile(SignWith(key, package, dir.path())) + "}");
    Run(Url());
    if (std::string(key) == "a") {
      EXPECT_EQ(events->Last().code, DL_CODE_SUCCESS) << CodesText(events->Codes());
      EXPECT_EQ(FileMd5(dest), md5);
    } else {
      ExpectRefused("no digest, unknown key");
    }
  }
}

TEST_P(SignedDownload, APackageSwappedDuringTheCheckIsNotTheFileThatRuns) {
  // The signature request swaps another file in at the destination's name: the package the engine
  // reports is still the file it digested and verified, and the setup runner's opening of the name
  // refuses the newcomer.
  std::string intruder = dir / "intruder.bin";
  MakeFile(intruder, 1500000, 9);
  std::string intruderMd5 = FileMd5(intruder);
  ServeSigned(SigFile(SignWith("a", package, dir.path())) + ", \"rename\": [" + Json(intruder) + ", " + Json(dest) +
              "]");
  Run(Url());
  ASSERT_EQ(events->Last().code, DL_CODE_SUCCESS);
  EXPECT_EQ(FileMd5(dest), intruderMd5);
  EXPECT_NE(packageFile, platform::IdentityAt(dest));
  platform::ProgramFile program(dest, packageFile);
  EXPECT_FALSE(program.is_open());
}

INSTANTIATE_TEST_SUITE_P(Engines, SignedDownload, ::testing::Values(1, 3, 2),
                         [](const auto& info) { return "DownloadType" + std::to_string(info.param); });

// Over HTTPS, the signature may not come from plain HTTP, whatever redirects there.
TEST(SignedDownloadTls, ARedirectFromHttpsToHttpIsRefused) {
  testing_support::TempDir caDir;
  TlsFiles tls = MakeTestCa(caDir.path());
  for (int type : {1, 3, 2}) {
    EngineFixture secure(1500000, tls.cert, tls.key);
    EngineFixture plain(10);
    std::string dir = secure.dir.path();
    std::string sigPath = dir + "/served.sig";
    std::string good = SignWith("a", secure.package, dir);
    WriteAll(sigPath, good);
    plain.server->SetRoutes("{\"path\": \"/plain.sig\", \"file\": " + Json(sigPath) + "}");
    secure.server->SetRoutes("{\"path\": \"/software/133\", \"redirect\": \"/" + secure.md5 + "/package.bin\"}, " +
                             "{\"path\": \"/" + secure.md5 + "/package.bin\", \"file\": " + Json(secure.package) +
                             "}, " + "{\"path\": \"/" + secure.md5 +
                             "/package.bin.sig\", \"redirect\": " + Json(plain.server->Base() + "/plain.sig") + "}");
    EventRecorder events;
    DownloadSettings settings;
    settings.packageKeys = ParsePackageKeys(kKeyA);
    settings.caBundle = tls.ca;
    AttemptEnd end = RunOneAttempt(type, events, secure.Url(), secure.dest, settings);
    ASSERT_TRUE(end.closed);
    EXPECT_EQ(end.failureKind, DownloadFailureKind::kSignatureInvalid) << "type " << type;
    EXPECT_EQ(events.Last().code, DL_CODE_FAIL) << "type " << type;
    EXPECT_EQ(SizeOf(secure.dest), -1) << "type " << type;
    // The same signature served over HTTPS itself is taken: the refusal is the scheme's.
    secure.server->SetRoutes("{\"path\": \"/software/133\", \"redirect\": \"/" + secure.md5 + "/package.bin\"}, " +
                             "{\"path\": \"/" + secure.md5 + "/package.bin\", \"file\": " + Json(secure.package) +
                             "}, " + "{\"path\": \"/" + secure.md5 + "/package.bin.sig\", \"file\": " + Json(sigPath) +
                             "}");
    EventRecorder again;
    ASSERT_TRUE(RunOneAttempt(type, again, secure.Url(), secure.dest, settings).closed);
    EXPECT_EQ(again.Last().code, DL_CODE_SUCCESS) << "type " << type;
  }
}

}  // namespace
