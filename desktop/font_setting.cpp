/*
 * Converts between the stored "size.Face" text and QFont, and runs the font picker through UiHooks
 * to get a new setting.
 */
#include "desktop/font_setting.h"

namespace desktop {

std::optional<QFont> FontFromSetting(std::string_view setting) {
    // Splits at the first dot, so the family may itself contain dots: "10.Foo 2.0" gives size 10
    // and face "Foo 2.0".
    size_t dot = setting.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    bool ok = false;
    int size = QString::fromUtf8(setting.data(), static_cast<qsizetype>(dot)).toInt(&ok);
    std::string_view face = setting.substr(dot + 1);
    QFont font(QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size())));
    // A size that is not a positive number keeps QFont's default size, but the face is still used:
    // ".Sans" gives Sans at the default size.
    if (ok && size > 0) font.setPointSize(size);
    return font;
}

std::string FontSetting(const QFont& font, size_t maxLength) {
    std::string setting =
        std::to_string(static_cast<int>(font.pointSizeF())) + "." + font.family().toUtf8().toStdString();
    return setting.substr(0, maxLength);
}

std::optional<std::string> ChooseFont(UiHooks& hooks, const QString& title, const QFont& current,
                                      std::string_view setting, size_t maxLength) {
    QFont initial = current;
    // Only the family is taken from the setting. The size comes from current.
    if (size_t dot = setting.find('.'); dot != std::string_view::npos) {
        std::string_view face = setting.substr(dot + 1);
        initial.setFamily(QString::fromUtf8(face.data(), static_cast<qsizetype>(face.size())));
    }
    auto font = hooks.pickFont(initial, title);
    // An empty result from pickFont means the dialog was cancelled.
    if (!font) return std::nullopt;
    return FontSetting(*font, maxLength);
}

}  // namespace desktop
