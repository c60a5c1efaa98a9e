// A QtTest program for tests/tools/check_run_qtest.sh: the kind of run is
// chosen by the environment variable FAKE_QTEST, so that the check sees what
// QtTest itself prints and returns for each (no test function at all, only
// data-driven functions, a skip, a failure beside a skip, ...).
#include <QCoreApplication>
#include <QtTest/QtTest>

// No test function: QtTest runs only initTestCase and cleanupTestCase.
class NoFunction : public QObject
{
    Q_OBJECT
};

class OnePlain : public QObject
{
    Q_OBJECT
private slots:
    void plain() { QVERIFY(true); }
};

// Every function data-driven: each row counts as a run of the function.
class DataOnly : public QObject
{
    Q_OBJECT
private slots:
    void rows_data()
    {
        QTest::addColumn<int>("value");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
    }
    void rows()
    {
        QFETCH(int, value);
        QVERIFY(value > 0);
    }
};

class SkipsOne : public QObject
{
    Q_OBJECT
private slots:
    void plain() { QVERIFY(true); }
    void skipped() { QSKIP("needs a thing this machine has not"); }
};

// Skipped as a whole: no function runs, and the run is a skip, not a pass.
class SkipsAll : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QSKIP("needs a thing this machine has not"); }
    void plain() { QVERIFY(true); }
};

class FailsAndSkips : public QObject
{
    Q_OBJECT
private slots:
    void skipped() { QSKIP("needs a thing this machine has not"); }
    void failed() { QVERIFY2(false, "fails on purpose"); }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray kind = qgetenv("FAKE_QTEST");
    if (kind == "none") {
        NoFunction t;
        return QTest::qExec(&t, argc, argv);
    }
    if (kind == "data") {
        DataOnly t;
        return QTest::qExec(&t, argc, argv);
    }
    if (kind == "skip") {
        SkipsOne t;
        return QTest::qExec(&t, argc, argv);
    }
    if (kind == "skipall") {
        SkipsAll t;
        return QTest::qExec(&t, argc, argv);
    }
    if (kind == "failskip") {
        FailsAndSkips t;
        return QTest::qExec(&t, argc, argv);
    }
    OnePlain t;
    return QTest::qExec(&t, argc, argv);
}

#include "fake_qtest.moc"
