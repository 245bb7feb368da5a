#include "platform/utf8_locale.h"

#include <locale.h>

namespace platform {

Utf8LocaleScope::Utf8LocaleScope() {
  locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return;
  utf8_ = utf8;
  previous_ = uselocale(utf8);
}

Utf8LocaleScope::~Utf8LocaleScope() {
  if (utf8_ == nullptr) return;
  uselocale(static_cast<locale_t>(previous_));
  freelocale(static_cast<locale_t>(utf8_));
}

}  // namespace platform
