#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TestShop;

// The installation directory for one test and the system settings that name
// it: set for this process, and readable by a child process whose
// XDG_CONFIG_DIRS is settingsFolder().
class Installation {
public:
    // Without `withKey` the settings exist but name no installation at all.
    explicit Installation(bool withKey = true);

    QString directory() const { return directory_.path(); }
    QString settingsFolder() const { return settings_.path(); }
    void write(const QString& name, const QByteArray& bytes) const;
    // SERVIDORES.cfg naming the shop's server folder.
    void listServer(const TestShop& shop) const;
    // impresoras.cfg sending the kitchen (COCINA) and the bar (BAR) to the
    // built-in PDF printer.
    void printToPdf() const;

private:
    QTemporaryDir settings_;
    QTemporaryDir directory_;
};
