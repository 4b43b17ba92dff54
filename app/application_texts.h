#pragma once

namespace app {

// The program's title: the caption of its message boxes and error display.
inline constexpr char16_t kApplicationTitle[] = u"گزارش عملکرد کل";
// Shown when the database connection cannot be opened; the provider's own text is never shown.
inline constexpr char16_t kConnectionFailedMessage[] = u"اشکال در اتصال به سرور!";

}  // namespace app
