// The capture settings dialog on real widgets: the controls each device kind
// gets, the frame-rate pick, the size presets, the DeckLink modes and the
// option hash it hands to the capture source; and that options typed into it
// cannot widen the protocols a stream may use.
#include "widgets/CaptureSettingsForm.h"

#include "platform/media/MediaDecoder.h"
#include "platform/media/MediaInput.h"
#include "sources/CapDeviceInfo.h"

#include "tests/support/MediaGenerator.h"
#include "tests/support/TestMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <future>

namespace {

// "key=type:value" per entry, sorted: a number and its text must not pass
// for each other.
QStringList describe(const QVariantHash &hash)
{
    QStringList out;
    for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
        out << QStringLiteral("%1=%2:%3").arg(it.key(), QString::fromLatin1(it.value().typeName()),
                                               it.value().toString());
    // QHash iterates in no fixed order, so the list is sorted. texts() sorts its entries too,
    // which lets a test row name its options in any order.
    out.sort();
    return out;
}

QStringList texts(std::initializer_list<const char *> entries)
{
    QStringList out;
    for (const char *entry : entries)
        out << QString::fromLatin1(entry);
    out.sort();
    return out;
}

// Builds a local record for one device kind. The dialog receives its address and writes to it, as
// the DeckLink test shows with formatIndex, so the record has to outlive the dialog; the tests
// declare it first.
CapDeviceInfo device(int kind, int width = 1280, int height = 720, float frameRate = 25.0f)
{
    CapDeviceInfo info;
    info.kind = kind;
    info.name = QStringLiteral("Device");
    info.width = width;
    info.height = height;
    info.frameRate = frameRate;
    return info;
}

template <class T>
T *child(QWidget &dialog, const char *name)
{
    // The search goes through all descendants, so nesting inside the dialog does not matter. The
    // printed name identifies a control that was renamed or has another type.
    T *found = dialog.findChild<T *>(QString::fromLatin1(name));
    if (!found)
        qWarning("no child %s", name);
    return found;
}

// Serves the files of one folder over HTTP/1.0 on a loopback port from a
// thread of its own, so that a blocking open on the test's thread gets its
// answers.
class FileServer : public QThread
{
public:
    explicit FileServer(const QString &folder)
        : m_folder(folder)
    {
        // get() below blocks until run() has published the port, so port() is valid as soon as the
        // constructor returns. If listening fails the port is 0, which the caller has to check.
        std::future<quint16> port = m_port.get_future();
        start();
        m_portNumber = port.get();
    }
    ~FileServer() override
    {
        // Ends exec() and then waits for run() to return, so that m_folder and m_request are not
        // destroyed while the worker still uses them.
        quit();
        wait();
    }
    quint16 port() const { return m_portNumber; }

protected:
    void run() override
    {
        // Created inside run() so that the server and its sockets belong to this thread and their
        // signals are handled by its exec(). A server made in the constructor would live in the
        // caller's thread, which is blocked while a stream is being opened.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
            // One signal may stand for several waiting connections, so the queue is drained.
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
        // Comes after listen(), since there is no port to report before it, and before exec(),
        // which does not return until quit().
        m_port.set_value(server.serverPort());
        exec();
    }

private:
    void answer(QTcpSocket *socket)
    {
        // A request may arrive in pieces, which are gathered over several readyRead signals until
        // the blank line that ends an HTTP header. The buffer is shared by all connections, so one
        // request has to be complete before another connection sends.
        m_request += socket->readAll();
        if (!m_request.contains("\r\n\r\n"))
            return;
        // "GET /clip.ts HTTP/1.1" split at blanks gives "/clip.ts" as item 1. value() yields an
        // empty path where there is no such item.
        const QByteArray path = m_request.split(' ').value(1);
        m_request.clear();
        QFile file(m_folder + QString::fromLatin1(path));
        QByteArray reply;
        // The path brings its own leading slash. One that contains ".." is answered like a missing
        // file, so a request does not climb out of the folder.
        if (path.contains("..") || !file.open(QIODevice::ReadOnly)) {
            reply = "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        } else {
            const QByteArray body = file.readAll();
            reply = "HTTP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(body.size())
                + "\r\nConnection: close\r\n\r\n" + body;
        }
        socket->write(reply);
        // Closes once the pending reply has been written; the disconnected signal then deletes the
        // socket.
        socket->disconnectFromHost();
    }

    QString m_folder;
    QByteArray m_request;
    std::promise<quint16> m_port;
    quint16 m_portNumber = 0;
};

} // namespace

