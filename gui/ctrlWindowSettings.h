// The settings names of a window's geometry and the checks its values pass
// before they are used. The operations are ctrlWindow::SettingsLoad and
// ctrlWindow::SettingsSave.
#pragma once

#include <cstdint>

namespace ctrlWindowSettings {

inline constexpr const char* KeyX = "Window - Position - Horizontal";
inline constexpr const char* KeyY = "Window - Position - Vertical";
inline constexpr const char* KeyWidth = "Window - Size - Horizontal";
inline constexpr const char* KeyHeight = "Window - Size - Vertical";
inline constexpr const char* KeyMaximized = "Window - Maximized";
// Older names, still read when the newer ones are missing.
inline constexpr const char* OldKeyX = "Left window coordinate";
inline constexpr const char* OldKeyY = "Top window coordinate";
inline constexpr const char* OldKeyWidth = "Horizontal window size";
inline constexpr const char* OldKeyHeight = "Vertical window size";
inline constexpr const char* OldKeyStatus = "Window status"; // bit 0x20: maximized

inline constexpr int32_t NoPosition = INT32_MIN; // the "missing" marker of a position
inline constexpr int32_t NoSize = -1;            // the "missing" marker of a size
inline constexpr int32_t StatusMaximized = 0x20;

// A stored position or size is used only inside these bounds; anything
// else (the markers too) counts as missing.
inline bool PositionUsable(int32_t v) { return v >= -32767 && v <= 32767; }
inline bool SizeUsable(int32_t v) { return v >= 1 && v <= 32767; }

} // namespace ctrlWindowSettings
