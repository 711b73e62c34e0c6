#pragma once
// Stands in for the privacy notice until the screen itself is part of the application: it
// names the notice and offers what the notice's accept does (store version 1 under
// "pelluxPrivacyVersion", close, then the caller's accept action).
#include <QDialog>
#include <functional>

#include "Platform/Preferences.h"

namespace tavorin {

class PrivacyNoticeSheet : public QDialog {
    Q_OBJECT
   public:
    PrivacyNoticeSheet(std::function<void()> accept, QWidget* parent);
};

}  // namespace tavorin