class TestCaptureSettings : public QObject
{
    Q_OBJECT
private slots:
    void deviceOptions_data();
    void deviceOptions();
    void controlsFollowTheKind();
    void autodetectLocksWithoutChangingWhatIsSent();
    void presets();
    void deckLinkModes();
    void addAndCancel();
    void customParametersCannotWidenTheProtocols();
};

void TestCaptureSettings::deviceOptions_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<float>("frameRate");
    QTest::addColumn<int>("offsetX");
    QTest::addColumn<int>("posX");
    QTest::addColumn<int>("posY");
    QTest::addColumn<QString>("custom");
    // "format" is the expected content of "avformat": the kind's own options merged with the
    // custom ones. "customOnly" is expected in both "avfilter" and "avcodec".
    QTest::addColumn<QStringList>("format");
    QTest::addColumn<QStringList>("customOnly");

    // A capture device is a V4L2 node here (kind 1): size and rate only.
    QTest::newRow("capture device at 30 fps") << 1 << 30.0f << 0 << 0 << 0 << ""
                                              << texts({"framerate=QString:30", "video_size=QString:1280x720"})
                                              << QStringList();
    // No listed rate is close to 12, so the preselected 25 remains and is sent in place of the
    // device's value.
    QTest::newRow("12 fps matches nothing: 25 stays")
        << 1 << 12.0f << 0 << 0 << 0 << "" << texts({"framerate=QString:25", "video_size=QString:1280x720"})
        << QStringList();
    QTest::newRow("0 fps picks Auto, sent as 24")
        << 1 << 0.0f << 0 << 0 << 0 << "" << texts({"framerate=QString:24", "video_size=QString:1280x720"})
        << QStringList();
    // The match has a tolerance: 23.98 is 0.004 away from 23.976, and the listed rate is sent, not
    // the device's number.
    QTest::newRow("23.98 is near 23.976")
        << 7 << 23.98f << 0 << 0 << 0 << "" << texts({"framerate=QString:23.976", "video_size=QString:1280x720"})
        << QStringList();
    QTest::newRow("59.95 is near 59.94, not 60")
        << 7 << 59.95f << 0 << 0 << 0 << "" << texts({"framerate=QString:59.94", "video_size=QString:1280x720"})
        << QStringList();
    QTest::newRow("AVFoundation") << 2 << 25.0f << 0 << 0 << 0 << ""
                                  << texts({"framerate=QString:25", "video_size=QString:1280x720",
                                            "pixel_format=QString:bgr0"})
                                  << QStringList();
    // 1920 from the record plus the typed 100 gives 2020, while y goes out as typed. Offsets
    // travel as int but size and rate as text, which the type names in the expected entries pin
    // down.
    QTest::newRow("display right of the first: offsets are added")
        << 4 << 25.0f << 1920 << 100 << 50 << ""
        << texts({"framerate=QString:25", "video_size=QString:1280x720", "offset_x=int:2020", "offset_y=int:50",
                  "draw_mouse=QString:1"})
        << QStringList();
    QTest::newRow("screen kind 6 as a display") << 6 << 25.0f << 0 << -10 << 0 << ""
                                                << texts({"framerate=QString:25", "video_size=QString:1280x720",
                                                          "offset_x=int:-10", "offset_y=int:0",
                                                          "draw_mouse=QString:1"})
                                                << QStringList();
    QTest::newRow("network stream: nothing of its own") << 5 << 25.0f << 0 << 0 << 0 << "" << QStringList()
                                                        << QStringList();
    QTest::newRow("unknown kind as a stream") << 0 << 25.0f << 0 << 0 << 0 << "" << QStringList() << QStringList();
    // Neither size nor rate is sent for a DeckLink input; its mode is chosen by a number in the
    // device URL instead.
    QTest::newRow("DeckLink: 8 bit") << 3 << 25.0f << 0 << 0 << 0 << "" << texts({"bm_v210=QString:0"})
                                     << QStringList();
    // Split at ";" this gives "rtbufsize=100M", "", "=x" and "probesize"; just the first has both
    // a name and an equals sign.
    QTest::newRow("custom: empty, nameless and bare parts skipped")
        << 5 << 25.0f << 0 << 0 << 0 << "rtbufsize=100M;;=x;probesize" << texts({"rtbufsize=QString:100M"})
        << texts({"rtbufsize=QString:100M"});
    // A custom entry replaces the kind's own, so framerate ends as 15 and not 30; a later
    // duplicate replaces an earlier one, so x ends as 2.
    QTest::newRow("custom overrides the kind's own and the last wins")
        << 1 << 30.0f << 0 << 0 << 0 << "framerate=15;x=1;x=2"
        << texts({"framerate=QString:15", "video_size=QString:1280x720", "x=QString:2"})
        << texts({"framerate=QString:15", "x=QString:2"});
    // The first equals sign alone splits: " a = b=c" becomes the key " a " and the value " b=c",
    // blanks included. describe() then joins the two with "=QString:".
    QTest::newRow("custom keeps blanks and later equals signs")
        << 5 << 25.0f << 0 << 0 << 0 << " a = b=c" << texts({" a =QString: b=c"}) << texts({" a =QString: b=c"});
}

