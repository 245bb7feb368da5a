// The events of the setup program's and the uninstaller's output are the same however the stream is
// cut into reads: the input's first four bytes choose the cuts, the rest is the output.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/line_splitter.h"
#include "core/setup_runner.h"
#include "core/uninstall_runner.h"
#include "platform/debug_sink.h"
#include "utils/text.h"

namespace {

using Events = std::vector<std::tuple<int, uint64_t, std::string>>;

// Feeds the pieces to a runner's parser the way its reading loop does: whole lines, each converted
// with the code page in force when it is complete.
template <typename Runner>
Events Follow(const std::vector<std::string_view>& pieces) {
  Events events;
  Runner runner([&](int code, double value,
                    const std::string& text) { events.emplace_back(code, std::bit_cast<uint64_t>(value), text); },
                std::string("\"p\""), std::string(), false, false, false);
  LineSplitter splitter;
  auto onLine = [&](std::string_view line) {
    int result = runner.Parse(Utils::FromCodePage(line, runner.codePage()));
    events.emplace_back(-1, static_cast<uint64_t>(result), std::string());
  };
  for (std::string_view piece : pieces) splitter.Feed(piece, onLine);
  splitter.Finish(onLine);
  return events;
}

// UnInstaller takes (callback, copy, folder); this gives it the same shape as CInstaller's.
struct UnInstallerRunner : UnInstaller {
  UnInstallerRunner(DownloadCallback callback, std::string, std::string, bool, bool, bool)
      : UnInstaller(std::move(callback), "/u", "/f") {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = (platform::SetDebugSink([](std::string_view) {}), true);
  (void)quiet;
  if (size < 4) return 0;
  uint32_t seed;
  std::memcpy(&seed, data, sizeof(seed));
  std::string_view stream(reinterpret_cast<const char*>(data) + 4, size - 4);
  std::vector<std::string_view> pieces;
  std::minstd_rand random(seed);
  for (size_t at = 0; at < stream.size();) {
    size_t length = std::min<size_t>(stream.size() - at, random() % 1100);
    pieces.push_back(stream.substr(at, length));
    at += length;
  }
  if (Follow<CInstaller>({stream}) != Follow<CInstaller>(pieces)) std::abort();
  if (Follow<UnInstallerRunner>({stream}) != Follow<UnInstallerRunner>(pieces)) std::abort();
  return 0;
}
