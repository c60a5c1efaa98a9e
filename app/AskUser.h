#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// Every message box of the program goes through here, so that lower layers can
// ask the user without knowing the widgets, and tests can answer in place of
// the user (tests/support/MessageBoxAnswerer). The default handler shows a
// QMessageBox in the GUI thread of a widget application; without one (headless
// runs, other threads) it logs the question and answers with the escape
// button, else the default button.
class AskUser
{
public:
    struct Request
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget *parent = nullptr;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
        bool stayOnTop = false;   // above every other window
        bool systemModal = false; // blocks the whole application, not only the parent
    };

    using Handler = std::function<QMessageBox::StandardButton(const Request &request)>;

    // Shows the request and returns the button the user chose.
    static QMessageBox::StandardButton ask(const Request &request);

    // The same in the shape of QMessageBox's static helpers.
    static QMessageBox::StandardButton information(QWidget *parent, const QString &title,
                                                   const QString &text,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                   QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton warning(QWidget *parent, const QString &title,
                                               const QString &text,
                                               QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                               QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton critical(QWidget *parent, const QString &title,
                                                const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton question(QWidget *parent, const QString &title,
                                                const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    // Installs a handler (an empty one restores the default) and returns the
    // previous one. Install before other threads may ask.
    static Handler setHandler(Handler handler);

    // What a user who cannot be asked answers: the escape button, else the
    // default button, else none.
    static QMessageBox::StandardButton unattendedAnswer(const Request &request);

private:
    static QMessageBox::StandardButton showMessageBox(const Request &request);
};
