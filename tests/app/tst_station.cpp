// The station file a service starts the program with, and the password file
// beside it: what is read, and what is refused with a clear word.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "program/station.h"
#include "suite_main.h"

namespace {

// Writes text to name inside dir, then sets the permissions, owner read and write by default, and
// returns the full path; open and write results are not checked.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& text,
              QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();
    file.setPermissions(permissions);
    return path;
}

}  // namespace

class TestStation : public QObject {
    Q_OBJECT
private slots:
    void stationFile_data();
    void stationFile();
    void passwordFile_data();
    void passwordFile();
};

void TestStation::stationFile_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");  // the six parameters joined, or the reason's start
    const QByteArray whole =
        "# cocina\nserver = shop:/srv/vemtrax\nuser=COMANDAS\ncompany = 01  # main company\n"
        "prefix = CO\nqueue = 1\npassword_file = /etc/impcomanda/cocina.password\n";
    // Blanks around '=' and a trailing '#' comment are dropped; the password is not read from this
    // file but is the "secreto" passed to parametersOf, and it lands third.
    QTest::newRow("keys, blanks and comments")
        << whole << "shop:/srv/vemtrax|COMANDAS|secreto|01|CO|1";
    QTest::newRow("a key missing") << QByteArray(
                                          "server = s\nuser = u\ncompany = 01\nprefix = "
                                          "CO\npassword_file = /p\n")
                                   << "ARCHIVO: falta queue";
    QTest::newRow("an unknown key") << whole + "colour = blue\n"
                                    << "ARCHIVO, línea 8: se espera";
    QTest::newRow("a key twice") << whole + "queue = 2\n"
                                 << "ARCHIVO, línea 8: se espera";
    QTest::newRow("no equals sign") << QByteArray("server shop\n") << "ARCHIVO, línea 1: se espera";
}

void TestStation::stationFile() {
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = write(dir, "cocina.conf", text);
    QString why;
    const auto station = app::readStationFile(path, &why);
    const QString got =
        station ? app::parametersOf(*station, "secreto").join('|') : why.replace(path, "ARCHIVO");
    QVERIFY2(got.startsWith(expected), qPrintable(got));
    if (station) QCOMPARE(station->passwordFile, QString("/etc/impcomanda/cocina.password"));
}

// Exactly one line end, \n or \r\n, is dropped from the password; read access for the group or for
// others, or a file holding only a line end, is refused.
void TestStation::passwordFile_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QString>("expected");  // the password, or the reason's start
    const int owner = int(QFile::ReadOwner | QFile::WriteOwner);
    QTest::newRow("owner only, the editor's line end dropped")
        << QByteArray("s3cr=t\n") << owner << "=s3cr=t";
    QTest::newRow("Windows line end") << QByteArray("s3cr=t\r\n") << owner << "=s3cr=t";
    QTest::newRow("readable by others")
        << QByteArray("s3cr=t\n") << int(owner | QFile::ReadOther) << "el archivo de clave";
    QTest::newRow("readable by the group")
        << QByteArray("s3cr=t\n") << int(owner | QFile::ReadGroup) << "el archivo de clave";
    QTest::newRow("empty") << QByteArray("\n") << owner << "el archivo de clave";
}

void TestStation::passwordFile() {
    QFETCH(QByteArray, text);
    QFETCH(int, permissions);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = write(dir, "cocina.password", text, QFile::Permissions(permissions));
    QString why;
    const auto password = app::readPasswordFile(path, &why);
    // A found password gets an '=' in front, so it is compared against the expected "=s3cr=t" and
    // never mistaken for the start of a reason.
    QVERIFY2((password ? "=" + *password : why).startsWith(expected), qPrintable(why));
    // When others can read the file, the reason also names chmod 600.
    if (permissions & QFile::ReadOther) QVERIFY(why.contains("chmod 600"));
    // Every row also checks that a missing file is refused with its own reason.
    QVERIFY(!app::readPasswordFile(dir.filePath("none"), &why));
    QVERIFY(why.startsWith("no existe el archivo de clave"));
}

IMPC_TEST_GUILESS_MAIN(TestStation)
#include "tst_station.moc"
