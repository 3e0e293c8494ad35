// The file list of Qt's own file dialog with the files' sizes and
// modification times written as the program's locale writes them: Qt's file
// model writes them in the system's locale, whatever language the program
// runs in. Set on a dialog as its proxy model; the rest of the list is the
// model's own.
#pragma once

#include <QIdentityProxyModel>

class QFileDialog;

class CFileDialogLocale : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Puts the proxy on a dialog that shows Qt's own widgets and has none yet.
    static void Install(QFileDialog* dialog);

    QVariant data(const QModelIndex& index, int role) const override;
};
