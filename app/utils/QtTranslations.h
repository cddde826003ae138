#pragma once

class QCoreApplication;

namespace velumo {

// Loads Qt's own Simplified Chinese translations so standard dialogs, buttons
// and context menus speak the interface's language. A missing translation file
// is not an error: the dialogs then stay in English. Returns whether one loaded.
bool install_qt_translations(QCoreApplication& app);

}  // namespace velumo
