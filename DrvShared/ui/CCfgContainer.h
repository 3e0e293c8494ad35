// The modal "Config" dialog: a chip's configuration page with buttons for
// defaults, editing, selection, help, saving and loading, and in the
// stand-alone mode edits to type the chip and adapter.
#pragma once

#include "DrvShared/DrvParaApi.h"

#include <QDialog>

#include <functional>

class CCfgView;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class CCfgPage;

class CCfgContainer : public QDialog {
    Q_OBJECT
public:
    CCfgContainer(DrvPara* para, IDrvCfgDlg* page, QWidget* parent = nullptr);
    ~CCfgContainer() override;

    CCfgView* View() const { return m_view; }
    // The Save and Load buttons after their file dialogs.
    bool SaveTo(const QString& path);
    bool LoadFrom(const QString& path);

    // Buttons by their identifiers (3000 Default ... 3008 Show Config).
    QPushButton* Button(int id) const;
    QLineEdit* ChipEdit() const { return m_chip; }
    QLineEdit* AdapterEdit() const { return m_adapter; }

    // Opens a compiled help file at a page ("/html/<topic>"); the system's
    // help viewer unless set otherwise.
    using HelpOpener = std::function<void(const QString& file, const QString& page)>;
    void SetHelpOpener(HelpOpener opener) { m_openHelp = std::move(opener); }
    // The compiled help file of a record's help path: ".hlp" becomes ".chm",
    // the rest of the path is kept as given (names are case-sensitive here).
    // Empty when no such file exists.
    static QString HelpFileOf(const QString& helpPath);

    void OnOk();
    void OnSelectAll();
    void OnDefault();
    void OnEditEnable();
    void OnShowHelp();
    void OnShowConfig();
    void OnSave();
    void OnLoad();

private:
    void BuildPage();
    CCfgPage MakePage() const;
    QString ChipBinDir() const;

    DrvPara* m_para;
    IDrvCfgDlg* m_page;
    CCfgView* m_view = nullptr;
    QVBoxLayout* m_pageArea;
    QLineEdit* m_chip;
    QLineEdit* m_adapter;
    QPushButton* m_buttons[9] = {};
    int m_selectState = 1;
    int m_editState = 1;
    HelpOpener m_openHelp;
};
