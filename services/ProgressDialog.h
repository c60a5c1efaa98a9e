#pragma once

#include <QProgressDialog>

// Shows how much of a download has arrived.
class ProgressDialog : public QProgressDialog
{
    Q_OBJECT
public:
    explicit ProgressDialog(const QString &label, QWidget *parent = nullptr);

public slots:
    void networkReplyProgress(qlonglong bytesRead, qlonglong totalBytes);
};
