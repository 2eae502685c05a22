// The maker's addresses, notice line and version shown in the About box.
#pragma once

inline constexpr char appWebAddress[] = "https://orbilux.example";
inline constexpr char appMailAddress[] = "support@orbilux.example";
inline constexpr char appNotice[] = "GNSS receiver monitor - made for timing and positioning receivers";
inline constexpr char appVersionText[] = "1.0.5.5";