void TestCaptureSettings::deviceOptions()
{
    QFETCH(int, kind);
    QFETCH(float, frameRate);
    QFETCH(int, offsetX);
    QFETCH(int, posX);
    QFETCH(int, posY);
    QFETCH(QString, custom);
    QFETCH(QStringList, format);
    QFETCH(QStringList, customOnly);

    CapDeviceInfo info = device(kind, 1280, 720, frameRate);
    info.offsetX = offsetX;
    CaptureSettingsForm dialog(nullptr, &info);
    child<QSpinBox>(dialog, "spinBoxPosX")->setValue(posX);
    child<QSpinBox>(dialog, "spinBoxPosY")->setValue(posY);
    child<QLineEdit>(dialog, "editCustomDShowParameters")->setText(custom);

    const CaptureSettingsForm::Options options = dialog.deviceOptions();
    // The three are avformat, avfilter and avcodec. A further key would go unnoticed by the
    // comparisons below.
    QCOMPARE(options.keys().size(), 3);
    QCOMPARE(describe(options.value(QStringLiteral("avformat")).toHash()), format);
    QCOMPARE(describe(options.value(QStringLiteral("avfilter")).toHash()), customOnly);
    QCOMPARE(describe(options.value(QStringLiteral("avcodec")).toHash()), customOnly);
}

void TestCaptureSettings::controlsFollowTheKind()
{
    struct Expect
    {
        int kind;
        bool frameRate, position, presets, sizeEnabledAfterUnlock;
    };
    const Expect rows[] = {
        {1, true, false, true, true},  // V4L2 node
        {4, true, true, false, true},  // display grab: no presets
        {5, false, false, true, true}, // stream
    };
    for (const Expect &row : rows) {
        CapDeviceInfo info = device(row.kind);
        CaptureSettingsForm dialog(nullptr, &info);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Capture device settings"));
        // The dialog is not shown here, so isVisible() would be false for each child. isHidden()
        // tells whether a control itself was hidden and works before show().
        QCOMPARE(!child<QComboBox>(dialog, "comboBoxFrameRate")->isHidden(), row.frameRate);
        QCOMPARE(!child<QSpinBox>(dialog, "spinBoxPosX")->isHidden(), row.position);
        QCOMPARE(!child<QLabel>(dialog, "labelResolutions")->isHidden(), row.presets);
        // The DirectShow-only controls never show here, nor the hint for
        // another desktop's compositor.
        for (const char *name : {"comboBoxCrossbar", "comboBoxTuner", "checkBoxDeviceSettings",
                                 "checkBoxTunerSettings"})
            QVERIFY2(child<QWidget>(dialog, name)->isHidden(), name);
        QVERIFY(child<QLabel>(dialog, "labelFPSComment")->text().isEmpty());
        // Unlocking the detected values enables the size even for a display.
        child<QCheckBox>(dialog, "checkBoxAutodetect")->setChecked(false);
        QCOMPARE(child<QSpinBox>(dialog, "spinBoxWidth")->isEnabled(), row.sizeEnabledAfterUnlock);
        QCOMPARE(child<QPushButton>(dialog, "pushButtonSave")->height(), 46);
        QCOMPARE(child<QSpinBox>(dialog, "spinBoxWidth")->height(), 32);
    }
}

void TestCaptureSettings::autodetectLocksWithoutChangingWhatIsSent()
{
    CapDeviceInfo info = device(1, 800, 600, 30.0f);
    CaptureSettingsForm dialog(nullptr, &info);
    auto *autodetect = child<QCheckBox>(dialog, "checkBoxAutodetect");
    QVERIFY(autodetect->isChecked());
    for (const char *name : {"spinBoxWidth", "spinBoxHeight", "comboBoxFrameRate", "labelResolutions"})
        QVERIFY2(!child<QWidget>(dialog, name)->isEnabled(), name);
    // The lock disables the controls, not the sending: the options still carry the record's size
    // and rate.
    const QVariantHash format = dialog.deviceOptions().value(QStringLiteral("avformat")).toHash();
    QCOMPARE(format.value(QStringLiteral("video_size")).toString(), QStringLiteral("800x600"));
    QCOMPARE(format.value(QStringLiteral("framerate")).toString(), QStringLiteral("30"));
    QCOMPARE(child<QComboBox>(dialog, "comboBoxFrameRate")->currentText(), QStringLiteral("30"));
    // A record without a size shows the spin boxes' minimum.
    CapDeviceInfo unsized = device(7, 0, 0);
    CaptureSettingsForm second(nullptr, &unsized);
    QCOMPARE(child<QSpinBox>(second, "spinBoxWidth")->value(), 1);
}

