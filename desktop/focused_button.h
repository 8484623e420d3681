// Enter on a push button that has the focus presses that button, not the
// dialog's default one: an operator who tabs to Cancel and presses Enter
// cancels. Elsewhere in the dialog Enter keeps its meaning (the default
// button).
#pragma once

class QWidget;

namespace desktop {

// Applies to every push button the dialog holds now.
void EnterPressesFocusedButton(QWidget& dialog);

}  // namespace desktop
