// Registers the embedded skin package, icon and CJK fallback font with the resource table at start-up.
#include "platform/resources.h"

#if defined(VOZIZUR_SKIN_ARCHIVE)
extern "C" const unsigned char vozizur_skin_archive[];
extern "C" const unsigned char vozizur_skin_archive_end[];
#endif
#if defined(VOZIZUR_SKIN_ICON)
extern "C" const unsigned char vozizur_skin_icon[];
extern "C" const unsigned char vozizur_skin_icon_end[];
#endif
#if defined(VOZIZUR_CJK_FONT)
extern "C" const unsigned char vozizur_cjk_font[];
extern "C" const unsigned char vozizur_cjk_font_end[];
#endif

namespace {

[[maybe_unused]] const bool registered = [] {
#if defined(VOZIZUR_SKIN_ARCHIVE)
  platform::RegisterResource("ZIPRES", 147, vozizur_skin_archive,
                             std::size_t(vozizur_skin_archive_end - vozizur_skin_archive));
#endif
#if defined(VOZIZUR_SKIN_ICON)
  platform::RegisterResource("ICON", 145, vozizur_skin_icon, std::size_t(vozizur_skin_icon_end - vozizur_skin_icon));
#endif
#if defined(VOZIZUR_CJK_FONT)
  platform::RegisterResource("FONT", 1, vozizur_cjk_font, std::size_t(vozizur_cjk_font_end - vozizur_cjk_font));
#endif
  return true;
}();

}  // namespace
