#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// "Instance's ID": shows and regenerates the network ids of the program and
// of the observer program on this machine. It only edits texts; storing them
// is run() (the network panel's ID button). GUI thread.
class MachineIDDialog : public QDialog
{
    Q_OBJECT
public:
    explicit MachineIDDialog(QWidget *parent = nullptr);

    QString programId() const;
    QString observerId() const;
    void setProgramId(const QString &text);
    void setObserverId(const QString &text);

    // Pre-fills both fields from the settings, runs the dialog modally and,
    // on OK, stores both ids (text that is no UUID is stored as the null
    // UUID). The running controller keeps its id until the node's identity
    // is set again. Returns whether OK was pressed.
    static bool run(QWidget *parent);

public slots:
    void on_pushButton_korbo_clicked();
    void on_pushButton_obs_clicked();

private:
    QLineEdit *m_korbo = nullptr;
    QLineEdit *m_observer = nullptr;
};
