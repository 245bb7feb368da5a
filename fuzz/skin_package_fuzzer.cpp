// Opens arbitrary bytes as the skin package and looks names up in whatever it accepted.
#include <cstddef>
#include <cstdint>

#include "toolkit/skin_package.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (skin::ArchiveKind kind : {skin::ArchiveKind::SevenZip, skin::ArchiveKind::Zip}) {
    auto package = skin::SkinPackage::Open(data, size, kind);
    if (!package) continue;
    for (const auto& entry : package->entries()) {
      auto found = package->Find(entry.name);
      if (!found || package->Extract(found->index).size() != found->size) __builtin_trap();
    }
    package->Find("res\\mainWnd\\bg1.png");
  }
  return 0;
}
