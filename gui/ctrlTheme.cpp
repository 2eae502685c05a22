/*
 * Defines the theme font family and the painting scale, starting at 1.0.
 */
#include "gui/ctrlTheme.h"

const std::string ctrlTheme::FontName = "Segoe UI";

float uiScale = 1.0f;
