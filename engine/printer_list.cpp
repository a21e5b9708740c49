/*
 * Builds the printer list lazily: the first call that needs it runs load, which joins the system's
 * names, the thermal printers' names and the PDF name, and fixes the default index. Later calls
 * reuse that snapshot. Indices below firstThermal_ are system printers, the next thermal_.size()
 * are direct ones, and the last is the PDF printer.
 */
#include "engine/printer_list.h"

#include <QPrinterInfo>

namespace engine {

SystemPrinters cupsPrinters() {
    return {QPrinterInfo::availablePrinterNames(), QPrinterInfo::defaultPrinterName()};
}

const QStringList& PrinterList::names() {
    if (!loaded_) load();
    return names_;
}

int PrinterList::defaultIndex() {
    if (!loaded_) load();
    return defaultIndex_;
}

PrinterList::Kind PrinterList::kindOf(int index) {
    if (isPdf(index)) return Kind::Pdf;
    return thermalAt(index) ? Kind::Receipt : Kind::System;
}

int PrinterList::indexOf(const QString& name) {
    // Calling names() first makes sure the list is loaded before names_ is scanned without regard
    // to case.
    const int exact = int(names().indexOf(name));
    if (exact >= 0) return exact;
    for (int i = 0; i < names_.size(); ++i)
        if (names_[i].compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

const ThermalPrinter* PrinterList::thermalAt(int index) {
    if (!loaded_) load();
    // Example: with 3 system printers and 2 thermal ones, indices 3 and 4 give thermal_[0] and
    // thermal_[1]; index 5, the PDF printer, gives null.
    const int at = index - firstThermal_;
    return at >= 0 && at < thermal_.size() ? &thermal_[at] : nullptr;
}

void PrinterList::load() {
    // Without a source the list holds only the thermal printers and PDF, and PDF becomes the
    // default.
    const SystemPrinters system = source_ ? source_() : SystemPrinters{};
    names_ = system.names;
    firstThermal_ = int(names_.size());
    for (const ThermalPrinter& printer : thermal_)
        names_ << printer.name;
    names_ << QString::fromLatin1(kPdfPrinterName);
    // Searched among the system's printers only: a CUPS queue that happens to
    // be called "PDF" is the system default, not the built-in printer.
    const auto found = system.defaultName.isEmpty() ? -1 : system.names.indexOf(system.defaultName);
    // Without a usable system default, the last index, the PDF printer, is the default.
    defaultIndex_ = found >= 0 ? static_cast<int>(found) : static_cast<int>(names_.size()) - 1;
    loaded_ = true;
}

}  // namespace engine
