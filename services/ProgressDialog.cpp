/*
 * Feeds download byte counts into a window-modal progress dialog, which starts with the range 0 to
 * 0, a busy display, until the first total arrives.
 */
#include "services/ProgressDialog.h"

#include <limits>

ProgressDialog::ProgressDialog(const QString &label, QWidget *parent)
    : QProgressDialog(label, QString(), 0, 0, parent)
{
    setWindowModality(Qt::WindowModal);
    setMinimumDuration(0);
}

void ProgressDialog::networkReplyProgress(qlonglong bytesRead, qlonglong totalBytes)
{
    // QProgressDialog counts in int: large downloads are shown in KiB.
    const bool large = totalBytes > std::numeric_limits<int>::max();
    setMaximum(int(large ? totalBytes / 1024 : totalBytes));
    setValue(int(large ? bytesRead / 1024 : bytesRead));
}
