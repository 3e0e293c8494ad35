#include "CFileDialogLocale.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>

namespace {
// The file model's columns of sizes and modification times.
constexpr int kSizeColumn = 1;
constexpr int kTimeColumn = 3;
} // namespace

void CFileDialogLocale::Install(QFileDialog* dialog)
{
    // Only Qt's own dialog has the file model; the desktop's dialog writes its own.
    if (!dialog || dialog->proxyModel() || !dialog->findChild<QFileSystemModel*>()) return;
    dialog->setProxyModel(new CFileDialogLocale(dialog));
}

QVariant CFileDialogLocale::data(const QModelIndex& index, int role) const
{
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (files && role == Qt::DisplayRole) {
        const QModelIndex file = mapToSource(index);
        if (index.column() == kSizeColumn && !files->isDir(file)) return QLocale().formattedDataSize(files->size(file));
        if (index.column() == kTimeColumn) {
            const QDateTime time = files->lastModified(file);
            if (time.isValid()) return QLocale().toString(time, QLocale::ShortFormat);
        }
    }
    return QIdentityProxyModel::data(index, role);
}
