#pragma once

#include <QMainWindow>

class QLabel;
class QPushButton;
class UpdaterSupport;

// "About...": the edition, the version, an available update as a link (with
// the offer to download it), and the credits of the libraries the program
// uses. The main window makes it once and shows the same window again; it
// asks for updates once, when it is made.
class AboutWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit AboutWindow(QWidget *parent = nullptr);
    ~AboutWindow() override;

    // The credits with their placeholders filled in.
    static QString creditsText();

    UpdaterSupport *updater() const { return m_updater; }

    QLabel *labelName = nullptr;
    QLabel *versionLabel_2 = nullptr;
    QLabel *versionLabelUpdate = nullptr;
    QLabel *label = nullptr;
    QLabel *label_7 = nullptr;
    QPushButton *pushButton_2 = nullptr;

public slots:
    void existUpdate();

private slots:
    void on_pushButton_2_clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setupUi();
    void updateLinkActivated(const QString &link);
    void offerDownload();

    UpdaterSupport *m_updater = nullptr;
};
