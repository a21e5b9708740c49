#pragma once

#include <QImage>
#include <QList>
#include <QTimer>
#include <functional>

#include "engine/destination.h"
#include "engine/receipt_address.h"
#include "engine/receipt_link.h"
#include "engine/receipt_roll.h"

namespace engine {

// A receipt printer of termicas.cfg, driven directly: its jobs are drawn as
// its roll prints them, sent as ESC/POS, and count as printed once the printer
// says so (see ReceiptLink). It remembers, across jobs, what it learnt: a
// device that reads nothing back, that the shop was told so, the page it
// draws on. Between jobs that follow each other closely the link stays open
// (a job being drawn keeps it, however long the drawing takes), and closes
// once the printer has been idle for kIdleCloseMs, so that other stations can
// reach the printer too.
class ReceiptDestination : public Destination {
public:
    static constexpr int kIdleCloseMs = 500;

    struct Hooks {
        // Something about the printer the shop should know, not an error.
        std::function<void(const QString& text)> notice = {};
        // The printer holds the job's ticket until `cause` goes; an empty
        // cause when it is back online.
        std::function<void(const QString& printer, const QString& cause)> holding = {};
        // True once waits should end (the program stops).
        std::function<bool()> stopRequested = {};
    };

    ReceiptDestination(ThermalPrinter printer, Hooks hooks);
    ~ReceiptDestination() override;

    QString name() const override { return printer_.name; }
    // The printer's answer to DLE EOT, or why it cannot be reached. A printer
    // that answers no status question counts as ready once it can be opened.
    std::optional<QString> problem() override;
    std::unique_ptr<DestinationJob> newJob() override;

    const ThermalPrinter& printer() const { return printer_; }
    // The one-bit pages its last job sent.
    const QList<QImage>& lastPages() const { return lastPages_; }

    // Sends a job's drawn pages and waits for the printer's word.
    Delivery deliver(RollPages& pages, const QString& title, const DeliverHook& onDeliver);
    // A job of newJob() is over: once no other is in the making, the link
    // closes when idle.
    void jobEnded();

private:
    bool answers() const { return printer_.status && !silent_; }
    bool openLink();
    void checkReady();
    Confirmation awaitConfirmation(ReceiptLink& link, const QString& title);
    void tell(const QString& text) const;
    void closeLinkLater();

    ThermalPrinter printer_;
    Hooks hooks_;
    RollCanvas canvas_;
    std::unique_ptr<Channel> channel_;
    QTimer idle_;
    bool silent_ = false;  // a device that read nothing back
    bool toldUnconfirmed_ = false;
    bool busy_ = false;
    int jobsInTheMaking_ = 0;             // a job chosen again replaces itself before it goes
    std::optional<QString> lastProblem_;  // what the running job last learnt
    QList<QImage> lastPages_;
};

}  // namespace engine
