// A page of the Settings window whose settings belong to a part of the
// program not built in yet: it says so and saves nothing.
#pragma once

#include "ISettingsPage.h"

#include <QWidget>

class CDlgPageUnavailable : public QWidget, public ISettingsPage {
    Q_OBJECT
public:
    CDlgPageUnavailable(const char* item, QWidget* parent = nullptr);
    int LoadSetting(const CMultiCfg&) override { return 1; }
    int SaveSetting(CMultiCfg&) override { return 1; }
    QString Text() const { return m_text; }

private:
    QString m_text;
};
