/*
 * Gives a test a throwaway installation: system-scope native settings are redirected into one
 * temporary folder, and, unless told otherwise, a key there names a second temporary folder into
 * which the config files are written.
 */
#include "installation.h"

#include <QFile>
#include <QSettings>
#include <stdexcept>

#include "testshop.h"

Installation::Installation(bool withKey) {
    // The path must be redirected before any system-scope QSettings is built, so the key below
    // lands in settings_ rather than in the machine's real settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, settings_.path());
    if (withKey)
        QSettings(QSettings::NativeFormat, QSettings::SystemScope, "Quolid", "Vemtrax2022")
            .setValue("Directorio", directory_.path());
}

void Installation::write(const QString& name, const QByteArray& bytes) const {
    QFile file(directory_.filePath(name));
    // A short write counts as a failure, just as a failed open does.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + file.fileName().toStdString());
}

void Installation::listServer(const TestShop& shop) const {
    write("SERVIDORES.cfg", shop.serverFolder().toUtf8() + "\r\n");
}

void Installation::printToPdf() const {
    write("impresoras.cfg", "COCINA,PDF\r\nBAR,PDF\r\n");
}
