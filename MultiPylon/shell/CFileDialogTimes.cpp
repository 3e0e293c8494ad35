#include "CFileDialogTimes.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QLocale>

namespace {
// The file model's column of modification times.
constexpr int kTimeColumn = 3;
} // namespace

void CFileDialogTimes::Install(QFileDialog* dialog)
{
    // Only Qt's own dialog has the file model; the desktop's dialog writes its own times.
    if (!dialog || dialog->proxyModel() || !dialog->findChild<QFileSystemModel*>()) return;
    dialog->setProxyModel(new CFileDialogTimes(dialog));
}

QVariant CFileDialogTimes::data(const QModelIndex& index, int role) const
{
    if (role == Qt::DisplayRole && index.column() == kTimeColumn) {
        if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel())) {
            const QDateTime time = files->lastModified(mapToSource(index));
            if (time.isValid()) return QLocale().toString(time, QLocale::ShortFormat);
        }
    }
    return QIdentityProxyModel::data(index, role);
}