void TestCaptureSettings::presets()
{
    CapDeviceInfo info = device(7, 640, 360);
    CaptureSettingsForm dialog(nullptr, &info);
    auto *links = child<QLabel>(dialog, "labelResolutions");
    QVERIFY(links->text().contains(
        QStringLiteral("<a href='640x360' style='color:#B0B0B0'>640x360</a>&nbsp;(preferred)")));
    QVERIFY(links->text().contains(QStringLiteral("<a href='1690x1050' style='color:#B0B0B0'>1690x1050</a>")));
    // Emitting the label's signal stands in for a mouse click on the link, so the dialog need not
    // be visible. The blank and the tag after the height have to be ignored.
    emit links->linkActivated(QStringLiteral("1024x768 <br/>"));
    auto *width = child<QSpinBox>(dialog, "spinBoxWidth");
    auto *height = child<QSpinBox>(dialog, "spinBoxHeight");
    QCOMPARE(width->value(), 1024);
    QCOMPARE(height->value(), 768);
    // The spin boxes bound what cannot be used as given: 99999 stops at 16384, and "q", which
    // holds no number, ends at the minimum of 1.
    dialog.presetSelect(QStringLiteral("99999xq"));
    QCOMPARE(width->value(), 16384);
    QCOMPARE(height->value(), 1);

    // No preferred size without a width from the device.
    CapDeviceInfo unsized = device(7, 0, 480);
    CaptureSettingsForm second(nullptr, &unsized);
    QVERIFY(!child<QLabel>(second, "labelResolutions")->text().contains(QStringLiteral("(preferred)")));
}

void TestCaptureSettings::deckLinkModes()
{
    // No DeckLink input exists here: hand-made records stand in.
    CapDeviceInfo info = device(3);
    info.name = QStringLiteral("Intensity");
    // The rate is timeScale / frameDuration: 50000 / 1000 = 50, 30000 / 1001 = 29.97003 and 60000
    // / 1001 = 59.94006. At six significant digits these read 50, 29.97 and 59.9401, as the item
    // texts below expect.
    const auto mode = [](int w, int h, int scale, int duration, bool interlaced) {
        CapDeviceFormat f;
        f.width = w;
        f.height = h;
        f.timeScale = scale;
        f.frameDuration = duration;
        f.interlaced = interlaced;
        return f;
    };
    info.formats = {mode(1920, 1080, 50000, 1000, true), mode(1920, 1080, 30000, 1001, false),
                    mode(1280, 720, 60000, 1001, false)};
    info.formatIndex = 1;
    {
        CaptureSettingsForm dialog(nullptr, &info);
        auto *modes = child<QComboBox>(dialog, "comboBoxFormat");
        QVERIFY(!modes->isHidden());
        QCOMPARE(modes->count(), 3);
        QCOMPARE(modes->itemText(0), QStringLiteral("1920x1080 i50"));
        QCOMPARE(modes->itemText(1), QStringLiteral("1920x1080 p29.97"));
        QCOMPARE(modes->itemText(2), QStringLiteral("1280x720 p59.9401"));
        // The item data is the mode number counted from 1, so index 2 carries 3. The same number
        // follows "@" in the device URL, whereas formatIndex counts from 0.
        QCOMPARE(modes->itemData(2).toInt(), 3);
        // Untouched, the record keeps its mode.
        QCOMPARE(info.formatIndex, 1);
        modes->setCurrentIndex(2);
        // Choosing an item writes into the record through the pointer given to the constructor;
        // Save need not be pressed first.
        QCOMPARE(info.formatIndex, 2);
        QCOMPARE(info.deviceUrl(), QStringLiteral("avdevice://decklink:Intensity@3"));
        child<QCheckBox>(dialog, "checkBox10bit_2")->setChecked(true);
        QCOMPARE(dialog.deviceOptions().value(QStringLiteral("avformat")).toHash(),
                 (QVariantHash{{QStringLiteral("bm_v210"), QStringLiteral("1")}}));
        // Presets mean nothing to a DeckLink input.
        dialog.presetSelect(QStringLiteral("320x240"));
        QCOMPARE(info.width, 1280);
    }
    // A record without modes still sends the bit depth.
    CapDeviceInfo empty = device(3);
    CaptureSettingsForm dialog(nullptr, &empty);
    QCOMPARE(child<QComboBox>(dialog, "comboBoxFormat")->count(), 0);
    QVERIFY(dialog.deviceOptions().value(QStringLiteral("avformat")).toHash().contains(QStringLiteral("bm_v210")));
}

