// The list font as the profiles store it: "size.Face", the point size and
// the family ("10.DejaVu Sans"); empty for the default font.
#pragma once

#include <QFont>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/ui_hooks.h"

namespace desktop {

// The font of a setting; nullopt for an empty setting or one without a dot.
std::optional<QFont> FontFromSetting(std::string_view setting);

// "%d.%s" of the whole point size and the family, cut to maxLength bytes.
std::string FontSetting(const QFont& font, size_t maxLength);

// The font dialog (title given), starting from current with the family of
// the setting; the new setting, nullopt when cancelled.
std::optional<std::string> ChooseFont(UiHooks& hooks, const QString& title, const QFont& current,
                                      std::string_view setting, size_t maxLength);

}  // namespace desktop