void TestCaptureSettings::addAndCancel()
{
    for (const char *button : {"pushButtonSave", "pushButtonCancel"}) {
        CapDeviceInfo info = device(7);
        CaptureSettingsForm dialog(nullptr, &info);
        // exec() blocks, so the click is queued beforehand: the zero timer fires once the dialog's
        // own event loop runs.
        QTimer::singleShot(0, &dialog, [&dialog, button] { child<QPushButton>(dialog, button)->click(); });
        // exec() returns 1 for an accepted dialog and 0 for a rejected one. QByteArray compares
        // the characters, where == on two char pointers would compare addresses.
        QCOMPARE(dialog.exec(), QByteArray(button) == "pushButtonSave" ? 1 : 0);
    }
}

// A stream playlist may name further addresses; a local file among them must
// stay closed even when the operator's own parameters list "file".
void TestCaptureSettings::customParametersCannotWidenTheProtocols()
{
    QTemporaryDir dir;
    MediaGenerator::Options clip;
    clip.container = QStringLiteral("mpegts");
    clip.audio = false;
    clip.frames = 25;
    QString error;
    QVERIFY2(MediaGenerator::write(dir.filePath(QStringLiteral("clip.ts")), clip, &error), qPrintable(error));
    // QVERIFY leaves its function by a plain return, which fits this lambda because it returns
    // nothing. openWithCustom returns a value and so hands its result to the caller to verify.
    const auto writePlaylist = [&dir](const QString &name, const QString &segment) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                  "#EXTINF:1.0,\n%1\n#EXT-X-ENDLIST\n")
                       .arg(segment)
                       .toUtf8());
    };
    // A relative segment resolves against the playlist's own address, so clip.ts is fetched from
    // the server over HTTP.
    writePlaylist(QStringLiteral("remote.m3u8"), QStringLiteral("clip.ts"));
    // Names the same clip by a "file:" address. The clip exists and plays in the other list, so a
    // missing or broken file cannot be what keeps this stream from opening.
    writePlaylist(QStringLiteral("local.m3u8"), QStringLiteral("file:") + dir.filePath(QStringLiteral("clip.ts")));
    // Declared after dir, so it is destroyed first and its thread has ended before the folder is
    // removed.
    FileServer server(dir.path());
    QVERIFY(server.port() != 0);

    // Takes a typed option along its full path: line edit, deviceOptions(), the "avformat" hash
    // and the decoder, which has to get the options before open(). The error text goes out through
    // why.
    const auto openWithCustom = [&server](const QString &custom, const QString &playlist, QString *why) {
        CapDeviceInfo info;
        info.kind = CapDeviceInfo::NetworkStream;
        info.name = QStringLiteral("http://127.0.0.1:%1/%2").arg(server.port()).arg(playlist);
        CaptureSettingsForm dialog(nullptr, &info);
        dialog.findChild<QLineEdit *>(QStringLiteral("editCustomDShowParameters"))->setText(custom);
        const QVariantHash format = dialog.deviceOptions().value(QStringLiteral("avformat")).toHash();
        MediaDecoder decoder;
        decoder.setFormatOptions(format);
        const bool opened = decoder.open(MediaInput::fromCaptureUrl(info.deviceUrl()));
        *why = decoder.error();
        return opened;
    };
    // The first list would let the playlist's file through if it were obeyed.
    for (const QString &custom : {QStringLiteral("protocol_whitelist=file,http,tcp;protocol_blacklist="),
                                 QStringLiteral("protocol_whitelist=file,http")}) {
        // The second list names no tcp, yet the remote clip has to play with it as well: neither
        // result may depend on the typed list.
        QString why;
        // The same stream with its segment over HTTP plays: the set-up works.
        QVERIFY2(openWithCustom(custom, QStringLiteral("remote.m3u8"), &why), qPrintable(why));
        QVERIFY2(!openWithCustom(custom, QStringLiteral("local.m3u8"), &why), qPrintable(custom));
    }
}

KORBO_TEST_GUI_MAIN(TestCaptureSettings)
#include "tst_capturesettings.moc"
